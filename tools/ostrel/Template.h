#pragma once

#include <string>
#include <vector>

namespace ostrel::tool {

// A file of a new app, relative to its folder, with @NAME@, @ID@, @SCHEME@,
// @EXECUTABLE@ and @COLOR@ still to fill in.
struct TemplateFile {
  const char* path;
  const char* text;
};

const std::vector<TemplateFile>& appTemplate();

// The template's splash colour, for the image and the storyboard alike.
inline constexpr double kSplashRed = 0x1E / 255.0, kSplashGreen = 0x2A / 255.0, kSplashBlue = 0x38 / 255.0;
inline constexpr const char* kSplashHex = "#1E2A38";
// The splash image's size in points; the files are this at 1x, 2x and 3x.
inline constexpr int kSplashPoints = 600;

}  // namespace ostrel::tool
