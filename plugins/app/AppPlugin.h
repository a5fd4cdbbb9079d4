/*
 * Declares the App plug-in: its bridge identifier, the name the page calls it by, the table of
 * page-callable methods, and the two handlers that turn opened URLs into appUrlOpen events.
 */
#pragma once

#include <memory>
#include <vector>

#include "bridge/NotificationNames.h"
#include "bridge/OSTPlugin.h"
#include "platform/foundation/NotificationCenter.h"

namespace ostrel::plugins {

class AppPlugin final : public BridgedPlugin<AppPlugin> {
 public:
  static constexpr const char* kIdentifier = "AppPlugin";
  // The page addresses the plug-in by this name, as in app.call("App", ...) in the tests.
  static constexpr const char* kJsName = "App";
  static const std::vector<PluginMethodEntry<AppPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;
  // Declared here and defined as default in the .cpp file.
  ~AppPlugin() override;

  void load() override;

  void exitApp(std::shared_ptr<OSTPluginCall> call);
  void getInfo(std::shared_ptr<OSTPluginCall> call);
  void getAppLanguage(std::shared_ptr<OSTPluginCall> call);
  void getLaunchUrl(std::shared_ptr<OSTPluginCall> call);
  void getState(std::shared_ptr<OSTPluginCall> call);
  void minimizeApp(std::shared_ptr<OSTPluginCall> call);
  void toggleBackButtonHandler(std::shared_ptr<OSTPluginCall> call);

  void handleUrlOpened(const platform::Notification<OpenedURL>& notification);
  void handleUniversalLink(const platform::Notification<OpenedURL>& notification);
  // {"url", "iosSourceApplication", "iosOpenInPlace"} from a URL-open
  // notification's object; an option that is missing or not text is "".
  static JSObject makeUrlOpenObject(const OpenedURL& opened);
};

}  // namespace ostrel::plugins
