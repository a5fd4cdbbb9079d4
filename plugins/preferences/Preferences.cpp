#include "plugins/preferences/Preferences.h"

#include "platform/foundation/UserDefaults.h"

namespace ostrel::plugins {

using platform::UserDefaults;

std::optional<std::string> Preferences::get(const std::string& key) const {
  return UserDefaults::standardUserDefaults()->string(applyPrefix(key));
}

bool Preferences::set(const std::string& value, const std::string& key) const {
  return UserDefaults::standardUserDefaults()->setObject(platform::PlatformValue(value), applyPrefix(key));
}

bool Preferences::remove(const std::string& key) const {
  return UserDefaults::standardUserDefaults()->removeObject(applyPrefix(key));
}

std::vector<std::string> Preferences::rawKeys() const {
  // A range read of the store's key index: one group is listed without
  // reading every entry of the others.
  return UserDefaults::standardUserDefaults()->keys(prefix());
}

// The group operations below are one batch each: the removals and writes the
// steps list, committed together, so they cost one commit and a process that
// dies during one leaves the store as it was before it. A group's removals
// are its keys' range, removed at once (the same end state as one by one).
bool Preferences::removeAll() const { return UserDefaults::standardUserDefaults()->removeObjects(prefix()); }

std::vector<std::string> Preferences::keys() const {
  auto raw = rawKeys();
  auto length = prefix().size();
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (auto& key : raw) out.push_back(key.substr(length));
  return out;
}

Preferences::MigrationResult Preferences::migrateLegacyEntries() const {
  MigrationResult result;
  auto defaults = UserDefaults::standardUserDefaults();
  const std::string legacy = kLegacyPrefix;
  result.written = defaults->performBatch([&] {
    for (const auto& storeKey : defaults->keys(legacy)) {
      auto key = storeKey.substr(legacy.size());
      auto value = defaults->string(storeKey).value_or("");
      if (!get(key)) {
        set(value, key);
        result.migrated.push_back(key);
      } else {
        result.existing.push_back(key);
      }
    }
  });
  if (!result.written) result = MigrationResult{{}, {}, false};
  return result;
}

bool Preferences::removeLegacyEntries() { return UserDefaults::standardUserDefaults()->removeObjects(kLegacyPrefix); }

}  // namespace ostrel::plugins
