#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::plugins {

struct SplashScreenConfig {
  std::optional<platform::UIColor> backgroundColor;
  std::optional<platform::UIActivityIndicatorViewStyle> spinnerStyle;
  std::optional<platform::UIColor> spinnerColor;
  bool showSpinner = false;
  int launchShowDuration = 500;
  bool launchAutoHide = true;
  int launchFadeInDuration = 0;
};

struct SplashScreenSettings {
  int showDuration = 3000;
  int fadeInDuration = 200;
  int fadeOutDuration = 200;
  bool autoHide = true;
};

// The splash overlay: the launch storyboard's initial view over the bridge's
// root view, with an optional spinner, shown and hidden with linear fades.
class SplashScreen : public std::enable_shared_from_this<SplashScreen> {
 public:
  // init(parentView:config:)
  SplashScreen(std::shared_ptr<platform::UIView> parentView, SplashScreenConfig config);

  void showOnLaunch();
  void show(const SplashScreenSettings& settings, std::function<void()> completion);
  void hide(const SplashScreenSettings& settings);

  // The key-value observation callback of the parent view's frame and bounds.
  void observeValue();

  bool isVisible() const { return isVisible_.load(); }
  std::shared_ptr<platform::UIView> splashView() const { return viewController_->view(); }
  const std::shared_ptr<platform::UIActivityIndicatorView>& spinner() const { return spinner_; }
  const SplashScreenConfig& config() const { return config_; }

  static constexpr unsigned long kLinearCurve = platform::UIViewAnimationOptionCurveLinear;

 private:
  void showSplash(SplashScreenSettings settings, std::function<void()> completion, bool isLaunchSplash);
  void hideSplash(int fadeOutDuration, bool isLaunchSplash);
  void buildViews();
  void tearDown();
  void updateSplashImageBounds();

  std::shared_ptr<platform::UIView> parentView_;
  std::shared_ptr<platform::UIViewController> viewController_;
  std::shared_ptr<platform::UIActivityIndicatorView> spinner_;
  SplashScreenConfig config_;
  // Written on the main queue, read by hide on the caller's thread.
  std::atomic<bool> isVisible_{false};
};

}  // namespace ostrel::plugins
