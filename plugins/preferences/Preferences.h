#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::plugins {

struct PreferencesConfiguration {
  // A group is a key prefix shared by its entries in the user-defaults store.
  class Group {
   public:
    static Group named(std::string name) { return Group(std::move(name)); }
    static Group cordovaNativeStorage() { return Group(std::nullopt); }

    // "name." for a named group (also for the empty name: "."); empty for
    // the bare-key group.
    std::string prefix() const { return name_ ? *name_ + "." : std::string(); }
    bool isCordovaNativeStorage() const { return !name_; }
    const std::optional<std::string>& name() const { return name_; }
    bool operator==(const Group&) const = default;

   private:
    explicit Group(std::optional<std::string> name) : name_(std::move(name)) {}
    std::optional<std::string> name_;
  };

  // init(for:)
  explicit PreferencesConfiguration(Group group = Group::named("OstrelStorage")) : group(std::move(group)) {}
  Group group;
};

// Text values under text keys of one group, over the process-wide store.
// Holds nothing but its configuration: every operation reads the store anew.
class Preferences {
 public:
  explicit Preferences(PreferencesConfiguration configuration) : configuration_(std::move(configuration)) {}

  std::optional<std::string> get(const std::string& key) const;
  // These answer whether the store took the change; false changed nothing.
  bool set(const std::string& value, const std::string& key) const;
  bool remove(const std::string& key) const;
  bool removeAll() const;
  std::vector<std::string> keys() const;

  const PreferencesConfiguration& configuration() const { return configuration_; }

  // Entries of the older scheme: store keys beginning with this.
  static constexpr const char* kLegacyPrefix = "_ost_";
  struct MigrationResult {
    std::vector<std::string> migrated;
    std::vector<std::string> existing;
    bool written = true;  // false: the store refused, and nothing was carried over
  };
  // Carries legacy entries over into this group; the legacy entries stay.
  MigrationResult migrateLegacyEntries() const;
  // Removes every legacy entry, whatever the group.
  static bool removeLegacyEntries();

 private:
  std::string prefix() const { return configuration_.group.prefix(); }
  std::string applyPrefix(const std::string& key) const { return prefix() + key; }
  std::vector<std::string> rawKeys() const;

  PreferencesConfiguration configuration_;
};

}  // namespace ostrel::plugins
