// Arbitrary bytes as an Info.plist (XML or binary).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto value = ostrel::platform::parsePropertyList(std::string(reinterpret_cast<const char*>(data), size));
    (void)value.toJson().dump();
  } catch (const ostrel::platform::BundleError&) {
  }
  return 0;
}
