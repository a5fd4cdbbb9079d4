/*
 * Starts the simulator with every plug-in from allPlugins, in load order.
 */
#include "hosts/sim/SimMain.h"
#include "plugins/AllPlugins.h"

int main(int argc, char** argv) { return ostrel::sim::runSim(argc, argv, ostrel::plugins::allPlugins()); }
