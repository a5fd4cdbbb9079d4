#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace ostrel::platform {

// Time since the clock's own start. Everything that schedules work reads the
// main run loop's clock, so a test can swap in a virtual one and step it.
using Duration = std::chrono::nanoseconds;

inline constexpr Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
inline constexpr Duration milliseconds(double ms) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
}
inline double toMilliseconds(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Duration now() const = 0;
  virtual bool isVirtual() const = 0;
};

// Moves only when told. Reads are atomic because background queues schedule
// delayed work against it while the main thread advances it.
class VirtualClock final : public Clock {
 public:
  Duration now() const override { return Duration(now_.load(std::memory_order_acquire)); }
  bool isVirtual() const override { return true; }
  void set(Duration t) { now_.store(t.count(), std::memory_order_release); }

 private:
  std::atomic<Duration::rep> now_{0};
};

class SteadyClock final : public Clock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  Duration now() const override { return std::chrono::steady_clock::now() - start_; }
  bool isVirtual() const override { return false; }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace ostrel::platform
