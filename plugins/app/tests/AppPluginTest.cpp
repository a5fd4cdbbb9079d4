/*
 * Tests the App plug-in through a simulated app. Each test builds a SimApp, calls plug-in methods
 * by name and drives device events. It then inspects the result and event messages the SimApp
 * collects. The tests cover bundle info and language, state, unimplemented methods, the launch
 * URL, lifecycle and URL-open events, and observer removal on shutdown.
 */
#include "plugins/app/AppPlugin.h"

#include <fstream>

#include <gtest/gtest.h>

#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

using platform::PlatformDictionary;
using platform::URL;

// Returns an empty Json when the call produced no message, so the field lookups in the checks
// still have something to read.
Json result(SimApp& app, const std::string& method) {
  auto r = app.call("App", method);
  return r ? *r : Json();
}

TEST(AppPlugin, InfoLanguageAndState) {
  SimApp app;
  EXPECT_EQ(result(app, "getInfo")["data"],
            (Json{{"name", "Ostrel Demo"}, {"id", "dev.ostrel.demo"}, {"build", "1"}, {"version", "1.0.0"}}));
  EXPECT_EQ(result(app, "getAppLanguage")["data"], (Json{{"value", "en"}}));
  app.device("setDevice", Json{{"languages", {"it", "fr-CA", "de"}}});
  // fr-CA resolves to fr, so a region-tagged preference matches its base localization. "it" comes
  // first but yields nothing.
  EXPECT_EQ(result(app, "getAppLanguage")["data"], (Json{{"value", "fr"}}));
  app.device("setDevice", Json{{"languages", {"ja"}}});
  EXPECT_EQ(result(app, "getAppLanguage")["data"], (Json{{"value", "en"}}));  // the development region

  EXPECT_EQ(result(app, "getState")["data"], (Json{{"isActive", true}}));
  app.device("resignActive");
  // Resigning active alone already gives false, and entering the background keeps it false.
  EXPECT_EQ(result(app, "getState")["data"], (Json{{"isActive", false}}));
  app.device("enterBackground");
  EXPECT_EQ(result(app, "getState")["data"], (Json{{"isActive", false}}));
}

TEST(AppPlugin, UnimplementedMethods) {
  SimApp app;
  for (const char* method : {"exitApp", "minimizeApp", "toggleBackButtonHandler"}) {
    SCOPED_TRACE(method);
    auto r = result(app, method);
    // Each of these methods fails with code UNIMPLEMENTED instead of resolving.
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(r["error"]["code"], "UNIMPLEMENTED");
  }
}

TEST(AppPlugin, InfoWithMissingOrNonTextKeys) {
  // The process id in the directory name keeps separate test processes from sharing one bundle.
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-app-bundle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // CFBundleVersion is an integer here, and the display name and short version are absent, so all
  // three come back as "".
  std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>x.y</string>
  <key>CFBundleVersion</key><integer>7</integer>
</dict></plist>)";
  SimApp::Config config;
  config.appDir = dir.string();
  SimApp app(config);
  EXPECT_EQ(result(app, "getInfo")["data"], (Json{{"name", ""}, {"id", "x.y"}, {"build", ""}, {"version", ""}}));
  // This bundle declares no localizations, so the language is null.
  EXPECT_EQ(result(app, "getAppLanguage")["data"], (Json{{"value", nullptr}}));
  std::filesystem::remove_all(dir);
}

TEST(AppPlugin, LaunchUrlResolvesOnceWithOrWithoutData) {
  {
    SimApp app;
    // take() discards the messages collected so far, so the count below sees only this call's
    // result.
    app.take();
    auto r = result(app, "getLaunchUrl");
    EXPECT_EQ(r["success"], true);
    // With no launch URL the call succeeds with no data key and exactly one result message.
    EXPECT_FALSE(r.contains("data"));
    EXPECT_EQ(app.ofType("result").size(), 1u);
  }
  SimApp::Config config;
  config.launchURL = "ostreldemo://from/launch";
  SimApp app(config);
  app.take();
  EXPECT_EQ(result(app, "getLaunchUrl")["data"], (Json{{"url", "ostreldemo://from/launch"}}));
  EXPECT_EQ(app.ofType("result").size(), 1u);
}

TEST(AppPlugin, LifecycleEvents) {
  SimApp app;
  auto state = app.addListener("App", "appStateChange");
  auto pause = app.addListener("App", "pause");
  auto resume = app.addListener("App", "resume");
  app.device("enterBackground");
  app.device("enterForeground");
  app.device("becomeActive");
  auto states = app.eventsFor(state);
  // The three device steps give exactly two state changes, false and then true, plus one pause and
  // one resume.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["data"], (Json{{"isActive", false}}));
  EXPECT_EQ(states[1]["data"], (Json{{"isActive", true}}));
  ASSERT_EQ(app.eventsFor(pause).size(), 1u);
  EXPECT_FALSE(app.eventsFor(pause)[0].contains("data"));
  EXPECT_EQ(app.eventsFor(resume).size(), 1u);
}

