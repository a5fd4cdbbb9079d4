#pragma once

namespace ostrel {

// Notifications the bridge posts for the plug-ins.
inline constexpr const char* ostrelOpenURL = "OstrelOpenURLNotification";
inline constexpr const char* ostrelOpenUniversalLink = "OstrelOpenUniversalLinkNotification";
inline constexpr const char* ostrelViewDidAppear = "OstrelViewDidAppear";
inline constexpr const char* ostrelViewWillTransition = "OstrelViewWillTransition";
inline constexpr const char* ostrelStatusBarTapped = "OstrelStatusBarTappedNotification";
inline constexpr const char* ostrelDidRegisterForRemoteNotifications = "OstrelDidRegisterForRemoteNotifications";
inline constexpr const char* ostrelDidFailToRegisterForRemoteNotifications =
    "OstrelDidFailToRegisterForRemoteNotifications";

}  // namespace ostrel
