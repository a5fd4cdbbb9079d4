/*
 * Exposes push notifications to the page. A static table routes JS method names to members. load
 * installs the shared handler in the bridge's notification router and subscribes to the two
 * remote-registration notifications. Those notifications set appDelegateRegistrationCalled_ and
 * become registration or registrationError events; until one arrives, the delivered-notification
 * methods reject with a fixed message. Permission calls go through the handler, and UIApplication
 * work is posted to the main queue.
 */
#include "plugins/push-notifications/PushNotificationsPlugin.h"

#include <cstdio>

#include "bridge/NotificationNames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace ostrel::plugins {

using namespace ostrel::platform;

std::string describe(PushNotificationError) {
  // Returns the same fixed text whatever value it is given.
  return "The operation couldn’t be completed. (PushNotificationsPlugin.PushNotificationError error 0.)";
}

const std::vector<PluginMethodEntry<PushNotificationsPlugin>>& PushNotificationsPlugin::methodTable() {
  using P = PushNotificationsPlugin;
  // Built once on first use; "register" is routed to registerForPush because register is a
  // reserved word in C++.
  static const std::vector<PluginMethodEntry<P>> table = {
      {"register", &P::registerForPush},
      {"unregister", &P::unregister},
      {"checkPermissions", &P::checkPermissions},
      {"requestPermissions", &P::requestPermissions},
      {"getDeliveredNotifications", &P::getDeliveredNotifications},
      {"removeAllDeliveredNotifications", &P::removeAllDeliveredNotifications},
      {"removeDeliveredNotifications", &P::removeDeliveredNotifications},
      {"createChannel", &P::createChannel},
      {"listChannels", &P::listChannels},
      {"deleteChannel", &P::deleteChannel},
  };
  return table;
}

const std::string& PushNotificationsPlugin::registrationNotCalledMessage() {
  static const std::string message =
      "event ostrelDidRegisterForRemoteNotifications not called.  Visit "
      "docs/plugins/push-notifications.md#registration for more information";
  return message;
}

PushNotificationsPlugin::~PushNotificationsPlugin() = default;

void PushNotificationsPlugin::load() {
  // The handler reaches the router only if the bridge is still alive. shared_from_this on the next
  // line requires that the plug-in is already owned by a shared_ptr when load runs.
  if (auto b = bridge()) b->notificationRouter().setPushNotificationHandler(notificationDelegateHandler_);
  notificationDelegateHandler_->setPlugin(shared_from_this());
  // The tests show that bridge shutdown removes these observers again.
  observe(ostrelDidRegisterForRemoteNotifications,
          &PushNotificationsPlugin::didRegisterForRemoteNotificationsWithDeviceToken);
  observe(ostrelDidFailToRegisterForRemoteNotifications,
          &PushNotificationsPlugin::didFailToRegisterForRemoteNotificationsWithError);
}

void PushNotificationsPlugin::registerForPush(std::shared_ptr<OSTPluginCall> call) {
  // Resolves at once without waiting for the registration outcome, which arrives later as a
  // registration or registrationError event.
  DispatchQueue::main()->async([] { UIApplication::shared().registerForRemoteNotifications(); });
  call->resolve();
}

void PushNotificationsPlugin::unregister(std::shared_ptr<OSTPluginCall> call) {
  // Unlike register, the resolve waits until the main queue has actually unregistered.
  DispatchQueue::main()->async([call] {
    UIApplication::shared().unregisterForRemoteNotifications();
    call->resolve();
  });
}

void PushNotificationsPlugin::checkPermissions(std::shared_ptr<OSTPluginCall> call) {
  notificationDelegateHandler_->checkPermissions([call](UNAuthorizationStatus status) {
    // For example, provisional maps to granted and resolves as {"receive":"granted"}.
    call->resolve(JSObject{{"receive", toString(permission(status))}});
  });
}

void PushNotificationsPlugin::requestPermissions(std::shared_ptr<OSTPluginCall> call) {
  notificationDelegateHandler_->requestPermissions([call](bool granted, std::optional<NSError> error) {
    // An error takes precedence over the granted flag and rejects with its description.
    if (error) return call->reject(error->localizedDescription);
    auto state = granted ? PushNotificationsPermissions::granted : PushNotificationsPermissions::denied;
    call->resolve(JSObject{{"receive", toString(state)}});
  });
}

