#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/OSTNotificationRouter.h"
#include "bridge/OSTPlugin.h"
#include "platform/services/UserNotifications.h"

namespace ostrel::plugins {

enum class PushNotificationsPermissions { prompt, denied, granted };
std::string toString(PushNotificationsPermissions permission);
PushNotificationsPermissions permission(platform::UNAuthorizationStatus status);

// Turns the notification centre's callbacks into events for the page.
class PushNotificationsHandler : public platform::NSObject, public NotificationHandlerProtocol {
 public:
  std::string className() const override { return "PushNotificationsHandler"; }

  // The owning plug-in, held weakly; no events while it is empty.
  std::shared_ptr<OSTPlugin> plugin() const;
  void setPlugin(const std::shared_ptr<OSTPlugin>& plugin);

  void requestPermissions(std::function<void(bool granted, std::optional<platform::NSError>)> completion);
  void checkPermissions(std::function<void(platform::UNAuthorizationStatus)> completion);

  unsigned willPresent(const platform::UNNotification& notification) override;
  void didReceive(const platform::UNNotificationResponse& response) override;

  static JSObject makeNotificationRequestJSObject(const platform::UNNotificationRequest& request);

 private:
  mutable std::mutex mutex_;  // the plug-in is set on the main queue and read on the centre's
  std::weak_ptr<OSTPlugin> plugin_;
};

}  // namespace ostrel::plugins
