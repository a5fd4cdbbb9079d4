#include "plugins/splash-screen/SplashScreenPlugin.h"

#include <algorithm>
#include <cctype>

#include "bridge/UIColorOstrel.h"

namespace ostrel::plugins {

const std::vector<PluginMethodEntry<SplashScreenPlugin>>& SplashScreenPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<SplashScreenPlugin>> table = {
      {"show", &SplashScreenPlugin::show},
      {"hide", &SplashScreenPlugin::hide},
  };
  return table;
}

SplashScreenConfig SplashScreenPlugin::splashScreenConfig() const {
  SplashScreenConfig config;
  if (auto text = getConfig().getString("backgroundColor")) config.backgroundColor = UIColorOstrel::color(*text);
  if (auto text = getConfig().getString("iosSpinnerStyle")) {
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    config.spinnerStyle = lower == "small" ? platform::UIActivityIndicatorViewStyle::medium
                                           : platform::UIActivityIndicatorViewStyle::large;
  }
  if (auto text = getConfig().getString("spinnerColor")) config.spinnerColor = UIColorOstrel::color(*text);
  config.showSpinner = getConfig().getBoolean("showSpinner", config.showSpinner);
  config.launchShowDuration = getConfig().getInt("launchShowDuration", config.launchShowDuration);
  config.launchAutoHide = getConfig().getBoolean("launchAutoHide", config.launchAutoHide);
  return config;
}

SplashScreenSettings SplashScreenPlugin::splashScreenSettings(const OSTPluginCall& call) {
  SplashScreenSettings settings;
  if (auto v = call.getInt("showDuration")) settings.showDuration = *v;
  if (auto v = call.getInt("fadeInDuration")) settings.fadeInDuration = *v;
  if (auto v = call.getInt("fadeOutDuration")) settings.fadeOutDuration = *v;
  if (auto v = call.getBool("autoHide")) settings.autoHide = *v;
  return settings;
}

void SplashScreenPlugin::load() {
  auto b = bridge();
  auto controller = b ? b->viewController() : nullptr;
  auto view = controller ? controller->view() : nullptr;
  if (!view) return;
  splashScreen_ = std::make_shared<SplashScreen>(view, splashScreenConfig());
  splashScreen_->showOnLaunch();
}

void SplashScreenPlugin::show(std::shared_ptr<OSTPluginCall> call) {
  if (!splashScreen_) return call->reject("Unable to show Splash Screen");
  splashScreen_->show(splashScreenSettings(*call), [call] { call->resolve(); });
}

void SplashScreenPlugin::hide(std::shared_ptr<OSTPluginCall> call) {
  if (!splashScreen_) return call->reject("Unable to hide Splash Screen");
  splashScreen_->hide(splashScreenSettings(*call));
  call->resolve();
}

}  // namespace ostrel::plugins
