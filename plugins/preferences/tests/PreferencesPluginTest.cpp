/*
 * Drives the Preferences plug-in through a simulated app's bridge and checks the store behind it.
 * The cases cover round trips, key checks, group choice and legacy migration, then values
 * surviving a new app on the same data directory. Two cases cover writes refused under a file-size
 * limit or on a real full file system. One checks configure racing other calls on many threads.
 * Most cases go through SimApp::call and app.inspect("defaults"), while the concurrency case calls
 * perform on a bare plug-in.
 */
#include "plugins/preferences/PreferencesPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/foundation/UserDefaults.h"
#include "platform/linux/SqliteUserDefaults.h"
#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

class PreferencesPluginTest : public ::testing::Test {
 protected:
  // Calls one method and expects success; returns the call's "data", or a null Json when it
  // resolved without data.
  Json data(const std::string& method, const Json& options = Json::object()) {
    auto r = app.call("Preferences", method, options);
    EXPECT_TRUE(r && (*r)["success"] == true) << (r ? r->dump() : "no result");
    // So is_null() on the answer means "resolved, and carried no data".
    return r && r->contains("data") ? (*r)["data"] : Json();
  }
  SimApp app;
};

TEST_F(PreferencesPluginTest, SetGetKeysRemoveClear) {
  // A key never set answers null, not an error.
  EXPECT_EQ(data("get", {{"key", "never"}}), (Json{{"value", nullptr}}));
  EXPECT_TRUE(data("set", {{"key", "name"}, {"value", "Ada"}}).is_null());  // resolved without data
  // No value given: the empty text is stored.
  data("set", {{"key", "noValue"}});
  EXPECT_EQ(data("get", {{"key", "name"}}), (Json{{"value", "Ada"}}));
  EXPECT_EQ(data("get", {{"key", "noValue"}}), (Json{{"value", ""}}));
  EXPECT_EQ(data("keys"), (Json{{"keys", {"name", "noValue"}}}));
  // The store holds each key under the default group's "OstrelStorage." prefix.
  EXPECT_EQ(app.inspect("defaults"), (Json{{"OstrelStorage.name", "Ada"}, {"OstrelStorage.noValue", ""}}));
  data("remove", {{"key", "name"}});
  EXPECT_EQ(data("get", {{"key", "name"}}), (Json{{"value", nullptr}}));
  data("clear");
  EXPECT_EQ(data("keys"), (Json{{"keys", Json::array()}}));
}

TEST_F(PreferencesPluginTest, KeyIsRequiredAndNothingChangesWithoutIt) {
  for (const char* method : {"get", "set", "remove"}) {
    // Four option sets per method: no key, a number key, a null key, and a value with no key; all
    // three methods reject each one.
    for (const Json& options : {Json::object(), Json{{"key", 5}}, Json{{"key", nullptr}}, Json{{"value", "v"}}}) {
      SCOPED_TRACE(std::string(method) + " " + options.dump());
      auto r = app.call("Preferences", method, options);
      EXPECT_EQ((*r)["success"], false);
      EXPECT_EQ((*r)["error"], (Json{{"message", "Must provide a key"}}));
    }
  }
  // None of the twelve rejected calls wrote anything.
  EXPECT_EQ(app.inspect("defaults"), Json::object());
  // A value that is not text counts as missing: the empty text is stored.
  data("set", {{"key", "k"}, {"value", 12}});
  EXPECT_EQ(data("get", {{"key", "k"}}), (Json{{"value", ""}}));
}

