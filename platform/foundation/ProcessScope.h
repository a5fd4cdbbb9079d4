#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace ostrel::platform {

// The process-wide state an app session changes (the main bundle, the run
// loop's clock, the defaults store, the log's sink, service backends), each
// change made through the scope where it is made. Ending the scope puts
// everything back, last change first, so the next session in the same
// process (tests run many) starts from the state the process had.
class ProcessScope {
 public:
  ProcessScope() = default;
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;
  ~ProcessScope() { end(); }

  // Sets a value through its setter; the getter's value from before comes
  // back at the end.
  template <class Get, class Set, class Value>
  void set(Get get, Set set, Value value) {
    auto previous = get();
    set(std::move(value));
    undo_.push_back([set, previous = std::move(previous)]() mutable { set(std::move(previous)); });
  }

  // State with no value to put back (the run loop's queue, the delegate
  // proxy): made fresh now and made fresh again at the end.
  void renew(const std::function<void()>& fresh) {
    fresh();
    undo_.push_back(fresh);
  }

  // What else must be undone at the end.
  void atEnd(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

  void end() {
    while (!undo_.empty()) {
      auto undo = std::move(undo_.back());
      undo_.pop_back();
      undo();
    }
  }

 private:
  std::vector<std::function<void()>> undo_;
};

}  // namespace ostrel::platform
