#include "plugins/AllPlugins.h"

#include "plugins/app/AppPlugin.h"
#include "plugins/browser/BrowserPlugin.h"
#include "plugins/camera/CameraPlugin.h"
#include "plugins/haptics/HapticsPlugin.h"
#include "plugins/keyboard/KeyboardPlugin.h"
#include "plugins/network/NetworkPlugin.h"
#include "plugins/preferences/PreferencesPlugin.h"
#include "plugins/push-notifications/PushNotificationsPlugin.h"
#include "plugins/share/SharePlugin.h"
#include "plugins/splash-screen/SplashScreenPlugin.h"
#include "plugins/status-bar/StatusBarPlugin.h"

namespace ostrel::plugins {

std::vector<PluginRegistration> allPlugins() {
  // Load order: App, Browser, Camera, Haptics, Keyboard, Network, Preferences,
  // PushNotifications, Share, SplashScreen, StatusBar. Each joins this list as
  // it lands.
  // clang-format off
  return {
      PluginRegistration::of<AppPlugin>(),
      PluginRegistration::of<OSTBrowserPlugin>(),
      PluginRegistration::of<CameraPlugin>(),
      PluginRegistration::of<HapticsPlugin>(),
      PluginRegistration::of<KeyboardPlugin>(),
      PluginRegistration::of<NetworkPlugin>(),
      PluginRegistration::of<PreferencesPlugin>(),
      PluginRegistration::of<PushNotificationsPlugin>(),
      PluginRegistration::of<SharePlugin>(),
      PluginRegistration::of<SplashScreenPlugin>(),
      PluginRegistration::of<StatusBarPlugin>(),
  };
  // clang-format on
}

}  // namespace ostrel::plugins
