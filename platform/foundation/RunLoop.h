#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/foundation/Clock.h"

namespace ostrel::platform {

using TimerId = std::uint64_t;

// The main thread's run loop. It serves the main dispatch queue, timers and
// delayed performs, all ordered by due time and then by submission. Posting is
// safe from any thread; running happens on the thread bound as main.
class RunLoop {
 public:
  static RunLoop& main();

  // The clock is shared with whoever steps it (a VirtualClock in tests).
  void setClock(std::shared_ptr<Clock> clock);
  std::shared_ptr<Clock> clock() const;
  Duration now() const;

  // Makes the calling thread the main thread.
  void bindToCurrentThread();
  bool isMainThread() const;

  TimerId perform(std::function<void()> block);
  TimerId schedule(Duration delay, std::function<void()> block);
  // Removes a pending item; true when it had not run yet.
  bool cancel(TimerId id);

  // Delayed performs keyed by target, so that all pending requests of one
  // target can be cancelled together.
  TimerId performAfterDelay(const void* target, Duration delay, std::function<void()> block);
  void cancelPreviousPerformRequests(const void* target);

  // Runs everything due at the clock's current time, including work that the
  // items themselves queue for now. Returns the number of items run.
  std::size_t runDue();
  std::optional<Duration> nextDueTime() const;
  bool hasDue() const;

  // Real-clock hosts: waits until something is due, work is posted, or the
  // deadline passes.
  void waitForWork(std::optional<Duration> maxWait);
  void wake();
  // A host with its own event loop (GLib) is told, from another thread,
  // when posted work comes before everything already waiting, or when the
  // loop is woken, so it can recompute its wait. Work posted on the loop's
  // own thread needs no telling: the loop looks again before it waits.
  void setWakeHandler(std::function<void()> handler);

  // Forgets every pending item (between tests).
  void reset();

 private:
  struct Item {
    std::function<void()> block;
    const void* target = nullptr;
  };
  using Key = std::pair<Duration::rep, std::uint64_t>;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Clock> clock_;
  std::map<Key, Item> items_;
  std::map<TimerId, Key> keys_;
  std::uint64_t nextSeq_ = 1;
  std::thread::id mainThread_;
  bool woken_ = false;
  std::shared_ptr<const std::function<void()>> wakeHandler_;
};

// An NSTimer-like handle on the main run loop. Repeating timers reschedule
// themselves after each firing; invalidate() stops any further firing.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  static std::shared_ptr<Timer> scheduledTimer(Duration interval, bool repeats, std::function<void(Timer&)> block);
  ~Timer();
  void invalidate();
  bool isValid() const;
  Duration interval() const { return interval_; }

 private:
  Timer(Duration interval, bool repeats, std::function<void(Timer&)> block);
  void arm();

  Duration interval_;
  bool repeats_;
  std::function<void(Timer&)> block_;
  mutable std::mutex mutex_;
  bool valid_ = true;
  TimerId pending_ = 0;
};

}  // namespace ostrel::platform
