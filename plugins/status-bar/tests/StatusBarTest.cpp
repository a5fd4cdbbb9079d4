/*
 * Drives the status bar plug-in through a simulated app whose phone screen is 390 by 844 points
 * with a 47-point status bar, and checks three things: color and style text conversions, the web
 * view and background view layout the controller produces, and what each plug-in call answers and
 * emits. Most tests call the plug-in as the page would and then inspect the simulated UI tree;
 * time-dependent layout is checked by advancing a virtual clock in milliseconds. A few tests reach
 * the controller directly through the plug-in's statusBar accessor to change overlay state without
 * going through calls.
 */
#include "plugins/status-bar/StatusBarPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "bridge/UIColorOstrel.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestBundle.h"

namespace ostrel::test {
namespace {

using platform::UIColor;
using plugins::StatusBarPlugin;

TEST(ColorHex, FromColor) {
  struct Case {
    UIColor color;
    const char* hex;
  };
  // An alpha of 1 or more gives the six-digit form and anything below gives eight digits with an
  // alpha byte; components are clamped to 0..1 and then scaled by 255 and rounded, so the last
  // case gives 0.1 to 26 (1A), 0.3 to 76.5, rounded to 77 (4D), and alpha -1 to 00.
  const std::vector<Case> cases = {
      {{0, 0, 0, 1}, "#000000"},          {{1, 1, 1, 1}, "#FFFFFF"},
      {{1, 0, 0, 0.5}, "#FF000080"},                                           // 127.5 rounds up
      {{0.5, 0.5, 0.5, 1}, "#808080"},                                         // 80, not 7F
      {{0, 0, 1, 0.999}, "#0000FFFF"},                                         // the form follows alpha, not its byte
      {{0, 1, 0, 0}, "#00FF0000"},        {{1.2, -0.1, 0.2, 1.5}, "#FF0033"},  // clamped; alpha above 1 counts as 1
      {{0.1, 0.2, 0.3, -1}, "#1A334D00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(UIColorOstrel::hex(c.color), std::optional<std::string>(c.hex));
  }
}

TEST(ColorHexDeathTest, AColourWithoutRGBFormAssertsInDebugBuilds) {
  // The threadsafe style runs the death check in a fresh process, which avoids forking a process
  // that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A NaN red component leaves the color without a usable RGBA form.
  UIColor broken{std::nan(""), 0, 0, 1};
  EXPECT_FALSE(broken.hexText());
  // In debug builds the assertion must fire with this message; in release builds the statement
  // must run without dying and return no hex text.
  EXPECT_DEBUG_DEATH({ EXPECT_FALSE(UIColorOstrel::hex(broken)); }, "Failed to get RGBA components from UIColor");
}

TEST(StatusBarStyle, TextToStyleAndBack) {
  struct Case {
    const char* text;
    UIStatusBarStyle style;
    const char* reported;
  };
  // The reported text is the page-facing name: light content reads back as "DARK" and dark content
  // as "LIGHT", so every spelling that maps to a style reports one canonical name, and the empty
  // string and unknown words fall back to DEFAULT.
  const std::vector<Case> cases = {
      {"DARK", UIStatusBarStyle::lightContent, "DARK"},         {"dark", UIStatusBarStyle::lightContent, "DARK"},
      {"LightContent", UIStatusBarStyle::lightContent, "DARK"}, {"LIGHT", UIStatusBarStyle::darkContent, "LIGHT"},
      {"darkCONTENT", UIStatusBarStyle::darkContent, "LIGHT"},  {"DEFAULT", UIStatusBarStyle::defaultStyle, "DEFAULT"},
      {"purple", UIStatusBarStyle::defaultStyle, "DEFAULT"},    {"", UIStatusBarStyle::defaultStyle, "DEFAULT"},
  };
  SimApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StatusBarPlugin::style(c.text), c.style);
    // Each case is also sent through the plug-in call so the value that getInfo reports comes from
    // the style actually stored, not just from the static mapping.
    app.call("StatusBar", "setStyle", Json{{"style", c.text}});
    EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"]["style"], c.reported);
  }
}

// Reads the web view's current frame from the simulated UI tree.
Json webFrame(SimApp& app) { return app.inspect("webView")["frame"]; }
// Builds a frame in the same JSON shape the UI tree reports, so whole frames can be compared at
// once.
Json frame(double x, double y, double w, double h) {
  return Json{{"x", platform::jsonNumber(x)},
              {"y", platform::jsonNumber(y)},
              {"width", platform::jsonNumber(w)},
              {"height", platform::jsonNumber(h)}};
}

TEST(StatusBarController, DefaultConfigurationChangesNothingOnAppear) {
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json::object()));
  SimApp app(bundle.config());
  auto ui = app.inspect("ui");
  // With overlay on, the only view is the web view, and it keeps the full 390 by 844 screen.
  EXPECT_EQ(ui["views"].size(), 1u);  // no background view
  EXPECT_EQ(webFrame(app), frame(0, 0, 390, 844));
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"],
            (Json{{"visible", true}, {"style", "DEFAULT"}, {"color", "#000000"}, {"overlays", true}, {"height", 47}}));
}

