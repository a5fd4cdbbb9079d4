#pragma once

#include <vector>

#include "bridge/Bridge.h"

namespace ostrel::sim {

// The whole of ostrel-sim's main: the command line, the bundle, the app with
// these plug-ins (in load order), the lines in and out. An app with plug-ins
// of its own gets its simulator from this with its own list.
int runSim(int argc, char** argv, std::vector<PluginRegistration> plugins);

}  // namespace ostrel::sim
