/*
 * Converts between the bridge's "#RRGGBB" or "#RRGGBBAA" text and platform colours, reading the
 * digits by hand and using UIColor::hexText for the reverse direction.
 */
#include "bridge/UIColorOstrel.h"

#include <cassert>

namespace ostrel {

std::optional<platform::UIColor> UIColorOstrel::color(std::string_view hex) {
  if (hex.empty() || hex.front() != '#') return std::nullopt;
  hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Alpha starts at 1, so six digits give an opaque colour. Each pair becomes a component from 0
  // to 1; for example, "80" is 128/255, about 0.502.
  double parts[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    // A non-hex character in either digit of a pair rejects the whole string.
    if (hi < 0 || lo < 0) return std::nullopt;
    parts[i / 2] = (hi * 16 + lo) / 255.0;
  }
  return platform::UIColor{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<std::string> UIColorOstrel::hex(const platform::UIColor& color) {
  auto text = color.hexText();
  assert(text && "Failed to get RGBA components from UIColor");
  return text;
}

}  // namespace ostrel
