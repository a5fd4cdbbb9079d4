#pragma once

#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/ui/Geometry.h"

namespace ostrel::platform {

inline constexpr NotificationName<> UIKeyboardWillShowNotification{"UIKeyboardWillShowNotification"};
inline constexpr NotificationName<> UIKeyboardDidShowNotification{"UIKeyboardDidShowNotification"};
inline constexpr NotificationName<> UIKeyboardWillHideNotification{"UIKeyboardWillHideNotification"};
inline constexpr NotificationName<> UIKeyboardDidHideNotification{"UIKeyboardDidHideNotification"};
inline constexpr NotificationName<> UIKeyboardWillChangeFrameNotification{"UIKeyboardWillChangeFrameNotification"};
inline constexpr NotificationName<> UIKeyboardDidChangeFrameNotification{"UIKeyboardDidChangeFrameNotification"};

inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The user info of a keyboard notification: the end frame (as a dictionary
// x, y, width, height) and the animation duration in seconds.
PlatformDictionary keyboardUserInfo(CGRect endFrame, double duration);
CGRect keyboardEndFrame(const PlatformDictionary& userInfo);
double keyboardAnimationDuration(const PlatformDictionary& userInfo);

// Posts one of the four keyboard notifications for a keyboard of `height`
// points at the bottom of the main screen (below it when hiding).
void postKeyboardNotification(NotificationName<> name, double height, double duration);

// The software keyboard: it comes up when a text field takes focus and goes
// when the field loses it, posting the platform's notifications: the will-
// notification at once, the did-notification once its animation has run (on
// the main queue's clock). Main thread only.
class SoftwareKeyboard {
 public:
  static constexpr double kAnimationDuration = 0.25;
  // A phone's keyboard with its suggestion bar, in points.
  static constexpr double kDefaultHeight = 291;
  static void show(double height, double duration = kAnimationDuration);
  static void hide(double duration = kAnimationDuration);
  static bool isShown();
  // A new device: no keyboard.
  static void reset();
};

}  // namespace ostrel::platform
