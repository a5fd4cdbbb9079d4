/*
 * Exercises the bridge end to end through a simulated app that registers only the test plug-in:
 * the ready record, the result shapes sent to the page, errors for unknown or malformed messages,
 * listener and retained-event delivery, virtual-time completion, the file-URL mapping, page-facing
 * events and the status bar properties. Messages go in either as parsed JSON or as raw text
 * through handleMessage, and the results are read back from the lines the simulated page receives.
 * Tests that send messages directly settle the simulated device before reading results, because
 * calls are answered asynchronously on the plug-in queue.
 */
#include "bridge/Bridge.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestPlugin.h"

namespace ostrel::test {
namespace {

SimApp::Config withTestPlugin() {
  SimApp::Config config;
  // Only the test plug-in is registered, so the ready record lists exactly one plug-in.
  config.plugins = std::vector<PluginRegistration>{PluginRegistration::of<TestPlugin>()};
  return config;
}

class BridgeTest : public ::testing::Test {
 protected:
  SimApp app{withTestPlugin()};
};

TEST_F(BridgeTest, RegistersFromTheRecordAndLoadsOnce) {
  auto ready = app.ofType("ready");
  ASSERT_EQ(ready.size(), 1u);
  const auto& plugin = ready[0]["plugins"][0];
  EXPECT_EQ(plugin["jsName"], "Test");
  EXPECT_EQ(plugin["identifier"], "TestPlugin");
  // The method list follows the plug-in's table, with echo first, and every method is advertised
  // as a promise.
  EXPECT_EQ(plugin["methods"][0], (Json{{"name", "echo"}, {"returnType", "promise"}}));
  EXPECT_EQ(plugin["methods"].size(), TestPlugin::methodTable().size());
  auto p = std::dynamic_pointer_cast<TestPlugin>(app.bridge()->plugin("Test"));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->loaded);
  EXPECT_EQ(p->pluginId(), "Test");
  EXPECT_EQ(p->bridge(), app.bridge());
}

TEST_F(BridgeTest, ResultShapesOnTheWire) {
  auto echo = app.call("Test", "echo", Json{{"a", 1}, {"b", "x"}});
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["success"], true);
  EXPECT_EQ((*echo)["data"], (Json{{"a", 1}, {"b", "x"}}));
  EXPECT_EQ((*echo)["methodName"], "echo");

  auto empty = app.call("Test", "resolveEmpty");
  // resolve without a value sends no data key, whereas resolving with an empty object sends one.
  EXPECT_FALSE(empty->contains("data"));
  auto object = app.call("Test", "resolveObject");
  EXPECT_EQ((*object)["data"], Json::object());

  auto failed = app.call("Test", "fail", Json{{"message", "Nope"}, {"code", "E1"}});
  EXPECT_EQ((*failed)["success"], false);
  EXPECT_EQ((*failed)["error"], (Json{{"message", "Nope"}, {"code", "E1"}}));
  auto failedNoCode = app.call("Test", "fail");
  // With no code given, the error carries only the message, and the test plug-in's default message
  // is "failed".
  EXPECT_EQ((*failedNoCode)["error"], (Json{{"message", "failed"}}));

  auto unimpl = app.call("Test", "notImplemented");
  EXPECT_EQ((*unimpl)["error"]["code"], "UNIMPLEMENTED");
}

TEST_F(BridgeTest, ASecondFinishSendsNothing) {
  app.take();
  app.call("Test", "finishTwice");
  // Only the first finish of a call reaches the page; the second is dropped silently.
  EXPECT_EQ(app.ofType("result").size(), 1u);
  EXPECT_EQ(app.ofType("result")[0]["data"], (Json{{"first", true}}));
}

TEST_F(BridgeTest, MethodsRunOnThePluginQueueNotMain) {
  auto where = app.call("Test", "where");
  EXPECT_EQ((*where)["data"]["main"], false);
}

