#pragma once

#include <vector>

#include "bridge/OSTPlugin.h"

namespace ostrel::plugins {

// Every plug-in of the app, in the order the bridge loads them.
std::vector<PluginRegistration> allPlugins();

}  // namespace ostrel::plugins
