/*
 * Plays haptic feedback on the main queue. Impact and notification each fire a fresh generator per
 * call, while the selection generator lives between selectionStart and selectionEnd.
 * vibrate(duration) plays one continuous engine event and drops to the system vibration sound at
 * the first step that fails.
 */
#include "plugins/haptics/Haptics.h"

namespace ostrel::plugins {

using namespace ostrel::platform;

void Haptics::impact(UIImpactFeedbackStyle style) { UIImpactFeedbackGenerator(style).impactOccurred(); }

void Haptics::notification(UINotificationFeedbackType type) {
  UINotificationFeedbackGenerator().notificationOccurred(type);
}

void Haptics::selectionStart() {
  // Replaces any generator left from an earlier start; prepare readies it for the first change.
  selectionFeedbackGenerator_ = std::make_unique<UISelectionFeedbackGenerator>();
  selectionFeedbackGenerator_->prepare();
}

void Haptics::selectionChanged() {
  // Without a start, or after an end, a change produces nothing.
  if (!selectionFeedbackGenerator_) return;
  selectionFeedbackGenerator_->selectionChanged();
  // Prepared again so the next change is ready too.
  selectionFeedbackGenerator_->prepare();
}

void Haptics::selectionEnd() { selectionFeedbackGenerator_.reset(); }

void Haptics::vibrate() { AudioServicesPlayAlertSound(kSystemSoundID_Vibrate); }

void Haptics::vibrate(double duration) {
  if (!CHHapticEngine::capabilitiesForHardware().supportsHaptics) return vibrate();
  std::optional<NSError> error;
  auto engine = CHHapticEngine::make(error);
  if (!engine || (error = engine->start())) return vibrate();
  // Captured weakly because a strong capture would make the engine own a handler that owns the
  // engine.
  std::weak_ptr<CHHapticEngine> weakEngine = engine;
  engine->setResetHandler([weakEngine] {
    // The engine lives only while its pattern plays; a reset after that does
    // nothing. The fallback needs nothing of this object, which may be gone.
    auto e = weakEngine.lock();
    // start() yields an error when it fails, so a failed restart falls back to the vibration
    // sound.
    if (e && e->start()) AudioServicesPlayAlertSound(kSystemSoundID_Vibrate);
  });
  CHHapticEvent event{CHHapticEventTypeHapticContinuous,
                      {{CHHapticEventParameterIDHapticIntensity, 1.0}, {CHHapticEventParameterIDHapticSharpness, 1.0}},
                      0,
                      duration};
  auto pattern = CHHapticPattern::make({event}, error);
  if (!pattern) return vibrate();
  auto player = engine->makePlayer(pattern, error);
  if (!player || (error = player->start(0))) return vibrate();
}

}  // namespace ostrel::plugins
