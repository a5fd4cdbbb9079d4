#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace ostrel::platform {

enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive, unspecified };

// Dispatch queues. `main()` is served by the main run loop; serial queues run
// one block at a time in submission order on the shared worker pool (or on
// their target queue); global queues run blocks concurrently on the pool.
// Work on non-main queues is counted by WorkTracker so that a simulated device
// can tell when everything has gone quiet.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { main, serial, concurrent };

  static std::shared_ptr<DispatchQueue> main();
  static std::shared_ptr<DispatchQueue> global(QoS qos = QoS::defaultQoS);
  static std::shared_ptr<DispatchQueue> serial(std::string label, QoS qos = QoS::defaultQoS,
                                               std::shared_ptr<DispatchQueue> target = nullptr);

  ~DispatchQueue();

  void async(std::function<void()> block);
  // The delay is measured on the main run loop's clock.
  void asyncAfter(Duration delay, std::function<void()> block);
  // Runs the block on this queue and waits for it. Calling it from the queue
  // itself runs the block in place instead of deadlocking.
  void sync(const std::function<void()>& block);

  const std::string& label() const { return label_; }
  QoS qos() const { return qos_; }
  Kind kind() const { return kind_; }
  // True when the calling thread is currently running a block of this queue.
  bool isCurrent() const;

  DispatchQueue(Kind kind, std::string label, QoS qos, std::shared_ptr<DispatchQueue> target);

 private:
  void drain();
  void submitDrain();

  Kind kind_;
  std::string label_;
  QoS qos_;
  std::shared_ptr<DispatchQueue> target_;

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool draining_ = false;
};

// Enter/leave counting with notification once the count returns to zero.
class DispatchGroup {
 public:
  void enter();
  void leave();
  void notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> block);
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  long count_ = 0;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> waiters_;
};

}  // namespace ostrel::platform