TEST(AppPlugin, UrlOpenEventsAreHeldUntilAListenerComes) {
  SimApp app;
  // Both opens happen before any listener exists.
  app.device("openURL", Json{{"url", "ostreldemo://a"},
                             {"options",
                              {{"UIApplicationOpenURLOptionsSourceApplicationKey", "com.mail"},
                               {"UIApplicationOpenURLOptionsOpenInPlaceKey", true}}}});
  app.device("continueUserActivity", Json{{"url", "https://demo.example/p"}});
  // Adding the listener delivers the two held events in the order they happened.
  auto listener = app.addListener("App", "appUrlOpen");
  auto events = app.eventsFor(listener);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"],
            (Json{{"url", "ostreldemo://a"}, {"iosSourceApplication", "com.mail"}, {"iosOpenInPlace", ""}}));
  EXPECT_EQ(events[1]["data"],
            (Json{{"url", "https://demo.example/p"}, {"iosSourceApplication", ""}, {"iosOpenInPlace", ""}}));
  app.device("openURL", Json{{"url", "ostreldemo://b"}});
  // Once a listener exists, a new open reaches it directly, which makes three events.
  EXPECT_EQ(app.eventsFor(listener).size(), 3u);
}

TEST(AppPlugin, UrlOpenObjects) {
  struct Case {
    const char* name;
    PlatformDictionary options;
    Json expected;
  };
  // The options are absent, text, and non-text; only text values pass through.
  const std::vector<Case> cases = {
      {"no options", {}, Json{{"url", "ostreldemo://x"}, {"iosSourceApplication", ""}, {"iosOpenInPlace", ""}}},
      {"text options",
       PlatformDictionary{{platform::UIApplicationOpenURLOptionsSourceApplicationKey, "s"},
                          {platform::UIApplicationOpenURLOptionsOpenInPlaceKey, "yes"}},
       Json{{"url", "ostreldemo://x"}, {"iosSourceApplication", "s"}, {"iosOpenInPlace", "yes"}}},
      {"options that are not text",
       PlatformDictionary{{platform::UIApplicationOpenURLOptionsSourceApplicationKey, 3.0},
                          {platform::UIApplicationOpenURLOptionsOpenInPlaceKey, true}},
       Json{{"url", "ostreldemo://x"}, {"iosSourceApplication", ""}, {"iosOpenInPlace", ""}}},
  };
  auto url = *URL::make("ostreldemo://x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugins::AppPlugin::makeUrlOpenObject(OpenedURL{url, c.options}), c.expected);
  }
  // Through the notifications, both kinds reach the listener.
  SimApp app;
  auto listener = app.addListener("App", "appUrlOpen");
  // These posts go straight to the notification center, without the device layer.
  platform::NotificationCenter::defaultCenter()->post(ostrelOpenURL, OpenedURL{url, {}});
  platform::NotificationCenter::defaultCenter()->post(ostrelOpenUniversalLink,
                                                      OpenedURL{*URL::make("https://a.b/c"), {}});
  app.send(Json{{"op", "settle"}});
  ASSERT_EQ(app.eventsFor(listener).size(), 2u);
  EXPECT_EQ(app.eventsFor(listener)[1]["data"]["url"], "https://a.b/c");
}

TEST(AppPlugin, ObserversGoWithThePlugin) {
  SimApp app;
  auto center = platform::NotificationCenter::defaultCenter();
  // Exactly one observer is registered per notification while the plug-in is loaded.
  EXPECT_EQ(center->observerCount(platform::UIApplicationDidBecomeActiveNotification), 1u);
  EXPECT_EQ(center->observerCount(ostrelOpenURL), 1u);
  // Shutting down the bridge removes the plug-in's observers, shown by both counts falling to 0.
  app.bridge()->shutdown();
  app.send(Json{{"op", "settle"}});
  EXPECT_EQ(center->observerCount(platform::UIApplicationDidBecomeActiveNotification), 0u);
  EXPECT_EQ(center->observerCount(ostrelOpenURL), 0u);
  app.take();
  app.device("resignActive");
  app.device("openURL", Json{{"url", "ostreldemo://late"}});
  // With no observers left, later device events produce no event messages at all.
  EXPECT_TRUE(app.ofType("event").empty());
}

}  // namespace
}  // namespace ostrel::test
