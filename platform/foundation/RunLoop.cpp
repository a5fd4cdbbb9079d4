/*
 * Implements the main run loop, its timers, the counter of off-main work and the main-thread
 * check. Posted blocks go into items_ under a key of (due tick, id), and keys_ maps each returned
 * id back to its key so cancel can find it. runDue pops due items one at a time and runs each
 * outside the lock. Hosts with a real clock sleep in waitForWork and are woken by the condition
 * variable or by an installed wake handler. Timer posts itself again through schedule after each
 * firing, and the tracker's poke lets a waiter in waitIdleOr notice work on the main queue.
 */
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/foundation/ThreadCheck.h"
#include "platform/foundation/WorkTracker.h"

namespace ostrel::platform {

WorkTracker& WorkTracker::shared() {
  // Pool workers are detached and may finish a job while the process exits,
  // so what they touch is never destroyed.
  static auto* tracker = new WorkTracker();
  return *tracker;
}

void WorkTracker::begin() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void WorkTracker::end() {
  std::lock_guard lock(mutex_);
  // Only the step down to zero wakes waiters; waitIdle and waitIdleOr check the count again under
  // the lock anyway.
  if (--pending_ == 0) idle_.notify_all();
}

void WorkTracker::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

void WorkTracker::waitIdleOr(const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return pending_ == 0 || stop(); });
}

void WorkTracker::poke() {
  // Taking the lock orders this wake-up after a waiter's predicate check.
  { std::lock_guard lock(mutex_); }
  idle_.notify_all();
}

bool WorkTracker::idle() {
  std::lock_guard lock(mutex_);
  return pending_ == 0;
}

RunLoop& RunLoop::main() {
  // Never destroyed, for the same reason as the tracker: a worker may still
  // hand a block to the main loop during exit.
  static auto* loop = new RunLoop();
  return *loop;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
  std::lock_guard lock(mutex_);
  return clock_;
}

Duration RunLoop::now() const {
  auto c = clock();
  return c ? c->now() : Duration{0};
}

void RunLoop::bindToCurrentThread() {
  std::lock_guard lock(mutex_);
  mainThread_ = std::this_thread::get_id();
  // Only binding the shared main loop sets the thread that checkMainThread compares against;
  // binding any other loop leaves it alone.
  if (this == &main()) noteMainThread();
}

namespace {
std::atomic<std::thread::id> boundMainThread{};
}  // namespace

void noteMainThread() { boundMainThread.store(std::this_thread::get_id()); }

bool threadChecksEnabled() {
#if !defined(NDEBUG) || defined(OSTREL_THREAD_CHECKS)
  return true;
#else
  return false;
#endif
}

void checkMainThread(const char* what) {
  const auto bound = boundMainThread.load();
  // Until a main thread is bound the stored id is the default one, so every call passes.
  if (bound == std::thread::id{} || bound == std::this_thread::get_id()) return;
  std::fprintf(stderr, "ostrel: %s must be called on the main thread; it was called on another one\n", what);
  std::abort();
}

bool RunLoop::isMainThread() const {
  std::lock_guard lock(mutex_);
  return mainThread_ == std::this_thread::get_id();
}

TimerId RunLoop::perform(std::function<void()> block) { return schedule(Duration{0}, std::move(block)); }

TimerId RunLoop::schedule(Duration delay, std::function<void()> block) {
  return performAfterDelay(nullptr, delay, std::move(block));
}

TimerId RunLoop::performAfterDelay(const void* target, Duration delay, std::function<void()> block) {
  // A negative delay counts as zero, which makes the item due at the current clock time.
  if (delay < Duration{0}) delay = Duration{0};
  TimerId id;
  std::shared_ptr<const std::function<void()>> handler;
  {
    std::lock_guard lock(mutex_);
    Duration now = clock_ ? clock_->now() : Duration{0};
    id = nextSeq_++;
    // Keys sort by due tick first and id second: two items due at tick 5 with ids 3 and 7 run 3
    // first, so equal times keep submission order.
    Key key{(now + delay).count(), id};
    items_.emplace(key, Item{std::move(block), target});
    keys_.emplace(id, key);
    // A loop that waits for the next item needs waking only when this one
    // comes first, and never from its own thread, which looks again before
    // it waits: every wake is a system call and a turn of the loop.
    if (wakeHandler_ && mainThread_ != std::this_thread::get_id() && items_.begin()->first == key)
      handler = wakeHandler_;
  }
  // The notify and the handler run after the lock is released, so a handler that calls back into
  // the loop does not block on mutex_. The copied shared_ptr keeps the handler alive even if
  // setWakeHandler replaces it meanwhile.
  changed_.notify_all();
  if (handler) (*handler)();
  // Work due now lets a thread waiting in waitIdleOr run its stop check again.
  if (delay == Duration{0}) WorkTracker::shared().poke();
  return id;
}

