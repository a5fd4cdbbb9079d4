/*
 * Registers echo as the plug-in's only bridged method and implements it by reading value from the
 * call's options.
 */
#include "EchoPlugin.h"

#include "bridge/OSTPluginCall.h"

namespace echoapp {

const std::vector<ostrel::PluginMethodEntry<EchoPlugin>>& EchoPlugin::methodTable() {
  static const std::vector<ostrel::PluginMethodEntry<EchoPlugin>> table = {
      {"echo", &EchoPlugin::echo},
  };
  return table;
}

void EchoPlugin::echo(std::shared_ptr<ostrel::OSTPluginCall> call) {
  auto value = call->getString("value");
  // A missing value rejects the call without notifying anyone; otherwise listeners hear "echoed"
  // before the call resolves with the same value.
  if (!value) {
    call->reject("Must provide a value");
    return;
  }
  notifyListeners("echoed", ostrel::JSObject{{"value", *value}});
  call->resolve({{"value", *value}});
}

}  // namespace echoapp
