#include "plugins/AllPlugins.h"

namespace ostrel::plugins {

std::vector<PluginRegistration> allPlugins() {
  // Load order: App, Browser, Camera, Haptics, Keyboard, Network, Preferences,
  // PushNotifications, Share, SplashScreen, StatusBar. Each joins this list as
  // it lands.
  return {};
}

}  // namespace ostrel::plugins
