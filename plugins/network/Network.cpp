/*
 * Translates reachability reports into the plug-in's own connection type, its JavaScript strings
 * and its log messages. `make` creates the Network with its monitor, wires the reachable and
 * unreachable callbacks through a weak pointer into `report`, and starts the notifier. `report`
 * hands each result to the single observer set with `setStatusObserver`.
 */
#include "plugins/network/Network.h"

namespace ostrel::plugins {

Network::Connection Network::equivalentEnum(Reachability::Connection c) {
  switch (c) {
    case Reachability::Connection::unavailable: return Connection::unavailable;
    case Reachability::Connection::wifi: return Connection::wifi;
    case Reachability::Connection::cellular: return Connection::cellular;
  }
  // Reached only for a value outside the enumerators.
  return Connection::unavailable;
}

const char* Network::jsStringValue(Connection c) {
  switch (c) {
    case Connection::unavailable: return "none";
    case Connection::wifi: return "wifi";
    case Connection::cellular: return "cellular";
  }
  return "none";
}

const char* Network::logMessage(Connection c) {
  switch (c) {
    case Connection::unavailable: return "Not reachable";
    case Connection::wifi: return "Reachable via WiFi";
    case Connection::cellular: return "Reachable via Cellular";
  }
  return "Not reachable";
}

JSObject Network::statusObject(Connection c) {
  // For example, Wi-Fi gives {"connected": true, "connectionType": "wifi"}.
  return JSObject{{"connected", isConnected(c)}, {"connectionType", jsStringValue(c)}};
}

std::shared_ptr<Network> Network::make() {
  // The constructor is private, so `make_shared` cannot reach it.
  std::shared_ptr<Network> network(new Network());
  network->reachability_ = Reachability::makeForInternet();
  // The callbacks are owned by the monitor, which the Network owns, so a strong capture would form
  // a cycle.
  std::weak_ptr<Network> weak = network;
  network->reachability_->setWhenReachable([weak](Reachability& monitor) {
    if (auto self = weak.lock()) self->report(equivalentEnum(monitor.connection()));
  });
  network->reachability_->setWhenUnreachable([weak](Reachability&) {
    // An unreachable report always maps to unavailable, without asking the monitor.
    if (auto self = weak.lock()) self->report(Connection::unavailable);
  });
  network->reachability_->startNotifier();  // a failure drops the half-made Network with its monitor
  return network;
}

void Network::report(Connection c) {
  std::function<void(Connection)> observer;
  {
    std::lock_guard lock(mutex_);
    // The observer is copied under the lock and called after it is released, so the observer
    // itself can call `setStatusObserver` without deadlocking on the non-recursive mutex.
    observer = statusObserver_;
  }
  if (observer) observer(c);
}

Network::Connection Network::currentStatus() {
  // Without a monitor, the status is unavailable.
  return reachability_ ? equivalentEnum(reachability_->connection()) : Connection::unavailable;
}

void Network::setStatusObserver(std::function<void(Connection)> observer) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier observer; an empty function turns reporting off, because `report` checks
  // for it.
  statusObserver_ = std::move(observer);
}

}  // namespace ostrel::plugins
