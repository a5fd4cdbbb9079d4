#include "plugins/browser/BrowserPlugin.h"

#include "platform/sim/SimDevice.h"
#include "platform/ui/SFSafariViewController.h"

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void OSTBrowserPlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  auto browser = [&device] {
    auto shown = device.topPresented<SFSafariViewController>();
    if (!shown) throw SimError("no in-app browser is shown");
    return shown;
  };
  device.registerAction("browserLoaded", [browser](const Json&) {
    auto shown = browser();
    if (auto delegate = shown->delegate()) delegate->didCompleteInitialLoad(*shown, true);
  });
  device.registerAction("browserFinish", [browser](const Json&) {
    // The browser's Done button: it dismisses itself, then tells its delegate.
    auto shown = browser();
    shown->dismiss(true);
    if (auto delegate = shown->delegate()) delegate->safariViewControllerDidFinish(*shown);
  });
}

}  // namespace ostrel::plugins
