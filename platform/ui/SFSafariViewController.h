/*
 * Models the in-app browser screen: a fixed URL, an optional bar tint and a delegate held weakly.
 * Because the hold is weak, the controller does not keep its delegate alive, and delegate()
 * returns null once the delegate is gone. visibleTexts and describe expose the URL and tint for
 * snapshots.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

class SFSafariViewController;

class SFSafariViewControllerDelegate {
 public:
  virtual ~SFSafariViewControllerDelegate() = default;
  // The user closed the browser (it has dismissed itself).
  virtual void safariViewControllerDidFinish(SFSafariViewController& controller) {}
  virtual void didCompleteInitialLoad(SFSafariViewController& controller, bool successfully) {}
};

// The in-app browser sheet.
class SFSafariViewController : public UIViewController {
 public:
  static constexpr const char* kClassName = "SFSafariViewController";
  explicit SFSafariViewController(URL url) : url_(std::move(url)) {}
  std::string className() const override { return kClassName; }

  const URL& url() const { return url_; }
  // Locks the weak reference on every call; callers get null after the delegate has been
  // destroyed.
  std::shared_ptr<SFSafariViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SFSafariViewControllerDelegate> d) { delegate_ = std::move(d); }
  std::optional<UIColor> preferredBarTintColor() const { return tint_; }
  void setPreferredBarTintColor(std::optional<UIColor> tint) { tint_ = tint; }

  std::string presentationKind() const override { return "browser"; }
  std::string screenName() const override { return "the in-app browser"; }
  Json visibleTexts() const override { return Json::array({url_.absoluteString()}); }
  void describe(Json& into) const override {
    into["url"] = url_.absoluteString();
    // With no tint, or a tint that yields no hex text, the snapshot shows null.
    auto hex = tint_ ? tint_->hexText() : std::nullopt;
    into["tint"] = hex ? Json(*hex) : Json(nullptr);
  }

 private:
  URL url_;
  std::weak_ptr<SFSafariViewControllerDelegate> delegate_;
  std::optional<UIColor> tint_;
};

}  // namespace ostrel::platform
