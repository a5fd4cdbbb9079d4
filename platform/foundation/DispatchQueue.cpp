/*
 * Runs blocks on three kinds of queues. The main queue posts to the main run loop, and the global
 * concurrent queues hand each block to a shared worker pool. Serial queues keep a pending list
 * that one drain job at a time works through, on their target queue or on the pool. Delayed work
 * is always timed by the main run loop and then passed to async, and DispatchGroup counts entered
 * work and releases its waiters when the count returns to zero.
 */
#include "platform/foundation/DispatchQueue.h"

#include <array>
#include <future>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkTracker.h"

namespace ostrel::platform {
namespace {

// The worker pool behind serial and global queues. A block that blocks ties up
// one worker, so the pool is a little larger than the machine.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* pool = new WorkerPool();  // lives for the process; workers never join
    return *pool;
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // A thread is added only when none is idle and fewer than 16 exist; past that limit, jobs
      // wait in the list until a worker is free.
      if (idleWorkers_ == 0 && workers_ < kMaxWorkers) {
        ++workers_;
        std::thread([this] { run(); }).detach();
      }
    }
    // The notify comes after the lock is released, so the woken worker does not block on it at
    // once.
    ready_.notify_one();
  }

 private:
  static constexpr int kMaxWorkers = 16;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // A worker counts as idle while it waits, so submit can tell whether a new job will find a
      // free worker.
      ++idleWorkers_;
      ready_.wait(lock, [this] { return !jobs_.empty(); });
      --idleWorkers_;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs unlocked, so it can submit more work and other workers can proceed.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  int workers_ = 0;
  int idleWorkers_ = 0;
};

// Set only while a block of some queue runs on this thread; isCurrent reads it for queues other
// than main.
thread_local const DispatchQueue* tlsCurrentQueue = nullptr;

struct CurrentQueueScope {
  // Saves the outer queue so that nested runs, such as a serial queue's drain inside its target's
  // job, restore it on exit.
  explicit CurrentQueueScope(const DispatchQueue* q) : saved(tlsCurrentQueue) { tlsCurrentQueue = q; }
  ~CurrentQueueScope() { tlsCurrentQueue = saved; }
  const DispatchQueue* saved;
};

}  // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label, QoS qos, std::shared_ptr<DispatchQueue> target)
    : kind_(kind), label_(std::move(label)), qos_(qos), target_(std::move(target)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  // The process-wide queues are never destroyed: detached pool workers may still
  // run their jobs while the process exits.
  static const auto* queue = new std::shared_ptr<DispatchQueue>(
      std::make_shared<DispatchQueue>(Kind::main, "com.apple.main-thread", QoS::userInteractive, nullptr));
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QoS qos) {
  static const auto* queues = new std::array<std::shared_ptr<DispatchQueue>, 6>{
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.background", QoS::background, nullptr),
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.utility", QoS::utility, nullptr),
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.default", QoS::defaultQoS, nullptr),
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.user-initiated", QoS::userInitiated, nullptr),
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.user-interactive", QoS::userInteractive, nullptr),
      std::make_shared<DispatchQueue>(Kind::concurrent, "global.unspecified", QoS::unspecified, nullptr),
  };
  // The QoS value is used as the index, so this list's order has to follow QoS's numbering.
  return (*queues)[static_cast<std::size_t>(qos)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, QoS qos,
                                                     std::shared_ptr<DispatchQueue> target) {
  return std::make_shared<DispatchQueue>(Kind::serial, std::move(label), qos, std::move(target));
}

bool DispatchQueue::isCurrent() const {
  // The main queue is current on the main thread itself, whether or not one of its blocks is
  // running.
  if (kind_ == Kind::main) return RunLoop::main().isMainThread();
  return tlsCurrentQueue == this;
}

void DispatchQueue::async(std::function<void()> block) {
  switch (kind_) {
    // Main-queue blocks are posted to the main run loop and get no WorkTracker pair here.
    case Kind::main: RunLoop::main().perform(std::move(block)); return;
    case Kind::concurrent: {
      // Each begin is matched by the end after the block, so the tracker counts the block until it
      // has run.
      WorkTracker::shared().begin();
      WorkerPool::shared().submit([this, block = std::move(block)] {
        // Global queues are never destroyed, so `this` outlives the job.
        {
          CurrentQueueScope scope(this);
          block();
        }
        WorkTracker::shared().end();
      });
      return;
    }
    case Kind::serial: {
      WorkTracker::shared().begin();
      bool start;
      {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(block));
        // Only the caller that finds no drain running starts one, so each queue has at most one
        // drain job and its blocks run one at a time in order.
        start = !draining_;
        draining_ = true;
      }
      if (start) submitDrain();
      return;
    }
  }
}

void DispatchQueue::submitDrain() {
  // The drain job keeps the queue alive until its pending blocks have run.
  auto self = shared_from_this();
  // This pair covers the drain job itself, separate from the pairs of the blocks it runs.
  WorkTracker::shared().begin();
  auto job = [self] {
    self->drain();
    WorkTracker::shared().end();
  };
  // With a target, the drain runs as a block of that queue, so a serial target also orders it
  // against its own blocks.
  if (target_) {
    target_->async(std::move(job));
  } else {
    WorkerPool::shared().submit(std::move(job));
  }
}

void DispatchQueue::drain() {
  // Runs a bounded batch, then yields the worker so that one busy queue cannot
  // starve the others.
  for (int n = 0; n < 64; ++n) {
    std::function<void()> block;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        draining_ = false;
        return;
      }
      block = std::move(pending_.front());
      pending_.pop_front();
    }
    {
      CurrentQueueScope scope(this);
      block();
    }
    // Ends the tracker pair that async began for this block.
    WorkTracker::shared().end();
  }
  bool more;
  {
    std::lock_guard lock(mutex_);
    more = !pending_.empty();
    // draining_ stays true while blocks remain, so async calls in the meantime do not start a
    // second drain.
    draining_ = more;
  }
  if (more) submitDrain();
}

void DispatchQueue::asyncAfter(Duration delay, std::function<void()> block) {
  if (kind_ == Kind::main) {
    RunLoop::main().schedule(delay, std::move(block));
    return;
  }
  auto self = shared_from_this();
  // The timer is always kept by the main run loop. When it fires the block is queued normally, and
  // self keeps the queue alive until then.
  RunLoop::main().schedule(delay, [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

void DispatchQueue::sync(const std::function<void()>& block) {
  // Running inline when already on the queue avoids waiting for a block that could only run after
  // the current one.
  if (isCurrent()) {
    block();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference works because this call waits until the block has run.
  async([&block, &done] {
    block();
    done.set_value();
  });
  finished.wait();
}

void DispatchGroup::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> ready;
  {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return;  // unbalanced leave: ignored rather than undefined
    if (--count_ == 0) {
      // Waiters are taken under the lock and queued after it is released, so queueing them never
      // happens while the group's mutex is held.
      ready.swap(waiters_);
      zero_.notify_all();
    }
  }
  for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void DispatchGroup::notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    // With nothing outstanding, the block is queued at once.
    if (count_ != 0) {
      waiters_.emplace_back(std::move(queue), std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

void DispatchGroup::wait() {
  std::unique_lock lock(mutex_);
  // Returns immediately when the count is already zero.
  zero_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace ostrel::platform
