#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/foundation/Runtime.h"
#include "platform/foundation/URL.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::platform {

class UIApplication;

// The platform's application notifications.
inline constexpr NotificationName<> UIApplicationDidBecomeActiveNotification{
    "UIApplicationDidBecomeActiveNotification"};
inline constexpr NotificationName<> UIApplicationWillResignActiveNotification{
    "UIApplicationWillResignActiveNotification"};
inline constexpr NotificationName<> UIApplicationDidEnterBackgroundNotification{
    "UIApplicationDidEnterBackgroundNotification"};
inline constexpr NotificationName<> UIApplicationWillEnterForegroundNotification{
    "UIApplicationWillEnterForegroundNotification"};
inline constexpr NotificationName<> UIApplicationWillTerminateNotification{"UIApplicationWillTerminateNotification"};

// Open-URL option keys, by their raw text.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsOpenInPlaceKey = "UIApplicationOpenURLOptionsOpenInPlaceKey";
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

enum class UIApplicationState { active, inactive, background };
std::string toString(UIApplicationState state);

enum class UIUserInterfaceIdiom { phone, pad };

struct NSError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
};

struct NSUserActivity {
  std::string activityType;
  std::optional<URL> webpageURL;
};

using RestorableObjects = std::vector<std::shared_ptr<NSObject>>;
using RestorationHandler = std::function<void(std::optional<RestorableObjects>)>;

// Every operation has the platform's default, so a delegate implements only
// what it needs.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(UIApplication&, const std::optional<PlatformDictionary>&) { return true; }
  virtual void applicationWillResignActive(UIApplication&) {}
  virtual void applicationDidEnterBackground(UIApplication&) {}
  virtual void applicationWillEnterForeground(UIApplication&) {}
  virtual void applicationDidBecomeActive(UIApplication&) {}
  virtual void applicationWillTerminate(UIApplication&) {}
  virtual bool openURL(UIApplication&, const URL&, const PlatformDictionary& options) { return false; }
  virtual bool continueUserActivity(UIApplication&, const NSUserActivity&, RestorationHandler) { return false; }
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Bytes&) {}
  virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const NSError&) {}
  // The optional `window` property; nullopt when the delegate has none.
  virtual std::optional<std::shared_ptr<UIWindow>> window() const { return std::nullopt; }
  virtual void setWindow(std::shared_ptr<UIWindow>) {}
};

class UIDevice {
 public:
  static UIDevice& current();
  UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_.load(); }
  void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
  // The app runs in a simulator rather than on hardware.
  bool isSimulator() const { return simulator_.load(); }
  void setSimulator(bool simulator) { simulator_ = simulator; }

 private:
  std::atomic<UIUserInterfaceIdiom> idiom_{UIUserInterfaceIdiom::phone};
  std::atomic<bool> simulator_{false};
};

// Runs the application once UIApplicationMain has created it; each host
// provides one (the simulated device, the desktop window).
class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  virtual int runApplication(UIApplication& application) = 0;
};

class UIApplication {
 public:
  static UIApplication& shared();
  static bool exists();
  static void setHost(ApplicationHost* host);
  static ApplicationHost* host();

  // Main thread only.
  UIApplicationState applicationState() const { return state_; }
  // Moves to `state`, tells the delegate and posts the platform's
  // notifications for each step on the way (active -> background passes
  // through inactive, as on the platform).
  void transition(UIApplicationState state);

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
  const std::vector<std::shared_ptr<UIWindowScene>>& connectedScenes() const { return scenes_; }
  void connectScene(std::shared_ptr<UIWindowScene> scene) { scenes_.push_back(std::move(scene)); }
  // The key window of the first scene that has one.
  std::shared_ptr<UIWindow> keyWindow() const;

  // Remote notifications: the outcome arrives through the delegate; the
  // handler decides it (the simulated device, or nothing).
  using RegistrationHandler = std::function<void(UIApplication&)>;
  void setRemoteRegistrationHandler(RegistrationHandler handler);
  void registerForRemoteNotifications();
  void unregisterForRemoteNotifications();
  bool isRegisteredForRemoteNotifications() const { return registered_.load(); }
  void setRegisteredForRemoteNotifications(bool v) { registered_ = v; }

  long applicationIconBadgeNumber() const { return badge_.load(); }
  void setApplicationIconBadgeNumber(long n) { badge_ = n; }

  // Drops every scene and the delegate (between tests).
  void reset();

 private:
  UIApplicationState state_ = UIApplicationState::inactive;
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<UIWindowScene>> scenes_;
  std::mutex handlerMutex_;
  RegistrationHandler registrationHandler_;
  std::atomic<bool> registered_{false};
  std::atomic<long> badge_{0};
};

// Creates the application and its delegate (by class name, through the
// runtime) and hands them to the host, which runs until the app ends.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);

}  // namespace ostrel::platform
