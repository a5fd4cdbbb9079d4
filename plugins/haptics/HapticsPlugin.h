#pragma once

#include <memory>

#include "bridge/OSTPlugin.h"
#include "plugins/haptics/Haptics.h"

namespace ostrel::plugins {

class HapticsPlugin final : public BridgedPlugin<HapticsPlugin> {
 public:
  static constexpr const char* kIdentifier = "HapticsPlugin";
  static constexpr const char* kJsName = "Haptics";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<HapticsPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void impact(std::shared_ptr<OSTPluginCall> call);
  void notification(std::shared_ptr<OSTPluginCall> call);
  void selectionStart(std::shared_ptr<OSTPluginCall> call);
  void selectionChanged(std::shared_ptr<OSTPluginCall> call);
  void selectionEnd(std::shared_ptr<OSTPluginCall> call);
  void vibrate(std::shared_ptr<OSTPluginCall> call);

  static platform::UIImpactFeedbackStyle impactStyle(const std::optional<std::string>& text);
  static platform::UINotificationFeedbackType notificationType(const std::optional<std::string>& text);

 private:
  // Queues `work` on the main queue with the implementation and answers the
  // call at once.
  void run(const std::shared_ptr<OSTPluginCall>& call, std::function<void(Haptics&)> work);

  // Used only on the main queue; shared so that queued work keeps it alive.
  std::shared_ptr<Haptics> implementation_ = std::make_shared<Haptics>();
};

}  // namespace ostrel::plugins
