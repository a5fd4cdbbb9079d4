/*
 * Tests Preferences directly against a fresh in-memory store, which the fixture installs
 * process-wide before each test. The cases check the store key each group kind produces and how
 * groups overlap by prefix. They also check that the bare-key group reaches every entry, and how
 * legacy "_ost_" entries are carried over and removed.
 */
#include "plugins/preferences/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/UserDefaults.h"

namespace ostrel::plugins {
namespace {

using Group = PreferencesConfiguration::Group;
using platform::PlatformValue;
using platform::UserDefaults;

// Sorts a copy, for comparisons where the store's key order does not matter.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest() { UserDefaults::setStandardUserDefaults(std::make_shared<platform::InMemoryUserDefaults>()); }
  std::shared_ptr<UserDefaults> store() { return UserDefaults::standardUserDefaults(); }
  // Every key in the store, whatever its group.
  std::vector<std::string> storeKeys() {
    std::vector<std::string> out;
    for (const auto& [k, v] : store()->dictionaryRepresentation()) out.push_back(k);
    return out;
  }
};

TEST_F(PreferencesTest, StoreKeysPerGroup) {
  struct Case {
    const char* name;
    Group group;
    const char* storeKey;
  };
  // A named group's prefix is its name plus "." with no escaping, so "a.b" gives "a.b.K" and the
  // empty name gives ".K".
  const std::vector<Case> cases = {
      {"default group", PreferencesConfiguration().group, "OstrelStorage.K"},
      {"named", Group::named("G"), "G.K"},
      {"named with a dot inside", Group::named("a.b"), "a.b.K"},
      {"named with the empty name", Group::named(""), ".K"},
      {"bare keys", Group::cordovaNativeStorage(), "K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first so the checks cannot see a value an earlier case left.
    store()->removeObject(c.storeKey);
    Preferences prefs{PreferencesConfiguration(c.group)};
    EXPECT_FALSE(prefs.get("K"));
    prefs.set("", "K");
    EXPECT_EQ(prefs.get("K"), "");  // the empty text is a value, not absence
    // Stored as a text value under the prefixed key.
    EXPECT_EQ(store()->object(c.storeKey), PlatformValue(""));
    prefs.set("v", "K");
    EXPECT_EQ(prefs.get("K"), "v");
    prefs.remove("K");
    prefs.remove("K");  // nothing to remove: no effect
    EXPECT_FALSE(store()->object(c.storeKey));
  }
}

// "A.B.K" begins with "A.", so group A lists it as "B.K" and removeAll clears it, while "AB.y"
// does not begin with "A." and survives.
TEST_F(PreferencesTest, GroupsNestByPrefix) {
  Preferences a{PreferencesConfiguration(Group::named("A"))};
  Preferences ab{PreferencesConfiguration(Group::named("A.B"))};
  Preferences other{PreferencesConfiguration(Group::named("AB"))};
  EXPECT_TRUE(a.keys().empty());
  ab.set("1", "K");
  a.set("2", "x");
  other.set("3", "y");
  EXPECT_EQ(sorted(a.keys()), (std::vector<std::string>{"B.K", "x"}));
  EXPECT_EQ(ab.keys(), std::vector<std::string>{"K"});
  a.removeAll();
  EXPECT_FALSE(ab.get("K"));
  EXPECT_EQ(other.get("y"), "3");
}

// The bare group's prefix is empty, so it lists and clears every entry, including the empty-named
// group's ".K" and entries written by others.
TEST_F(PreferencesTest, BareKeyGroupSeesAndClearsEverything) {
  store()->setObject(PlatformValue(std::int64_t{5}), "written.by.someone.else");
  Preferences named{PreferencesConfiguration(Group::named(""))};
  named.set("n", "K");
  Preferences bare{PreferencesConfiguration(Group::cordovaNativeStorage())};
  bare.set("b", "K");
  EXPECT_EQ(sorted(bare.keys()), (std::vector<std::string>{".K", "K", "written.by.someone.else"}));
  EXPECT_EQ(named.keys(), std::vector<std::string>{"K"});
  EXPECT_EQ(bare.get("written.by.someone.else"), "5");  // numbers read as text
  bare.removeAll();
  EXPECT_TRUE(storeKeys().empty());
}

// "_ost_" itself carries over as the empty key; "_ostnot" lacks the full "_ost_" prefix and is not
// a legacy entry.
TEST_F(PreferencesTest, CarryingOverLegacyEntries) {
  store()->setObject(PlatformValue("one"), "_ost_a");
  store()->setObject(PlatformValue("empty key"), "_ost_");
  store()->setObject(PlatformValue(platform::Bytes{1}), "_ost_bytes");  // no text: carried as ""
  store()->setObject(PlatformValue("keep"), "_ost_b");
  store()->setObject(PlatformValue("x"), "_ostnot");
  Preferences prefs{PreferencesConfiguration()};
  // "b" already exists in the group, so its legacy value must not replace it.
  prefs.set("already", "b");

  auto first = prefs.migrateLegacyEntries();
  EXPECT_EQ(sorted(first.migrated), (std::vector<std::string>{"", "a", "bytes"}));
  EXPECT_EQ(first.existing, std::vector<std::string>{"b"});
  EXPECT_EQ(prefs.get(""), "empty key");
  EXPECT_EQ(prefs.get("a"), "one");
  EXPECT_EQ(prefs.get("bytes"), "");
  EXPECT_EQ(prefs.get("b"), "already");
  EXPECT_FALSE(prefs.get("not"));
  EXPECT_TRUE(store()->object("_ost_a"));  // legacy entries stay until removed

  // A second run finds every carried entry present and migrates nothing.
  auto second = prefs.migrateLegacyEntries();
  EXPECT_TRUE(second.migrated.empty());
  EXPECT_EQ(sorted(second.existing), (std::vector<std::string>{"", "a", "b", "bytes"}));

  // Only the current group is written.
  Preferences other{PreferencesConfiguration(Group::named("Other"))};
  EXPECT_FALSE(other.get("a"));

  Preferences::removeLegacyEntries();
  // Only "_ost_" keys went; "OstrelStorage." is the entry for the empty key.
  EXPECT_EQ(sorted(storeKeys()), (std::vector<std::string>{"OstrelStorage.", "OstrelStorage.a", "OstrelStorage.b",
                                                           "OstrelStorage.bytes", "_ostnot"}));
  auto after = prefs.migrateLegacyEntries();
  EXPECT_TRUE(after.migrated.empty());
  EXPECT_TRUE(after.existing.empty());
}

}  // namespace
}  // namespace ostrel::plugins