TEST_F(BridgeTest, UnknownPluginAndMethodAreRejectedAsUnimplemented) {
  auto noPlugin = app.call("Nope", "echo");
  ASSERT_TRUE(noPlugin);
  EXPECT_EQ((*noPlugin)["error"], (Json{{"message", "\"Nope\" plugin is not implemented"}, {"code", "UNIMPLEMENTED"}}));
  auto noMethod = app.call("Test", "nothing");
  ASSERT_TRUE(noMethod);
  EXPECT_EQ((*noMethod)["error"],
            (Json{{"message", "\"Test.nothing()\" is not implemented"}, {"code", "UNIMPLEMENTED"}}));
}

TEST_F(BridgeTest, MalformedMessagesAreErrorsNotCrashes) {
  struct Case {
    Json message;
    const char* error;
  };
  // Each message fails one check, given in the order the bridge applies them: shape, op, then each
  // required field of that op and its type.
  const std::vector<Case> cases = {
      {Json::array(), "a message must be a JSON object"},
      {Json{{"callbackId", "x"}}, "a message needs an \"op\" string"},
      {Json{{"op", "fly"}}, "unknown op \"fly\""},
      {Json{{"op", "call"}, {"pluginId", "Test"}, {"methodName", "echo"}}, "\"call\" needs \"callbackId\""},
      {Json{{"op", "call"}, {"callbackId", 1.5}, {"pluginId", "Test"}, {"methodName", "echo"}},
       "\"callbackId\" must be a string or an integer"},
      {Json{{"op", "call"}, {"callbackId", "x"}, {"methodName", "echo"}}, "\"call\" needs \"pluginId\""},
      {Json{{"op", "call"}, {"callbackId", "x"}, {"pluginId", 3}, {"methodName", "echo"}},
       "\"pluginId\" must be a non-empty string"},
      {Json{{"op", "call"}, {"callbackId", "x"}, {"pluginId", "Test"}}, "\"call\" needs \"methodName\""},
      {Json{{"op", "addListener"}, {"callbackId", "x"}, {"pluginId", "Test"}}, "\"addListener\" needs \"eventName\""},
      {Json{{"op", "addListener"}, {"callbackId", "x"}, {"pluginId", "Nope"}, {"eventName", "e"}},
       "\"Nope\" plugin is not implemented"},
      {Json{{"op", "removeListener"}}, "\"removeListener\" needs \"callbackId\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    EXPECT_EQ(platform::failureMessage(app.bridge()->handleMessage(c.message)), c.error);
  }
  EXPECT_EQ(platform::failureMessage(app.bridge()->handleMessage(std::string_view("{not json"))),
            "not a JSON object: could not parse the message");
  // Nesting too deep to copy safely, in a message that is not a call: refused
  // whole, by the bridge and by the codec alike.
  const std::string deep =
      R"({"op":"removeListener","callbackId":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string tooDeep = "the message nests values more than 256 levels deep";
  EXPECT_EQ(platform::failureMessage(app.bridge()->handleMessage(std::string_view(deep))), tooDeep);
  // The codec rejects it with the same text, so both paths share one limit.
  EXPECT_EQ(codec::decode(std::string_view(deep)).error, tooDeep);
  // A call whose options are not an object is answered, not dropped: the
  // page is waiting on it.
  for (const Json& options : {Json("s"), Json::array(), Json(3)}) {
    // handleMessage returns true here because the call was accepted and is answered with an error
    // result, not refused as a message.
    EXPECT_TRUE(app.bridge()->handleMessage(Json{
        {"op", "call"}, {"callbackId", "bad"}, {"pluginId", "Test"}, {"methodName", "echo"}, {"options", options}}));
    app.simDevice().settle();
    auto results = app.ofType("result");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back()["callbackId"], "bad");
    EXPECT_EQ(results.back()["success"], false);
    EXPECT_EQ(results.back()["error"],
              (Json{{"message", "\"options\" must be an object"}, {"code", "INVALID_ARGUMENT"}}));
  }
  // Half of a surrogate pair (an emoji cut by slice) becomes U+FFFD; a whole
  // pair and an escaped backslash before a "u" stay as they are.
  struct Text {
    const char* wire;
    std::string expected;
  };
  // Each case puts the wire text inside a JSON string option and expects echo to return it decoded
  // as shown.
  for (const auto& t : {Text{R"(a\ud83db)",
                             "a\xef\xbf\xbd"
                             "b"},
                        Text{R"(\udc00)", "\xef\xbf\xbd"}, Text{R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
                        Text{R"(\\ud83d)", "\\ud83d"}}) {
    SCOPED_TRACE(t.wire);
    std::string message =
        std::string(R"({"op":"call","callbackId":"u","pluginId":"Test","methodName":"echo","options":{"t":")") +
        t.wire + "\"}}";
    EXPECT_TRUE(app.bridge()->handleMessage(std::string_view(message)));
    app.simDevice().settle();
    auto results = app.ofType("result");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back()["data"], (Json{{"t", t.expected}}));
  }
  // Null options mean none, and an integer callback id is echoed as given.
  EXPECT_TRUE(app.bridge()->handleMessage(
      Json{{"op", "call"}, {"callbackId", 7}, {"pluginId", "Test"}, {"methodName", "echo"}, {"options", nullptr}}));
  app.simDevice().settle();
  bool found = false;
  // Searches all results, since earlier calls in this test also produced results.
  for (const auto& l : app.ofType("result")) found = found || (l["callbackId"] == 7 && l["data"] == Json::object());
  EXPECT_TRUE(found);
}

