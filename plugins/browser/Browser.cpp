/*
 * Implements the holder of the single in-app browser controller. prepare creates and keeps the
 * controller, and the platform delegate callbacks report loads and dismissals through send. Every
 * dismissal path ends in finished, which reports and then drops the controller so that prepare can
 * succeed again. A mutex guards the controller and the handler, because they are touched both from
 * the call's thread and on the main queue.
 */
#include "plugins/browser/Browser.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::plugins {

const char* listenerEvent(BrowserEvent event) {
  return event == BrowserEvent::loaded ? "browserPageLoaded" : "browserFinished";
}

bool Browser::prepare(const platform::URL& url, std::optional<platform::UIColor> tint,
                      platform::UIModalPresentationStyle style) {
  std::lock_guard lock(mutex_);
  if (safariViewController_) return false;
  std::string scheme = url.scheme();
  // The scheme is compared without regard to case: "HTTPS" is accepted, while "ftp" or "file" is
  // refused.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return false;
  auto controller = std::make_shared<platform::SFSafariViewController>(url);
  controller->setDelegate(weak_from_this());
  if (tint) controller->setPreferredBarTintColor(tint);
  controller->setModalPresentationStyle(style);
  if (style == platform::UIModalPresentationStyle::popover) {
    std::weak_ptr<Browser> weak = weak_from_this();
    // The popover delegate is set later on the main queue. The weak pointer skips that step if the
    // Browser is gone by then.
    platform::DispatchQueue::main()->async([weak, controller] {
      auto self = weak.lock();
      if (!self) return;
      if (auto popover = controller->popoverPresentationController()) popover->setDelegate(self);
    });
  }
  safariViewController_ = controller;
  return true;
}

void Browser::cleanup() {
  std::lock_guard lock(mutex_);
  safariViewController_.reset();
}

std::shared_ptr<platform::UIViewController> Browser::viewController() const {
  std::lock_guard lock(mutex_);
  return safariViewController_;
}

void Browser::setBrowserEventDidOccur(EventHandler handler) {
  std::lock_guard lock(mutex_);
  browserEventDidOccur_ = std::move(handler);
}

void Browser::send(BrowserEvent event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called outside it. It can therefore call cleanup or
    // viewController without locking the non-recursive mutex twice.
    handler = browserEventDidOccur_;
  }
  if (handler) handler(event);
}

void Browser::finished() {
  // The event goes out before cleanup, so the handler still finds the controller.
  send(BrowserEvent::finished);
  cleanup();
}

void Browser::safariViewControllerDidFinish(platform::SFSafariViewController&) { finished(); }
void Browser::didCompleteInitialLoad(platform::SFSafariViewController&, bool) { send(BrowserEvent::loaded); }
void Browser::presentationControllerDidDismiss(platform::UIPresentationController&) { finished(); }
void Browser::popoverPresentationControllerDidDismissPopover(platform::UIPopoverPresentationController&) { finished(); }

}  // namespace ostrel::plugins
