#pragma once

#include <glib-object.h>

namespace ostrel::desktop {

// A captureless lambda as a GLib signal handler. (G_CALLBACK is a macro, and
// a lambda body with braced lists in it would split into macro arguments.)
template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(+f);
}

}  // namespace ostrel::desktop
