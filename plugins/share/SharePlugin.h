/*
 * Declares the share plug-in, which the page reaches as "Share": two page methods and a hook that
 * adds its action to the simulated device.
 */
#pragma once

#include "bridge/OSTPlugin.h"

namespace ostrel::plugins {

class SharePlugin final : public BridgedPlugin<SharePlugin> {
 public:
  static constexpr const char* kIdentifier = "SharePlugin";
  static constexpr const char* kJsName = "Share";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<SharePlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void canShare(std::shared_ptr<OSTPluginCall> call);
  void share(std::shared_ptr<OSTPluginCall> call);
};

}  // namespace ostrel::plugins
