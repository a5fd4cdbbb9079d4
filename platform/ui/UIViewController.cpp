/*
 * Implements the controller model's lazy view, modal presentation and user dismissal. A controller
 * holds the one it presents strongly and its presenter weakly; present links both sides, and
 * dismiss unlinks them after first dismissing anything further up the chain. The presentation
 * controller is made lazily and replaced whenever the popover style and the existing object's kind
 * disagree. A user dismissal dismisses the controller and then tells the delegate through the
 * virtual didUserDismiss. Completions that do run are queued on the main queue, never called
 * inline.
 */
#include "platform/ui/UIViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadCheck.h"

namespace ostrel::platform {

std::string toString(UIModalPresentationStyle style) {
  switch (style) {
    case UIModalPresentationStyle::fullScreen: return "fullScreen";
    case UIModalPresentationStyle::pageSheet: return "pageSheet";
    case UIModalPresentationStyle::formSheet: return "formSheet";
    case UIModalPresentationStyle::currentContext: return "currentContext";
    case UIModalPresentationStyle::custom: return "custom";
    case UIModalPresentationStyle::overFullScreen: return "overFullScreen";
    case UIModalPresentationStyle::overCurrentContext: return "overCurrentContext";
    case UIModalPresentationStyle::popover: return "popover";
    case UIModalPresentationStyle::none: return "none";
    case UIModalPresentationStyle::automatic: return "automatic";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "automatic";
}

UIViewController::UIViewController() = default;
UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view() {
  // Built on first access through the virtual loadView; setView beforehand skips that.
  if (!view_) view_ = loadView();
  return view_;
}

std::shared_ptr<UIView> UIViewController::loadView() { return std::make_shared<UIView>(); }

std::shared_ptr<UIPresentationController> UIViewController::presentationController() {
  bool wantPopover = style_ == UIModalPresentationStyle::popover;
  bool isPopover = std::dynamic_pointer_cast<UIPopoverPresentationController>(presentation_) != nullptr;
  // Switching to or from the popover style replaces the object, and any delegate or source set on
  // the old one is lost.
  if (!presentation_ || wantPopover != isPopover) {
    if (wantPopover)
      presentation_ = std::make_shared<UIPopoverPresentationController>(weak_from_this());
    else
      presentation_ = std::make_shared<UIPresentationController>(weak_from_this());
  }
  return presentation_;
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
  // Null unless the style is popover; otherwise it ensures the popover kind.
  if (style_ != UIModalPresentationStyle::popover) return nullptr;
  return std::dynamic_pointer_cast<UIPopoverPresentationController>(presentationController());
}

bool UIViewController::present(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion) {
  OSTREL_MAIN_THREAD_ONLY("UIViewController::present");
  if (!controller) return false;
  if (presented_) {
    Log::write(LogChannel::oslog, "Attempt to present " + controller->className() + " on " + className() +
                                      " which is already presenting " + presented_->className());
    return false;
  }
  // A controller already presented elsewhere is refused, so it never has two presenters.
  if (controller->presentingViewController()) {
    Log::write(LogChannel::oslog,
               "Application tried to present " + controller->className() + " which is already presented");
    return false;
  }
  // Fixes the presentation controller's kind from the style at this moment.
  controller->presentationController();  // settles the kind of presentation
  presented_ = controller;
  controller->presenting_ = weak_from_this();
  if (completion) DispatchQueue::main()->async(std::move(completion));
  return true;
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
  OSTREL_MAIN_THREAD_ONLY("UIViewController::dismiss");
  // Dismisses what this controller presents, or else this controller from its presenter. If
  // neither applies, only the completion is queued.
  std::shared_ptr<UIViewController> target;
  std::shared_ptr<UIViewController> owner;
  if (presented_) {
    owner = shared_from_this();
    target = presented_;
  } else if (auto presenter = presenting_.lock()) {
    owner = presenter;
    target = shared_from_this();
  }
  if (owner) {
    // Whatever the dismissed controller presents goes with it.
    if (target->presented_) target->dismiss(false);
    owner->presented_.reset();
    target->presenting_.reset();
  }
  if (completion) DispatchQueue::main()->async(std::move(completion));
}

std::optional<std::string> UIViewController::userDismissalRefusal(UserDismissal how) const {
  // Full-screen plus swipe is refused, as is a popover tap on a pageSheet; a swipe on a popover is
  // allowed.
  const bool fullScreen =
      style_ == UIModalPresentationStyle::fullScreen || style_ == UIModalPresentationStyle::overFullScreen;
  if (how == UserDismissal::swipe && fullScreen)
    return "a full-screen presentation cannot be swiped away; " + screenName() + " has to close itself";
  if (how == UserDismissal::popoverTap && style_ != UIModalPresentationStyle::popover)
    return screenName() + " is not a popover, so there is nothing outside it to tap";
  return std::nullopt;
}

void UIViewController::userDidDismiss(UserDismissal how) {
  // Ignored unless presented. `self` keeps this object alive once the presenter drops it, and the
  // presentation controller is taken before dismiss so its delegate can still be told.
  if (!presentingViewController()) return;
  auto self = shared_from_this();
  auto controller = presentationController();
  dismiss(true);
  didUserDismiss(*controller, how);
}

void UIViewController::didUserDismiss(UIPresentationController& controller, UserDismissal how) {
  auto delegate = controller.delegate();
  if (!delegate) return;
  auto* popover = dynamic_cast<UIPopoverPresentationController*>(&controller);
  auto popoverDelegate = std::dynamic_pointer_cast<UIPopoverPresentationControllerDelegate>(delegate);
  // The popover callback is used only for a popover tap when both the controller and the delegate
  // are the popover kinds; every other case gets the general callback.
  if (how == UserDismissal::popoverTap && popover && popoverDelegate)
    popoverDelegate->popoverPresentationControllerDidDismissPopover(*popover);
  else
    delegate->presentationControllerDidDismiss(controller);
}

}  // namespace ostrel::platform
