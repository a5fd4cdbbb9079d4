/*
 * Simulates the device's haptic output. Each feedback generator, pattern player and alert sound
 * turns its call into a Json record and hands it to the shared HapticHardware singleton. The
 * singleton appends the record to an ordered log under its mutex and then passes it to an optional
 * observer. The engine-style steps (engine creation and start, pattern creation, player creation
 * and player start) each ask failureAt whether the configured failure step is theirs, and return
 * that error instead of going on. A started player registers its engine as playing for the
 * pattern's length; a main-queue timer later removes that entry, while resetEngines takes all
 * entries at once.
 */
#include "platform/services/Haptics.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::platform {
namespace {
// Gives an error only when the configured failure step equals `step`, so one stage of the engine
// flow fails at a time. The message names the stage, for example "The haptic pattern failed".
std::optional<NSError> failureAt(HapticHardware::Failure step, const char* what) {
  if (HapticHardware::shared().failure() != step) return std::nullopt;
  return NSError{"com.apple.CoreHaptics", -4805, std::string("The haptic ") + what + " failed"};
}
}  // namespace

HapticHardware& HapticHardware::shared() {
  static HapticHardware hardware;
  return hardware;
}

void HapticHardware::produce(Json feedback) {
  // The observer is copied under the lock and called after the lock is released. An observer that
  // calls produce or produced again therefore does not block on the non-recursive mutex.
  std::function<void(const Json&)> observer;
  {
    std::lock_guard lock(mutex_);
    produced_.push_back(feedback);
    observer = observer_;
  }
  if (observer) observer(feedback);
}

void HapticHardware::setObserver(std::function<void(const Json&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<Json> HapticHardware::produced() const {
  std::lock_guard lock(mutex_);
  return produced_;
}

void HapticHardware::engineIsPlaying(std::shared_ptr<CHHapticEngine> engine, double seconds) {
  {
    std::lock_guard lock(mutex_);
    // One entry is pushed per started pattern, so an engine with two overlapping patterns appears
    // twice.
    playing_.push_back(engine);
  }
  std::weak_ptr<CHHapticEngine> weak = engine;
  // Negative lengths are clamped to zero, and 0.25 seconds becomes 250 ms. The timer keeps only a
  // weak reference to the engine; `this` is the static shared instance.
  DispatchQueue::main()->asyncAfter(milliseconds(std::max(0.0, seconds) * 1000), [this, weak] {
    auto done = weak.lock();
    std::lock_guard lock(mutex_);
    // One entry per started pattern: the engine stops when its last one ends.
    auto it = std::find(playing_.begin(), playing_.end(), done);
    // Only the first matching entry is erased. When resetEngines has already taken the entries,
    // nothing matches and nothing is erased.
    if (it != playing_.end()) playing_.erase(it);
  });
}

std::size_t HapticHardware::resetEngines() {
  std::vector<std::shared_ptr<CHHapticEngine>> engines;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list under the lock, and the handlers then run outside it, so a handler
    // may start new patterns. An engine listed twice is notified twice and counted twice.
    engines.swap(playing_);
  }
  for (const auto& e : engines) e->notifyReset();
  return engines.size();
}

void HapticHardware::reset() {
  std::lock_guard lock(mutex_);
  produced_.clear();
  playing_.clear();
  observer_ = nullptr;
  supports_ = true;
  failure_ = Failure::none;
}

void UIImpactFeedbackGenerator::impactOccurred() {
  HapticHardware::shared().produce(Json{{"generator", "impact"}, {"style", static_cast<int>(style_)}});
}

void UINotificationFeedbackGenerator::notificationOccurred(UINotificationFeedbackType type) {
  HapticHardware::shared().produce(Json{{"generator", "notification"}, {"type", static_cast<int>(type)}});
}

void UISelectionFeedbackGenerator::prepare() {
  HapticHardware::shared().produce(Json{{"generator", "selection"}, {"call", "prepare"}});
}

void UISelectionFeedbackGenerator::selectionChanged() {
  HapticHardware::shared().produce(Json{{"generator", "selection"}, {"call", "selectionChanged"}});
}

std::shared_ptr<CHHapticPattern> CHHapticPattern::make(std::vector<CHHapticEvent> events,
                                                       std::optional<NSError>& error) {
  // `error` is always overwritten, and is cleared when creation succeeds.
  error = failureAt(HapticHardware::Failure::pattern, "pattern");
  if (error) return nullptr;
  // Built with new because make_shared cannot reach the class's own constructor.
  auto pattern = std::shared_ptr<CHHapticPattern>(new CHHapticPattern());
  pattern->events_ = std::move(events);
  return pattern;
}

std::optional<NSError> CHHapticPatternPlayer::start(double atTime) {
  if (auto error = failureAt(HapticHardware::Failure::playerStart, "player start")) return error;
  // Each event becomes one record, with its time shifted by atTime: an event at 0.2 started at 0.5
  // is logged at 0.7.
  for (const auto& e : pattern_->events()) {
    Json parameters = Json::object();
    for (const auto& [id, value] : e.parameters) parameters[id] = jsonNumber(value);
    HapticHardware::shared().produce(Json{{"engine", e.eventType},
                                          {"parameters", std::move(parameters)},
                                          {"relativeTime", jsonNumber(atTime + e.relativeTime)},
                                          {"duration", jsonNumber(e.duration)}});
  }
  double length = 0;
  // The length is the latest event end. Events (0, 0.3) and (0.2, 0.5) started at 0 give 0.7; an
  // empty pattern gives 0.
  for (const auto& e : pattern_->events()) length = std::max(length, atTime + e.relativeTime + e.duration);
  // A player built without an engine logs its events but registers nothing as playing.
  if (engine_) HapticHardware::shared().engineIsPlaying(engine_, length);
  return std::nullopt;
}

CHHapticDeviceCapability CHHapticEngine::capabilitiesForHardware() {
  return CHHapticDeviceCapability{HapticHardware::shared().supportsHaptics()};
}

std::shared_ptr<CHHapticEngine> CHHapticEngine::make(std::optional<NSError>& error) {
  error = failureAt(HapticHardware::Failure::engineCreate, "engine creation");
  return error ? nullptr : std::make_shared<CHHapticEngine>();
}

std::optional<NSError> CHHapticEngine::start() {
  return failureAt(HapticHardware::Failure::engineStart, "engine start");
}

std::shared_ptr<CHHapticPatternPlayer> CHHapticEngine::makePlayer(std::shared_ptr<CHHapticPattern> pattern,
                                                                  std::optional<NSError>& error) {
  error = failureAt(HapticHardware::Failure::player, "player creation");
  // shared_from_this needs the engine to be owned by a shared_ptr, which make provides.
  return error ? nullptr : std::make_shared<CHHapticPatternPlayer>(std::move(pattern), shared_from_this());
}

// The alert sound is logged regardless of supportsHaptics.
void AudioServicesPlayAlertSound(SystemSoundID sound) { HapticHardware::shared().produce(Json{{"sound", sound}}); }

}  // namespace ostrel::platform
