/*
 * Routes log lines to the sink installed with setSink or, when none is set, to stdout or stderr by
 * channel. One process-wide mutex guards the sink and serializes every write, so lines from
 * different threads never interleave.
 */
#include "platform/foundation/Log.h"

#include <cstdio>
#include <mutex>

namespace ostrel::platform {
namespace {
// Never destroyed: a pool worker may still log while the process exits.
std::mutex& sinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
Log::Sink& currentSink() {
  static auto* s = new Log::Sink();
  return *s;
}
}  // namespace

std::string_view toString(LogChannel channel) {
  switch (channel) {
    case LogChannel::ostlog: return "ostlog";
    case LogChannel::oslog: return "oslog";
    case LogChannel::stdoutput: return "stdout";
  }
  return "ostlog";
}

void Log::setSink(Sink s) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(s);
}

Log::Sink Log::sink() {
  std::lock_guard lock(sinkMutex());
  return currentSink();
}

void Log::write(LogChannel channel, const std::string& text) {
  // The sink runs with the lock held, and the mutex is not recursive, so a sink must not call
  // write or setSink.
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(channel, text);
    return;
  }
  std::FILE* out = channel == LogChannel::stdoutput ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace ostrel::platform