TEST_F(PreferencesPluginTest, ConfigureChoosesTheGroup) {
  struct Case {
    Json options;
    const char* storeKey;
  };
  // Only the exact spelling "NativeStorage" means bare keys; other casings are ordinary named
  // groups, and the empty name still gives the prefix ".".
  const std::vector<Case> cases = {
      {Json{{"group", "NativeStorage"}}, "k"},
      {Json{{"group", "nativestorage"}}, "nativestorage.k"},
      {Json{{"group", "NATIVESTORAGE"}}, "NATIVESTORAGE.k"},
      {Json{{"group", ""}}, ".k"},
      {Json{{"group", "Settings"}}, "Settings.k"},
      {Json{{"group", 3}}, "OstrelStorage.k"},  // not text: the default group
      {Json::object(), "OstrelStorage.k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    // The store is shared by every case, so the expected key is cleared first and 347 cannot pass
    // on a value an earlier case left.
    platform::UserDefaults::standardUserDefaults()->removeObject(c.storeKey);
    EXPECT_TRUE(data("configure", c.options).is_null());
    data("set", {{"key", "k"}, {"value", "v"}});
    EXPECT_EQ(app.inspect("defaults")[c.storeKey], "v");
  }
}

TEST_F(PreferencesPluginTest, MigrateAndRemoveOld) {
  auto store = platform::UserDefaults::standardUserDefaults();
  store->setObject(platform::PlatformValue("1"), "_ost_a");
  store->setObject(platform::PlatformValue("2"), "_ost_b");
  data("set", {{"key", "b"}, {"value", "mine"}});
  // "b" was already set in the group, so it is reported as existing and keeps "mine".
  EXPECT_EQ(data("migrate"), (Json{{"migrated", {"a"}}, {"existing", {"b"}}}));
  EXPECT_EQ(data("get", {{"key", "b"}}), (Json{{"value", "mine"}}));
  data("removeOld");
  // After removeOld, nothing is left to carry over.
  EXPECT_EQ(data("migrate"), (Json{{"migrated", Json::array()}, {"existing", Json::array()}}));
  EXPECT_FALSE(store->object("_ost_a"));
}

TEST(PreferencesPluginPersistence, ValuesOutliveTheApp) {
  // The data directory is named by process id so runs of the suite do not share a store.
  auto dataDir = std::filesystem::temp_directory_path() / ("ostrel-prefs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  SimApp::Config config;
  config.dataDir = dataDir.string();
  {
    // The first app lives in its own scope, so it is gone before the file check and before the
    // second app opens the same directory.
    SimApp first(config);
    first.call("Preferences", "set", Json{{"key", "theme"}, {"value", "dark"}});
  }
  EXPECT_TRUE(std::filesystem::exists(dataDir / "Library" / "Preferences" / "dev.ostrel.demo.sqlite"));
  SimApp second(config);
  EXPECT_EQ((*second.call("Preferences", "get", Json{{"key", "theme"}}))["data"], (Json{{"value", "dark"}}));
  std::filesystem::remove_all(dataDir);
}

// A store whose files may not grow (as on a full disk) refuses writes; the
// calls that asked for them reject, and nothing is changed or lost.
TEST(PreferencesPluginDiskFull, WritesTheStoreRefusesAreRejectedAndChangeNothing) {
  SimApp app;
  ASSERT_EQ((*app.call("Preferences", "set", Json{{"key", "kept"}, {"value", "yes"}}))["success"], true);
  auto store = std::dynamic_pointer_cast<platform::SqliteUserDefaults>(platform::UserDefaults::standardUserDefaults());
  ASSERT_TRUE(store);
  // The largest of the database file and its -wal and -shm files; a file that does not exist is
  // skipped through the error code.
  std::uintmax_t largest = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(store->file().string() + suffix, ec);
    if (!ec) largest = std::max(largest, size);
  }
  // 4 << 20 is 4,194,304 bytes.
  const std::string big(4 << 20, 'x');  // far more than the files may grow
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  // For example, a 40,000-byte largest file gives a limit of 40,000 + 65,536 = 105,536 bytes, far
  // below the 4 MiB value.
  tight.rlim_cur = static_cast<rlim_t>(largest + 64 * 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const std::string notWritten = "The preferences store could not be written (is the disk full?); nothing was changed";
  auto refused = app.call("Preferences", "set", Json{{"key", "big"}, {"value", big}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["error"]["message"], notWritten);
  // The refused write left no trace and the earlier value is intact.
  EXPECT_EQ((*app.call("Preferences", "get", Json{{"key", "big"}}))["data"]["value"], nullptr);
  EXPECT_EQ((*app.call("Preferences", "get", Json{{"key", "kept"}}))["data"]["value"], "yes");
  // With room again, the same write is taken.
  EXPECT_EQ((*app.call("Preferences", "set", Json{{"key", "big"}, {"value", big}}))["success"], true);
}

// The same on a real full disk: a small file system of its own (as root,
// which CI is), and across a restart, nothing acknowledged is lost.
TEST(PreferencesPluginDiskFull, OnAFullFileSystemNothingAcknowledgedIsLost) {
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-full-disk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto sh = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; };
  // Skipped, with the directory removed, unless running as root and a 1 MiB tmpfs can be mounted
  // there.
  if (::geteuid() != 0 || !sh("mount -t tmpfs -o size=1m tmpfs '" + dir.string() + "'")) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "needs root and a file system of its own";
  }
  SimApp::Config config;
  config.dataDir = dir.string();
  const std::string notWritten = "The preferences store could not be written (is the disk full?); nothing was changed";
  {
    SimApp app(config);
    ASSERT_EQ((*app.call("Preferences", "set", Json{{"key", "kept"}, {"value", "yes"}}))["success"], true);
    // A 4 MiB value cannot fit a 1 MiB file system.
    auto refused = app.call("Preferences", "set", Json{{"key", "big"}, {"value", std::string(4 << 20, 'x')}});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["message"], notWritten);
    // After the refusal, the store still takes small writes.
    EXPECT_EQ((*app.call("Preferences", "set", Json{{"key", "after"}, {"value", "small"}}))["success"], true);
  }
  {
    // A new app on the same directory sees exactly the writes that were acknowledged.
    SimApp again(config);
    EXPECT_EQ((*again.call("Preferences", "get", Json{{"key", "kept"}}))["data"]["value"], "yes");
    EXPECT_EQ((*again.call("Preferences", "get", Json{{"key", "after"}}))["data"]["value"], "small");
    EXPECT_EQ((*again.call("Preferences", "get", Json{{"key", "big"}}))["data"]["value"], nullptr);
  }
  // Unmounted first, so remove_all deletes the mount point and not the tmpfs contents.
  sh("umount '" + dir.string() + "'");
  std::filesystem::remove_all(dir);
}

