#pragma once

#include <memory>

#include "bridge/OSTPlugin.h"
#include "plugins/splash-screen/SplashScreen.h"

namespace ostrel::plugins {

class SplashScreenPlugin final : public BridgedPlugin<SplashScreenPlugin> {
 public:
  static constexpr const char* kIdentifier = "SplashScreenPlugin";
  static constexpr const char* kJsName = "SplashScreen";
  static const std::vector<PluginMethodEntry<SplashScreenPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void load() override;
  void show(std::shared_ptr<OSTPluginCall> call);
  void hide(std::shared_ptr<OSTPluginCall> call);

  SplashScreenConfig splashScreenConfig() const;
  static SplashScreenSettings splashScreenSettings(const OSTPluginCall& from);
  const std::shared_ptr<SplashScreen>& splashScreen() const { return splashScreen_; }

 private:
  std::shared_ptr<SplashScreen> splashScreen_;  // set once, in load, before any call
};

}  // namespace ostrel::plugins
