/*
 * Lets the simulated device set and read network reachability. networkFlags turns an action's
 * fields into reachability flags. installNetworkSim places a simulated backend that starts
 * reachable into the shared ReachabilityService. It then registers a "network" action that changes
 * that backend's flags and a "network" snapshot that reports whichever backend the service holds
 * at the time.
 */
#include "platform/services/SCNetworkReachability.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimExtensions.h"

namespace ostrel::platform {

SCNetworkReachabilityFlags networkFlags(const Json& fields) {
  bool hasFlags = fields.contains("flags");
  bool hasConnection = fields.contains("connection");
  // Equality covers both failures at once: both fields given, or neither.
  if (hasFlags == hasConnection) throw SimError("give exactly one of flags, connection");
  if (hasFlags) {
    const auto& f = fields["flags"];
    // The range is checked on the 64-bit value before narrowing, so -1 or 4294967296 is rejected
    // rather than wrapped.
    if (!f.is_number_integer() || f.get<std::int64_t>() < 0 || f.get<std::int64_t>() > 0xFFFFFFFFll)
      throw SimError("field \"flags\" must be an unsigned 32-bit integer");
    return static_cast<SCNetworkReachabilityFlags>(f.get<std::int64_t>());
  }
  // An empty or unrecognised name falls through to the error below.
  auto name = SimDevice::optionalString(fields, "connection").value_or("");
  if (name == "wifi") return kSCNetworkReachabilityFlagsReachable;
  if (name == "cellular") return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
  if (name == "none") return 0;
  throw SimError("field \"connection\" must be one of wifi, cellular, none");
}

void installNetworkSim(SimDevice& device) {
  // A fresh device starts on Wi-Fi; a host may swap in a real backend later.
  auto backend = std::make_shared<SimReachabilityBackend>(kSCNetworkReachabilityFlagsReachable);
  auto& service = ReachabilityService::shared();
  service.setBackend(backend);

  // The action holds the backend weakly. It refuses once that backend is gone, or once the service
  // holds a different backend.
  std::weak_ptr<SimReachabilityBackend> weak = backend;
  device.registerAction("network", [weak](const Json& fields) {
    auto backend = weak.lock();
    if (!backend || ReachabilityService::shared().backend() != backend)
      throw SimError("the network is the machine's own here (--network linux); it cannot be set");
    backend->setFlags(networkFlags(fields));
  });
  device.registerSnapshot("network", [] {
    auto backend = ReachabilityService::shared().backend();
    std::int32_t error = 0;
    // The error code is not reported. When no flags come back, the snapshot shows null for them.
    auto flags = backend->currentFlags(error);
    return Json{{"backend", backend->name()}, {"flags", flags ? Json(*flags) : Json(nullptr)}};
  });
}

}  // namespace ostrel::platform
