#pragma once

#include <memory>
#include <vector>

#include "bridge/OSTPlugin.h"

namespace echoapp {

// Echo: `echo({ value })` resolves with the value, and every listener of
// "echoed" hears it too.
class EchoPlugin final : public ostrel::BridgedPlugin<EchoPlugin> {
 public:
  static constexpr const char* kIdentifier = "EchoPlugin";
  static constexpr const char* kJsName = "Echo";
  using BridgedPlugin::BridgedPlugin;

  static const std::vector<ostrel::PluginMethodEntry<EchoPlugin>>& methodTable();

  void echo(std::shared_ptr<ostrel::OSTPluginCall> call);
};

}  // namespace echoapp
