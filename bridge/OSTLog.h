#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"

namespace ostrel {

// The bridge's logger: items joined by the separator, ended by the terminator.
struct OSTLog {
  template <class... Items>
  static void print(const Items&... items) {
    printItems({toText(items)...}, " ", "\n");
  }
  static void printItems(const std::vector<std::string>& items, const std::string& separator = " ",
                         const std::string& terminator = "\n");

  template <class T>
  static std::string toText(const T& item) {
    if constexpr (std::is_same_v<T, bool>) {
      return item ? "true" : "false";
    } else {
      std::ostringstream out;
      out << item;
      return out.str();
    }
  }
};

}  // namespace ostrel
