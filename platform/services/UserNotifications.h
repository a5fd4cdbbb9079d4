/*
 * Declares the notification centre's value types, the delegate it calls and the centre itself. The
 * centre is a singleton reached through current(). One mutex guards its state, and its app-facing
 * methods answer through completions on the centre's own queue. Device-side methods let a
 * simulator set the authorisation, script the prompt and add delivered notifications that the app
 * then reads.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::platform {

// toString maps any value outside 0 to 4 to notDetermined.
enum class UNAuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };
std::string toString(UNAuthorizationStatus status);

// Bit flags meant to be combined; requestAuthorization takes them as a plain unsigned and does not
// read them.
enum UNAuthorizationOptions : unsigned {
  UNAuthorizationOptionBadge = 1,
  UNAuthorizationOptionSound = 2,
  UNAuthorizationOptionAlert = 4,
};
// Same bit values as the authorisation options, passed as a plain unsigned to a willPresent
// completion; the default delegate answers with None, which is zero.
enum UNNotificationPresentationOptions : unsigned {
  UNNotificationPresentationOptionNone = 0,
  UNNotificationPresentationOptionBadge = 1,
  UNNotificationPresentationOptionSound = 2,
  UNNotificationPresentationOptionAlert = 4,
};

inline constexpr const char* UNNotificationDefaultActionIdentifier = "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "com.apple.UNNotificationDismissActionIdentifier";

struct UNNotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  // Empty when the content sets no badge, which is distinct from a badge of zero.
  std::optional<std::int64_t> badge;
  PlatformDictionary userInfo;
};

struct UNNotificationRequest {
  // The key that removeDeliveredNotifications matches and that the removed list records.
  std::string identifier;
  UNNotificationContent content;
};

struct UNNotification {
  UNNotificationRequest request;
  Date date;
};

struct UNNotificationResponse {
  UNNotification notification;
  std::string actionIdentifier;
  // Present for a text-input response (UNTextInputNotificationResponse).
  std::optional<std::string> userText;
};

struct UNNotificationSettings {
  // Only the status is carried; getNotificationSettings fills it from the centre when it is
  // called.
  UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;
};

// Receives notifications in the foreground and the user's actions on them.
class UNUserNotificationCenterDelegate {
 public:
  virtual ~UNUserNotificationCenterDelegate() = default;
  // Both defaults complete at once, so a delegate that overrides neither still answers every call.
  virtual void willPresentNotification(const UNNotification& notification, std::function<void(unsigned)> completion) {
    completion(UNNotificationPresentationOptionNone);
  }
  virtual void didReceiveNotificationResponse(const UNNotificationResponse& response,
                                              std::function<void()> completion) {
    completion();
  }
};

// The user-notification centre: authorisation, the delivered list and the
// delegate. Answers come on the centre's own queue, not the caller's. The
// device decides the authorisation and how the user answers a prompt.
class UNUserNotificationCenter {
 public:
  static UNUserNotificationCenter& current();

  // options is not consulted; the result comes from the status and the answer set through
  // setPromptAnswer.
  void requestAuthorization(unsigned options, std::function<void(bool granted, std::optional<NSError>)> completion);
  void getNotificationSettings(std::function<void(UNNotificationSettings)> completion);
  void getDeliveredNotifications(std::function<void(std::vector<UNNotification>)> completion);
  void removeAllDeliveredNotifications();
  void removeDeliveredNotifications(const std::vector<std::string>& identifiers);

  std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
  // Held weakly, so the caller must keep the delegate alive for delegate() to return it.
  void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);

  // The device's side.
  enum class PromptAnswer { grant, deny, error };
  UNAuthorizationStatus authorizationStatus() const;
  void setAuthorizationStatus(UNAuthorizationStatus status);
  // errorText is used only with PromptAnswer::error, as the third field of the NSError that the
  // request reports.
  void setPromptAnswer(PromptAnswer answer, std::string errorText = {});
  void deliver(UNNotification notification);
  std::vector<UNNotification> delivered() const;
  std::vector<std::string> removedIdentifiers() const;
  // The same queue that every completion is handed to.
  std::shared_ptr<DispatchQueue> callbackQueue() const { return queue_; }
  void reset();

 private:
  // Private, so current() is the only way to reach a centre.
  UNUserNotificationCenter();
  mutable std::mutex mutex_;
  std::shared_ptr<DispatchQueue> queue_;
  std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
  UNAuthorizationStatus status_ = UNAuthorizationStatus::notDetermined;
  // Defaults to grant, so an unscripted first request authorises.
  PromptAnswer answer_ = PromptAnswer::grant;
  std::string answerError_;
  std::vector<UNNotification> delivered_;
  std::vector<std::string> removed_;
};

}  // namespace ostrel::platform
