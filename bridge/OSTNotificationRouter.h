#pragma once

#include <memory>
#include <mutex>

#include "platform/services/UserNotifications.h"

namespace ostrel {

// What receives notifications in the foreground and the user's actions on
// them. The push notifications plug-in installs one.
class NotificationHandlerProtocol {
 public:
  virtual ~NotificationHandlerProtocol() = default;
  // The presentation options for a notification arriving in the foreground.
  virtual unsigned willPresent(const platform::UNNotification& notification) = 0;
  virtual void didReceive(const platform::UNNotificationResponse& response) = 0;
};

// The user-notification centre's delegate: hands both callbacks to the
// installed handler. Without one, foreground notifications are not shown.
class OSTNotificationRouter final : public platform::UNUserNotificationCenterDelegate {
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

  void willPresentNotification(const platform::UNNotification& notification,
                               std::function<void(unsigned)> completion) override {
    auto handler = pushNotificationHandler();
    completion(handler ? handler->willPresent(notification) : platform::UNNotificationPresentationOptionNone);
  }
  void didReceiveNotificationResponse(const platform::UNNotificationResponse& response,
                                      std::function<void()> completion) override {
    if (auto handler = pushNotificationHandler()) handler->didReceive(response);
    completion();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<NotificationHandlerProtocol> push_;
};

}  // namespace ostrel
