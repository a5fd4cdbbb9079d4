#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/services/SCNetworkReachability.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::platform {

// A device profile: what the hardware looks like to the app.
struct DeviceProfile {
  std::string name;
  CGSize screen;
  CGFloat statusBarHeight = 0;
  UIEdgeInsets safeArea;
  UIUserInterfaceIdiom idiom = UIUserInterfaceIdiom::phone;
  bool simulator = false;

  // "phone" or "pad"; none for anything else.
  static std::optional<DeviceProfile> named(const std::string& name);
};

// A device action or snapshot request that cannot be carried out; the message
// says why, for the person or program driving the device.
class SimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The simulated device: the user's and the operating system's hands on the
// app. It owns the window and drives time. Actions and snapshots are tables
// that each part of the app extends with its own entries.
class SimDevice {
 public:
  using Action = std::function<void(const Json& fields)>;
  using Snapshot = std::function<Json()>;
  using Output = std::function<void(const Json& line)>;

  SimDevice(DeviceProfile profile, std::shared_ptr<Clock> clock);
  ~SimDevice();

  const DeviceProfile& profile() const { return profile_; }

  // Creates the window scene and the window with `root` as its root view
  // controller, sized to the profile; the window is not yet key.
  std::shared_ptr<UIWindow> buildWindow(UIApplication& app, std::shared_ptr<UIViewController> root);
  std::shared_ptr<UIWindow> window() const { return window_; }
  std::shared_ptr<UIWindowScene> scene() const { return scene_; }
  // The screen presented on top, when anything is presented; of that kind
  // (T) or none.
  template <class T = UIViewController>
  std::shared_ptr<T> topPresented() const {
    if (!window_) return nullptr;
    auto top = window_->topViewController();
    if (top == window_->rootViewController()) return nullptr;
    return std::dynamic_pointer_cast<T>(top);
  }
  // Swaps the window's width and height and moves the status bar with it.
  void rotate();

  // Runs every queue until all are idle and nothing is due on the main queue
  // at the current time.
  void settle();
  // Moves the clock forward, stopping at each due timer to settle.
  void advance(Duration duration);
  Duration now() const { return clock_->now(); }
  bool isVirtualClock() const { return clock_->isVirtual(); }

  void registerAction(const std::string& name, Action action);
  void registerSnapshot(const std::string& what, Snapshot snapshot);
  // One field of an action made of independent settings (setDevice,
  // setAuthorization, setPromptAnswers): each part of the device handles its
  // own fields; an unknown field is an error and changes nothing.
  void registerActionField(const std::string& action, const std::string& field, Action apply);
  void registerDeviceSetting(const std::string& field, Action apply) { registerActionField("setDevice", field, apply); }
  // Throws SimError for an unknown action or bad fields.
  void perform(const std::string& action, const Json& fields);
  Json inspect(const std::string& what) const;

  void setOutput(Output output);
  void emit(const Json& line) const;

  // Field readers for actions; each throws SimError naming the field.
  static std::string requireString(const Json& fields, const std::string& key);
  static double requireNumber(const Json& fields, const std::string& key);
  static std::optional<std::string> optionalString(const Json& fields, const std::string& key);
  static std::optional<bool> optionalBool(const Json& fields, const std::string& key);
  static std::optional<double> optionalNumber(const Json& fields, const std::string& key);

 private:
  void registerCore();

  DeviceProfile profile_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<UIWindowScene> scene_;
  std::shared_ptr<UIWindow> window_;
  std::map<std::string, Action> actions_;
  std::map<std::string, Snapshot> snapshots_;
  std::map<std::string, std::map<std::string, Action>> fields_;
  mutable std::mutex outputMutex_;
  Output output_;
};

// The reachability flags a network action's fields ask for (`flags`, or a
// `connection` of wifi, cellular or none); throws SimError for bad fields.
SCNetworkReachabilityFlags networkFlags(const Json& fields);

}  // namespace ostrel::platform
