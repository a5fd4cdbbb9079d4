#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/MessageCodec.h"
#include "bridge/OSTBridgeProtocol.h"
#include "bridge/OSTPlugin.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Result.h"

namespace ostrel {

// Where the bridge's messages to the page go. Each host implements it; send
// may be called from any thread and must keep the order of calls per thread.
class BridgeTransport {
 public:
  virtual ~BridgeTransport() = default;
  virtual void send(const JSObject& message) = 0;
};

// The concrete bridge: plug-in registry, dispatch onto each plug-in's serial
// queue, listeners with retained events, and the page-facing operations.
class Bridge final : public OSTBridgeProtocol, public std::enable_shared_from_this<Bridge> {
 public:
  struct Setup {
    InstanceConfiguration config;
    std::shared_ptr<BridgeTransport> transport;
    std::shared_ptr<platform::UIViewController> viewController;
    std::shared_ptr<platform::WKWebView> webView;
    // Directories whose files the page may load (temporary and data).
    std::vector<std::filesystem::path> fileRoots;
  };

  static std::shared_ptr<Bridge> create(Setup setup);
  ~Bridge() override;

  // Creates each plug-in, in order, and calls its load. Main thread.
  void registerPlugins(const std::vector<PluginRegistration>& registrations);
  std::shared_ptr<OSTPlugin> plugin(const std::string& jsName) const;
  // {"jsName","identifier","methods":[{"name","returnType"}]} in load order.
  JSValue describePlugins() const;

  // A message from the page. Calls go to their plug-in's queue; errors that
  // cannot be answered through a callback come back as the failure (and
  // nothing is sent).
  platform::Result<void> handleMessage(const JSObject& message);
  platform::Result<void> handleMessage(std::string_view text);
  // A message read with platform::parseJsonBounded. One that nested values
  // too deeply is refused as a whole; a call among them is rejected through
  // its callback, so that its promise still settles.
  platform::Result<void> handleMessage(const platform::BoundedJson& parsed);

  // Drops every plug-in (their observers go with them).
  void shutdown();

  // OSTBridgeProtocol
  std::shared_ptr<platform::UIViewController> viewController() const override { return viewController_; }
  std::shared_ptr<platform::WKWebView> webView() const override { return webView_; }
  const InstanceConfiguration& config() const override { return config_; }
  bool isSimEnvironment() const override;
  OSTNotificationRouter& notificationRouter() override { return *router_; }
  std::optional<platform::URL> portablePathFromLocalURL(const std::optional<platform::URL>& url) const override;
  UIStatusBarStyle statusBarStyle() const override { return style_.load(); }
  void setStatusBarStyle(UIStatusBarStyle style) override { style_ = style; }
  bool statusBarVisible() const override { return visible_.load(); }
  void setStatusBarVisible(bool visible) override;
  UIStatusBarAnimation statusBarAnimation() const override { return animation_.load(); }
  void setStatusBarAnimation(UIStatusBarAnimation animation) override { animation_ = animation; }
  void triggerJSEvent(const std::string& eventName, const std::string& target) override;
  void triggerWindowJSEvent(const std::string& eventName) override;
  void triggerWindowJSEvent(const std::string& eventName, const std::string& data) override;
  void evalWithJs(const std::string& js) override;
  void notifyListeners(const std::string& pluginId, const std::string& eventName, const std::optional<JSObject>& data,
                       bool retainUntilConsumed) override;
  bool hasListeners(const std::string& pluginId, const std::string& eventName) const override;

  static constexpr const char* kFilePathPrefix = "ostrel://localhost/_ostrel_file_";

 private:
  explicit Bridge(Setup setup);

  struct Listener {
    JSValue callbackId;
    std::string eventName;
  };
  struct Entry {
    PluginRegistration registration;
    std::shared_ptr<OSTPlugin> plugin;
    std::shared_ptr<platform::DispatchQueue> queue;
    mutable std::mutex listenerMutex;
    std::vector<Listener> listeners;
    std::map<std::string, std::deque<std::optional<JSObject>>> retained;
  };

  std::shared_ptr<Entry> entry(const std::string& jsName) const;
  void dispatchCall(CallMessage message);
  void addListener(const AddListenerMessage& message);
  void removeListener(const JSValue& callbackId);
  void send(const JSObject& message) const;

  InstanceConfiguration config_;
  std::shared_ptr<BridgeTransport> transport_;
  std::shared_ptr<platform::UIViewController> viewController_;
  std::shared_ptr<platform::WKWebView> webView_;
  std::vector<std::filesystem::path> fileRoots_;
  std::shared_ptr<OSTNotificationRouter> router_ = std::make_shared<OSTNotificationRouter>();
  std::atomic<UIStatusBarStyle> style_{UIStatusBarStyle::defaultStyle};
  std::atomic<bool> visible_{true};
  std::atomic<UIStatusBarAnimation> animation_{UIStatusBarAnimation::fade};

  std::atomic<bool> closed_{false};
  mutable std::mutex pluginsMutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace ostrel
