/*
 * Exposes the network monitor to the bridge, with getStatus as the only callable method. load
 * starts the monitor unless autostart is off. If Network::make throws a ReachabilityError, load
 * logs it and returns, leaving implementation_ null, so getStatus answers with the unavailable
 * status. Each status change is logged and, while the plug-in still exists, sent to listeners as
 * networkStatusChange.
 */
#include "plugins/network/NetworkPlugin.h"

#include "bridge/OSTLog.h"

namespace ostrel::plugins {

const std::vector<PluginMethodEntry<NetworkPlugin>>& NetworkPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<NetworkPlugin>> table = {
      {"getStatus", &NetworkPlugin::getStatus},
  };
  return table;
}

void NetworkPlugin::load() {
  OSTLog::print("Loading network plugin");
  if (!autostart()) return;
  std::shared_ptr<Network> network;
  try {
    network = Network::make();
  } catch (const ReachabilityError& error) {
    OSTLog::print("Unable to start network monitor: " + error.text());
    return;
  }
  // Held weakly so the observer never keeps the plug-in alive; once the plug-in is gone, changes
  // are only logged.
  std::weak_ptr<OSTPlugin> weak = shared_from_this();
  network->setStatusObserver([weak](Network::Connection connection) {
    OSTLog::print(Network::logMessage(connection));
    if (auto self = weak.lock()) self->notifyListeners("networkStatusChange", Network::statusObject(connection), false);
  });
  // Stored under the lock because getStatus reads it from another thread.
  std::lock_guard lock(mutex_);
  implementation_ = std::move(network);
}

std::shared_ptr<Network> NetworkPlugin::implementation() const {
  std::lock_guard lock(mutex_);
  return implementation_;
}

void NetworkPlugin::getStatus(std::shared_ptr<OSTPluginCall> call) {
  auto network = implementation();
  call->resolve(Network::statusObject(network ? network->currentStatus() : Network::Connection::unavailable));
}

}  // namespace ostrel::plugins
