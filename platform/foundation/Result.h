#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace ostrel::platform {

// Why an operation failed: a message for the person reading it, and the
// system's code where there is one.
struct Failure {
  std::string message;
  std::error_code code = {};
};

// What an operation that can fail for expected reasons gives back: its value
// or its failure. Exceptions stay for the faults of the program; a failure a
// caller must handle (bad input, a full disk) is a Result.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure)
      : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The failure; only when not ok().
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
  bool failed_ = false;
};

// The message of a failed result, or "" for a successful one.
template <class T>
std::string failureMessage(const Result<T>& result) {
  return result ? std::string() : result.failure().message;
}

}  // namespace ostrel::platform
