#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Runtime.h"
#include "platform/ui/SFSafariViewController.h"

namespace ostrel::plugins {

enum class BrowserEvent { loaded = 0, finished = 1 };
// "browserPageLoaded" / "browserFinished"
const char* listenerEvent(BrowserEvent event);

// Keeps the one in-app browser being shown and receives its callbacks.
class Browser : public platform::NSObject,
                public platform::SFSafariViewControllerDelegate,
                public platform::UIPopoverPresentationControllerDelegate,
                public std::enable_shared_from_this<Browser> {
 public:
  std::string className() const override { return "Browser"; }

  // prepare(for:withTint:modalPresentation:): false while a browser is kept
  // or for a URL that is not http or https.
  bool prepare(const platform::URL& url, std::optional<platform::UIColor> tint,
               platform::UIModalPresentationStyle style);
  void cleanup();
  std::shared_ptr<platform::UIViewController> viewController() const;

  using EventHandler = std::function<void(BrowserEvent)>;
  void setBrowserEventDidOccur(EventHandler handler);

  // Platform callbacks.
  void safariViewControllerDidFinish(platform::SFSafariViewController& controller) override;
  void didCompleteInitialLoad(platform::SFSafariViewController& controller, bool successfully) override;
  void presentationControllerDidDismiss(platform::UIPresentationController& controller) override;
  void popoverPresentationControllerDidDismissPopover(platform::UIPopoverPresentationController& controller) override;

 private:
  void finished();
  void send(BrowserEvent event);

  // Set on the call's thread, read and cleared on the main queue.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::SFSafariViewController> safariViewController_;
  EventHandler browserEventDidOccur_;
};

}  // namespace ostrel::plugins
