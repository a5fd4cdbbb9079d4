/*
 * Routes the page's Preferences calls to one shared, immutable Preferences object, giving each
 * method its JS name. Each handler takes the current object once through preferences(), which
 * holds the mutex only long enough to copy the pointer, and then works on that object with no lock
 * held. configure builds a new object and swaps the pointer, so later calls use the new group.
 * Calls without a text key are rejected, and so is any change the store refuses, which gets
 * kNotWritten.
 */
#include "plugins/preferences/PreferencesPlugin.h"

namespace ostrel::plugins {
namespace {

// A change the store refused (a full disk, a file system gone read-only) is
// not acknowledged: the page must not believe a value is kept.
constexpr const char* kNotWritten =
    "The preferences store could not be written (is the disk full?); nothing was changed";

}  // namespace

// Built once, on the first call; a function-local static is initialised once, even when threads
// race to it.
const std::vector<PluginMethodEntry<PreferencesPlugin>>& PreferencesPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<PreferencesPlugin>> table = {
      {"configure", &PreferencesPlugin::configure},
      {"get", &PreferencesPlugin::get},
      {"set", &PreferencesPlugin::set},
      {"remove", &PreferencesPlugin::remove},
      {"keys", &PreferencesPlugin::keys},
      {"clear", &PreferencesPlugin::clear},
      {"migrate", &PreferencesPlugin::migrate},
      {"removeOld", &PreferencesPlugin::removeOld},
  };
  return table;
}

// Until configure is called, the plug-in uses the default group, so keys are stored as
// "OstrelStorage.<key>".
PreferencesPlugin::PreferencesPlugin(std::weak_ptr<OSTBridgeProtocol> bridge, std::string pluginId,
                                     std::string pluginName)
    : BridgedPlugin(std::move(bridge), std::move(pluginId), std::move(pluginName)),
      preferences_(std::make_shared<const Preferences>(PreferencesConfiguration())) {}

// Returns a copy of the pointer, so the caller keeps that object alive even if configure swaps it
// out meanwhile.
std::shared_ptr<const Preferences> PreferencesPlugin::preferences() const {
  std::lock_guard lock(mutex_);
  return preferences_;
}

void PreferencesPlugin::configure(std::shared_ptr<OSTPluginCall> call) {
  // Without a text "group" this stays the default group; a number there is ignored in the same
  // way.
  PreferencesConfiguration configuration;
  if (auto group = call->getString("group")) {
    // Only the exact text "NativeStorage" selects bare keys; "nativestorage", "" and any other
    // text become named groups.
    configuration =
        PreferencesConfiguration(*group == "NativeStorage" ? PreferencesConfiguration::Group::cordovaNativeStorage()
                                                           : PreferencesConfiguration::Group::named(*group));
  }
  // Built before the lock is taken, so the lock covers only the swap.
  auto replacement = std::make_shared<const Preferences>(std::move(configuration));
  {
    std::lock_guard lock(mutex_);
    preferences_ = std::move(replacement);
  }
  // Resolves without data.
  call->resolve();
}

void PreferencesPlugin::get(std::shared_ptr<OSTPluginCall> call) {
  auto key = call->getString("key");
  if (!key) return call->reject("Must provide a key");
  // A key that is absent resolves as a null value, not as an error; an empty stored text resolves
  // as "".
  auto value = preferences()->get(*key);
  call->resolve(JSObject{{"value", value ? JSValue(*value) : JSValue(nullptr)}});
}

void PreferencesPlugin::set(std::shared_ptr<OSTPluginCall> call) {
  auto key = call->getString("key");
  if (!key) return call->reject("Must provide a key");
  // A value that is missing or not text is stored as the empty text.
  if (!preferences()->set(call->getString("value", ""), *key)) return call->reject(kNotWritten);
  call->resolve();
}

void PreferencesPlugin::remove(std::shared_ptr<OSTPluginCall> call) {
  auto key = call->getString("key");
  if (!key) return call->reject("Must provide a key");
  if (!preferences()->remove(*key)) return call->reject(kNotWritten);
  call->resolve();
}

void PreferencesPlugin::keys(std::shared_ptr<OSTPluginCall> call) {
  // Never rejects; an empty group gives an empty array.
  call->resolve(JSObject{{"keys", preferences()->keys()}});
}

void PreferencesPlugin::clear(std::shared_ptr<OSTPluginCall> call) {
  if (!preferences()->removeAll()) return call->reject(kNotWritten);
  call->resolve();
}

void PreferencesPlugin::migrate(std::shared_ptr<OSTPluginCall> call) {
  // Each migrated entry lands in the group this call took; entries already present in it are
  // listed under "existing" and kept as they are.
  auto result = preferences()->migrateLegacyEntries();
  if (!result.written) return call->reject(kNotWritten);
  call->resolve(JSObject{{"migrated", result.migrated}, {"existing", result.existing}});
}

void PreferencesPlugin::removeOld(std::shared_ptr<OSTPluginCall> call) {
  // Static: it removes "_ost_" entries whatever group is configured.
  if (!Preferences::removeLegacyEntries()) return call->reject(kNotWritten);
  call->resolve();
}

}  // namespace ostrel::plugins
