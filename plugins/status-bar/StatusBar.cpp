#include "plugins/status-bar/StatusBar.h"

#include "bridge/NotificationNames.h"
#include "bridge/UIColorOstrel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::plugins {

using platform::CGRect;
using platform::DispatchQueue;

StatusBar::StatusBar(std::shared_ptr<OSTBridgeProtocol> bridge) : bridge_(std::move(bridge)) {}

std::shared_ptr<StatusBar> StatusBar::create(std::shared_ptr<OSTBridgeProtocol> bridge, StatusBarConfig config) {
  std::shared_ptr<StatusBar> statusBar(new StatusBar(std::move(bridge)));
  statusBar->setupObservers(config);
  return statusBar;
}

StatusBar::~StatusBar() { observers_.clear(); }

void StatusBar::setupObservers(const StatusBarConfig& config) {
  auto center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<StatusBar> weak = weak_from_this();
  observers_.push_back(center->addObserver(ostrelViewDidAppear, [weak, config](const platform::Notification<>&) {
    if (auto self = weak.lock()) self->handleViewDidAppear(config);
  }));
  observers_.push_back(center->addObserver(ostrelStatusBarTapped, [weak](const platform::Notification<>&) {
    if (auto self = weak.lock()) self->bridge_->triggerJSEvent("statusTap", "window");
  }));
  observers_.push_back(center->addObserver(ostrelViewWillTransition, [weak](const platform::Notification<>&) {
    if (auto self = weak.lock()) self->handleViewWillTransition();
  }));
}

void StatusBar::handleViewDidAppear(const StatusBarConfig& config) {
  setStyle(config.style);
  setBackgroundColor(config.backgroundColor);
  setOverlaysWebView(config.overlaysWebView);
}

void StatusBar::handleViewWillTransition() {
  std::weak_ptr<StatusBar> weak = weak_from_this();
  DispatchQueue::main()->asyncAfter(platform::seconds(kRelayoutDelaySeconds), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->resizeStatusBarBackgroundView();
    self->resizeWebView();
  });
}

void StatusBar::setStyle(UIStatusBarStyle style) { bridge_->setStatusBarStyle(style); }

void StatusBar::setBackgroundColor(platform::UIColor color) {
  backgroundColor_ = color;
  if (backgroundView_) backgroundView_->setBackgroundColor(color);
}

void StatusBar::setAnimation(const std::string& animation) {
  if (animation == "SLIDE")
    bridge_->setStatusBarAnimation(UIStatusBarAnimation::slide);
  else if (animation == "NONE")
    bridge_->setStatusBarAnimation(UIStatusBarAnimation::none);
  else
    bridge_->setStatusBarAnimation(UIStatusBarAnimation::fade);
}

void StatusBar::hide(const std::string& animation) {
  setAnimation(animation);
  if (!bridge_->statusBarVisible()) return;
  bridge_->setStatusBarVisible(false);
  std::weak_ptr<StatusBar> weak = weak_from_this();
  DispatchQueue::main()->asyncAfter(platform::seconds(kRelayoutDelaySeconds), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->resizeWebView();
    if (self->backgroundView_) {
      self->backgroundView_->removeFromSuperview();
      self->backgroundView_->setHidden(true);
    }
  });
}

void StatusBar::show(const std::string& animation) {
  setAnimation(animation);
  if (bridge_->statusBarVisible()) return;
  bridge_->setStatusBarVisible(true);
  auto self = shared_from_this();  // held strongly until the re-layout, as the platform code does
  DispatchQueue::main()->asyncAfter(platform::seconds(kRelayoutDelaySeconds), [self] {
    self->resizeWebView();
    if (!self->isOverlayingWebview_) {
      self->resizeStatusBarBackgroundView();
      auto web = self->bridge_->webView();
      if (auto parent = web ? web->superview() : nullptr; parent && self->backgroundView_)
        parent->addSubview(self->backgroundView_);
    }
    if (self->backgroundView_) self->backgroundView_->setHidden(false);
  });
}

StatusBarInfo StatusBar::getInfo() const {
  std::string style;
  switch (bridge_->statusBarStyle()) {
    case UIStatusBarStyle::lightContent: style = "DARK"; break;
    case UIStatusBarStyle::darkContent: style = "LIGHT"; break;
    default: style = "DEFAULT"; break;
  }
  return StatusBarInfo{isOverlayingWebview_, bridge_->statusBarVisible(), style, UIColorOstrel::hex(backgroundColor_),
                       getStatusBarFrame().height()};
}

void StatusBar::setOverlaysWebView(bool overlay) {
  if (overlay == isOverlayingWebview_) return;
  isOverlayingWebview_ = overlay;
  if (overlay) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
  } else {
    initializeBackgroundViewIfNeeded();
    auto web = bridge_->webView();
    if (auto parent = web ? web->superview() : nullptr) parent->addSubview(backgroundView_);
  }
  resizeWebView();
}

CGRect StatusBar::getStatusBarFrame() const {
  auto controller = bridge_->viewController();
  auto window = controller ? controller->view()->window() : nullptr;
  auto scene = window ? window->windowScene() : nullptr;
  return scene ? scene->statusBarManager().statusBarFrame() : CGRect{};
}

void StatusBar::initializeBackgroundViewIfNeeded() {
  if (backgroundView_) return;
  backgroundView_ = std::make_shared<platform::UIView>(getStatusBarFrame());
  backgroundView_->setBackgroundColor(backgroundColor_);
  backgroundView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth |
                                       platform::UIViewAutoresizingFlexibleBottomMargin);
  backgroundView_->setHidden(!bridge_->statusBarVisible());
}

void StatusBar::resizeStatusBarBackgroundView() {
  if (backgroundView_) backgroundView_->setFrame(getStatusBarFrame());
}

void StatusBar::resizeWebView() {
  auto controller = bridge_->viewController();
  auto window = controller ? controller->view()->window() : nullptr;
  auto scene = window ? window->windowScene() : nullptr;
  auto keyWindow = scene ? scene->keyWindow() : nullptr;
  auto web = bridge_->webView();
  if (!web || !keyWindow) return;
  CGRect bounds = keyWindow->bounds();
  controller->view()->setFrame(bounds);
  web->setFrame(bounds);
  double height = getStatusBarFrame().height();
  if (isOverlayingWebview_) {
    double top = web->safeAreaInsets().top;
    // A safe-area top of 40 leaves 20 points for the status bar's own area.
    if (top > 0 && top <= height)
      height = top == 40 ? 20 : height - top;
    else
      height = 0;
  }
  CGRect frame = web->frame();
  web->setFrame(CGRect::make(frame.minX(), height, frame.width(), frame.height() - height));
}

}  // namespace ostrel::plugins
