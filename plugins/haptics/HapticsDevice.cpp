/*
 * Registers the simulated haptic hardware's controls on a device: settings for haptic support and
 * for which engine step fails, an action that resets running engines, and a snapshot of the
 * feedback produced so far. All four act on the one shared HapticHardware.
 */
#include "plugins/haptics/HapticsPlugin.h"

#include "platform/services/Haptics.h"
#include "platform/sim/SimDevice.h"

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void HapticsPlugin::installDevicePart(platform::SimDevice& device) {
  using namespace platform;
  // Reset first so each installed device starts from the shared hardware's reset state.
  HapticHardware::shared().reset();
  device.registerDeviceSetting("supportsHaptics", [](const Json& fields) {
    auto v = SimDevice::optionalBool(fields, "supportsHaptics");
    // A missing or non-boolean field is refused rather than left unchanged.
    if (!v) throw SimError("field \"supportsHaptics\" must be true or false");
    HapticHardware::shared().setSupportsHaptics(*v);
  });
  device.registerDeviceSetting("hapticEngineFailure", [](const Json& fields) {
    static const std::map<std::string, HapticHardware::Failure> steps = {
        {"none", HapticHardware::Failure::none},
        {"engineCreate", HapticHardware::Failure::engineCreate},
        {"engineStart", HapticHardware::Failure::engineStart},
        {"pattern", HapticHardware::Failure::pattern},
        {"player", HapticHardware::Failure::player},
        {"playerStart", HapticHardware::Failure::playerStart},
    };
    // A missing field becomes the empty string, which the table lacks, so it is refused like an
    // unknown step.
    auto step = SimDevice::optionalString(fields, "hapticEngineFailure").value_or("");
    auto it = steps.find(step);
    if (it == steps.end())
      throw SimError(
          "field \"hapticEngineFailure\" must be one of none, engineCreate, engineStart, pattern, player, "
          "playerStart");
    HapticHardware::shared().setFailure(it->second);
  });
  // The system resets the haptic server (an audio interruption, say): an
  // engine playing a pattern hears of it through its reset handler.
  device.registerAction("hapticEngineReset", [](const Json&) {
    // resetEngines returns how many engines it reset; a count of zero is reported as an error.
    if (HapticHardware::shared().resetEngines() == 0)
      throw SimError("no haptic engine is running: only an engine playing a pattern (Haptics.vibrate) is reset");
  });
  device.registerSnapshot("haptics", [] {
    Json out = Json::array();
    // Entries come out in the order they were produced.
    for (auto& f : HapticHardware::shared().produced()) out.push_back(std::move(f));
    return out;
  });
}

}  // namespace ostrel::plugins
