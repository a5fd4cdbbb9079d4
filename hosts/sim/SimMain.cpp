/*
 * Runs the simulator process. A help request prints usage and exits 0, and a bad command line
 * prints the message and usage and exits 2. If prepare throws the process exits 1; otherwise the
 * host is registered with the application framework before app::main runs.
 */
#include "hosts/sim/SimMain.h"

#include <iostream>

#include "app/AppMain.h"
#include "hosts/sim/SimHost.h"

namespace ostrel::sim {

int runSim(int argc, char** argv, std::vector<PluginRegistration> plugins) {
  if (app::wantsHelp(argc, argv)) {
    std::cout << SimOptions::usage() << "\n";
    return 0;
  }
  auto parsed = SimOptions::parse(argc, argv);
  if (!parsed) {
    std::cerr << "ostrel-sim: " << parsed.failure().message << "\n" << SimOptions::usage() << "\n";
    return 2;
  }
  // Each output line is flushed at once, so a driver reading the pipe sees it without waiting for
  // a buffer to fill.
  SimHost host(std::move(parsed).value(), [](const std::string& line) { std::cout << line << '\n' << std::flush; });
  // Replaces the app's own plug-in list; this has to happen before start.
  host.setPlugins(std::move(plugins));
  try {
    host.prepare();
  } catch (const std::exception& e) {
    std::cerr << "ostrel-sim: " << e.what() << "\n";
    return 1;
  }
  // The host is registered only after prepare succeeded, so the framework never gets a host
  // without its data directory.
  platform::UIApplication::setHost(&host);
  return app::main(argc, argv);
}

}  // namespace ostrel::sim
