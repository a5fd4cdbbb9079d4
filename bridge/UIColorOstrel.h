#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/UIColor.h"

namespace ostrel {

// The bridge's colour helpers (UIColor.ostrel).
struct UIColorOstrel {
  // "#" and six (RGB) or eight (RGBA) hexadecimal digits, either case;
  // anything else gives none.
  static std::optional<platform::UIColor> color(std::string_view fromHex);
};

}  // namespace ostrel