TEST_F(BridgeTest, EventsGoToEveryListenerOfTheirName) {
  auto a = app.addListener("Test", "tick");
  auto b = app.addListener("Test", "tick");
  auto other = app.addListener("Test", "tock");
  // An emit without data sends an event with no data key, as the second event below shows.
  app.call("Test", "emit", Json{{"name", "tick"}, {"data", {{"n", 1}}}});
  app.call("Test", "emit", Json{{"name", "tick"}});
  ASSERT_EQ(app.eventsFor(a).size(), 2u);
  EXPECT_EQ(app.eventsFor(a)[0]["data"], (Json{{"n", 1}}));
  EXPECT_FALSE(app.eventsFor(a)[1].contains("data"));
  EXPECT_EQ(app.eventsFor(b).size(), 2u);
  EXPECT_TRUE(app.eventsFor(other).empty());
}

TEST_F(BridgeTest, RetainedEventsWaitForTheFirstListenerInOrder) {
  app.call("Test", "emit", Json{{"name", "open"}, {"data", {{"n", 1}}}, {"retain", true}});
  app.call("Test", "emit", Json{{"name", "open"}, {"data", {{"n", 2}}}, {"retain", true}});
  // A non-retained event with no listener is simply discarded.
  app.call("Test", "emit", Json{{"name", "plain"}, {"data", {{"n", 3}}}});  // not retained: lost
  auto first = app.addListener("Test", "open");
  auto events = app.eventsFor(first);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"]["n"], 1);
  EXPECT_EQ(events[1]["data"]["n"], 2);
  // Consumed: a second listener gets nothing old.
  auto second = app.addListener("Test", "open");
  EXPECT_TRUE(app.eventsFor(second).empty());
  EXPECT_TRUE(app.eventsFor(app.addListener("Test", "plain")).empty());
  // With a listener present, a retained event is delivered, not kept.
  app.call("Test", "emit", Json{{"name", "open"}, {"data", {{"n", 4}}}, {"retain", true}});
  EXPECT_EQ(app.eventsFor(first).size(), 3u);
  // An event delivered to a listener is not kept, so a later listener gets nothing old.
  EXPECT_TRUE(app.eventsFor(app.addListener("Test", "open")).empty());
}

