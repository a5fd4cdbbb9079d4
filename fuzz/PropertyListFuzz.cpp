// Arbitrary bytes as an Info.plist (XML or binary).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto value = ostrel::platform::parsePropertyList(std::string(reinterpret_cast<const char*>(data), size));
    // Hosts print with replacement of bad UTF-8, as the sim does.
    (void)value.toJson().dump(-1, ' ', false, ostrel::platform::Json::error_handler_t::replace);
  } catch (const ostrel::platform::BundleError&) {
  }
  return 0;
}
