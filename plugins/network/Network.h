#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "bridge/JSTypes.h"
#include "plugins/network/Reachability.h"

namespace ostrel::plugins {

// Owns the reachability monitor for the general internet address and turns
// its reports into connections for one observer.
class Network : public std::enable_shared_from_this<Network> {
 public:
  enum class Connection { unavailable, wifi, cellular };
  static Connection equivalentEnum(Reachability::Connection c);
  static bool isConnected(Connection c) { return c != Connection::unavailable; }
  static const char* jsStringValue(Connection c);
  static const char* logMessage(Connection c);
  // {"connected": ..., "connectionType": ...}
  static JSObject statusObject(Connection c);

  // Creates and starts the monitor; throws ReachabilityError.
  static std::shared_ptr<Network> make();

  Connection currentStatus();
  void setStatusObserver(std::function<void(Connection)> observer);
  std::shared_ptr<Reachability> reachability() const { return reachability_; }

 private:
  Network() = default;
  void report(Connection c);

  std::shared_ptr<Reachability> reachability_;
  // Set on the loading thread, called on the main queue.
  std::mutex mutex_;
  std::function<void(Connection)> statusObserver_;
};

}  // namespace ostrel::plugins
