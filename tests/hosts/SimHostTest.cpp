/*
 * Tests the simulator host in process through the SimApp helper, which sends JSON lines as if from
 * a script and collects the JSON lines the host prints back. Most tests build a SimApp, drive it
 * with device actions, plugin calls and inspect snapshots, and then check the printed lines. Many
 * call take() first, so that ofType and lines see only the output of the step under test. One test
 * builds a SimHost directly and runs app::main against a script file. Another checks
 * SimOptions::parse on its own. Observers and the user defaults go through the shared platform
 * singletons.
 */
#include "hosts/sim/SimHost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/AppMain.h"
#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestPlugin.h"

namespace ostrel::test {
namespace {

TEST(SimHost, StartsActiveWithAKeyWindowHoldingTheWebView) {
  SimApp app;
  auto ui = app.inspect("ui");
  EXPECT_EQ(ui["window"]["key"], true);
  // With no device given, the window takes the default profile's size, 390 by 844, with its origin
  // at zero.
  EXPECT_EQ(ui["window"]["bounds"], (Json{{"x", 0}, {"y", 0}, {"width", 390}, {"height", 844}}));
  EXPECT_EQ(ui["views"][0]["kind"], "WKWebView");
  EXPECT_EQ(ui["presented"], Json::array());
  EXPECT_EQ(app.inspect("app")["state"], "active");
  EXPECT_EQ(app.inspect("webView")["scrollEnabled"], true);
}

// The pad profile is 820 wide in portrait. A rotate swaps to landscape, where the window and the
// status bar both become 1180 wide.
TEST(SimHost, PadProfile) {
  SimApp::Config config;
  config.device = "pad";
  SimApp app(config);
  EXPECT_EQ(app.inspect("ui")["window"]["bounds"]["width"], 820);
  EXPECT_EQ(app.inspect("statusBar")["frame"]["height"], 24);
  app.device("rotate");
  EXPECT_EQ(app.inspect("ui")["window"]["bounds"]["width"], 1180);
  EXPECT_EQ(app.inspect("statusBar")["frame"]["width"], 1180);
}

TEST(SimHost, OpenURLAndContinueActivityPrintTheDelegatesAnswer) {
  SimApp app;
  // Clears the output of startup, so that ofType below counts only the two delegate lines.
  app.take();
  app.device("openURL", Json{{"url", "ostreldemo://orders/42"},
                             {"options", {{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.mail"}}}});
  app.device("continueUserActivity", Json{{"url", "https://demo.example/item"}});
  auto delegates = app.ofType("delegate");
  ASSERT_EQ(delegates.size(), 2u);
  EXPECT_EQ(delegates[0], (Json{{"type", "delegate"}, {"operation", "openURL"}, {"returned", true}}));
  EXPECT_EQ(delegates[1], (Json{{"type", "delegate"}, {"operation", "continueUserActivity"}, {"returned", true}}));
  // The last URL comes from the activity, not the earlier openURL, because the two actions were
  // sent in that order.
  EXPECT_EQ(app.inspect("app")["lastURL"], "https://demo.example/item");
}

// Records the proxy's last URL when it loads.
class LaunchProbe final : public BridgedPlugin<LaunchProbe> {
 public:
  // kIdentifier names the plugin natively, while calls from the script use kJsName, "Probe".
  static constexpr const char* kIdentifier = "LaunchProbe";
  static constexpr const char* kJsName = "Probe";
  using BridgedPlugin::BridgedPlugin;
  static const std::vector<PluginMethodEntry<LaunchProbe>>& methodTable() {
    static const std::vector<PluginMethodEntry<LaunchProbe>> table = {{"seen", &LaunchProbe::seen}};
    return table;
  }
  void load() override {
    auto url = ApplicationDelegateProxy::shared()->lastURL();
    // Stores an empty string when the proxy holds no URL yet. So a probe loaded before the launch
    // URL is set would answer "" instead of the URL.
    seenAtLoad = url ? url->absoluteString() : "";
  }
  void seen(std::shared_ptr<OSTPluginCall> call) { call->resolve(JSObject{{"url", seenAtLoad}}); }
  std::string seenAtLoad;
};

TEST(SimHost, LaunchURLIsKnownBeforeThePluginsLoad) {
  SimApp::Config config;
  config.launchURL = "ostreldemo://launched";
  config.plugins = std::vector<PluginRegistration>{PluginRegistration::of<LaunchProbe>()};
  SimApp app(config);
  // call returns an optional result line, and this dereferences it without a check, so a missing
  // result would be undefined behaviour here.
  EXPECT_EQ((*app.call("Probe", "seen"))["data"]["url"], "ostreldemo://launched");
  EXPECT_EQ(app.inspect("app")["lastURL"], "ostreldemo://launched");
}

TEST(SimHost, ColdLaunchByURLHoldsTheOpenForTheFirstListener) {
  SimApp::Config config;
  config.launchURL = "ostreldemo://orders/7";
  SimApp app(config);
  EXPECT_EQ((*app.call("App", "getLaunchUrl"))["data"]["url"], "ostreldemo://orders/7");
  // The launch URL was opened before any listener existed, so the host must hold it and deliver it
  // to this first listener.
  auto first = app.addListener("App", "appUrlOpen");
  auto events = app.eventsFor(first);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["data"]["url"], "ostreldemo://orders/7");
  // Held only until consumed.
  EXPECT_TRUE(app.eventsFor(app.addListener("App", "appUrlOpen")).empty());
}

TEST(SimHost, LifecycleActionsPostThePlatformNotifications) {
  SimApp app;
  std::vector<std::string> seen;
  auto center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::ObserverToken> tokens;
  // The expected list is built from this vector, so the device actions below must post these
  // notifications in exactly this order.
  const std::vector<platform::NotificationName<>> names = {platform::UIApplicationWillResignActiveNotification,
                                                           platform::UIApplicationDidEnterBackgroundNotification,
                                                           platform::UIApplicationWillEnterForegroundNotification,
                                                           platform::UIApplicationDidBecomeActiveNotification,
                                                           ostrelViewDidAppear,
                                                           ostrelStatusBarTapped,
                                                           ostrelViewWillTransition};
  for (auto name : names)
    tokens.push_back(center->addObserver(name, [&seen](const platform::Notification<>& n) { seen.push_back(n.name); }));
  app.device("enterBackground");
  EXPECT_EQ(app.inspect("app")["state"], "background");
  app.device("enterForeground");
  // Coming back from background ends in "inactive". Only the separate becomeActive action brings
  // the state to "active".
  EXPECT_EQ(app.inspect("app")["state"], "inactive");
  app.device("becomeActive");
  app.device("viewDidAppear");
  app.device("statusBarTap");
  // Rotating is what posts ostrelViewWillTransition, the last name in the list.
  app.device("rotate");
  std::vector<std::string> expected;
  for (auto name : names) expected.emplace_back(name.name);
  EXPECT_EQ(seen, expected);
}

TEST(SimHost, BadLinesGetClearErrorsAndTheHostGoesOn) {
  SimApp app;
  struct Case {
    const char* line;
    const char* error;
  };
  // Each case is one bad line and the exact error text the host prints for it. The device errors
  // carry a "device:" prefix, plus the action name where the action itself rejects a field.
  const std::vector<Case> cases = {
      {"nonsense", "not a JSON object: nonsense"},
      {"[1,2]", "not a JSON object: [1,2]"},
      {R"({"what":"ui"})", "missing field \"op\""},
      {R"({"op":"dance"})", "unknown op \"dance\""},
      {R"({"op":"inspect"})", "missing field \"what\""},
      {R"({"op":"inspect","what":"moon"})", "unknown snapshot \"moon\""},
      {R"({"op":"advance"})", "missing field \"ms\""},
      {R"({"op":"advance","ms":-1})", "field \"ms\" must not be negative"},
      {R"({"op":"device"})", "device: missing field \"action\""},
      {R"({"op":"device","action":"fly"})", "device: unknown device action \"fly\""},
      {R"({"op":"device","action":"openURL"})", "device: missing field \"url\""},
      {R"({"op":"device","action":"openURL","url":"not a url"})", "device: field \"url\" is not an absolute URL"},
      {R"({"op":"device","action":"openURL","url":"x:y","options":[]})", "device: field \"options\" must be an object"},
      {R"({"op":"device","action":"setDevice","color":"red"})", "device: setDevice: unknown setting \"color\""},
      {R"({"op":"call","callbackId":"a","pluginId":"App"})", "\"call\" needs \"methodName\""},
      // Past the clock's end; at the end, a little more.
      {R"({"op":"advance","ms":9e12})",
       "field \"ms\" would move the clock past its end (about 130 years from the start)"},
      {R"({"op":"advance","ms":1e308})",
       "field \"ms\" would move the clock past its end (about 130 years from the start)"},
      // A directory where a file belongs.
      {R"({"op":"device","action":"cameraCapture","image":"/tmp"})", "device: no camera screen is shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    app.take();
    // sendText returning true means the host kept running after the bad line. Only quit makes it
    // return false.
    EXPECT_TRUE(app.sendText(c.line));
    auto errors = app.ofType("error");
    // Exactly one error per bad line: no extra output and no error that is dropped.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], c.error);
  }
  app.take();
  // Blank lines and lines starting with # are skipped without printing anything, error lines
  // included.
  EXPECT_TRUE(app.sendText("   "));
  EXPECT_TRUE(app.sendText("# a comment"));
  EXPECT_TRUE(app.lines().empty());
  EXPECT_EQ(app.inspect("app")["state"], "active");
  // quit is the only line here that stops the host, which sendText reports as false.
  EXPECT_FALSE(app.sendText(R"({"op":"quit"})"));
}

TEST(SimHost, ADirectoryWhereAPhotoBelongsIsAnErrorNotTheEnd) {
  SimApp app;
  app.send(Json{{"op", "call"},
                {"callbackId", "p"},
                {"pluginId", "Camera"},
                {"methodName", "getPhoto"},
                {"options", {{"source", "PHOTOS"}, {"resultType", "uri"}}}});
  app.take();
  // The picker opened by getPhoto is still waiting at this point. Passing a directory as an item
  // must print an error and leave the picker open.
  EXPECT_TRUE(app.sendText(R"({"op":"device","action":"pickerFinish","items":["/tmp"]})"));
  auto errors = app.ofType("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["message"], "device: pickerFinish: \"/tmp\" is neither an asset id nor a readable file");
  // The picker is still up and answers as usual.
  app.device("pickerFinish", Json{{"items", Json::array()}});
  auto result = app.resultFor("p");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["success"], false);
}

TEST(SimHost, AVeryLongLineArrivesWhole) {
  // 16 MiB in one line, read in many pieces; the search for its end goes on
  // from where the last read stopped.
  std::string big =
      R"({"op":"call","callbackId":"big","pluginId":"Preferences","methodName":"set","options":{"key":"k","value":")" +
      std::string(16u << 20, 'x') + "\"}}\n" + R"({"op":"quit"})" + "\n";
  auto path = std::filesystem::temp_directory_path() / ("ostrel-long-line-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << big;
  sim::SimOptions options;
  options.appDir = SimApp::demoAppDir();
  options.script = path;
  std::vector<std::string> lines;
  // Keeps only result lines, cut to 200 characters so that a failed assertion does not print 16
  // MiB.
  sim::SimHost host(options, [&lines](const std::string& line) {
    if (line.find("\"result\"") != std::string::npos) lines.push_back(line.substr(0, 200));
  });
  // The host must be prepared and installed as the UIApplication host before app::main runs. It is
  // uninstalled and stopped afterwards, so later tests start from no host.
  host.prepare();
  platform::UIApplication::setHost(&host);
  char arg0[] = "ostrel-test";
  char* argv[] = {arg0, nullptr};
  // main reads the script until quit and returns 0 when it ends cleanly.
  EXPECT_EQ(app::main(1, argv), 0);
  platform::UIApplication::setHost(nullptr);
  host.stop();
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"success\":true"), std::string::npos) << lines[0];
}

TEST(SimHost, AMessageNestedTooDeeplyIsRefusedAndTheNextCallWorks) {
  SimApp app;
  // Deep enough to exhaust the stack if it were ever copied or printed.
  const int depth = 200000;
  // 200000 opening brackets followed by as many closing ones, far past the 256-level limit named
  // in the refusal.
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  app.sendText(R"({"op":"call","callbackId":"deep","pluginId":"App","methodName":"getState","options":{"a":)" + deep +
               "}}");
  auto refused = app.resultFor("deep");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["error"]["code"], "INVALID_ARGUMENT");
  EXPECT_NE((*refused)["error"]["message"].get<std::string>().find("256 levels deep"), std::string::npos);
  // The same depth in a device batch is not a plugin call, so it yields one error line and no
  // result.
  app.sendText(R"({"op":"device","action":"batch","actions":)" + deep + "}");
  EXPECT_EQ(app.ofType("error").size(), 1u);
  EXPECT_EQ((*app.call("App", "getState"))["success"], true);
  // Within the limit, nesting is an ordinary value.
  std::string fine = std::string(200, '[') + std::string(200, ']');
  auto echoed = app.call("Preferences", "set", Json{{"key", "k"}, {"value", "v"}, {"extra", Json::parse(fine)}});
  EXPECT_EQ((*echoed)["success"], true);
}

TEST(SimHost, SettleReportsVirtualTime) {
  SimApp app;
  // With the virtual clock, advancing 250 ms moves "now" to exactly 250, which settle then
  // reports.
  app.advance(250);
  app.take();
  app.send(Json{{"op", "settle"}});
  EXPECT_EQ(app.ofType("settled").at(0)["now"], 250);
}

TEST(SimHost, SnapshotsOfFilesAndDefaults) {
  SimApp app;
  EXPECT_EQ(app.inspect("files"), Json::array());
  // Written through the shared defaults singleton, so the defaults snapshot shows it at once.
  platform::UserDefaults::standardUserDefaults()->setObject(platform::PlatformValue("v"), "k");
  EXPECT_EQ(app.inspect("defaults"), (Json{{"k", "v"}}));
}

TEST(SimHostOptions, CommandLine) {
  auto parse = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    // prog is static, and args is a by-value parameter, so every pointer in argv stays valid for
    // the whole parse call.
    static std::string prog = "ostrel-sim";
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    return sim::SimOptions::parse(static_cast<int>(argv.size()), argv.data());
  };
  auto ok =
      parse({"--app", "x", "--device", "pad", "--clock", "real", "--launch-url", "a:b", "--no-autostart-network"});
  ASSERT_TRUE(ok);
  auto& o = *ok;
  EXPECT_EQ(o.device, "pad");
  EXPECT_TRUE(o.realClock);
  EXPECT_FALSE(o.autostartNetwork);
  EXPECT_EQ(o.launchURL, "a:b");
  // In order, these are refused for: no --app at all, --app with no value, an unknown device, an
  // unknown clock mode, a launch URL without a scheme, and an unknown flag.
  for (auto bad : std::vector<std::vector<std::string>>{{},
                                                        {"--app"},
                                                        {"--app", "x", "--device", "watch"},
                                                        {"--app", "x", "--clock", "fast"},
                                                        {"--app", "x", "--launch-url", "nope"},
                                                        {"--app", "x", "--wat"}}) {
    EXPECT_FALSE(parse(bad).ok());
  }
}

}  // namespace
}  // namespace ostrel::test
