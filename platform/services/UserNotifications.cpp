/*
 * Implements the notification centre as one process-wide object whose authorisation, scripted
 * prompt answer, delivered and removed lists and delegate sit behind a single mutex. The
 * app-facing calls read or change that state under the lock, then hand their completions to the
 * centre's serial queue with values captured at call time. The device-side setters and reset let a
 * simulator script what a prompt answers and what has been delivered.
 */
#include "platform/services/UserNotifications.h"

#include <algorithm>

namespace ostrel::platform {

std::string toString(UNAuthorizationStatus status) {
  switch (status) {
    case UNAuthorizationStatus::notDetermined: return "notDetermined";
    case UNAuthorizationStatus::denied: return "denied";
    case UNAuthorizationStatus::authorized: return "authorized";
    case UNAuthorizationStatus::provisional: return "provisional";
    case UNAuthorizationStatus::ephemeral: return "ephemeral";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer; such
  // a value is shown as notDetermined.
  return "notDetermined";
}

UNUserNotificationCenter::UNUserNotificationCenter()
    : queue_(DispatchQueue::serial("com.apple.usernotifications.callbacks", QoS::userInitiated)) {}

UNUserNotificationCenter& UNUserNotificationCenter::current() {
  static UNUserNotificationCenter center;
  return center;
}

// The options are not used: the result depends only on the stored status and the prompt answer.
void UNUserNotificationCenter::requestAuthorization(unsigned,
                                                    std::function<void(bool, std::optional<NSError>)> completion) {
  bool granted = false;
  std::optional<NSError> error;
  {
    std::lock_guard lock(mutex_);
    // Only an undetermined status consults the answer. A status that is already set is reported as
    // it is, so a later grant answer cannot undo a denial.
    if (status_ == UNAuthorizationStatus::notDetermined) {
      // The user is asked once; the answer becomes the authorisation.
      switch (answer_) {
        case PromptAnswer::grant: status_ = UNAuthorizationStatus::authorized; break;
        case PromptAnswer::deny: status_ = UNAuthorizationStatus::denied; break;
        // An error answer leaves the status undetermined, so the next request consults the answer
        // again.
        case PromptAnswer::error: error = NSError{"UNErrorDomain", 1, answerError_}; break;
      }
    }
    // Example: provisional with no prompt gives true; denied gives false; an error answer gives
    // false together with the error.
    granted = !error && status_ != UNAuthorizationStatus::denied && status_ != UNAuthorizationStatus::notDetermined;
  }
  queue_->async([completion = std::move(completion), granted, error] {
    if (completion) completion(granted, error);
  });
}

void UNUserNotificationCenter::getNotificationSettings(std::function<void(UNNotificationSettings)> completion) {
  // Settings are read now, not when the completion runs.
  auto settings = UNNotificationSettings{authorizationStatus()};
  queue_->async([completion = std::move(completion), settings] {
    if (completion) completion(settings);
  });
}

void UNUserNotificationCenter::getDeliveredNotifications(std::function<void(std::vector<UNNotification>)> completion) {
  auto list = delivered();
  queue_->async([completion = std::move(completion), list = std::move(list)] {
    if (completion) completion(list);
  });
}

void UNUserNotificationCenter::removeAllDeliveredNotifications() {
  std::lock_guard lock(mutex_);
  // Every removed identifier is appended, duplicates included, for the device side to inspect.
  for (const auto& n : delivered_) removed_.push_back(n.request.identifier);
  delivered_.clear();
}

void UNUserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
  std::lock_guard lock(mutex_);
  for (const auto& id : identifiers) {
    // The identifier is recorded even when no delivered notification matches it.
    removed_.push_back(id);
    // Removes every delivered notification with that identifier, not just the first.
    std::erase_if(delivered_, [&](const UNNotification& n) { return n.request.identifier == id; });
  }
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
  std::lock_guard lock(mutex_);
  // Returns null once the delegate's owner has let it go, since the centre holds only a weak
  // reference.
  return delegate_.lock();
}

void UNUserNotificationCenter::setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

UNAuthorizationStatus UNUserNotificationCenter::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void UNUserNotificationCenter::setAuthorizationStatus(UNAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void UNUserNotificationCenter::setPromptAnswer(PromptAnswer answer, std::string errorText) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  answerError_ = std::move(errorText);
}

void UNUserNotificationCenter::deliver(UNNotification notification) {
  std::lock_guard lock(mutex_);
  delivered_.push_back(std::move(notification));
}

std::vector<UNNotification> UNUserNotificationCenter::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<std::string> UNUserNotificationCenter::removedIdentifiers() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

// Restores a fresh centre's state. The callback queue is kept.
void UNUserNotificationCenter::reset() {
  std::lock_guard lock(mutex_);
  delegate_.reset();
  status_ = UNAuthorizationStatus::notDetermined;
  answer_ = PromptAnswer::grant;
  answerError_.clear();
  delivered_.clear();
  removed_.clear();
}

}  // namespace ostrel::platform
