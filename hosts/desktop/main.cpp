#include <iostream>

#include "app/AppMain.h"
#include "hosts/desktop/DesktopHost.h"

int main(int argc, char** argv) {
  if (ostrel::app::wantsHelp(argc, argv)) {
    std::cout << ostrel::desktop::DesktopOptions::usage() << "\n";
    return 0;
  }
  auto parsed = ostrel::desktop::DesktopOptions::parse(argc, argv);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::cerr << "ostrel-desktop: " << *message << "\n" << ostrel::desktop::DesktopOptions::usage() << "\n";
    return 2;
  }
  ostrel::desktop::DesktopHost host(std::get<ostrel::desktop::DesktopOptions>(parsed));
  try {
    host.prepare();
  } catch (const std::exception& e) {
    std::cerr << "ostrel-desktop: " << e.what() << "\n";
    return 1;
  }
  // A second launch hands its URL to the running instance and ends.
  if (host.forwardToRunningInstance()) return 0;
  ostrel::platform::UIApplication::setHost(&host);
  return ostrel::app::main(argc, argv);
}
