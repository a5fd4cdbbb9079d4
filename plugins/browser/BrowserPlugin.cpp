/*
 * Serves the JS Browser calls open and close by driving a Browser implementation the plug-in owns
 * and presenting that implementation's view controller over the bridge's host controller. open
 * checks the options, has the implementation prepare a controller, routes its events to listeners,
 * then presents on the main queue. close dismisses on the main queue and has the implementation
 * clean up. Both main-queue steps hold the plug-in only weakly.
 */
#include "plugins/browser/BrowserPlugin.h"

#include "bridge/UIColorOstrel.h"
#include "platform/foundation/DispatchQueue.h"

namespace ostrel::plugins {

using platform::DispatchQueue;
using platform::UIModalPresentationStyle;

const std::vector<PluginMethodEntry<OSTBrowserPlugin>>& OSTBrowserPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<OSTBrowserPlugin>> table = {
      {"open", &OSTBrowserPlugin::open},
      {"close", &OSTBrowserPlugin::close},
  };
  return table;
}

// Only the exact text "popover" gives a popover; absent text, "Popover" or any other value falls
// back to full screen.
UIModalPresentationStyle OSTBrowserPlugin::presentationStyle(const std::optional<std::string>& text) {
  return text && *text == "popover" ? UIModalPresentationStyle::popover : UIModalPresentationStyle::fullScreen;
}

void OSTBrowserPlugin::open(std::shared_ptr<OSTPluginCall> call) {
  auto text = call->getString("url");
  auto url = text ? platform::URL::make(*text) : std::nullopt;
  // An absent url and one that URL::make cannot parse share this rejection.
  if (!url) return call->reject("Must provide a valid URL to open");
  std::optional<platform::UIColor> tint;
  if (auto color = call->getString("toolbarColor")) tint = UIColorOstrel::color(*color);
  auto style = presentationStyle(call->getString("presentationStyle"));
  // The tests show ftp and file URLs refused here, and also an open made while a browser is
  // already shown.
  if (!implementation_->prepare(*url, tint, style) || !implementation_->viewController())
    return call->reject("Unable to display URL");

  // The event handler is stored in implementation_, which the plug-in owns, so a strong capture
  // would keep the plug-in alive through its own member.
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  implementation_->setBrowserEventDidOccur([weak](BrowserEvent event) {
    auto self = weak.lock();
    if (!self) return;
    if (event == BrowserEvent::loaded) {
      self->notifyListeners(listenerEvent(event), std::nullopt);
      return;
    }
    // Any other event first dismisses what the host presents, and browserFinished is sent only
    // once that dismissal completes.
    auto bridge = self->bridge();
    auto host = bridge ? bridge->viewController() : nullptr;
    if (!host) return;
    host->dismiss(true, [weak] {
      if (auto plugin = weak.lock()) plugin->notifyListeners(listenerEvent(BrowserEvent::finished), std::nullopt);
    });
  });

  auto width = call->getInt("width");
  auto height = call->getInt("height");
  // The block holds the plug-in weakly; width and height are read before the hop and travel with
  // it by value.
  DispatchQueue::main()->async([weak, call, style, width, height] {
    auto self = std::static_pointer_cast<OSTBrowserPlugin>(weak.lock());
    auto bridge = self ? self->bridge() : nullptr;
    auto host = bridge ? bridge->viewController() : nullptr;
    auto browser = self ? self->implementation_->viewController() : nullptr;
    // With no host or no prepared controller by then, the call is left open rather than answered.
    if (!host || !browser) return call->leaveOpen();
    if (style == UIModalPresentationStyle::popover) {
      // Both dimensions are needed to size the popover; with only one, it is centred without a
      // size.
      if (width && height)
        self->setCenteredPopover(browser, platform::CGSize{static_cast<double>(*width), static_cast<double>(*height)});
      else
        self->setCenteredPopover(browser);
    }
    // The call resolves only in the completion, once the browser is up.
    if (!host->present(browser, true, [call] { call->resolve(); })) {
      // Another screen is up: the browser never showed, so it is forgotten
      // and the next open may try again.
      self->implementation_->cleanup();
      call->reject(presentationRefusedMessage(*browser, *host));
    }
  });
}

void OSTBrowserPlugin::close(std::shared_ptr<OSTPluginCall> call) {
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  DispatchQueue::main()->async([weak, call] {
    auto self = std::static_pointer_cast<OSTBrowserPlugin>(weak.lock());
    if (!self || !self->implementation_->viewController()) return call->reject("No active window to close!");
    auto bridge = self->bridge();
    auto host = bridge ? bridge->viewController() : nullptr;
    if (!host) return call->leaveOpen();
    // The completion holds its own reference to the implementation, so cleanup still runs if the
    // plug-in is gone by then.
    auto implementation = self->implementation_;
    host->dismiss(true, [call, implementation] {
      call->resolve();
      implementation->cleanup();
    });
  });
}

}  // namespace ostrel::plugins
