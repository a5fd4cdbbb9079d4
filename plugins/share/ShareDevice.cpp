/*
 * Adds a "shareFinish" action to the simulated device that ends the topmost share sheet as a user
 * would. The action checks its fields, dismisses the sheet and then calls the sheet's completion
 * handler with the activity type, completed flag and optional error.
 */
#include "plugins/share/SharePlugin.h"

#include "platform/sim/SimDevice.h"
#include "platform/ui/UIActivityViewController.h"

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void SharePlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  device.registerAction("shareFinish", [&device](const Json& fields) {
    auto sheet = device.topPresented<UIActivityViewController>();
    if (!sheet) throw SimError("no share sheet is shown");
    std::optional<std::string> activityType;
    // A missing or null activityType means no activity was chosen; any other non-string value
    // throws.
    if (auto it = fields.find("activityType"); it != fields.end() && !it->is_null()) {
      if (!it->is_string()) throw SimError("field \"activityType\" must be a string or null");
      activityType = it->get<std::string>();
    }
    // completed defaults to false, so an action with no fields settles the share as cancelled.
    bool completed = SimDevice::optionalBool(fields, "completed").value_or(false);
    std::optional<NSError> error;
    // Any error text becomes an NSError in UIActivityErrorDomain with code 1.
    if (auto text = SimDevice::optionalString(fields, "error")) error = NSError{"UIActivityErrorDomain", 1, *text};
    // The sheet goes away, then reports how it ended.
    sheet->dismiss(true);
    // When no handler is set, the sheet is only dismissed.
    if (auto handler = sheet->completionWithItemsHandler()) handler(activityType, completed, std::nullopt, error);
  });
}

}  // namespace ostrel::plugins
