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
// is given back once, when its owner goes, on every path.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
  void operator()(GVariant* variant) const {
    if (variant) g_variant_unref(variant);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace ostrel::desktop
