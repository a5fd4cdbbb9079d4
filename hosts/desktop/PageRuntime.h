#pragma once

#include <string_view>

namespace ostrel::desktop {

// web/ostrel-bridge.js, as this host was built with it.
std::string_view pageRuntime();

}  // namespace ostrel::desktop
