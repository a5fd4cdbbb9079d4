#pragma once

#include "platform/foundation/PlatformValue.h"
#include "platform/ui/Geometry.h"

namespace ostrel::platform {

inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The user info of a keyboard notification: the end frame (as a dictionary
// x, y, width, height) and the animation duration in seconds.
PlatformDictionary keyboardUserInfo(CGRect endFrame, double duration);
CGRect keyboardEndFrame(const PlatformDictionary& userInfo);
double keyboardAnimationDuration(const PlatformDictionary& userInfo);

}  // namespace ostrel::platform
