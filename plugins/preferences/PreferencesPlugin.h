#pragma once

#include <memory>
#include <mutex>

#include "bridge/OSTPlugin.h"
#include "plugins/preferences/Preferences.h"

namespace ostrel::plugins {

class PreferencesPlugin final : public BridgedPlugin<PreferencesPlugin> {
 public:
  static constexpr const char* kIdentifier = "PreferencesPlugin";
  static constexpr const char* kJsName = "Preferences";
  static const std::vector<PluginMethodEntry<PreferencesPlugin>>& methodTable();

  PreferencesPlugin(std::weak_ptr<OSTBridgeProtocol> bridge, std::string pluginId, std::string pluginName);

  void configure(std::shared_ptr<OSTPluginCall> call);
  void get(std::shared_ptr<OSTPluginCall> call);
  void set(std::shared_ptr<OSTPluginCall> call);
  void remove(std::shared_ptr<OSTPluginCall> call);
  void keys(std::shared_ptr<OSTPluginCall> call);
  void clear(std::shared_ptr<OSTPluginCall> call);
  void migrate(std::shared_ptr<OSTPluginCall> call);
  void removeOld(std::shared_ptr<OSTPluginCall> call);

  // The current store; a call that took it finishes on it even if configure
  // replaces it meanwhile.
  std::shared_ptr<const Preferences> preferences() const;

 private:
  mutable std::mutex mutex_;  // guards the pointer only, never a store operation
  std::shared_ptr<const Preferences> preferences_;
};

}  // namespace ostrel::plugins
