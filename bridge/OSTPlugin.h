#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/OSTBridgeProtocol.h"
#include "bridge/OSTPluginCall.h"
#include "bridge/PluginConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Runtime.h"

namespace ostrel {

namespace platform {
class SimDevice;
}

// The registration side of a plug-in: run-time class name, JavaScript name
// and the ordered list of methods.
class OSTBridgedPlugin {
 public:
  virtual ~OSTBridgedPlugin() = default;
  virtual std::string identifier() const = 0;
  virtual std::string jsName() const = 0;
  virtual std::vector<OSTPluginMethod> pluginMethods() const = 0;
};

class OSTPlugin : public platform::NSObject, public OSTBridgedPlugin, public std::enable_shared_from_this<OSTPlugin> {
 public:
  // initWithBridge:pluginId:pluginName:
  OSTPlugin(std::weak_ptr<OSTBridgeProtocol> bridge, std::string pluginId, std::string pluginName);
  ~OSTPlugin() override;

  // Called once by the bridge after creation, on the main thread.
  virtual void load() {}

  // Runs the method of that name; false when there is none.
  virtual bool perform(const std::string& methodName, const std::shared_ptr<OSTPluginCall>& call) = 0;

  std::shared_ptr<OSTBridgeProtocol> bridge() const { return bridge_.lock(); }
  std::shared_ptr<platform::WKWebView> webView() const;
  const std::string& pluginId() const { return pluginId_; }
  const std::string& pluginName() const { return pluginName_; }
  PluginConfig getConfig() const;

  // Anchors a popover at the centre of the bridge's view, with no arrow.
  void setCenteredPopover(const std::shared_ptr<platform::UIViewController>& controller);
  void setCenteredPopover(const std::shared_ptr<platform::UIViewController>& controller, platform::CGSize size);

  // The answer for a call whose screen the platform would not present over
  // `host` because another screen is already up there.
  static std::string presentationRefusedMessage(const platform::UIViewController& wanted,
                                                const platform::UIViewController& host);
  static std::string presentationRefusedMessage(const std::string& wantedScreenName,
                                                const platform::UIViewController& host);

  void notifyListeners(const std::string& eventName, const std::optional<JSObject>& data);
  void notifyListeners(const std::string& eventName, const std::optional<JSObject>& data, bool retainUntilConsumed);
  bool hasListeners(const std::string& eventName) const;

 private:
  std::weak_ptr<OSTBridgeProtocol> bridge_;
  std::string pluginId_;
  std::string pluginName_;
};

// One table per plug-in drives both `pluginMethods` and dispatch, so the two
// cannot disagree. A plug-in class T derives from BridgedPlugin<T> and gives
// kIdentifier, kJsName and a static `methodTable()`.
template <class T>
struct PluginMethodEntry {
  const char* name;
  void (T::*handler)(std::shared_ptr<OSTPluginCall>);
  const char* returnType = OSTPluginReturnPromise;
};

template <class T>
class BridgedPlugin : public OSTPlugin {
 public:
  using OSTPlugin::OSTPlugin;
  std::string className() const override { return T::kIdentifier; }
  std::string identifier() const override { return T::kIdentifier; }
  std::string jsName() const override { return T::kJsName; }
  std::vector<OSTPluginMethod> pluginMethods() const override { return methodsOf(); }
  static std::vector<OSTPluginMethod> methodsOf() {
    std::vector<OSTPluginMethod> out;
    for (const auto& entry : T::methodTable()) out.emplace_back(entry.name, entry.returnType);
    return out;
  }
  bool perform(const std::string& methodName, const std::shared_ptr<OSTPluginCall>& call) override {
    for (const auto& entry : T::methodTable()) {
      if (methodName == entry.name) {
        (static_cast<T*>(this)->*entry.handler)(call);
        return true;
      }
    }
    return false;
  }

 protected:
  // Observes a notification of the default centre for as long as the
  // plug-in lives: the handler (a member function, or a function of the
  // plug-in and the notification) runs on the poster's thread (or on
  // `queue`) with the plug-in kept alive for the call, and not once it is gone.
  template <class Object, class Handler>
  void observe(platform::NotificationName<Object> name, Handler handler,
               std::shared_ptr<platform::DispatchQueue> queue = nullptr) {
    std::weak_ptr<OSTPlugin> weak = weak_from_this();
    observers_.push_back(platform::NotificationCenter::defaultCenter()->addObserver(
        name,
        [weak, handler](const platform::Notification<Object>& notification) {
          if (auto plugin = weak.lock()) std::invoke(handler, *static_cast<T*>(plugin.get()), notification);
        },
        std::move(queue)));
  }

 private:
  std::vector<platform::ObserverToken> observers_;
};

// The record the bridge registers a plug-in from.
struct PluginRegistration {
  std::string identifier;
  std::string jsName;
  std::vector<OSTPluginMethod> pluginMethods;
  std::function<std::shared_ptr<OSTPlugin>(std::weak_ptr<OSTBridgeProtocol>, std::string pluginId,
                                           std::string pluginName)>
      create;
  // What the plug-in adds to the simulated device, if anything: a class with
  // `static void installDevicePart(platform::SimDevice&)` has one.
  std::function<void(platform::SimDevice&)> installDevicePart;

  template <class T>
  static PluginRegistration of() {
    PluginRegistration registration{T::kIdentifier,
                                    T::kJsName,
                                    T::methodsOf(),
                                    [](std::weak_ptr<OSTBridgeProtocol> bridge, std::string id, std::string name) {
                                      return std::static_pointer_cast<OSTPlugin>(
                                          std::make_shared<T>(std::move(bridge), std::move(id), std::move(name)));
                                    },
                                    {}};
    if constexpr (requires(platform::SimDevice & device) { T::installDevicePart(device); })
      registration.installDevicePart = [](platform::SimDevice& device) { T::installDevicePart(device); };
    return registration;
  }
};

}  // namespace ostrel
