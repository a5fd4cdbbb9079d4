/*
 * Adds a "keyboard" action to the simulated device that posts one of the four keyboard show or
 * hide notifications on the default notification center. The user info carries the keyboard's end
 * frame, computed from the main screen's bounds and the requested height, and the animation
 * duration.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimExtensions.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::platform {

void installKeyboardSim(SimDevice& device) {
  device.registerAction("keyboard", [](const Json& fields) {
    static const std::map<std::string, const char*> events = {
        {"willShow", UIKeyboardWillShowNotification},
        {"didShow", UIKeyboardDidShowNotification},
        {"willHide", UIKeyboardWillHideNotification},
        {"didHide", UIKeyboardDidHideNotification},
    };
    auto event = SimDevice::requireString(fields, "event");
    auto it = events.find(event);
    // An unknown event name is rejected before anything is computed or posted.
    if (it == events.end()) throw SimError("field \"event\" must be willShow, didShow, willHide or didHide");
    // Height defaults to 0. For example, on a screen 844 tall with height 300, willShow ends at y
    // 544 and willHide at y 844, in both cases as wide as the screen.
    double height = SimDevice::optionalNumber(fields, "height").value_or(0);
    if (height < 0) throw SimError("field \"height\" must not be negative");
    // Without a duration field the notification reports 0.25.
    double duration = SimDevice::optionalNumber(fields, "duration").value_or(0.25);
    auto screen = UIScreen::main().bounds();
    // Showing, the keyboard ends at the bottom of the screen; hiding, below it.
    bool hiding = event == "willHide" || event == "didHide";
    CGRect end = CGRect::make(0, hiding ? screen.height() : screen.height() - height, screen.width(), height);
    NotificationCenter::defaultCenter()->post(it->second, {}, keyboardUserInfo(end, duration));
  });
}

}  // namespace ostrel::platform
