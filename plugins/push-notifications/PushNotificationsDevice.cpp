/*
 * Installs the notification parts of the simulated device: actions that set authorization and
 * prompt answers, deliver a notification, present one and answer one, plus a snapshot. The actions
 * work on the process-wide notification centre, which is reset first. Presenting and answering
 * both hand the work to the centre's callback queue, so the app's delegate runs there and not
 * inside the action. A badge sets the app icon's badge when a notification is delivered, or when a
 * presentation includes the badge option.
 */
#include "plugins/push-notifications/PushNotificationsPlugin.h"

#include <chrono>

#include "platform/services/UserNotifications.h"
#include "platform/sim/SimDevice.h"

namespace ostrel::platform {
namespace {

// Reads the "request" object: "id" is required, while title, subtitle and body default to "". The
// badge is optional, and userInfo may be absent or null but must otherwise be an object.
UNNotificationRequest readRequest(const Json& fields) {
  auto it = fields.find("request");
  if (it == fields.end() || !it->is_object()) throw SimError("missing object field \"request\"");
  const Json& r = *it;
  UNNotificationRequest request;
  request.identifier = SimDevice::requireString(r, "id");
  request.content.title = SimDevice::optionalString(r, "title").value_or("");
  request.content.subtitle = SimDevice::optionalString(r, "subtitle").value_or("");
  request.content.body = SimDevice::optionalString(r, "body").value_or("");
  if (auto badge = SimDevice::optionalNumber(r, "badge")) request.content.badge = static_cast<std::int64_t>(*badge);
  if (auto info = r.find("userInfo"); info != r.end() && !info->is_null()) {
    if (!info->is_object()) throw SimError("field \"userInfo\" must be an object");
    request.content.userInfo = *PlatformValue::fromJson(*info).dictionary();
  }
  return request;
}

// The delivery date is the current time.
UNNotification notificationOf(const Json& fields) {
  return UNNotification{readRequest(fields), std::chrono::system_clock::now()};
}

}  // namespace

}  // namespace ostrel::platform

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void PushNotificationsPlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  auto& center = UNUserNotificationCenter::current();
  center.reset();
  // The handlers capture the centre by reference; it is the one current() returns.
  device.registerActionField("setAuthorization", "notifications", [&center](const Json& fields) {
    static const std::map<std::string, UNAuthorizationStatus> states = {
        {"notDetermined", UNAuthorizationStatus::notDetermined}, {"denied", UNAuthorizationStatus::denied},
        {"authorized", UNAuthorizationStatus::authorized},       {"provisional", UNAuthorizationStatus::provisional},
        {"ephemeral", UNAuthorizationStatus::ephemeral},
    };
    // A missing or non-text field becomes "", which matches no state, so the action throws.
    auto text = SimDevice::optionalString(fields, "notifications").value_or("");
    auto it = states.find(text);
    if (it == states.end())
      throw SimError(
          "field \"notifications\" must be one of notDetermined, denied, authorized, provisional, ephemeral");
    center.setAuthorizationStatus(it->second);
  });
  device.registerActionField("setPromptAnswers", "notifications", [&center](const Json& fields) {
    const auto& answer = fields.at("notifications");
    // The answer is either the text "grant" or "deny", or an object whose "error" is text.
    if (answer == "grant") {
      center.setPromptAnswer(UNUserNotificationCenter::PromptAnswer::grant);
    } else if (answer == "deny") {
      center.setPromptAnswer(UNUserNotificationCenter::PromptAnswer::deny);
    } else if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      center.setPromptAnswer(UNUserNotificationCenter::PromptAnswer::error, answer["error"].get<std::string>());
    } else {
      throw SimError("field \"notifications\" must be \"grant\", \"deny\" or {\"error\": text}");
    }
  });
  // A notification that carries a badge number sets the app icon's badge
  // when it is delivered, as the system does.
  device.registerAction("deliverNotification", [&center](const Json& fields) {
    auto notification = notificationOf(fields);
    center.deliver(notification);
    if (auto badge = notification.request.content.badge) UIApplication::shared().setApplicationIconBadgeNumber(*badge);
  });
  device.registerAction("notificationPresent", [&center, &device](const Json& fields) {
    auto notification = notificationOf(fields);
    auto delegate = center.delegate();
    const auto& content = notification.request.content;
    Json shown{{"id", notification.request.identifier},
               {"title", content.title},
               {"subtitle", content.subtitle},
               {"body", content.body}};
    auto badge = content.badge;
    // Captures the shown fields and badge by value, because it runs later on the callback queue,
    // after this action has returned.
    auto print = [&device, shown, badge](unsigned options) {
      if (badge && (options & UNNotificationPresentationOptionBadge))
        UIApplication::shared().setApplicationIconBadgeNumber(*badge);
      // Printed in the order alert, badge, sound.
      Json texts = Json::array();
      if (options & UNNotificationPresentationOptionAlert) texts.push_back("alert");
      if (options & UNNotificationPresentationOptionBadge) texts.push_back("badge");
      if (options & UNNotificationPresentationOptionSound) texts.push_back("sound");
      device.emit(Json{{"type", "presentation"}, {"options", std::move(texts)}, {"notification", shown}});
    };
    // The centre calls its delegate on its own queue, as the platform does.
    center.callbackQueue()->async([delegate, notification, print] {
      // With no delegate, the presentation is printed with no options, so the event carries an
      // empty options list.
      if (delegate)
        delegate->willPresentNotification(notification, print);
      else
        print(UNNotificationPresentationOptionNone);
    });
  });
  device.registerAction("notificationResponse", [&center](const Json& fields) {
    // "default" (also when missing) and "dismiss" map to the platform's identifiers; any other
    // text is passed on as the action's own identifier.
    auto action = SimDevice::optionalString(fields, "actionIdentifier").value_or("default");
    UNNotificationResponse response{notificationOf(fields),
                                    action == "default"   ? UNNotificationDefaultActionIdentifier
                                    : action == "dismiss" ? UNNotificationDismissActionIdentifier
                                                          : action,
                                    SimDevice::optionalString(fields, "userText")};
    auto delegate = center.delegate();
    center.callbackQueue()->async([delegate, response] {
      // With no delegate the response is dropped; the completion handler does nothing.
      if (delegate) delegate->didReceiveNotificationResponse(response, [] {});
    });
  });
  // Reports the authorization state, the ids of delivered notifications, the removed ids, the icon
  // badge and whether remote notifications are registered.
  device.registerSnapshot("notifications", [&center] {
    Json delivered = Json::array();
    for (const auto& n : center.delivered()) delivered.push_back(n.request.identifier);
    auto& app = UIApplication::shared();
    return Json{{"authorization", toString(center.authorizationStatus())},
                {"delivered", std::move(delivered)},
                {"removed", center.removedIdentifiers()},
                {"badge", app.applicationIconBadgeNumber()},
                {"registeredForRemoteNotifications", app.isRegisteredForRemoteNotifications()}};
  });
}

}  // namespace ostrel::plugins
