/*
 * Drives the keyboard plug-in inside a simulated app built from a test bundle. Device keyboard
 * events are sent through a helper, time is advanced in milliseconds, and the effects are checked
 * through recorded lines, the log channel and web view inspection. The tests cover the
 * configuration read at load, event order, cancellation of a will-hide, element resizing,
 * deduplication of heights, the call methods and the tablet offset.
 */
#include "plugins/keyboard/KeyboardPlugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/UIKeyboard.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestBundle.h"

namespace ostrel::test {
namespace {

using plugins::KeyboardPlugin;

// A bundle with this keyboard configuration (and no launch splash, to keep
// frames simple).
TestBundle keyboardBundle(const Json& keyboardConfig, bool scrollingEnabled = true) {
  // `scrollingEnabled` is the top-level setting that `load` reads to decide whether to disable
  // scrolling.
  return TestBundle(Json{{"scrollingEnabled", scrollingEnabled},
                         {"plugins", {{"Keyboard", keyboardConfig}, {"SplashScreen", {{"launchShowDuration", 0}}}}}});
}

void keyboard(SimApp& app, const char* event, double height = 300, double duration = 0.25) {
  // The height is in points and the duration in seconds.
  app.device("keyboard", Json{{"event", event}, {"height", height}, {"duration", duration}});
}

std::vector<std::string> oslog(SimApp& app) {
  // Keeps only the text of lines written to the oslog channel.
  std::vector<std::string> out;
  for (const auto& l : app.ofType("log"))
    if (l["channel"] == "oslog") out.push_back(l["text"]);
  return out;
}

// Each case builds a fresh app. "dark" turns dark because load upper-cases it, an unknown resize
// falls back to native and an unknown style to default.
TEST(Keyboard, ConfigurationAtLoad) {
  struct Case {
    Json config;
    const char* mode;
    std::vector<std::string> lines;
    const char* appearance;
  };
  const std::vector<Case> cases = {
      {Json::object(), "native", {"KeyboardPlugin: resize mode - native"}, "default"},
      {Json{{"resize", "orvik"}, {"style", "dark"}}, "orvik", {"KeyboardPlugin: resize mode - orvik"}, "dark"},
      {Json{{"resize", "body"}, {"style", "LIGHT"}}, "body", {"KeyboardPlugin: resize mode - body"}, "light"},
      {Json{{"resize", "none"}}, "none", {"KeyboardPlugin: no resize"}, "default"},
      {Json{{"resize", "stretch"}, {"style", "purple"}}, "native", {"KeyboardPlugin: resize mode - native"}, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto bundle = keyboardBundle(c.config);
    SimApp app(bundle.config());
    EXPECT_EQ(oslog(app), c.lines);
    // The mode must match the resize setting read at load.
    EXPECT_EQ((*app.call("Keyboard", "getResizeMode"))["data"], (Json{{"mode", c.mode}}));
    auto web = app.inspect("webView");
    EXPECT_EQ(web["keyboardAppearance"], c.appearance);
    EXPECT_EQ(web["accessoryBarShown"], false);  // hidden at load
  }
}

// The listener is added before `take()` clears earlier lines, so only events from this test
// follow.
TEST(Keyboard, ShowAndHideEventsInOrderWithNativeResize) {
  auto bundle = keyboardBundle(Json::object());
  SimApp app(bundle.config());
  auto willShow = app.addListener("Keyboard", "keyboardWillShow");
  app.take();
  keyboard(app, "willShow", 336.6, 0.25);
  auto lines = app.lines();
  ASSERT_GE(lines.size(), 2u);
  // The window event first, then the listener event.
  EXPECT_EQ(lines[0],
            (Json{{"type", "windowEvent"}, {"eventName", "keyboardWillShow"}, {"data", "{ 'keyboardHeight': 336 }"}}));
  EXPECT_EQ(lines[1]["callbackId"], willShow);
  EXPECT_EQ(lines[1]["data"], (Json{{"keyboardHeight", 336.6}}));
  // The frame follows after the animation + 0.2 s.
  app.advance(449);
  EXPECT_EQ(app.inspect("webView")["frame"]["height"], 844);
  app.advance(1);
  // The window is 844 tall; the truncated 336 is subtracted from it.
  EXPECT_EQ(app.inspect("webView")["frame"]["height"], 844 - 336);

  keyboard(app, "didShow", 336.6);
  app.take();
  // The will-hide timer fires within the helper's settle, so the event is already recorded.
  keyboard(app, "willHide");  // reported on a later turn, within the same settle
  EXPECT_EQ(app.ofType("windowEvent").at(0), (Json{{"type", "windowEvent"}, {"eventName", "keyboardWillHide"}}));
  // The will-hide update uses a 0.01 s delay, so 10 ms restores the full height.
  app.advance(10);
  EXPECT_EQ(app.inspect("webView")["frame"]["height"], 844);
  keyboard(app, "didHide");
  EXPECT_EQ(app.ofType("windowEvent").back(), (Json{{"type", "windowEvent"}, {"eventName", "keyboardDidHide"}}));
}

// The two posts go straight to the notification center with no run-loop turn between them, so the
// will-show invalidates the timer before it fires.
TEST(Keyboard, AWillShowInTheSameTurnCancelsTheWillHide) {
  auto bundle = keyboardBundle(Json::object());
  SimApp app(bundle.config());
  keyboard(app, "willShow");
  // Lets the first show settle so the later checks see only the new events.
  app.advance(1000);
  app.take();
  // Both arrive before the run loop turns: one line, two notifications.
  platform::NotificationCenter::defaultCenter()->post(
      platform::UIKeyboardWillHideNotification, {},
      platform::keyboardUserInfo(platform::CGRect::make(0, 844, 390, 300), 0.25));
  platform::NotificationCenter::defaultCenter()->post(
      platform::UIKeyboardWillShowNotification, {},
      platform::keyboardUserInfo(platform::CGRect::make(0, 544, 390, 300), 0.25));
  app.advance(1000);
  for (const auto& e : app.ofType("windowEvent")) EXPECT_NE(e["eventName"], "keyboardWillHide");
}

TEST(Keyboard, ElementResizeScriptsAndNoResize) {
  struct Case {
    const char* mode;
    const char* element;
  };
  // A zero duration gives a 0.2 s delay, hence `advance(200)`; then the will-hide's 0.01 s update
  // clears the height.
  for (const auto& c : std::vector<Case>{{"body", "document.body"}, {"orvik", "document.querySelector('orv-app')"}}) {
    SCOPED_TRACE(c.mode);
    auto bundle = keyboardBundle(Json{{"resize", c.mode}});
    SimApp app(bundle.config());
    app.take();
    keyboard(app, "willShow", 300, 0);
    app.advance(200);
    keyboard(app, "willHide");
    app.advance(100);
    auto evals = app.ofType("eval");
    ASSERT_EQ(evals.size(), 2u);
    std::string prefix = std::string("(function() { var el = ") + c.element + "; var height = ";
    // 844 - 300 = 544.
    EXPECT_EQ(evals[0]["js"], prefix + "544; if (el) { el.style.height = height > -1 ? height + 'px' : null; } })()");
    EXPECT_EQ(evals[1]["js"], prefix + "-1; if (el) { el.style.height = height > -1 ? height + 'px' : null; } })()");
    EXPECT_EQ(app.inspect("webView")["frame"]["height"], 844);  // the web view itself is untouched
  }
  // With resize none there is no script and no frame change, and the listener receives the
  // did-show height.
  auto bundle = keyboardBundle(Json{{"resize", "none"}});
  SimApp app(bundle.config());
  auto web = app.bridge()->webView();
  web->scrollView()->setContentInset(platform::UIEdgeInsets{0, 0, 99, 0});
  auto listener = app.addListener("Keyboard", "keyboardDidShow");
  keyboard(app, "willShow");
  keyboard(app, "didShow", 280);
  app.advance(1000);
  EXPECT_EQ(app.inspect("webView")["frame"]["height"], 844);
  EXPECT_EQ(app.inspect("webView")["contentInset"]["bottom"], 0);  // reset, not the web view's own inset
  EXPECT_EQ(app.eventsFor(listener).at(0)["data"], (Json{{"keyboardHeight", 280}}));
  EXPECT_TRUE(app.ofType("eval").empty());
}

// The first update is due at 0.3 + 0.2 = 0.5 s. At 500 ms the frame is 844 - 300 even though a
// second will-show came in.
TEST(Keyboard, SameHeightSchedulesNoSecondUpdate) {
  auto bundle = keyboardBundle(Json::object());
  SimApp app(bundle.config());
  keyboard(app, "willShow", 300, 0.3);
  app.advance(100);
  keyboard(app, "willShow", 300, 0.3);  // same height: the first update stands
  app.advance(400);
  EXPECT_EQ(app.inspect("webView")["frame"]["height"], 544);
}

TEST(Keyboard, MethodsAccessoryBarStyleScrollAndHide) {
  // With scrolling disabled in the configuration, `load` disables scrolling and installs the
  // plug-in as the scroll delegate.
  auto bundle = keyboardBundle(Json::object(), /*scrollingEnabled=*/false);
  SimApp app(bundle.config());
  EXPECT_EQ(app.inspect("webView")["scrollEnabled"], false);
  auto web = app.bridge()->webView();
  web->scrollView()->setContentOffset({0, 120});
  EXPECT_EQ(web->scrollView()->contentOffset(), (platform::CGPoint{0, 0}));  // frozen
  app.call("Keyboard", "setScroll", Json{{"isDisabled", false}});
  web->scrollView()->setContentOffset({0, 120});
  EXPECT_EQ(web->scrollView()->contentOffset().y, 120);

  app.call("Keyboard", "setAccessoryBarVisible", Json{{"isVisible", true}});
  EXPECT_EQ(app.inspect("webView")["accessoryBarShown"], true);
  app.call("Keyboard", "setAccessoryBarVisible", Json{{"isVisible", false}});
  // An empty object means "not visible", and the early return keeps the saved originals, so the
  // next call can restore the real bar.
  app.call("Keyboard", "setAccessoryBarVisible", Json::object());  // hidden twice: saved once
  app.call("Keyboard", "setAccessoryBarVisible", Json{{"isVisible", true}});
  EXPECT_EQ(app.inspect("webView")["accessoryBarShown"], true);
  EXPECT_EQ(oslog(app).back(), "Accessory bar visible change 1");

  struct StyleCase {
    Json options;
    const char* appearance;
  };
  // "DARK" matches exactly; lowercase "dark" is not upper-cased by `setStyle` and gives the
  // default; a missing style defaults to LIGHT.
  for (const auto& s : std::vector<StyleCase>{
           {Json{{"style", "DARK"}}, "dark"}, {Json{{"style", "dark"}}, "default"}, {Json::object(), "light"}}) {
    app.call("Keyboard", "setStyle", s.options);
    EXPECT_EQ(app.inspect("webView")["keyboardAppearance"], s.appearance) << s.options.dump();
  }

  // An unknown mode given to `setResizeMode` becomes none.
  app.call("Keyboard", "setResizeMode", Json{{"mode", "sideways"}});
  EXPECT_EQ((*app.call("Keyboard", "getResizeMode"))["data"]["mode"], "none");
  EXPECT_EQ((*app.call("Keyboard", "show"))["error"]["code"], "UNIMPLEMENTED");

  web->setFocusedField(true);
  EXPECT_EQ((*app.call("Keyboard", "hide"))["success"], true);
  EXPECT_FALSE(web->hasFocusedField());
}

// With a 1180-point screen, the offset is 1080 - (1180 - 300) = 200. A later bigger keyboard
// reuses it, and a 700-tall web view gives a negative value, which is clamped to 0.
TEST(Keyboard, TabletOffsetFromTheWebViewsBottom) {
  auto bundle = keyboardBundle(Json::object());
  SimApp app(bundle.config("pad"));
  auto web = app.bridge()->webView();
  auto listener = app.addListener("Keyboard", "keyboardWillShow");
  // A web view that ends 100 points above the screen's bottom.
  web->setFrame(platform::CGRect::make(0, 0, 820, 1080));
  keyboard(app, "willShow", 300);
  EXPECT_EQ(app.eventsFor(listener).at(0)["data"]["keyboardHeight"], 200);
  keyboard(app, "willShow", 500);  // the cached offset stands until did-hide
  EXPECT_EQ(app.eventsFor(listener).at(1)["data"]["keyboardHeight"], 200);
  keyboard(app, "didHide");
  web->setFrame(platform::CGRect::make(0, 0, 820, 700));
  keyboard(app, "willShow", 300);  // ends above the keyboard: 0
  EXPECT_EQ(app.eventsFor(listener).at(2)["data"]["keyboardHeight"], 0);
}

}  // namespace
}  // namespace ostrel::test
