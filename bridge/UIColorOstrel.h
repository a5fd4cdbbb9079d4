#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/UIColor.h"

namespace ostrel {

// The bridge's colour helpers (UIColor.ostrel).
struct UIColorOstrel {
  // "#" and six (RGB) or eight (RGBA) hexadecimal digits, either case;
  // anything else gives none.
  static std::optional<platform::UIColor> color(std::string_view fromHex);
  // "#RRGGBB" or "#RRGGBBAA" (see UIColor::hexText). A colour with no RGB
  // form is a programming error: it asserts in debug builds and gives none.
  static std::optional<std::string> hex(const platform::UIColor& fromColor);
};

}  // namespace ostrel