TEST(StatusBarController, OverlayOffInTheConfigurationPutsTheWebViewBelowTheBar) {
  TestBundle bundle(TestBundle::pluginConfig(
      "StatusBar", Json{{"overlaysWebView", false}, {"backgroundColor", "#3366CC"}, {"style", "light"}}));
  SimApp app(bundle.config());
  // Overlay off pushes the web view down by the 47-point bar: y 47 and height 844 minus 47, which
  // is 797.
  EXPECT_EQ(webFrame(app), frame(0, 47, 390, 797));
  auto views = app.inspect("ui")["views"];
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1]["kind"], "UIView");  // on top of the web view
  EXPECT_EQ(views[1]["frame"], frame(0, 0, 390, 47));
  EXPECT_EQ(views[1]["backgroundColor"], "#3366CC");
  EXPECT_EQ(views[1]["hidden"], false);
  // The "light" style in the configuration maps to darkContent on the device and reads back as
  // "LIGHT".
  EXPECT_EQ(app.inspect("statusBar")["style"], "darkContent");
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"]["style"], "LIGHT");
}

TEST(StatusBarController, BadConfigurationValuesKeepTheDefaults) {
  TestBundle bundle(TestBundle::pluginConfig(
      "StatusBar", Json{{"overlaysWebView", "no"}, {"backgroundColor", "blue"}, {"style", 3}}));
  SimApp app(bundle.config());
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"],
            (Json{{"visible", true}, {"style", "DEFAULT"}, {"color", "#000000"}, {"overlays", true}, {"height", 47}}));
}

TEST(StatusBarController, WebViewLayoutBySafeAreaTop) {
  struct Case {
    bool overlay;
    double safeTop;
    double y;
  };
  const std::vector<Case> cases = {
      {true, 0, 0},  {true, 40, 20}, {true, 47, 0},   {true, 30, 17},
      {true, 60, 0}, {false, 0, 47}, {false, 40, 47}, {false, 60, 47},
  };
  // One app is reused for every case; each case only changes the safe area and re-lays out.
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json::object()));
  SimApp app(bundle.config());
  auto plugin = std::dynamic_pointer_cast<StatusBarPlugin>(app.bridge()->plugin("StatusBar"));
  auto bar = plugin->statusBar();
  auto web = app.bridge()->webView();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.overlay ? "overlay" : "below") + " safe top " + std::to_string(c.safeTop));
    web->overrideSafeAreaInsets(platform::UIEdgeInsets{c.safeTop, 0, 0, 0});
    // Setting the opposite value first forces a real change, because setting the same overlay
    // value again does no layout; the second call then lays out for the case's value.
    bar->setOverlaysWebView(!c.overlay);
    bar->setOverlaysWebView(c.overlay);
    // With overlay off, y is the 47-point bar height whatever the safe area; with overlay on, y
    // follows the safe-area top as listed in the cases, and the height is always 844 minus y.
    EXPECT_EQ(web->frame(), platform::CGRect::make(0, c.y, 390, 844 - c.y));
  }
}

