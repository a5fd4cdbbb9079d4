#pragma once

#include <vector>

#include "bridge/Bridge.h"

namespace ostrel::desktop {

// The whole of ostrel-desktop's main, with these plug-ins (in load order).
// An app with plug-ins of its own gets its desktop host from this.
int runDesktop(int argc, char** argv, std::vector<PluginRegistration> plugins);

}  // namespace ostrel::desktop
