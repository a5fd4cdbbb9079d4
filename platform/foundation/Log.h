#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// The process's log channels. The bridge logger, the platform log and standard
// output are kept apart so that a host can show each under its own name.
enum class LogChannel { ostlog, oslog, stdoutput };

std::string_view toString(LogChannel channel);

class Log {
 public:
  using Sink = std::function<void(LogChannel, const std::string&)>;
  // The default sink writes ostlog and oslog to stderr and stdoutput to stdout.
  static void setSink(Sink sink);
  static Sink sink();
  static void write(LogChannel channel, const std::string& text);
};

}  // namespace ostrel::platform
