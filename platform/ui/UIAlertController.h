/*
 * Models alerts and action sheets. Actions are kept in the order they were added. tapAction finds
 * the first action with a matching title, dismisses the controller and then runs that action's
 * handler. The user cannot dismiss an alert, and cannot swipe away an action sheet. Any other
 * dismissal of an action sheet first runs the first cancel action's handler and then the base
 * class's handling. visibleTexts and describe expose the title, message and actions.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

enum class UIAlertControllerStyle { actionSheet, alert };
enum class UIAlertActionStyle { defaultStyle, cancel, destructive };

// An action's title, style and handler are fixed at construction. The handler receives the action
// itself.
class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction&)>;
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  const Handler& handler() const { return handler_; }

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
};

// An alert or action sheet. Tapping an action dismisses it, then runs the
// action's handler. On a tablet an action sheet is a popover; a tap outside
// it (or on a phone, on the dimmed screen around it) runs its cancel action.
class UIAlertController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UIAlertController";
  UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style)
      : title_(std::move(title)), message_(std::move(message)), style_(style) {
    // Only action sheets become popovers on a tablet; alerts keep their default presentation
    // style.
    if (style_ == UIAlertControllerStyle::actionSheet &&
        UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad)
      setModalPresentationStyle(UIModalPresentationStyle::popover);
  }
  std::string className() const override { return kClassName; }

  void addAction(std::shared_ptr<UIAlertAction> action) { actions_.push_back(std::move(action)); }
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  UIAlertControllerStyle preferredStyle() const { return style_; }

  // The user taps the action with this title; false when there is none.
  bool tapAction(const std::string& title) {
    // When several actions share a title, the first one added wins.
    for (const auto& action : actions_) {
      if (action->title() != title) continue;
      // This local reference keeps the controller alive through the dismissal and the handler
      // call, even if dismissing releases every other reference to it.
      auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
      dismiss(true);
      if (action->handler()) action->handler()(*action);
      return true;
    }
    return false;
  }

  std::string presentationKind() const override { return "alert"; }
  std::string screenName() const override {
    return style_ == UIAlertControllerStyle::actionSheet ? "the action sheet" : "the alert";
  }
  // An empty result allows the dismissal, and a message refuses it. An alert refuses every kind of
  // dismissal. An action sheet refuses only a swipe, so a tap outside it is allowed.
  std::optional<std::string> userDismissalRefusal(UserDismissal how) const override {
    if (style_ == UIAlertControllerStyle::alert) return "an alert closes only through one of its actions";
    if (how == UserDismissal::swipe) return "an action sheet cannot be swiped away; tap an action or outside it";
    return std::nullopt;
  }
  Json visibleTexts() const override {
    Json texts = Json::array();
    if (title_) texts.push_back(*title_);
    if (message_) texts.push_back(*message_);
    for (const auto& a : actions_) texts.push_back(a->title());
    return texts;
  }
  // The style is written as actionSheet or alert. Each action is written with its title and its
  // style as cancel, destructive or default.
  void describe(Json& into) const override {
    into["style"] = style_ == UIAlertControllerStyle::actionSheet ? "actionSheet" : "alert";
    Json actions = Json::array();
    for (const auto& a : actions_)
      actions.push_back(Json{{"title", a->title()},
                             {"style", a->style() == UIAlertActionStyle::cancel        ? "cancel"
                                       : a->style() == UIAlertActionStyle::destructive ? "destructive"
                                                                                       : "default"}});
    into["actions"] = actions;
  }

 protected:
  void didUserDismiss(UIPresentationController& controller, UserDismissal how) override {
    // Only the first cancel action is considered. If it has no handler, nothing runs. If there is
    // no cancel action at all, only the base handling runs.
    for (const auto& action : actions_) {
      if (action->style() != UIAlertActionStyle::cancel) continue;
      if (action->handler()) action->handler()(*action);
      break;
    }
    UIViewController::didUserDismiss(controller, how);
  }

 private:
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  UIAlertControllerStyle style_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
};

}  // namespace ostrel::platform
