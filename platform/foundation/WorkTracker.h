#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ostrel::platform {

// Counts work that is queued or running on any queue other than main. The
// simulated device settles by waiting for this count to reach zero and then
// draining the main queue, repeatedly, until both are quiet.
class WorkTracker {
 public:
  static WorkTracker& shared();

  void begin();
  void end();
  void waitIdle();
  bool idle();
  // Waits until the count is zero or `stop` answers true; `poke` re-checks.
  void waitIdleOr(const std::function<bool()>& stop);
  void poke();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::int64_t pending_ = 0;
};

}  // namespace ostrel::platform
