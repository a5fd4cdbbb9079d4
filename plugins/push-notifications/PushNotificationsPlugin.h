/*
 * Declares the push plug-in and its single error kind. Each plug-in owns one handler, created
 * along with it, that load shares with the router and handler() exposes. An atomic flag records
 * whether either registration callback has run; the delivered-notification methods are closed
 * until it is set.
 */
#pragma once

#include <atomic>
#include <memory>

#include "bridge/NotificationNames.h"
#include "bridge/OSTPlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/push-notifications/PushNotificationsHandler.h"

namespace ostrel::plugins {

// Raised when a device token arrives in neither byte nor text form.
enum class PushNotificationError { tokenParsingFailed };
// The generic description an error value of this kind has on the platform.
std::string describe(PushNotificationError error);

class PushNotificationsPlugin final : public BridgedPlugin<PushNotificationsPlugin> {
 public:
  static constexpr const char* kIdentifier = "PushNotificationsPlugin";
  // The page addresses the plug-in by this name, as the tests' calls do.
  static constexpr const char* kJsName = "PushNotifications";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<PushNotificationsPlugin>>& methodTable();
  static const std::string& registrationNotCalledMessage();

  using BridgedPlugin::BridgedPlugin;
  ~PushNotificationsPlugin() override;

  void load() override;

  // register is a C++ reserved word, so the method table maps that JS name here.
  void registerForPush(std::shared_ptr<OSTPluginCall> call);  // "register"
  void unregister(std::shared_ptr<OSTPluginCall> call);
  void checkPermissions(std::shared_ptr<OSTPluginCall> call);
  void requestPermissions(std::shared_ptr<OSTPluginCall> call);
  void getDeliveredNotifications(std::shared_ptr<OSTPluginCall> call);
  void removeAllDeliveredNotifications(std::shared_ptr<OSTPluginCall> call);
  void removeDeliveredNotifications(std::shared_ptr<OSTPluginCall> call);
  void createChannel(std::shared_ptr<OSTPluginCall> call);
  void listChannels(std::shared_ptr<OSTPluginCall> call);
  void deleteChannel(std::shared_ptr<OSTPluginCall> call);

  void didRegisterForRemoteNotificationsWithDeviceToken(const platform::Notification<DeviceToken>& notification);
  void didFailToRegisterForRemoteNotificationsWithError(const platform::Notification<platform::NSError>& notification);

  // Returns a reference to the owned pointer, valid as long as the plug-in lives.
  const std::shared_ptr<PushNotificationsHandler>& handler() const { return notificationDelegateHandler_; }

 private:
  // Created with each plug-in instance, so it already exists before load runs.
  std::shared_ptr<PushNotificationsHandler> notificationDelegateHandler_ = std::make_shared<PushNotificationsHandler>();
  // Written on the posting thread, read on the call thread.
  std::atomic<bool> appDelegateRegistrationCalled_{false};
};

}  // namespace ostrel::plugins
