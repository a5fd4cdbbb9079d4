/*
 * Implements the App plug-in. It answers page calls about the bundle, the language, the launch URL
 * and the application state. It also forwards app lifecycle and URL-open notifications to page
 * listeners. methodTable maps the page's method names to member functions, and load registers the
 * notification observers, which the tests show are removed when the bridge shuts down. Three of
 * the methods only report that they are unimplemented.
 */
#include "plugins/app/AppPlugin.h"

#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::plugins {

using platform::NotificationCenter;

const std::vector<PluginMethodEntry<AppPlugin>>& AppPlugin::methodTable() {
  // Built once on first use and shared by every instance.
  static const std::vector<PluginMethodEntry<AppPlugin>> table = {
      {"exitApp", &AppPlugin::exitApp},
      {"getInfo", &AppPlugin::getInfo},
      {"getAppLanguage", &AppPlugin::getAppLanguage},
      {"getLaunchUrl", &AppPlugin::getLaunchUrl},
      {"getState", &AppPlugin::getState},
      {"minimizeApp", &AppPlugin::minimizeApp},
      {"toggleBackButtonHandler", &AppPlugin::toggleBackButtonHandler},
  };
  return table;
}

AppPlugin::~AppPlugin() = default;

void AppPlugin::load() {
  // URL-open events are sent with the retain flag. The tests show they are held until a listener
  // for appUrlOpen is added.
  observe(ostrelOpenURL, &AppPlugin::handleUrlOpened);
  observe(ostrelOpenUniversalLink, &AppPlugin::handleUniversalLink);

  // The application's state changes reach the page from the main queue.
  const auto main = platform::DispatchQueue::main();
  using Plain = const platform::Notification<>&;
  observe(
      platform::UIApplicationDidBecomeActiveNotification,
      [](AppPlugin& p, Plain) {
        p.notifyListeners("appStateChange", JSObject{{"isActive", true}});
      },
      main);
  observe(
      platform::UIApplicationWillResignActiveNotification,
      [](AppPlugin& p, Plain) {
        p.notifyListeners("appStateChange", JSObject{{"isActive", false}});
      },
      main);
  // pause and resume are sent with no payload, so their events carry no data field.
  observe(
      platform::UIApplicationDidEnterBackgroundNotification,
      [](AppPlugin& p, Plain) { p.notifyListeners("pause", std::nullopt); }, main);
  observe(
      platform::UIApplicationWillEnterForegroundNotification,
      [](AppPlugin& p, Plain) { p.notifyListeners("resume", std::nullopt); }, main);
}

void AppPlugin::exitApp(std::shared_ptr<OSTPluginCall> call) { call->unimplemented(); }
void AppPlugin::minimizeApp(std::shared_ptr<OSTPluginCall> call) { call->unimplemented(); }
void AppPlugin::toggleBackButtonHandler(std::shared_ptr<OSTPluginCall> call) { call->unimplemented(); }

void AppPlugin::getInfo(std::shared_ptr<OSTPluginCall> call) {
  auto bundle = platform::Bundle::main();
  // A missing bundle or a missing Info dictionary rejects the whole call; a single missing key
  // does not.
  if (!bundle || !bundle->infoDictionary()) return call->reject("Unable to get App Info");
  const auto& info = *bundle->infoDictionary();
  auto text = [&info](const char* key) -> std::string {
    auto it = info.find(key);
    // A missing key becomes "", and so does a value that is not a string, such as an integer
    // CFBundleVersion.
    return it != info.end() && it->second.string() ? *it->second.string() : std::string();
  };
  call->resolve(JSObject{{"name", text("CFBundleDisplayName")},
                         {"id", text("CFBundleIdentifier")},
                         {"build", text("CFBundleVersion")},
                         {"version", text("CFBundleShortVersionString")}});
}

void AppPlugin::getAppLanguage(std::shared_ptr<OSTPluginCall> call) {
  auto bundle = platform::Bundle::main();
  auto languages = bundle ? bundle->preferredLocalizations() : std::vector<std::string>{};
  // The first preferred localization, or null when there is none.
  call->resolve(JSObject{{"value", languages.empty() ? JSValue(nullptr) : JSValue(languages.front())}});
}

void AppPlugin::getLaunchUrl(std::shared_ptr<OSTPluginCall> call) {
  // With no last URL the call resolves with no data at all, rather than with a null url.
  if (auto url = ApplicationDelegateProxy::shared()->lastURL())
    call->resolve(JSObject{{"url", url->absoluteString()}});
  else
    call->resolve();
}

void AppPlugin::getState(std::shared_ptr<OSTPluginCall> call) {
  // The state is read on the main queue and resolved from there. Inactive and background both
  // report isActive false.
  platform::DispatchQueue::main()->async([call] {
    bool active = platform::UIApplication::shared().applicationState() == platform::UIApplicationState::active;
    call->resolve(JSObject{{"isActive", active}});
  });
}

JSObject AppPlugin::makeUrlOpenObject(const OpenedURL& opened) {
  auto option = [&opened](const char* key) -> std::string {
    auto it = opened.options.find(key);
    // Same rule as getInfo: an option whose value is a bool or a number gives "".
    return it != opened.options.end() && it->second.string() ? *it->second.string() : std::string();
  };
  return JSObject{{"url", opened.url.absoluteString()},
                  {"iosSourceApplication", option(platform::UIApplicationOpenURLOptionsSourceApplicationKey)},
                  {"iosOpenInPlace", option(platform::UIApplicationOpenURLOptionsOpenInPlaceKey)}};
}

void AppPlugin::handleUrlOpened(const platform::Notification<OpenedURL>& notification) {
  notifyListeners("appUrlOpen", makeUrlOpenObject(notification.object), true);
}

void AppPlugin::handleUniversalLink(const platform::Notification<OpenedURL>& notification) {
  // Universal links produce the same appUrlOpen event as scheme URLs.
  notifyListeners("appUrlOpen", makeUrlOpenObject(notification.object), true);
}

}  // namespace ostrel::plugins