bool RunLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(id);
  // Unknown ids give false, as do items already run or cancelled; both maps are erased together so
  // they stay in step.
  if (it == keys_.end()) return false;
  items_.erase(it->second);
  keys_.erase(it);
  return true;
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
  // Plain perform and schedule store a null target, so a null target is ignored rather than
  // cancelling all of them.
  if (target == nullptr) return;
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    if (it->second.target == target) {
      keys_.erase(it->first.second);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t RunLoop::runDue() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> block;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) break;
      // Each pass takes only the earliest item and runs it with the lock released, so a block may
      // post or cancel. A block it posts with no delay is due no later than the clock's next
      // reading and gets a higher id, so it runs in this same call.
      auto it = items_.begin();
      Duration now = clock_ ? clock_->now() : Duration{0};
      if (it->first.first > now.count()) break;
      block = std::move(it->second.block);
      keys_.erase(it->first.second);
      items_.erase(it);
    }
    // An item whose block is empty still counts as run.
    if (block) block();
    ++ran;
  }
  return ran;
}

std::optional<Duration> RunLoop::nextDueTime() const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return Duration(items_.begin()->first.first);
}

bool RunLoop::hasDue() const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return false;
  Duration now = clock_ ? clock_->now() : Duration{0};
  return items_.begin()->first.first <= now.count();
}

void RunLoop::waitForWork(std::optional<Duration> maxWait) {
  std::unique_lock lock(mutex_);
  auto ready = [this] {
    // woken_ ends the wait even when nothing is due, which is how wake() releases a waiting host.
    if (woken_) return true;
    if (items_.empty()) return false;
    Duration now = clock_ ? clock_->now() : Duration{0};
    return items_.begin()->first.first <= now.count();
  };
  // With no maxWait the wait is capped at 24 hours of steady time.
  auto deadline = std::chrono::steady_clock::now() + (maxWait ? *maxWait : std::chrono::hours(24));
  while (!ready()) {
    auto wakeAt = deadline;
    // With a virtual clock the due time says nothing about real time, so only a notify or the
    // deadline ends the sleep. With a real clock the sleep is cut short at the earliest due item:
    // one due in 30 ms under a 1 s maxWait wakes after 30 ms.
    if (!items_.empty() && clock_ && !clock_->isVirtual()) {
      auto untilDue = Duration(items_.begin()->first.first) - clock_->now();
      wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(untilDue));
    }
    // A notify, or a timeout before the deadline, loops back to ready(); only a timeout past the
    // deadline gives up.
    if (changed_.wait_until(lock, wakeAt) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline)
      break;
  }
  // Clearing woken_ makes one wake() release one wait.
  woken_ = false;
}

void RunLoop::wake() {
  std::shared_ptr<const std::function<void()>> handler;
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
    handler = wakeHandler_;
  }
  changed_.notify_all();
  if (handler) (*handler)();
}

void RunLoop::setWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  // An empty function clears the handler.
  wakeHandler_ = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void RunLoop::reset() {
  std::lock_guard lock(mutex_);
  // Only the items go; the clock, the bound thread and the wake handler stay. nextSeq_ keeps
  // counting, so an old id never matches a new item.
  items_.clear();
  keys_.clear();
  woken_ = false;
}

Timer::Timer(Duration interval, bool repeats, std::function<void(Timer&)> block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(Duration interval, bool repeats, std::function<void(Timer&)> block) {
  std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
  timer->arm();
  return timer;
}

void Timer::arm() {
  // The run loop keeps the timer alive while it is scheduled, as the platform does.
  auto self = shared_from_this();
  std::lock_guard lock(mutex_);
  pending_ = RunLoop::main().schedule(interval_, [self] {
    {
      std::lock_guard inner(self->mutex_);
      // An invalidated timer whose item was already taken off the queue does nothing. A one-shot
      // timer is marked invalid before its block runs, so isValid() is false inside the block.
      if (!self->valid_) return;
      self->pending_ = 0;
      if (!self->repeats_) self->valid_ = false;
    }
    // The block runs without the timer's lock, so it may call invalidate(); then again is false
    // and the timer is not armed again.
    self->block_(*self);
    bool again;
    {
      std::lock_guard inner(self->mutex_);
      again = self->repeats_ && self->valid_;
    }
    // The next firing is interval_ after the clock's time at re-arming: with a 10-tick interval, a
    // firing at tick 10 makes the next one due at tick 20.
    if (again) self->arm();
  });
}

void Timer::invalidate() {
  TimerId pending;
  {
    std::lock_guard lock(mutex_);
    valid_ = false;
    pending = pending_;
    pending_ = 0;
  }
  // A pending_ of zero means nothing is queued, since ids start at 1.
  if (pending) RunLoop::main().cancel(pending);
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

}  // namespace ostrel::platform
