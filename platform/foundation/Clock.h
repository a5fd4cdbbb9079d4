#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace ostrel::platform {

// Time since the clock's own start. Everything that schedules work reads the
// main run loop's clock, so a test can swap in a virtual one and step it.
using Duration = std::chrono::nanoseconds;

// The longest delay anything can ask for, about 146 years: a time on the
// clock plus such a delay still fits the 64-bit count, so a timer set from
// any option a page may send cannot overflow it.
inline constexpr double kLongestDelayNanoseconds = 4.6e18;

// Converts a count of nanoseconds given as a double: longer than the longest
// delay saturates (converting a double past the 64-bit range would be
// undefined), and NaN is no time at all.
inline constexpr Duration saturatingNanoseconds(double ns) {
  if (!(ns == ns)) return Duration{0};
  if (ns >= kLongestDelayNanoseconds) return Duration{static_cast<Duration::rep>(kLongestDelayNanoseconds)};
  if (ns <= -kLongestDelayNanoseconds) return Duration{-static_cast<Duration::rep>(kLongestDelayNanoseconds)};
  return Duration{static_cast<Duration::rep>(ns)};
}
inline constexpr Duration seconds(double s) { return saturatingNanoseconds(s * 1e9); }
inline constexpr Duration milliseconds(double ms) { return saturatingNanoseconds(ms * 1e6); }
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
