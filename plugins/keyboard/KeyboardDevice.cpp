#include "plugins/keyboard/KeyboardPlugin.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WKWebView.h"

namespace ostrel::platform {
namespace {

std::shared_ptr<WKWebView> pageWebView(const SimDevice& device) {
  auto window = device.window();
  auto root = window ? window->rootViewController() : nullptr;
  auto web = root ? std::dynamic_pointer_cast<WKWebView>(root->view()) : nullptr;
  if (!web) throw SimError("the app has no web view yet");
  return web;
}

}  // namespace

}  // namespace ostrel::platform

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void KeyboardPlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  SoftwareKeyboard::reset();
  device.registerAction("keyboard", [](const Json& fields) {
    static const std::map<std::string, NotificationName<>> events = {
        {"willShow", UIKeyboardWillShowNotification},
        {"didShow", UIKeyboardDidShowNotification},
        {"willHide", UIKeyboardWillHideNotification},
        {"didHide", UIKeyboardDidHideNotification},
    };
    auto event = SimDevice::requireString(fields, "event");
    auto it = events.find(event);
    if (it == events.end()) throw SimError("field \"event\" must be willShow, didShow, willHide or didHide");
    double height = SimDevice::optionalNumber(fields, "height").value_or(0);
    if (height < 0) throw SimError("field \"height\" must not be negative");
    double duration = SimDevice::optionalNumber(fields, "duration").value_or(SoftwareKeyboard::kAnimationDuration);
    postKeyboardNotification(it->second, height, duration);
  });

  // The user taps a text field in the page (the keyboard comes up), or taps
  // outside it (the field blurs and the keyboard goes).
  device.registerAction("focusField", [&device](const Json& fields) {
    auto web = pageWebView(device);
    bool focused = SimDevice::optionalBool(fields, "focused").value_or(true);
    if (!focused) {
      web->endEditing(true);
      return;
    }
    double height = SimDevice::optionalNumber(fields, "height").value_or(SoftwareKeyboard::kDefaultHeight);
    if (height <= 0) throw SimError("field \"height\" must be positive");
    web->setFocusedField(true);
    SoftwareKeyboard::show(height);
  });

  // A scroll of the web view's content: by the user's finger, which a scroll
  // view with scrolling off ignores, or by the page itself (a script, a field
  // scrolled into view), which moves it regardless. Either way the scroll
  // view's delegate hears of it.
  device.registerAction("scroll", [&device](const Json& fields) {
    auto web = pageWebView(device);
    auto by = SimDevice::optionalString(fields, "by").value_or("user");
    if (by != "user" && by != "page") throw SimError("field \"by\" must be \"user\" or \"page\"");
    CGPoint offset{SimDevice::optionalNumber(fields, "x").value_or(0), SimDevice::requireNumber(fields, "y")};
    auto scroll = web->scrollView();
    if (by == "user" && !scroll->isScrollEnabled()) return;
    scroll->setContentOffset(offset);
  });
}

}  // namespace ostrel::plugins
