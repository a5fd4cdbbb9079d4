// What a session changes in the process is put back when it stops, so that
// the next session in the same process (the tests run hundreds) starts as
// the first did.
#include "hosts/core/AppSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessScope.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/SCNetworkReachability.h"
#include "plugins/network/NetworkPlugin.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

TEST(ProcessScope, PutsBackEveryChangeLastFirst) {
  int value = 1;
  std::vector<std::string> undone;
  {
    platform::ProcessScope scope;
    // Each set records the current value before changing it. Restoring last first takes the value
    // from 3 back to 2, then to 1.
    scope.set([&] { return value; }, [&](int v) { value = v; }, 2);
    scope.set([&] { return value; }, [&](int v) { value = v; }, 3);
    int renewed = 0;
    // renew has already run its action once by the time it returns.
    scope.renew([&] { ++renewed; });
    EXPECT_EQ(renewed, 1);
    // Registered last, this runs first when the scope ends, so it still sees 3.
    scope.atEnd([&] { undone.push_back("at end, value " + std::to_string(value)); });
    EXPECT_EQ(value, 3);
  }
  EXPECT_EQ(value, 1);
  EXPECT_EQ(undone, std::vector<std::string>{"at end, value 3"});
}

TEST(AppSession, StoppingPutsBackWhatTheSessionChangedInTheProcess) {
  const auto dataDir = fs::temp_directory_path() / ("ostrel-session-scope-" + std::to_string(::getpid()));
  fs::remove_all(dataDir);
  // Captures each piece of process-wide state the session changes, so it can be compared once the
  // session is gone.
  const auto defaultsBefore = platform::UserDefaults::standardUserDefaults();
  const auto backendBefore = platform::ReachabilityService::shared().backend();
  const auto bundleBefore = platform::Bundle::main();
  const bool autostartBefore = plugins::NetworkPlugin::autostart();
  const bool sinkBefore = static_cast<bool>(platform::Log::sink());
  {
    host::SessionOptions options;
    options.appDir = fs::path(OSTREL_SOURCE_DIR) / "examples/demo";
    options.dataDir = dataDir;
    // Flipping the autostart flag from its current value makes the change visible whatever the
    // earlier state was.
    options.autostartNetwork = !autostartBefore;
    host::AppSession session(options, {});
    session.prepare();
    // Inside the session each global is replaced, so the later equality checks prove restoration
    // rather than that nothing changed.
    EXPECT_NE(platform::UserDefaults::standardUserDefaults(), defaultsBefore);
    EXPECT_NE(platform::Bundle::main(), bundleBefore);
    EXPECT_TRUE(platform::Log::sink());
    EXPECT_EQ(plugins::NetworkPlugin::autostart(), !autostartBefore);
    // The comparisons below run only after both stop and the session's destruction have happened.
    session.stop();
  }
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults(), defaultsBefore);
  EXPECT_EQ(platform::ReachabilityService::shared().backend(), backendBefore);
  EXPECT_EQ(platform::Bundle::main(), bundleBefore);
  EXPECT_EQ(static_cast<bool>(platform::Log::sink()), sinkBefore);
  EXPECT_EQ(plugins::NetworkPlugin::autostart(), autostartBefore);
  fs::remove_all(dataDir);
}

}  // namespace
}  // namespace ostrel::test
