#include "bridge/OSTLog.h"

namespace ostrel {

void OSTLog::printItems(const std::vector<std::string>& items, const std::string& separator,
                        const std::string& terminator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += separator;
    text += items[i];
  }
  text += terminator;
  // A log sink takes whole lines; the usual terminator is the line end.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  platform::Log::write(platform::LogChannel::ostlog, text);
}

}  // namespace ostrel
