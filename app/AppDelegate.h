#pragma once

#include <memory>
#include <optional>

#include "platform/ui/UIApplication.h"

namespace ostrel::app {

// The application delegate. URL opens and universal-link continuations go to
// the bridge's delegate proxy; everything else keeps the platform's default.
class AppDelegate : public platform::UIResponder, public platform::UIApplicationDelegate {
 public:
  static constexpr const char* kClassName = "AppDelegate";
  AppDelegate() = default;
  std::string className() const override { return kClassName; }

  bool didFinishLaunchingWithOptions(platform::UIApplication& application,
                                     const std::optional<platform::PlatformDictionary>& launchOptions) override;
  void applicationWillResignActive(platform::UIApplication&) override {}
  void applicationDidEnterBackground(platform::UIApplication&) override {}
  void applicationWillEnterForeground(platform::UIApplication&) override {}
  void applicationDidBecomeActive(platform::UIApplication&) override {}
  void applicationWillTerminate(platform::UIApplication&) override {}
  bool openURL(platform::UIApplication& application, const platform::URL& url,
               const platform::PlatformDictionary& options) override;
  bool continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& userActivity,
                            platform::RestorationHandler restorationHandler) override;
  // The remote-registration outcome goes to the bridge's notifications, so
  // that the push notifications plug-in learns the token or the failure.
  void didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& application,
                                                        const platform::Bytes& deviceToken) override;
  void didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& application,
                                                        const platform::NSError& error) override;

  // The platform sets the window; the delegate never does.
  std::optional<std::shared_ptr<platform::UIWindow>> window() const override { return window_; }
  void setWindow(std::shared_ptr<platform::UIWindow> window) override { window_ = std::move(window); }

 private:
  std::shared_ptr<platform::UIWindow> window_;
};

}  // namespace ostrel::app
