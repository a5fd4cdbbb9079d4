#pragma once

#include "platform/foundation/PlatformValue.h"
#include "platform/services/SCNetworkReachability.h"

namespace ostrel::platform {

class SimDevice;

// Each part of the simulated device that serves one plug-in adds its own
// actions, settings and snapshots here.
void installBrowserSim(SimDevice& device);
void installShareSim(SimDevice& device);
void installHapticsSim(SimDevice& device);
void installNotificationsSim(SimDevice& device);
void installKeyboardSim(SimDevice& device);
void installNetworkSim(SimDevice& device);
void installPhotosSim(SimDevice& device);
void installCameraSim(SimDevice& device);

// The reachability flags a network action's fields ask for (`flags`, or a
// `connection` of wifi, cellular or none); throws SimError for bad fields.
SCNetworkReachabilityFlags networkFlags(const Json& fields);

inline void installDeviceExtensions(SimDevice& device) {
  installBrowserSim(device);
  installShareSim(device);
  installHapticsSim(device);
  installNotificationsSim(device);
  installKeyboardSim(device);
  installNetworkSim(device);
  installPhotosSim(device);
  installCameraSim(device);
}

}  // namespace ostrel::platform
