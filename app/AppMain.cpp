#include "app/AppMain.h"

#include <string_view>

#include "app/AppDelegate.h"
#include "platform/foundation/Runtime.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::app {

void registerAppClasses() { platform::Runtime::shared().registerClass<AppDelegate>(); }

int main(int argc, char** argv) {
  registerAppClasses();
  auto delegateClassName = platform::NSStringFromClass<AppDelegate>();
  // On a device the main loop never comes back; here it does, with the
  // host's status, which becomes the process's: a failure must not exit 0.
  return platform::UIApplicationMain(argc, argv, std::nullopt, delegateClassName);
}

bool wantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace ostrel::app
