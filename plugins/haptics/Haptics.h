#pragma once

#include <memory>

#include "platform/foundation/Runtime.h"
#include "platform/services/Haptics.h"

namespace ostrel::plugins {

// Drives the feedback generators and the haptic engine. Main queue only.
class Haptics : public platform::NSObject {
 public:
  std::string className() const override { return "Haptics"; }

  void impact(platform::UIImpactFeedbackStyle style);
  void notification(platform::UINotificationFeedbackType type);
  void selectionStart();
  void selectionChanged();
  void selectionEnd();
  // The system vibration sound.
  void vibrate();
  // A continuous haptic of `duration` seconds; the vibration sound when the
  // hardware has no haptic engine or any engine step fails.
  void vibrate(double duration);

  bool hasSelectionGenerator() const { return selectionFeedbackGenerator_ != nullptr; }

 private:
  std::unique_ptr<platform::UISelectionFeedbackGenerator> selectionFeedbackGenerator_;
};

}  // namespace ostrel::plugins
