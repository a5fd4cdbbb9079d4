#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ostrel::platform {

// The user's language settings: an ordered list of language tags ("en",
// "fr-CA"). The simulated device sets it; the default is English.
class Locale {
 public:
  static std::vector<std::string> preferredLanguages();
  static void setPreferredLanguages(std::vector<std::string> languages);
};

}  // namespace ostrel::platform
