#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "bridge/OSTPlugin.h"
#include "plugins/network/Network.h"

namespace ostrel::plugins {

class NetworkPlugin final : public BridgedPlugin<NetworkPlugin> {
 public:
  static constexpr const char* kIdentifier = "OSTNetworkPlugin";
  static constexpr const char* kJsName = "Network";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<NetworkPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void load() override;
  void getStatus(std::shared_ptr<OSTPluginCall> call);

  std::shared_ptr<Network> implementation() const;

  // A host may keep the monitor from starting at load (ostrel-sim's
  // --no-autostart-network); getStatus then answers "none".
  static void setAutostart(bool autostart) { autostart_ = autostart; }
  static bool autostart() { return autostart_.load(); }

 private:
  static inline std::atomic<bool> autostart_{true};
  // Set by load on the main thread, read by getStatus on the plug-in's queue.
  mutable std::mutex mutex_;
  std::shared_ptr<Network> implementation_;
};

}  // namespace ostrel::plugins
