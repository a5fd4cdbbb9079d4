#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/JSTypes.h"
#include "bridge/OSTNotificationRouter.h"
#include "bridge/PluginConfig.h"
#include "platform/foundation/URL.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/WKWebView.h"

namespace ostrel {

enum class UIStatusBarStyle { defaultStyle = 0, lightContent = 1, darkContent = 3 };
enum class UIStatusBarAnimation { none = 0, fade = 1, slide = 2 };
std::string toString(UIStatusBarStyle style);
std::string toString(UIStatusBarAnimation animation);

// What a plug-in can ask of the bridge.
class OSTBridgeProtocol {
 public:
  virtual ~OSTBridgeProtocol() = default;

  virtual std::shared_ptr<platform::UIViewController> viewController() const = 0;
  virtual std::shared_ptr<platform::WKWebView> webView() const = 0;
  virtual const InstanceConfiguration& config() const = 0;
  virtual bool isSimEnvironment() const = 0;
  virtual OSTNotificationRouter& notificationRouter() = 0;

  // A file under the app's temporary or data directory, as a path the page can
  // load; none for anything else.
  virtual std::optional<platform::URL> portablePathFromLocalURL(const std::optional<platform::URL>& url) const = 0;

  // Safe from any thread; the status bar follows on the main queue.
  virtual UIStatusBarStyle statusBarStyle() const = 0;
  virtual void setStatusBarStyle(UIStatusBarStyle style) = 0;
  virtual bool statusBarVisible() const = 0;
  virtual void setStatusBarVisible(bool visible) = 0;
  virtual UIStatusBarAnimation statusBarAnimation() const = 0;
  virtual void setStatusBarAnimation(UIStatusBarAnimation animation) = 0;

  virtual void triggerJSEvent(const std::string& eventName, const std::string& target) = 0;
  virtual void triggerWindowJSEvent(const std::string& eventName) = 0;
  // `data` is object-literal text, placed in the page as it is.
  virtual void triggerWindowJSEvent(const std::string& eventName, const std::string& data) = 0;
  virtual void evalWithJs(const std::string& js) = 0;

  // Listener plumbing behind OSTPlugin::notifyListeners.
  virtual void notifyListeners(const std::string& pluginId, const std::string& eventName,
                               const std::optional<JSObject>& data, bool retainUntilConsumed) = 0;
  virtual bool hasListeners(const std::string& pluginId, const std::string& eventName) const = 0;
};

}  // namespace ostrel
