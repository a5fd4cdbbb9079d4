/*
 * Bridges the JavaScript Haptics methods to one Haptics object. Each handler reads and maps its
 * options on the calling thread, then queues the work on the main queue and resolves the call at
 * once. Style and type strings map to platform enums, and vibrate turns its millisecond duration
 * into seconds.
 */
#include "plugins/haptics/HapticsPlugin.h"

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::plugins {

using platform::UIImpactFeedbackStyle;
using platform::UINotificationFeedbackType;

// Binds each JavaScript method name to its handler; the table is built once on first use.
const std::vector<PluginMethodEntry<HapticsPlugin>>& HapticsPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<HapticsPlugin>> table = {
      {"impact", &HapticsPlugin::impact},
      {"notification", &HapticsPlugin::notification},
      {"selectionStart", &HapticsPlugin::selectionStart},
      {"selectionChanged", &HapticsPlugin::selectionChanged},
      {"selectionEnd", &HapticsPlugin::selectionEnd},
      {"vibrate", &HapticsPlugin::vibrate},
  };
  return table;
}

UIImpactFeedbackStyle HapticsPlugin::impactStyle(const std::optional<std::string>& text) {
  // Only exact upper-case names match, and a missing option compares unequal, so lower case, a
  // number and absence all give heavy.
  if (text == "LIGHT") return UIImpactFeedbackStyle::light;
  if (text == "MEDIUM") return UIImpactFeedbackStyle::medium;
  return UIImpactFeedbackStyle::heavy;
}

UINotificationFeedbackType HapticsPlugin::notificationType(const std::optional<std::string>& text) {
  // The same rule applies here: anything but exactly WARNING or ERROR gives success.
  if (text == "WARNING") return UINotificationFeedbackType::warning;
  if (text == "ERROR") return UINotificationFeedbackType::error;
  return UINotificationFeedbackType::success;
}

void HapticsPlugin::run(const std::shared_ptr<OSTPluginCall>& call, std::function<void(Haptics&)> work) {
  platform::DispatchQueue::main()->async(
      [implementation = implementation_, work = std::move(work)] { work(*implementation); });
  // The call is resolved before the work runs, so success never reports whether feedback played.
  call->resolve();
}

void HapticsPlugin::impact(std::shared_ptr<OSTPluginCall> call) {
  auto style = impactStyle(call->getString("style"));
  run(call, [style](Haptics& h) { h.impact(style); });
}

void HapticsPlugin::notification(std::shared_ptr<OSTPluginCall> call) {
  auto type = notificationType(call->getString("type"));
  run(call, [type](Haptics& h) { h.notification(type); });
}

void HapticsPlugin::selectionStart(std::shared_ptr<OSTPluginCall> call) {
  run(call, [](Haptics& h) { h.selectionStart(); });
}

void HapticsPlugin::selectionChanged(std::shared_ptr<OSTPluginCall> call) {
  run(call, [](Haptics& h) { h.selectionChanged(); });
}

void HapticsPlugin::selectionEnd(std::shared_ptr<OSTPluginCall> call) {
  run(call, [](Haptics& h) { h.selectionEnd(); });
}

void HapticsPlugin::vibrate(std::shared_ptr<OSTPluginCall> call) {
  // A missing or non-numeric duration gives 300 ms.
  double ms = call->getDouble("duration", 300);
  // A negative duration has no meaning; NaN cannot come from JSON.
  if (ms < 0) {
    call->reject("The vibration's duration must be 0 or more milliseconds", "INVALID_ARGUMENT");
    return;
  }
  // For example, 1500 ms becomes 1.5 s; zero is allowed and passed on.
  double seconds = ms / 1000;
  run(call, [seconds](Haptics& h) { h.vibrate(seconds); });
}

}  // namespace ostrel::plugins