TEST_F(BridgeTest, RemovingListeners) {
  auto a = app.addListener("Test", "tick");
  auto b = app.addListener("Test", "tick");
  // The removeListener op takes the listener's callback id alone; no event name is needed.
  app.send(Json{{"op", "removeListener"}, {"callbackId", a}});
  app.call("Test", "emit", Json{{"name", "tick"}});
  EXPECT_TRUE(app.eventsFor(a).empty());
  EXPECT_EQ(app.eventsFor(b).size(), 1u);
  // The same through calls, as the page's runtime sends them.
  auto removed = app.call("Test", "removeListener", Json{{"callbackId", b}, {"eventName", "tick"}});
  EXPECT_EQ((*removed)["success"], true);
  auto c = app.addListener("Test", "tick");
  auto all = app.call("Test", "removeAllListeners");
  EXPECT_EQ((*all)["success"], true);
  app.call("Test", "emit", Json{{"name", "tick"}});
  EXPECT_EQ(app.eventsFor(b).size(), 1u);
  EXPECT_TRUE(app.eventsFor(c).empty());
  // After removeAllListeners the bridge holds no listener for the name.
  EXPECT_FALSE(app.bridge()->hasListeners("Test", "tick"));
}

TEST_F(BridgeTest, AddListenerAsACallKeepsTheCallbackOpen) {
  app.send(Json{{"op", "call"},
                {"callbackId", "L"},
                {"pluginId", "Test"},
                {"methodName", "addListener"},
                {"options", {{"eventName", "tick"}}}});
  // A listener added as a call gets no result, because its callback stays open for events.
  EXPECT_FALSE(app.resultFor("L"));
  app.call("Test", "emit", Json{{"name", "tick"}});
  EXPECT_EQ(app.eventsFor("L").size(), 1u);
  auto bad = app.call("Test", "addListener");
  EXPECT_EQ((*bad)["error"]["message"], "Must provide an eventName");
}

TEST_F(BridgeTest, CallsFinishedLaterWaitForVirtualTime) {
  app.send(Json{
      {"op", "call"}, {"callbackId", "w"}, {"pluginId", "Test"}, {"methodName", "later"}, {"options", {{"ms", 1000}}}});
  // One millisecond short of the delay, the call is still pending.
  app.advance(999);
  EXPECT_FALSE(app.resultFor("w"));
  app.advance(1);
  ASSERT_TRUE(app.resultFor("w"));
  EXPECT_EQ((*app.resultFor("w"))["data"]["done"], true);
}

TEST_F(BridgeTest, PortablePathsOnlyForFilesInsideTheAppAreas) {
  auto& files = platform::FileManager::defaultManager();
  auto tmp = files.temporaryDirectory();
  auto data = files.dataDirectory();
  std::filesystem::create_directories(data / "sub");
  std::ofstream(tmp / "photo 1.jpg") << "x";
  std::filesystem::path outside = std::filesystem::temp_directory_path() / "ostrel-outside.txt";
  std::ofstream(outside) << "x";
  // Removes a link left by an earlier run, because create_symlink fails if the path already
  // exists.
  std::filesystem::remove(tmp / "link");
  std::filesystem::create_symlink(outside, tmp / "link");

  auto web = [&](const std::optional<platform::URL>& url) -> std::optional<std::string> {
    auto out = app.bridge()->portablePathFromLocalURL(url);
    if (!out) return std::nullopt;
    return out->absoluteString();
  };
  // A mapped path is this prefix followed by the absolute file path, percent-encoded where needed,
  // as the space in the photo's name shows.
  const std::string prefix = "ostrel://localhost/_ostrel_file_";
  EXPECT_EQ(web(platform::URL::fileURL((tmp / "photo 1.jpg").string())),
            prefix + platform::percentEncodePath((tmp / "photo 1.jpg").string()));
  // x.db is never created, yet it maps, so the check does not require the file to exist.
  EXPECT_EQ(web(platform::URL::fileURL((data / "sub" / "x.db").string())), prefix + (data / "sub" / "x.db").string());
  EXPECT_FALSE(web(platform::URL::fileURL(outside.string())));
  // A path that climbs out through ".." is refused even though it begins inside the temp area.
  EXPECT_FALSE(web(platform::URL::fileURL((tmp / ".." / ".." / "etc" / "passwd").string())));
  EXPECT_FALSE(web(platform::URL::fileURL((tmp / "link").string())));  // a link that leads outside
  EXPECT_FALSE(web(platform::URL::fileURL(data.string())));            // the root itself is no file
  EXPECT_FALSE(web(platform::URL::make("https://example.com/a.jpg")));
  EXPECT_FALSE(web(std::nullopt));
  std::filesystem::remove(outside);
}

