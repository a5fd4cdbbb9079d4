#pragma once

#include <optional>
#include <string>

namespace ostrel::platform {

// An sRGB colour with components from 0 to 1 (values outside are kept as
// given, as the platform does for extended-range colours).
struct UIColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const UIColor&) const = default;

  static UIColor white() { return {1, 1, 1, 1}; }
  static UIColor black() { return {0, 0, 0, 1}; }
  static UIColor clear() { return {0, 0, 0, 0}; }
  static UIColor gray() { return {0.5, 0.5, 0.5, 1}; }

  // getRed:green:blue:alpha:. False when the colour has no RGB form (a
  // component that is not a number).
  bool getRGBA(double& r, double& g, double& b, double& a) const;

  // "#RRGGBB" when the alpha, clamped to 0..1, is exactly 1, else "#RRGGBBAA":
  // each component clamped to 0..1, times 255, rounded half away from zero.
  // None when the colour has no RGB form.
  std::optional<std::string> hexText() const;
};

}  // namespace ostrel::platform