TEST(StatusBarPluginCalls, OverlaySwitchingEventsAndInfo) {
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json::object()));
  SimApp app(bundle.config());
  auto listener = app.addListener("StatusBar", "statusBarOverlayChanged");
  auto r = app.call("StatusBar", "setOverlaysWebView", Json{{"overlay", false}});
  EXPECT_EQ((*r)["success"], true);
  // setOverlaysWebView resolves with no data at all, which differs from setStyle's empty object.
  EXPECT_FALSE(r->contains("data"));
  EXPECT_EQ(webFrame(app), frame(0, 47, 390, 797));
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"]["overlays"], false);
  // The same value again: an event, but no layout.
  app.bridge()->webView()->setFrame(platform::CGRect::make(0, 1, 2, 3));
  app.call("StatusBar", "setOverlaysWebView", Json{{"overlay", false}});
  EXPECT_EQ(webFrame(app), frame(0, 1, 2, 3));
  auto events = app.eventsFor(listener);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["data"]["overlays"], false);
  EXPECT_EQ(events[1]["data"]["height"], 47);
  // Back on: the background view leaves the screen, the web view fills it.
  app.call("StatusBar", "setOverlaysWebView", Json{{"overlay", true}});
  EXPECT_EQ(webFrame(app), frame(0, 0, 390, 844));
  EXPECT_EQ(app.inspect("ui")["views"].size(), 1u);
}

TEST(StatusBarPluginCalls, HideAndShowOnTheVirtualClock) {
  // Overlay off, so the web view starts below the bar and a background view is present.
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json{{"overlaysWebView", false}}));
  SimApp app(bundle.config());
  auto listener = app.addListener("StatusBar", "statusBarVisibilityChanged");
  app.call("StatusBar", "hide", Json{{"animation", "SLIDE"}});
  app.call("StatusBar", "hide");
  auto events = app.eventsFor(listener);
  ASSERT_EQ(events.size(), 2u);  // twice, both hidden
  EXPECT_EQ(events[0]["data"]["visible"], false);
  EXPECT_EQ(events[1]["data"]["visible"], false);
  EXPECT_EQ(app.inspect("statusBar")["visible"], false);
  // Only the last hide's animation stays on the device.
  EXPECT_EQ(app.inspect("statusBar")["animation"], "fade");  // the second hide's default
  // The layout follows 0.1 s later.
  EXPECT_EQ(webFrame(app), frame(0, 47, 390, 797));
  app.advance(99);
  EXPECT_EQ(webFrame(app), frame(0, 47, 390, 797));
  app.advance(1);
  EXPECT_EQ(webFrame(app), frame(0, 0, 390, 844));
  // Once the bar is hidden, the re-layout removes the background view and the web view fills the
  // screen.
  EXPECT_EQ(app.inspect("ui")["views"].size(), 1u);

  // The text is passed on as given, so the lower-case "slide" is not recognised and the device
  // falls back to a fade.
  app.call("StatusBar", "show", Json{{"animation", "slide"}});  // lower case: fade
  EXPECT_EQ(app.inspect("statusBar")["animation"], "fade");
  // The visibility event arrives at once; only the layout waits for the delay.
  EXPECT_EQ(app.eventsFor(listener).back()["data"]["visible"], true);
  app.advance(100);
  EXPECT_EQ(webFrame(app), frame(0, 47, 390, 797));
  auto views = app.inspect("ui")["views"];
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1]["hidden"], false);
  app.call("StatusBar", "show", Json{{"animation", "NONE"}});
  EXPECT_EQ(app.inspect("statusBar")["animation"], "none");
}