TEST_F(BridgeTest, PageFacingOperations) {
  app.take();
  auto bridge = app.bridge();
  bridge->triggerWindowJSEvent("statusTap");
  // The data string reaches the page unchanged, as given.
  bridge->triggerWindowJSEvent("keyboardWillShow", "{ 'keyboardHeight': 300 }");
  bridge->triggerJSEvent("ostrelReady", "document");
  // evalWithJs and a direct evaluateJavaScript on the web view both reach the page as eval lines.
  bridge->evalWithJs("document.body.style.height = '100px'");
  bridge->webView()->evaluateJavaScript("1+1");
  auto lines = app.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], (Json{{"type", "windowEvent"}, {"eventName", "statusTap"}}));
  EXPECT_EQ(lines[1],
            (Json{{"type", "windowEvent"}, {"eventName", "keyboardWillShow"}, {"data", "{ 'keyboardHeight': 300 }"}}));
  EXPECT_EQ(lines[2], (Json{{"type", "jsEvent"}, {"eventName", "ostrelReady"}, {"target", "document"}}));
  EXPECT_EQ(lines[3], (Json{{"type", "eval"}, {"js", "document.body.style.height = '100px'"}}));
  EXPECT_EQ(lines[4], (Json{{"type", "eval"}, {"js", "1+1"}}));
}

TEST_F(BridgeTest, StatusBarPropertiesAndSimEnvironment) {
  auto bridge = app.bridge();
  bridge->setStatusBarStyle(UIStatusBarStyle::lightContent);
  bridge->setStatusBarAnimation(UIStatusBarAnimation::slide);
  bridge->setStatusBarVisible(false);
  // A settle op runs pending work, so the status bar properties are applied before inspection.
  app.send(Json{{"op", "settle"}});
  auto bar = app.inspect("statusBar");
  EXPECT_EQ(bar["style"], "lightContent");
  EXPECT_EQ(bar["animation"], "slide");
  EXPECT_EQ(bar["visible"], false);
  EXPECT_EQ(bar["frame"]["height"], 0);  // a hidden status bar has no frame
  bridge->setStatusBarVisible(true);
  app.send(Json{{"op", "settle"}});
  // Visible again, the bar gets back its 47-point frame.
  EXPECT_EQ(app.inspect("statusBar")["frame"]["height"], 47);

  EXPECT_FALSE(bridge->isSimEnvironment());
  // The environment flag follows the simulated device and can be switched at run time.
  app.device("setDevice", Json{{"simulator", true}});
  EXPECT_TRUE(bridge->isSimEnvironment());
}

TEST_F(BridgeTest, ManyCallsFromManyThreadsAllAnswerOnce) {
  app.take();
  // 4 threads of 200 calls each, so 800 results are expected.
  constexpr int kThreads = 4, kCalls = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kCalls; ++i)
        (void)app.bridge()->handleMessage(Json{{"op", "call"},
                                               {"callbackId", std::to_string(t) + ":" + std::to_string(i)},
                                               {"pluginId", "Test"},
                                               {"methodName", "echo"},
                                               {"options", {{"i", i}}}});
    });
  }
  for (auto& th : threads) th.join();
  app.simDevice().settle();
  auto results = app.ofType("result");
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kThreads * kCalls));
  std::set<std::string> ids;
  for (const auto& r : results) ids.insert(r["callbackId"].get<std::string>());
  // As many distinct ids as results proves that each call was answered exactly once.
  EXPECT_EQ(ids.size(), results.size());
}

}  // namespace
}  // namespace ostrel::test
