#pragma once

#include <string>
#include <variant>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/UIApplication.h"

namespace ostrel {

// A URL the app was asked to open, with the options the system passed.
struct OpenedURL {
  platform::URL url;
  platform::PlatformDictionary options;
};

// What the system handed over as a device token: its bytes, text where an
// app passed one on, or anything else (described), which is no token.
struct UnreadableToken {
  std::string description;
};
using DeviceToken = std::variant<platform::Bytes, std::string, UnreadableToken>;

// Notifications the bridge posts for the plug-ins.
inline constexpr platform::NotificationName<OpenedURL> ostrelOpenURL{"OstrelOpenURLNotification"};
inline constexpr platform::NotificationName<OpenedURL> ostrelOpenUniversalLink{"OstrelOpenUniversalLinkNotification"};
inline constexpr platform::NotificationName<> ostrelViewDidAppear{"OstrelViewDidAppear"};
inline constexpr platform::NotificationName<> ostrelViewWillTransition{"OstrelViewWillTransition"};
inline constexpr platform::NotificationName<> ostrelStatusBarTapped{"OstrelStatusBarTappedNotification"};
inline constexpr platform::NotificationName<DeviceToken> ostrelDidRegisterForRemoteNotifications{
    "OstrelDidRegisterForRemoteNotifications"};
inline constexpr platform::NotificationName<platform::NSError> ostrelDidFailToRegisterForRemoteNotifications{
    "OstrelDidFailToRegisterForRemoteNotifications"};

}  // namespace ostrel
