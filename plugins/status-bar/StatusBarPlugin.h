#pragma once

#include <memory>

#include "bridge/OSTPlugin.h"
#include "plugins/status-bar/StatusBar.h"

namespace ostrel::plugins {

class StatusBarPlugin final : public BridgedPlugin<StatusBarPlugin> {
 public:
  static constexpr const char* kIdentifier = "StatusBarPlugin";
  static constexpr const char* kJsName = "StatusBar";
  static constexpr const char* statusBarVisibilityChanged = "statusBarVisibilityChanged";
  static constexpr const char* statusBarOverlayChanged = "statusBarOverlayChanged";
  static const std::vector<PluginMethodEntry<StatusBarPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void load() override;

  void setStyle(std::shared_ptr<OSTPluginCall> call);
  void setBackgroundColor(std::shared_ptr<OSTPluginCall> call);
  void show(std::shared_ptr<OSTPluginCall> call);
  void hide(std::shared_ptr<OSTPluginCall> call);
  void getInfo(std::shared_ptr<OSTPluginCall> call);
  void setOverlaysWebView(std::shared_ptr<OSTPluginCall> call);

  // "dark"/"lightcontent" -> light content, "light"/"darkcontent" -> dark
  // content, in any letter case; anything else -> default.
  static UIStatusBarStyle style(const std::string& fromString);
  static JSObject toDict(const StatusBarInfo& info);
  StatusBarConfig statusBarConfig() const;

  // Created in load; used on the main queue only (setStyle excepted, which
  // touches only the bridge's atomic style).
  std::shared_ptr<StatusBar> statusBar() const { return statusBar_; }

 private:
  // Runs `work` on the main queue with the controller, if the plug-in and its
  // controller are still there.
  void onMain(std::function<void(StatusBarPlugin&, StatusBar&)> work);

  std::shared_ptr<StatusBar> statusBar_;
};

}  // namespace ostrel::plugins
