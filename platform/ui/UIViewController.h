#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIView.h"

namespace ostrel::platform {

enum class UIModalPresentationStyle {
  fullScreen,
  pageSheet,
  formSheet,
  currentContext,
  custom,
  overFullScreen,
  overCurrentContext,
  popover,
  none,
  automatic
};
std::string toString(UIModalPresentationStyle style);

enum UIPopoverArrowDirection : unsigned {
  UIPopoverArrowDirectionUp = 1 << 0,
  UIPopoverArrowDirectionDown = 1 << 1,
  UIPopoverArrowDirectionLeft = 1 << 2,
  UIPopoverArrowDirectionRight = 1 << 3,
  UIPopoverArrowDirectionAny = 15,
  UIPopoverArrowDirectionUnknown = ~0u,
};

class UIViewController;
class UIPresentationController;

class UIAdaptivePresentationControllerDelegate {
 public:
  virtual ~UIAdaptivePresentationControllerDelegate() = default;
  // The user dismissed the screen (a swipe, a tap outside a popover).
  virtual void presentationControllerDidDismiss(UIPresentationController& controller) {}
};

class UIPopoverPresentationController;
class UIPopoverPresentationControllerDelegate : public UIAdaptivePresentationControllerDelegate {
 public:
  // The user tapped outside the popover; told instead of
  // presentationControllerDidDismiss to a delegate of this kind.
  virtual void popoverPresentationControllerDidDismissPopover(UIPopoverPresentationController& controller) {}
};

class UIPresentationController {
 public:
  explicit UIPresentationController(std::weak_ptr<UIViewController> presented) : presented_(std::move(presented)) {}
  virtual ~UIPresentationController() = default;
  std::shared_ptr<UIViewController> presentedViewController() const { return presented_.lock(); }
  std::shared_ptr<UIAdaptivePresentationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIAdaptivePresentationControllerDelegate> d) { delegate_ = std::move(d); }

 private:
  std::weak_ptr<UIViewController> presented_;
  std::weak_ptr<UIAdaptivePresentationControllerDelegate> delegate_;
};

class UIPopoverPresentationController : public UIPresentationController {
 public:
  using UIPresentationController::UIPresentationController;
  std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
  void setSourceView(const std::shared_ptr<UIView>& v) { sourceView_ = v; }
  CGRect sourceRect() const { return sourceRect_; }
  void setSourceRect(CGRect r) { sourceRect_ = r; }
  unsigned permittedArrowDirections() const { return arrows_; }
  void setPermittedArrowDirections(unsigned d) { arrows_ = d; }

 private:
  std::weak_ptr<UIView> sourceView_;
  CGRect sourceRect_;
  unsigned arrows_ = UIPopoverArrowDirectionAny;
};

// A view controller of the UI model, with modal presentation. Main thread only.
class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
 public:
  static constexpr const char* kClassName = "UIViewController";
  UIViewController();
  ~UIViewController() override;
  std::string className() const override { return kClassName; }

  std::shared_ptr<UIView> view();
  void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }

  UIModalPresentationStyle modalPresentationStyle() const { return style_; }
  void setModalPresentationStyle(UIModalPresentationStyle style) { style_ = style; }
  CGSize preferredContentSize() const { return preferredContentSize_; }
  void setPreferredContentSize(CGSize size) { preferredContentSize_ = size; }

  // Present: refused (with a log line, completion not called) while this
  // controller already presents one, as on the platform; false then, so that
  // a caller waiting on the screen can answer instead of waiting for ever.
  // Completion runs on the main queue once the presentation has finished.
  bool present(const std::shared_ptr<UIViewController>& controller, bool animated,
               std::function<void()> completion = nullptr);
  // Dismisses the controller this one presents, or this one if it is presented.
  void dismiss(bool animated, std::function<void()> completion = nullptr);
  std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
  bool isBeingPresented() const { return presenting_.lock() != nullptr; }

  // The presentation controller of this controller's current or next
  // presentation; a popover controller when the style is popover.
  std::shared_ptr<UIPresentationController> presentationController();
  std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();

  // The user dismissed this presented controller: a swipe down, or a tap
  // outside a popover. The model dismisses it and tells whoever the platform
  // tells (the presentation delegate, or the screen's own completion).
  enum class UserDismissal { swipe, popoverTap };
  void userDidDismiss(UserDismissal how = UserDismissal::swipe);
  // Why the platform would not let the user dismiss this screen that way
  // (a full-screen presentation has nothing to swipe), or none when it would.
  virtual std::optional<std::string> userDismissalRefusal(UserDismissal how) const;

  // What a snapshot shows: kind (alert, camera, photoPicker, ...) and texts.
  virtual std::string presentationKind() const { return "viewController"; }
  // The screen's name in a sentence ("the share sheet").
  virtual std::string screenName() const { return "a screen"; }
  virtual Json visibleTexts() const { return Json::array(); }
  // Extra fields a snapshot shows for this kind of screen.
  virtual void describe(Json& into) const {}

 protected:
  virtual std::shared_ptr<UIView> loadView();
  // After a user dismissal: tells the presentation delegate, as the platform
  // does; screens that report their own end (share sheet, limited-library
  // screen, action sheet) add that.
  virtual void didUserDismiss(UIPresentationController& controller, UserDismissal how);

 private:
  std::shared_ptr<UIView> view_;
  UIModalPresentationStyle style_ = UIModalPresentationStyle::automatic;
  CGSize preferredContentSize_;
  std::shared_ptr<UIViewController> presented_;
  std::weak_ptr<UIViewController> presenting_;
  std::shared_ptr<UIPresentationController> presentation_;
};

}  // namespace ostrel::platform