TEST(StatusBarPluginCalls, RotationReLaysOutAfterATenthOfASecond) {
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json{{"overlaysWebView", false}}));
  SimApp app(bundle.config());
  // Rotation swaps the window to 844 by 390.
  app.device("rotate");
  app.advance(99);
  EXPECT_EQ(webFrame(app), frame(0, 0, 844, 390));  // the window's rotation alone
  app.advance(1);
  // After the 100 ms delay the background view takes the new width, and the web view starts below
  // it with height 390 minus 47, which is 343.
  EXPECT_EQ(app.inspect("ui")["views"][1]["frame"], frame(0, 0, 844, 47));
  EXPECT_EQ(webFrame(app), frame(0, 47, 844, 343));
}

TEST(StatusBarPluginCalls, PadHasItsOwnStatusBarHeight) {
  TestBundle bundle(TestBundle::pluginConfig("StatusBar", Json{{"overlaysWebView", false}}));
  SimApp::Config config = bundle.config();
  config.device = "pad";
  SimApp app(config);
  // On the pad the bar is 24 points tall, so the web view starts at y 24 and loses 24 points of
  // height.
  EXPECT_EQ(webFrame(app), frame(0, 24, 820, 1156));
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"]["height"], 24);
}

TEST(StatusBarPluginCalls, ColourTapAndTheSettledCalls) {
  SimApp app;
  EXPECT_EQ((*app.call("StatusBar", "setBackgroundColor", Json{{"color", "#11223344"}}))["success"], true);
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"]["color"], "#11223344");
  // Drains the output recorded so far, so the lookups after the tap see only what the tap
  // produced.
  app.take();
  app.device("statusBarTap");
  // A status bar tap becomes a window event for the page, not an event from the plug-in.
  EXPECT_EQ(app.ofType("jsEvent").at(0), (Json{{"type", "jsEvent"}, {"eventName", "statusTap"}, {"target", "window"}}));
  EXPECT_TRUE(app.ofType("event").empty());

  struct Case {
    const char* method;
    Json options;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"setBackgroundColor", Json::object(), "Must provide a valid color"},
      {"setBackgroundColor", Json{{"color", "red"}}, "Must provide a valid color"},
      {"setBackgroundColor", Json{{"color", 3}}, "Must provide a valid color"},
      {"setOverlaysWebView", Json::object(), "Must provide a boolean overlay"},
      {"setOverlaysWebView", Json{{"overlay", "false"}}, "Must provide a boolean overlay"},
  };
  auto before = (*app.call("StatusBar", "getInfo"))["data"];
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.options.dump());
    auto r = app.call("StatusBar", c.method, c.options);
    EXPECT_EQ((*r)["error"], (Json{{"message", c.message}}));
  }
  // Every rejected call leaves the reported state exactly as it was before.
  EXPECT_EQ((*app.call("StatusBar", "getInfo"))["data"], before);
  // setStyle always resolves with an object, even with nothing to do.
  EXPECT_EQ((*app.call("StatusBar", "setStyle", Json{{"style", 5}}))["data"], Json::object());
}

TEST(StatusBarPluginCalls, WithoutABridgeNothingIsCreated) {
  // An empty weak bridge reference means load finds no bridge and creates no controller.
  auto plugin = std::make_shared<StatusBarPlugin>(std::weak_ptr<OSTBridgeProtocol>(), "StatusBar", "StatusBarPlugin");
  plugin->load();
  EXPECT_FALSE(plugin->statusBar());
  std::vector<CallOutcome> outcomes;
  auto call = [&](const std::string& method, JSObject options) {
    // perform runs the method directly, and the completion records each outcome, so both are
    // present by the assertion.
    plugin->perform(method, std::make_shared<OSTPluginCall>(
                                "x", "StatusBar", method, std::move(options),
                                [&](const OSTPluginCall&, const CallOutcome& o) { outcomes.push_back(o); }));
  };
  call("getInfo", JSObject::object());
  call("setStyle", JSObject{{"style", "DARK"}});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].message, "Unable to get Status Bar info");
  // setStyle succeeds even without a controller, while getInfo rejects because it has nothing to
  // read.
  EXPECT_TRUE(outcomes[1].success);
}

}  // namespace
}  // namespace ostrel::test
