/*
 * Maps the platform's authorization states to the three permission words the page sees, and turns
 * notification-centre callbacks into listener events on the owning plug-in. The plug-in is held
 * only weakly behind a mutex, so willPresent and didReceive lock it fresh on every callback and
 * emit nothing once it is gone. Both event paths build their payload through
 * makeNotificationRequestJSObject, so every notification reaches the page in the same shape.
 * Permission requests and checks go straight to the current notification centre and hand its
 * answer to the caller's completion.
 */
#include "plugins/push-notifications/PushNotificationsHandler.h"

#include "platform/foundation/Log.h"

namespace ostrel::plugins {

using namespace ostrel::platform;

std::string toString(PushNotificationsPermissions permission) {
  switch (permission) {
    case PushNotificationsPermissions::prompt: return "prompt";
    case PushNotificationsPermissions::denied: return "denied";
    case PushNotificationsPermissions::granted: return "granted";
  }
  // Reached only when the enum holds a value outside the three named ones, such as an out-of-range
  // cast.
  return "prompt";
}

PushNotificationsPermissions permission(UNAuthorizationStatus status) {
  switch (status) {
    case UNAuthorizationStatus::denied: return PushNotificationsPermissions::denied;
    case UNAuthorizationStatus::authorized:
    case UNAuthorizationStatus::provisional:
    case UNAuthorizationStatus::ephemeral: return PushNotificationsPermissions::granted;
    // Every other status, including notDetermined, reads as prompt; provisional and ephemeral
    // count as granted.
    default: return PushNotificationsPermissions::prompt;
  }
}

std::shared_ptr<OSTPlugin> PushNotificationsHandler::plugin() const {
  std::lock_guard lock(mutex_);
  // Yields null once the plug-in has been destroyed; every caller checks for that before
  // notifying.
  return plugin_.lock();
}

void PushNotificationsHandler::setPlugin(const std::shared_ptr<OSTPlugin>& plugin) {
  std::lock_guard lock(mutex_);
  plugin_ = plugin;
}

void PushNotificationsHandler::requestPermissions(std::function<void(bool, std::optional<NSError>)> completion) {
  UNUserNotificationCenter::current().requestAuthorization(
      UNAuthorizationOptionAlert | UNAuthorizationOptionSound | UNAuthorizationOptionBadge,
      [completion = std::move(completion)](bool granted, std::optional<NSError> error) {
        // An empty completion is skipped, because calling an empty std::function would throw
        // bad_function_call.
        if (completion) completion(granted, error);
      });
}

void PushNotificationsHandler::checkPermissions(std::function<void(UNAuthorizationStatus)> completion) {
  UNUserNotificationCenter::current().getNotificationSettings(
      [completion = std::move(completion)](UNNotificationSettings settings) {
        if (completion) completion(settings.authorizationStatus);
      });
}

JSObject PushNotificationsHandler::makeNotificationRequestJSObject(const UNNotificationRequest& request) {
  const auto& content = request.content;
  // The badge falls back to 1 when the content has none, and userInfo is coerced into a JS object,
  // so a missing map comes out as {}.
  return JSObject{
      {"id", request.identifier},     {"title", content.title},
      {"subtitle", content.subtitle}, {"badge", content.badge.value_or(1)},
      {"body", content.body},         {"data", JSTypes::coerceDictionaryToJSObject(content.userInfo, false)}};
}

unsigned PushNotificationsHandler::willPresent(const UNNotification& notification) {
  auto object = makeNotificationRequestJSObject(notification.request);
  auto owner = plugin();
  // With no owner, no event is sent and nothing is presented.
  if (!owner) return UNNotificationPresentationOptionNone;
  // The event goes out before the config is read, so listeners hear of the notification even when
  // the presentation options are invalid.
  owner->notifyListeners("pushNotificationReceived", object);
  auto options = owner->getConfig().getArray("presentationOptions");
  // A missing setting, or one that is not an array, presents nothing.
  if (!options || !jsvalue::hasType(*options, JSType::array)) return UNNotificationPresentationOptionNone;
  // A single non-string entry, such as 3 in ["alert", 3], rejects the whole list, and nothing is
  // logged.
  for (const auto& entry : *options)
    if (!entry.is_string()) return UNNotificationPresentationOptionNone;
  unsigned set = UNNotificationPresentationOptionNone;
  // Flags are OR'd, so order and duplicates do not matter: ["sound","badge","alert","alert"] gives
  // alert|badge|sound. Matching is case-sensitive, so "Alert" is logged and skipped.
  for (const auto& entry : *options) {
    const auto& text = entry.get_ref<const std::string&>();
    if (text == "alert")
      set |= UNNotificationPresentationOptionAlert;
    else if (text == "badge")
      set |= UNNotificationPresentationOptionBadge;
    else if (text == "sound")
      set |= UNNotificationPresentationOptionSound;
    else
      Log::write(LogChannel::stdoutput, "Unrecogizned presentation option: " + text);
  }
  return set;
}

void PushNotificationsHandler::didReceive(const UNNotificationResponse& response) {
  JSObject data = JSObject::object();
  // The platform's default action becomes "tap" and its dismiss action becomes "dismiss"; custom
  // identifiers pass through unchanged.
  if (response.actionIdentifier == UNNotificationDefaultActionIdentifier)
    data["actionId"] = "tap";
  else if (response.actionIdentifier == UNNotificationDismissActionIdentifier)
    data["actionId"] = "dismiss";
  else
    data["actionId"] = response.actionIdentifier;
  // inputValue is present only when the response carries typed text.
  if (response.userText) data["inputValue"] = *response.userText;
  data["notification"] = makeNotificationRequestJSObject(response.notification.request);
  // Unlike willPresent, this call passes true; the tests show that action events sent before any
  // listener still reach a listener added later.
  if (auto owner = plugin()) owner->notifyListeners("pushNotificationActionPerformed", data, true);
}

}  // namespace ostrel::plugins
