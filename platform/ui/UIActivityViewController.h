/*
 * Models the share sheet. It holds the shared items, each either text or a URL, plus key/value
 * settings and a completion handler, and it becomes a popover on a tablet. visibleTexts lists the
 * items as strings in order. describe tags each item as url or text and adds the subject, or null
 * when there is none. When the user dismisses the sheet without choosing, the completion reports
 * no activity and not completed.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

// The share sheet.
class UIActivityViewController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UIActivityViewController";
  using ActivityItem = std::variant<std::string, URL>;
  // activity type (none when the user chose nothing), completed, returned
  // items (none here), error.
  using CompletionHandler =
      std::function<void(std::optional<std::string> activityType, bool completed,
                         std::optional<std::vector<ActivityItem>> returnedItems, std::optional<NSError> error)>;

  // On a tablet the sheet is a popover, as on the platform.
  explicit UIActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {
    // The idiom is read once, at construction, so changing the device afterwards does not restyle
    // an existing sheet.
    if (UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad)
      setModalPresentationStyle(UIModalPresentationStyle::popover);
  }
  std::string className() const override { return kClassName; }

  const std::vector<ActivityItem>& activityItems() const { return items_; }
  // setValue:forKey: as the sheet knows it; "subject" is the one used.
  void setValue(const std::string& value, const std::string& key) { values_[key] = value; }
  std::optional<std::string> value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  const CompletionHandler& completionWithItemsHandler() const { return completion_; }
  void setCompletionWithItemsHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  std::string presentationKind() const override { return "share"; }
  std::string screenName() const override { return "the share sheet"; }
  // URLs appear as their absolute string and text items as they are, in the order given.
  Json visibleTexts() const override {
    Json texts = Json::array();
    for (const auto& item : items_)
      texts.push_back(std::holds_alternative<URL>(item) ? std::get<URL>(item).absoluteString()
                                                        : std::get<std::string>(item));
    return texts;
  }
  // For example, items "Hi" and a URL produce [{"text":"Hi"},{"url":...}]. The subject is null
  // unless setValue stored one under "subject".
  void describe(Json& into) const override {
    Json items = Json::array();
    for (const auto& item : items_) {
      if (auto* url = std::get_if<URL>(&item))
        items.push_back(Json{{"url", url->absoluteString()}});
      else
        items.push_back(Json{{"text", std::get<std::string>(item)}});
    }
    into["items"] = std::move(items);
    auto subject = value("subject");
    into["subject"] = subject ? Json(*subject) : Json(nullptr);
  }

 protected:
  // A sheet closed without a choice reports that it did not complete.
  void didUserDismiss(UIPresentationController& controller, UserDismissal how) override {
    // The base class's dismissal handling runs before the completion handler is called.
    UIViewController::didUserDismiss(controller, how);
    // When no handler is set, the dismissal is reported to no one.
    if (completion_) completion_(std::nullopt, false, std::nullopt, std::nullopt);
  }

 private:
  std::vector<ActivityItem> items_;
  std::map<std::string, std::string> values_;
  CompletionHandler completion_;
};

}  // namespace ostrel::platform
