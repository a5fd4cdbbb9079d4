#include <cstdlib>
#include <iostream>

#include "app/AppMain.h"
#include "hosts/desktop/DesktopHost.h"
#include "hosts/desktop/DesktopMain.h"

namespace ostrel::desktop {

int runDesktop(int argc, char** argv, std::vector<PluginRegistration> plugins) {
  // Without a session bus (CI, Xvfb, a remote shell) there is no
  // accessibility bus either, and the toolkit and the web process would warn
  // about it on every start. A desktop session keeps accessibility; a
  // person's own settings win.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus) {
    ::setenv("GTK_A11Y", "none", 0);
    ::setenv("NO_AT_BRIDGE", "1", 0);
    ::setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 0);
  }
  // The window is drawn in software, as the page is: the same pixels on
  // every machine, and no GL context to create before the first frame
  // (with a software GL that alone took 300 ms). GSK_RENDERER overrides it.
  ::setenv("GSK_RENDERER", "cairo", 0);
  if (app::wantsHelp(argc, argv)) {
    std::cout << DesktopOptions::usage() << "\n";
    return 0;
  }
  auto parsed = DesktopOptions::parse(argc, argv);
  if (!parsed) {
    std::cerr << "ostrel-desktop: " << parsed.failure().message << "\n" << DesktopOptions::usage() << "\n";
    return 2;
  }
  DesktopHost host(std::move(parsed).value());
  host.setPlugins(std::move(plugins));
  try {
    host.prepare();
  } catch (const std::exception& e) {
    std::cerr << "ostrel-desktop: " << e.what() << "\n";
    return 1;
  }
  // A second launch hands its URL to the running instance and ends.
  try {
    if (host.forwardToRunningInstance()) return 0;
  } catch (const std::exception& e) {
    std::cerr << "ostrel-desktop: " << e.what() << "\n";
    return 1;
  }
  platform::UIApplication::setHost(&host);
  return app::main(argc, argv);
}

}  // namespace ostrel::desktop
