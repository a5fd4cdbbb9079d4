#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Bundle.h"

namespace ostrel::app {

// Typed accessors for the app's asset catalogue.
struct ImageResource {
  const char* name;
  // The image set's directory in the main bundle, when it is there.
  std::optional<std::filesystem::path> imageSetPath() const {
    auto bundle = platform::Bundle::main();
    if (!bundle) return std::nullopt;
    auto dir = bundle->bundlePath() / "Assets.xcassets" / (std::string(name) + ".imageset");
    if (!std::filesystem::is_directory(dir)) return std::nullopt;
    return dir;
  }
};

struct ColorResource {};

struct ImageResources {
  static constexpr ImageResource splash{"Splash"};
};

}  // namespace ostrel::app