void PushNotificationsPlugin::getDeliveredNotifications(std::shared_ptr<OSTPluginCall> call) {
  // Both a registration success and a registration failure open this gate.
  if (!appDelegateRegistrationCalled_) return call->reject(registrationNotCalledMessage());
  UNUserNotificationCenter::current().getDeliveredNotifications([call](std::vector<UNNotification> list) {
    JSValue notifications = JSValue::array();
    for (const auto& n : list)
      notifications.push_back(PushNotificationsHandler::makeNotificationRequestJSObject(n.request));
    call->resolve(JSObject{{"notifications", std::move(notifications)}});
  });
}

void PushNotificationsPlugin::removeAllDeliveredNotifications(std::shared_ptr<OSTPluginCall> call) {
  if (!appDelegateRegistrationCalled_) return call->reject(registrationNotCalledMessage());
  UNUserNotificationCenter::current().removeAllDeliveredNotifications();
  // The badge reset is posted to the main queue, and the call resolves without waiting for it.
  DispatchQueue::main()->async([] { UIApplication::shared().setApplicationIconBadgeNumber(0); });
  call->resolve();
}

void PushNotificationsPlugin::removeDeliveredNotifications(std::shared_ptr<OSTPluginCall> call) {
  if (!appDelegateRegistrationCalled_) return call->reject(registrationNotCalledMessage());
  // Only an array of objects is accepted; a string or an array of strings rejects below.
  auto notifications = call->getArray("notifications", JSType::object);
  if (!notifications) return call->reject("Must supply notifications to remove");
  std::vector<std::string> ids;
  // An entry without a string id contributes "" rather than being skipped, so
  // [{id:"A"},{title:"x"}] gives ["A",""].
  for (const auto& n : *notifications) ids.push_back(jsvalue::getString(n, "id").value_or(""));
  UNUserNotificationCenter::current().removeDeliveredNotifications(ids);
  call->resolve();
}

void PushNotificationsPlugin::createChannel(std::shared_ptr<OSTPluginCall> call) {
  call->unimplemented("Not available on iOS");
}
void PushNotificationsPlugin::listChannels(std::shared_ptr<OSTPluginCall> call) {
  call->unimplemented("Not available on iOS");
}
void PushNotificationsPlugin::deleteChannel(std::shared_ptr<OSTPluginCall> call) {
  call->unimplemented("Not available on iOS");
}

void PushNotificationsPlugin::didRegisterForRemoteNotificationsWithDeviceToken(
    const Notification<DeviceToken>& notification) {
  // The flag is set before parsing, so even a token that cannot be parsed opens the gated methods.
  appDelegateRegistrationCalled_ = true;
  if (const auto* bytes = std::get_if<Bytes>(&notification.object)) {
    std::string token;
    char pair[3];
    // Each byte becomes two uppercase hex digits, so bytes 0a 1b ff give "0A1BFF"; pair holds two
    // digits plus the terminator.
    for (auto byte : *bytes) {
      std::snprintf(pair, sizeof pair, "%02X", byte);
      token += pair;
    }
    notifyListeners("registration", JSObject{{"value", token}});
  } else if (const auto* text = std::get_if<std::string>(&notification.object)) {
    // A token already in text form is passed through unchanged.
    notifyListeners("registration", JSObject{{"value", *text}});
  } else {
    // A token in neither form is reported with the generic describe() text.
    notifyListeners("registrationError", JSObject{{"error", describe(PushNotificationError::tokenParsingFailed)}});
  }
}

void PushNotificationsPlugin::didFailToRegisterForRemoteNotificationsWithError(
    const Notification<NSError>& notification) {
  // A failure also counts as the registration callback having run.
  appDelegateRegistrationCalled_ = true;
  notifyListeners("registrationError", JSObject{{"error", notification.object.localizedDescription}});
}

}  // namespace ostrel::plugins
