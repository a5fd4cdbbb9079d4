#pragma once

#include <memory>
#include <mutex>

namespace ostrel {

// What receives the user-notification centre's delegate callbacks. The push
// notifications plug-in installs one.
class NotificationHandlerProtocol {
 public:
  virtual ~NotificationHandlerProtocol() = default;
};

class OSTNotificationRouter {
 public:
  std::shared_ptr<NotificationHandlerProtocol> pushNotificationHandler() const {
    std::lock_guard lock(mutex_);
    return push_.lock();
  }
  // Held weakly: the plug-in that installs a handler owns it.
  void setPushNotificationHandler(const std::shared_ptr<NotificationHandlerProtocol>& handler) {
    std::lock_guard lock(mutex_);
    push_ = handler;
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<NotificationHandlerProtocol> push_;
};

}  // namespace ostrel
