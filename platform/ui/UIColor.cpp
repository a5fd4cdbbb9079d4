/*
 * Turns a colour's components into RGBA values and hex text. hexText reads them through getRGBA,
 * so a colour with any NaN component gives no text at all.
 */
#include "platform/ui/UIColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ostrel::platform {

bool UIColor::getRGBA(double& r, double& g, double& b, double& a) const {
  if (std::isnan(red) || std::isnan(green) || std::isnan(blue) || std::isnan(alpha)) return false;
  r = red;
  g = green;
  b = blue;
  a = alpha;
  return true;
}

std::optional<std::string> UIColor::hexText() const {
  double r, g, b, a;
  if (!getRGBA(r, g, b, a)) return std::nullopt;
  auto clamp = [](double v) { return std::max(0.0, std::min(1.0, v)); };
  r = clamp(r);
  g = clamp(g);
  b = clamp(b);
  a = clamp(a);
  auto byte = [](double v) { return std::lround(v * 255.0); };  // halves away from zero
  char buf[16];
  // The test comes after clamping, so an alpha of 1.5 also gives the six-digit form. An alpha of
  // 0.5 gives 127.5, which rounds to 128, so the text ends in 80.
  if (a == 1.0)
    std::snprintf(buf, sizeof buf, "#%02lX%02lX%02lX", byte(r), byte(g), byte(b));
  else
    std::snprintf(buf, sizeof buf, "#%02lX%02lX%02lX%02lX", byte(r), byte(g), byte(b), byte(a));
  return std::string(buf);
}

}  // namespace ostrel::platform
