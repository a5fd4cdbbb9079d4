/*
 * canShare always answers true. share collects items from text, url and files, rejecting when none
 * are usable. It then builds and presents a share sheet on the main queue, and the sheet's
 * completion handler settles the call.
 */
#include "plugins/share/SharePlugin.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIActivityViewController.h"

namespace ostrel::plugins {

using platform::UIActivityViewController;

const std::vector<PluginMethodEntry<SharePlugin>>& SharePlugin::methodTable() {
  static const std::vector<PluginMethodEntry<SharePlugin>> table = {
      {"canShare", &SharePlugin::canShare},
      {"share", &SharePlugin::share},
  };
  return table;
}

void SharePlugin::canShare(std::shared_ptr<OSTPluginCall> call) { call->resolve(JSObject{{"value", true}}); }

void SharePlugin::share(std::shared_ptr<OSTPluginCall> call) {
  std::vector<UIActivityViewController::ActivityItem> items;
  if (auto text = call->getString("text")) items.emplace_back(*text);
  // A url that URL::make cannot parse is dropped without an error.
  if (auto text = call->getString("url"))
    if (auto url = platform::URL::make(*text)) items.emplace_back(*url);
  auto title = call->getString("title");
  if (auto files = call->getArray("files")) {
    for (const auto& entry : *files) {
      // Entries in files that are not strings are skipped.
      if (!entry.is_string()) continue;
      if (auto url = platform::URL::make(entry.get<std::string>())) items.emplace_back(*url);
    }
  }
  // Rejects only when nothing usable remains, for example when the only input is an unparsable
  // url.
  if (items.empty()) return call->reject("Must provide at least url, text or files");

  // The plug-in is captured weakly, so the queued block does not keep it alive.
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  platform::DispatchQueue::main()->async([weak, call, items = std::move(items), title] {
    auto sheet = std::make_shared<UIActivityViewController>(items);
    if (title) sheet->setValue(*title, "subject");
    sheet->setCompletionWithItemsHandler(
        [call](std::optional<std::string> activityType, bool completed, auto, std::optional<platform::NSError> error) {
          if (error)
            call->reject("Error sharing item", std::nullopt, error);
          else if (completed)
            call->resolve(JSObject{{"activityType", activityType.value_or("")}});
          else
            call->reject("Share canceled");
        });
    auto self = weak.lock();
    auto bridge = self ? self->bridge() : nullptr;
    auto host = bridge ? bridge->viewController() : nullptr;
    // Without a host view controller the call is left open and nothing is presented.
    if (!host) return call->leaveOpen();
    // Anything already presented on the host, not only another share sheet, blocks this share.
    if (host->presentedViewController()) return call->reject("Can't share while sharing is in progress");
    self->setCenteredPopover(sheet);
    host->present(sheet, true);
  });
}

}  // namespace ostrel::plugins
