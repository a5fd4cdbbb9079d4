#include "plugins/network/NetworkPlugin.h"

#include "platform/services/SCNetworkReachability.h"
#include "platform/sim/SimDevice.h"

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void NetworkPlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  // A fresh device starts on Wi-Fi; a host may swap in a real backend later.
  auto backend = std::make_shared<SimReachabilityBackend>(kSCNetworkReachabilityFlagsReachable);
  auto& service = ReachabilityService::shared();
  service.setBackend(backend);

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
    auto flags = backend->currentFlags(error);
    return Json{{"backend", backend->name()}, {"flags", flags ? Json(*flags) : Json(nullptr)}};
  });
}

}  // namespace ostrel::plugins
