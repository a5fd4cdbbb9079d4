#include <iostream>

#include "app/AppMain.h"
#include "hosts/sim/SimHost.h"

int main(int argc, char** argv) {
  if (ostrel::app::wantsHelp(argc, argv)) {
    std::cout << ostrel::sim::SimOptions::usage() << "\n";
    return 0;
  }
  auto parsed = ostrel::sim::SimOptions::parse(argc, argv);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::cerr << "ostrel-sim: " << *message << "\n" << ostrel::sim::SimOptions::usage() << "\n";
    return 2;
  }
  ostrel::sim::SimHost host(std::get<ostrel::sim::SimOptions>(parsed), [](const std::string& line) {
    std::cout << line << '\n' << std::flush;
  });
  try {
    host.prepare();
  } catch (const std::exception& e) {
    std::cerr << "ostrel-sim: " << e.what() << "\n";
    return 1;
  }
  ostrel::platform::UIApplication::setHost(&host);
  return ostrel::app::main(argc, argv);
}