TEST(PreferencesPluginConcurrency, ConfigureRacingWithGetAndSet) {
  // A fresh in-memory store, installed process-wide for this test.
  platform::UserDefaults::setStandardUserDefaults(std::make_shared<platform::InMemoryUserDefaults>());
  // No bridge: calls are made straight through perform with their own completion handlers.
  auto plugin = std::make_shared<plugins::PreferencesPlugin>(std::weak_ptr<OSTBridgeProtocol>(), "Preferences",
                                                             "PreferencesPlugin");
  std::atomic<int> answered{0};
  // Every call must succeed; its completion handler counts it.
  auto call = [&](const std::string& method, JSObject options) {
    auto c = std::make_shared<OSTPluginCall>("x", "Preferences", method, std::move(options),
                                             [&](const OSTPluginCall&, const CallOutcome& o) {
                                               EXPECT_TRUE(o.success);
                                               answered++;
                                             });
    plugin->perform(method, c);
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // The group cycles through g0, g1 and g2 while the other threads read and write.
    for (int i = 0; i < 300; ++i) call("configure", JSObject{{"group", "g" + std::to_string(i % 3)}});
  });
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        call("set", JSObject{{"key", "k" + std::to_string(t)}, {"value", std::to_string(i)}});
        call("get", JSObject{{"key", "k" + std::to_string(t)}});
        call("keys", JSObject::object());
      }
    });
  for (auto& th : threads) th.join();
  // 300 configure calls plus 3 threads × 300 rounds × 3 calls = 3,000 answers.
  EXPECT_EQ(answered.load(), 300 + 3 * 900);
  // Every write landed in one of the configured groups (or the default).
  for (const auto& [key, value] : platform::UserDefaults::standardUserDefaults()->dictionaryRepresentation())
    EXPECT_TRUE(key.starts_with("g0.") || key.starts_with("g1.") || key.starts_with("g2.") ||
                key.starts_with("OstrelStorage."))
        << key;
}

}  // namespace
}  // namespace ostrel::test
