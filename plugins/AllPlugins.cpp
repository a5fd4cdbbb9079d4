#include "plugins/AllPlugins.h"

#include "plugins/app/AppPlugin.h"
#include "plugins/preferences/PreferencesPlugin.h"
#include "plugins/status-bar/StatusBarPlugin.h"

namespace ostrel::plugins {

std::vector<PluginRegistration> allPlugins() {
  // Load order: App, Browser, Camera, Haptics, Keyboard, Network, Preferences,
  // PushNotifications, Share, SplashScreen, StatusBar. Each joins this list as
  // it lands.
  return {
      PluginRegistration::of<AppPlugin>(),
      PluginRegistration::of<PreferencesPlugin>(),
      PluginRegistration::of<StatusBarPlugin>(),
  };
}

}  // namespace ostrel::plugins
