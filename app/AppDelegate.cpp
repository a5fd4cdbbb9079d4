/*
 * Handles the app delegate's callbacks. Launch ignores its options and returns true. URL opens and
 * user-activity continuations go to the shared ApplicationDelegateProxy, and its boolean answer
 * becomes the delegate's. Each remote-notification registration outcome is posted on the default
 * notification center under the bridge's names: a token wrapped in DeviceToken, or the error as
 * given.
 */
#include "app/AppDelegate.h"

#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace ostrel::app {

bool AppDelegate::didFinishLaunchingWithOptions(platform::UIApplication&,
                                                const std::optional<platform::PlatformDictionary>&) {
  // Launch options are not read here, so every launch reports true whatever the options hold.
  return true;
}

bool AppDelegate::openURL(platform::UIApplication& application, const platform::URL& url,
                          const platform::PlatformDictionary& options) {
  // Read at each call: the bridge may replace its proxy.
  return ApplicationDelegateProxy::shared()->application(application, url, options);
}

bool AppDelegate::continueUserActivity(platform::UIApplication& application,
                                       const platform::NSUserActivity& userActivity,
                                       platform::RestorationHandler restorationHandler) {
  // The handler is moved into the proxy's call; the parameter is left moved-from and must not be
  // used after this line.
  return ApplicationDelegateProxy::shared()->application(application, userActivity, std::move(restorationHandler));
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication&,
                                                                   const platform::Bytes& deviceToken) {
  // Observers of this name get the bytes inside a DeviceToken, not as bare Bytes.
  platform::NotificationCenter::defaultCenter()->post(ostrelDidRegisterForRemoteNotifications,
                                                      DeviceToken{deviceToken});
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication&,
                                                                   const platform::NSError& error) {
  platform::NotificationCenter::defaultCenter()->post(ostrelDidFailToRegisterForRemoteNotifications, error);
}

}  // namespace ostrel::app
