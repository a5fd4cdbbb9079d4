#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "platform/foundation/Runtime.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::app {

void registerAppClasses() { platform::Runtime::shared().registerClass<AppDelegate>(); }

int main(int argc, char** argv) {
  registerAppClasses();
  auto delegateClassName = platform::NSStringFromClass<AppDelegate>();
  platform::UIApplicationMain(argc, argv, std::nullopt, delegateClassName);
  return 0;
}

}  // namespace ostrel::app
