// Arbitrary bytes as a launch storyboard.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storyboard = ostrel::platform::UIStoryboard::parse(std::string(reinterpret_cast<const char*>(data), size));
  // Bytes that do not parse give no storyboard and end the run here.
  if (!storyboard) return 0;
  // The initial controller's view tree, if there is one, is described and dumped with bad UTF-8
  // replaced, which touches every view the storyboard built.
  if (auto controller = storyboard->instantiateInitialViewController())
    (void)ostrel::platform::describeViewTree(*controller->view())
        .dump(-1, ' ', false, ostrel::platform::Json::error_handler_t::replace);
  return 0;
}
