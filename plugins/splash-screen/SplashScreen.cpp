#include "plugins/splash-screen/SplashScreen.h"

#include "bridge/OSTLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIStoryboard.h"

namespace ostrel::plugins {

using namespace ostrel::platform;

namespace {
double seconds(int milliseconds) { return static_cast<double>(milliseconds) / 1000; }
}  // namespace

SplashScreen::SplashScreen(std::shared_ptr<UIView> parentView, SplashScreenConfig config)
    : parentView_(std::move(parentView)),
      viewController_(std::make_shared<UIViewController>()),
      spinner_(std::make_shared<UIActivityIndicatorView>()),
      config_(config) {}

void SplashScreen::showOnLaunch() {
  buildViews();
  if (config_.launchShowDuration == 0) return;
  SplashScreenSettings launch;
  launch.showDuration = config_.launchShowDuration;
  launch.fadeInDuration = config_.launchFadeInDuration;
  launch.autoHide = config_.launchAutoHide;
  showSplash(
      launch, [] {}, true);
}

void SplashScreen::show(const SplashScreenSettings& settings, std::function<void()> completion) {
  showSplash(settings, std::move(completion), false);
}

void SplashScreen::hide(const SplashScreenSettings& settings) { hideSplash(settings.fadeOutDuration, false); }

void SplashScreen::observeValue() { updateSplashImageBounds(); }

void SplashScreen::buildViews() {
  std::string name = "LaunchScreen";
  auto bundle = Bundle::main();
  if (bundle)
    if (auto value = bundle->object("UILaunchStoryboardName"); value && value->string()) name = *value->string();
  for (auto at = name.find(".storyboard"); at != std::string::npos; at = name.find(".storyboard"))
    name.erase(at, std::string(".storyboard").size());
  if (bundle)
    if (auto storyboard = UIStoryboard::named(name, *bundle))
      if (auto controller = storyboard->instantiateInitialViewController()) viewController_ = controller;

  std::weak_ptr<SplashScreen> weak = weak_from_this();
  parentView_->addGeometryObserver(shared_from_this(), [weak](UIView&, const std::string&) {
    if (auto self = weak.lock()) self->observeValue();
  });
  updateSplashImageBounds();
  if (config_.showSpinner) {
    spinner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner_->startAnimating();
  }
}

void SplashScreen::updateSplashImageBounds() {
  std::shared_ptr<UIWindow> window;
  auto& app = UIApplication::shared();
  if (auto delegate = app.delegate())
    if (auto w = delegate->window(); w && *w) window = *w;
  if (!window && !app.connectedScenes().empty()) {
    const auto& scene = app.connectedScenes().front();
    for (const auto& w : scene->windows())
      if (w->isKeyWindow()) {
        window = w;
        break;
      }
    if (!window && !scene->windows().empty()) window = scene->windows().front();
  }
  if (!window) {
    OSTLog::print("Unable to find root window object for SplashScreen bounds. Please file an issue");
    return;
  }
  auto bounds = window->bounds();
  splashView()->setFrame(CGRect::make(0, 0, bounds.width(), bounds.height()));
}

void SplashScreen::showSplash(SplashScreenSettings settings, std::function<void()> completion, bool isLaunchSplash) {
  std::weak_ptr<SplashScreen> weak = weak_from_this();
  DispatchQueue::main()->async([weak, settings, completion = std::move(completion), isLaunchSplash] {
    auto self = weak.lock();
    if (!self) return;
    auto splash = self->splashView();
    const auto& config = self->config_;
    if (config.backgroundColor) splash->setBackgroundColor(config.backgroundColor);
    if (config.showSpinner) {
      if (config.spinnerStyle) self->spinner_->setStyle(*config.spinnerStyle);
      if (config.spinnerColor) self->spinner_->setColor(config.spinnerColor);
    }
    self->parentView_->addSubview(splash);
    if (config.showSpinner) {
      self->parentView_->addSubview(self->spinner_);
      constraint(self->spinner_->centerXAnchor(), self->parentView_->centerXAnchor())->setActive(true);
      constraint(self->spinner_->centerYAnchor(), self->parentView_->centerYAnchor())->setActive(true);
    }
    self->parentView_->setUserInteractionEnabled(false);
    UIView::transition(
        splash, seconds(settings.fadeInDuration), kLinearCurve,
        [self, splash] {
          splash->setAlpha(1);
          if (self->config_.showSpinner) self->spinner_->setAlpha(1);
        },
        [self, settings, completion, isLaunchSplash](bool) {
          self->isVisible_ = true;
          if (!settings.autoHide) return completion();
          // Never cancelled: it hides whatever splash is up when it fires.
          DispatchQueue::main()->asyncAfter(platform::seconds(seconds(settings.showDuration)),
                                            [self, settings, completion, isLaunchSplash] {
                                              self->hideSplash(settings.fadeOutDuration, isLaunchSplash);
                                              completion();
                                            });
        });
  });
}

void SplashScreen::hideSplash(int fadeOutDuration, bool isLaunchSplash) {
  if (isLaunchSplash && isVisible_) {
    OSTLog::printItems({std::string("SplashScreen.hideSplash: SplashScreen was automatically hidden after default "
                                    "timeout. ") +
                        "You should call `SplashScreen.hide()` as soon as your web app is loaded (or increase the "
                        "timeout). " +
                        "Read more at docs/plugins/splash-screen.md#hiding-the-splash-screen"},
                       "", "\n");
  }
  if (!isVisible_) return;
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, fadeOutDuration] {
    auto splash = self->splashView();
    UIView::transition(
        splash, seconds(fadeOutDuration), kLinearCurve,
        [self, splash] {
          splash->setAlpha(0);
          if (self->config_.showSpinner) self->spinner_->setAlpha(0);
        },
        [self](bool) { self->tearDown(); });
  });
}

void SplashScreen::tearDown() {
  isVisible_ = false;
  parentView_->setUserInteractionEnabled(true);
  splashView()->removeFromSuperview();
  if (config_.showSpinner) spinner_->removeFromSuperview();
}

}  // namespace ostrel::plugins
