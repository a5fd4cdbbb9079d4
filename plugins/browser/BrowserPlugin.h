/*
 * Declares the Browser plug-in, bridged to JS as "Browser": its method table, its device part, the
 * open and close calls, and the Browser implementation it creates along with itself and holds by
 * shared pointer, which the tests reach through implementation().
 */
#pragma once

#include <memory>

#include "bridge/OSTPlugin.h"
#include "plugins/browser/Browser.h"

namespace ostrel::plugins {

class OSTBrowserPlugin final : public BridgedPlugin<OSTBrowserPlugin> {
 public:
  static constexpr const char* kIdentifier = "OSTBrowserPlugin";
  static constexpr const char* kJsName = "Browser";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<OSTBrowserPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void open(std::shared_ptr<OSTPluginCall> call);
  void close(std::shared_ptr<OSTPluginCall> call);

  static platform::UIModalPresentationStyle presentationStyle(const std::optional<std::string>& text);
  const std::shared_ptr<Browser>& implementation() const { return implementation_; }

 private:
  std::shared_ptr<Browser> implementation_ = std::make_shared<Browser>();
};

}  // namespace ostrel::plugins
