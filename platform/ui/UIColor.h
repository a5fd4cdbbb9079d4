#pragma once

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

  // "#RRGGBB", or "#RRGGBBAA" when not opaque; components clamped and rounded.
  // For display in snapshots.
  std::string debugHex() const;
};

}  // namespace ostrel::platform
