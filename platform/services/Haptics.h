#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::platform {

enum class UIImpactFeedbackStyle { light = 0, medium = 1, heavy = 2 };
enum class UINotificationFeedbackType { success = 0, warning = 1, error = 2 };

// The device's haptic hardware: whether it has a haptic engine, which engine
// step (if any) fails, and every feedback it has produced, in order.
class HapticHardware {
 public:
  enum class Failure { none, engineCreate, engineStart, pattern, player, playerStart };
  static HapticHardware& shared();

  bool supportsHaptics() const { return supports_.load(); }
  void setSupportsHaptics(bool v) { supports_ = v; }
  Failure failure() const { return failure_.load(); }
  void setFailure(Failure f) { failure_ = f; }

  void produce(Json feedback);
  std::vector<Json> produced() const;
  void reset();

  // A started pattern keeps its engine running until the pattern has played
  // (`seconds` on the main queue's clock).
  void engineIsPlaying(std::shared_ptr<class CHHapticEngine> engine, double seconds);
  // The system resets the haptic server: every running engine stops and is
  // told through its reset handler. The number of engines told.
  std::size_t resetEngines();
  // Told of each feedback as it is produced (a host with no haptic motor
  // records it in its log).
  void setObserver(std::function<void(const Json&)> observer);

 private:
  std::atomic<bool> supports_{true};
  std::atomic<Failure> failure_{Failure::none};
  mutable std::mutex mutex_;
  std::vector<Json> produced_;
  std::function<void(const Json&)> observer_;
  std::vector<std::shared_ptr<class CHHapticEngine>> playing_;
};

class UIImpactFeedbackGenerator {
 public:
  explicit UIImpactFeedbackGenerator(UIImpactFeedbackStyle style) : style_(style) {}
  void impactOccurred();

 private:
  UIImpactFeedbackStyle style_;
};

class UINotificationFeedbackGenerator {
 public:
  void notificationOccurred(UINotificationFeedbackType type);
};

class UISelectionFeedbackGenerator {
 public:
  void prepare();
  void selectionChanged();
};

inline constexpr const char* CHHapticEventTypeHapticContinuous = "HapticContinuous";
inline constexpr const char* CHHapticEventParameterIDHapticIntensity = "HapticIntensity";
inline constexpr const char* CHHapticEventParameterIDHapticSharpness = "HapticSharpness";

struct CHHapticEvent {
  std::string eventType;
  std::map<std::string, double> parameters;
  double relativeTime = 0;
  double duration = 0;
};

class CHHapticPattern {
 public:
  // Fails (with the error) when the hardware says so.
  static std::shared_ptr<CHHapticPattern> make(std::vector<CHHapticEvent> events, std::optional<NSError>& error);
  const std::vector<CHHapticEvent>& events() const { return events_; }

 private:
  std::vector<CHHapticEvent> events_;
};

class CHHapticEngine;
class CHHapticPatternPlayer {
 public:
  CHHapticPatternPlayer(std::shared_ptr<CHHapticPattern> pattern, std::shared_ptr<CHHapticEngine> engine)
      : pattern_(std::move(pattern)), engine_(std::move(engine)) {}
  std::optional<NSError> start(double atTime);

 private:
  std::shared_ptr<CHHapticPattern> pattern_;
  std::shared_ptr<CHHapticEngine> engine_;
};

struct CHHapticDeviceCapability {
  bool supportsHaptics = false;
};

class CHHapticEngine : public std::enable_shared_from_this<CHHapticEngine> {
 public:
  static CHHapticDeviceCapability capabilitiesForHardware();
  static std::shared_ptr<CHHapticEngine> make(std::optional<NSError>& error);
  std::optional<NSError> start();
  void setResetHandler(std::function<void()> handler) { resetHandler_ = std::move(handler); }
  // The system side: the engine was reset; its handler runs.
  void notifyReset() {
    if (resetHandler_) resetHandler_();
  }
  std::shared_ptr<CHHapticPatternPlayer> makePlayer(std::shared_ptr<CHHapticPattern> pattern,
                                                    std::optional<NSError>& error);

 private:
  std::function<void()> resetHandler_;
};

using SystemSoundID = unsigned;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;
void AudioServicesPlayAlertSound(SystemSoundID sound);

}  // namespace ostrel::platform
