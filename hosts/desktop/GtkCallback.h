#pragma once

#include <glib-object.h>

#include <memory>

namespace ostrel::desktop {

// A captureless lambda as a GLib signal handler. (G_CALLBACK is a macro, and
// a lambda body with braced lists in it would split into macro arguments.)
template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(+f);
}

// Owners of what GLib hands over with a reference or as an allocation: each
// is given back once, by `Release`, when its owner goes, on every path.
template <auto Release>
struct GRelease {
  template <class T>
  void operator()(T* owned) const {
    if (owned) Release(owned);
  }
};
template <class T, auto Release>
using GOwned = std::unique_ptr<T, GRelease<Release>>;

template <class T>
using GObjectPtr = GOwned<T, &g_object_unref>;
using GCharPtr = GOwned<char, &g_free>;
using GBytesPtr = GOwned<GBytes, &g_bytes_unref>;
using GVariantPtr = GOwned<GVariant, &g_variant_unref>;

}  // namespace ostrel::desktop
