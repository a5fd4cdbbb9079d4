// The edge cases an app's own tests need the device to reach: each action
// through the scripted device, with what a page or a snapshot sees.
#include <gtest/gtest.h>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

std::vector<std::string> eventNames(SimApp& app) {
  std::vector<std::string> names;
  for (const auto& e : app.ofType("event")) names.push_back(e["eventName"]);
  return names;
}

TEST(DeviceActions, AFocusedFieldBringsTheKeyboardAndHideSendsItAway) {
  SimApp app;
  for (const char* name : {"keyboardWillShow", "keyboardDidShow", "keyboardWillHide", "keyboardDidHide"})
    app.addListener("Keyboard", name);
  app.device("focusField", {{"height", 300}});
  EXPECT_EQ(app.inspect("webView")["keyboardShown"], true);
  app.advance(250);  // the keyboard's animation
  EXPECT_EQ(eventNames(app), (std::vector<std::string>{"keyboardWillShow", "keyboardDidShow"}));
  EXPECT_EQ(app.ofType("event")[0]["data"]["keyboardHeight"], 300);

  app.take();
  EXPECT_EQ((*app.call("Keyboard", "hide"))["success"], true);
  app.advance(250);
  EXPECT_EQ(eventNames(app), (std::vector<std::string>{"keyboardWillHide", "keyboardDidHide"}));
  auto web = app.inspect("webView");
  EXPECT_EQ(web["focusedField"], false);
  EXPECT_EQ(web["keyboardShown"], false);
  // With nothing focused, hide changes nothing.
  app.take();
  app.call("Keyboard", "hide");
  app.advance(250);
  EXPECT_TRUE(eventNames(app).empty());
}

TEST(DeviceActions, ABatchRunsInOneTurnSoAWillShowCancelsThePendingWillHide) {
  SimApp app;
  app.addListener("Keyboard", "keyboardWillHide");
  app.addListener("Keyboard", "keyboardWillShow");
  app.device("batch", {{"actions",
                        {{{"action", "keyboard"}, {"event", "willHide"}},
                         {{"action", "keyboard"}, {"event", "willShow"}, {"height", 280}}}}});
  EXPECT_EQ(eventNames(app), (std::vector<std::string>{"keyboardWillShow"}));
  // Apart, each is reported.
  app.take();
  app.device("keyboard", {{"event", "willHide"}});
  app.device("keyboard", {{"event", "willShow"}, {"height", 280}});
  EXPECT_EQ(eventNames(app), (std::vector<std::string>{"keyboardWillHide", "keyboardWillShow"}));
  // A bad entry stops the batch before anything runs.
  app.take();
  app.device("batch", {{"actions", {{{"action", "keyboard"}, {"event", "willHide"}}, {{"action", "nope"}}}}});
  EXPECT_EQ(app.ofType("error").size(), 1u);
  EXPECT_TRUE(eventNames(app).empty());
}

TEST(DeviceActions, UserScrollsFollowScrollingAndFrozenScrollingHoldsThePage) {
  SimApp app;
  app.device("scroll", {{"y", 120}});
  EXPECT_EQ(app.inspect("webView")["contentOffset"]["y"], 120);
  app.call("Keyboard", "setScroll", {{"isDisabled", true}});
  app.device("scroll", {{"y", 200}});  // the finger does nothing
  EXPECT_EQ(app.inspect("webView")["contentOffset"]["y"], 120);
  app.device("scroll", {{"y", 200}, {"by", "page"}});  // the page's own scroll is put back
  EXPECT_EQ(app.inspect("webView")["contentOffset"]["y"], 0);
}

TEST(DeviceActions, SafeAreaInsetsReachTheWebViewsLayout) {
  SimApp app;
  // Overlaid, the web view starts under the status bar and keeps out of the
  // safe area's top.
  app.call("StatusBar", "setOverlaysWebView", {{"overlay", true}});
  EXPECT_EQ(app.inspect("webView")["frame"]["y"], 0);
  app.device("safeArea", {{"top", 20}});
  app.advance(1000);  // the status bar lays the web view out again after a moment
  auto web = app.inspect("webView");
  EXPECT_EQ(web["frame"]["y"], 27);                // a 47-point status bar less the 20-point safe area
  EXPECT_EQ(web["safeAreaInsets"]["bottom"], 34);  // the sides not given stay
  app.device("safeArea", {{"top", -1}});
  EXPECT_EQ(app.ofType("error").size(), 1u);
}

TEST(DeviceActions, PopoverSizesShowInTheSnapshot) {
  SimApp app;
  app.call("Browser", "open",
           {{"url", "https://a.example"}, {"presentationStyle", "popover"}, {"width", 300}, {"height", 400}});
  auto popover = app.inspect("ui")["presented"][0]["popover"];
  EXPECT_EQ(popover["preferredContentSize"], (Json{{"width", 300}, {"height", 400}}));
  EXPECT_EQ(popover["permittedArrowDirections"], 0);
}

TEST(DeviceActions, TheBadgeIsSetByADeliveredNotificationAndClearedWithTheList) {
  SimApp app;
  app.device("setRemoteRegistration", {{"token", "ab"}});
  app.call("PushNotifications", "register");
  app.device("deliverNotification", {{"request", {{"id", "n1"}, {"title", "t"}, {"body", "b"}, {"badge", 5}}}});
  EXPECT_EQ(app.inspect("notifications")["badge"], 5);
  EXPECT_EQ((*app.call("PushNotifications", "removeAllDeliveredNotifications"))["success"], true);
  EXPECT_EQ(app.inspect("notifications")["badge"], 0);
}

TEST(DeviceActions, AHapticEngineResetRestartsThePlayingEngineOrFallsBack) {
  SimApp app;
  app.call("Haptics", "vibrate", {{"duration", 500}});
  app.device("setDevice", {{"hapticEngineFailure", "engineStart"}});
  app.device("hapticEngineReset");
  auto produced = app.inspect("haptics");
  ASSERT_EQ(produced.size(), 2u);
  EXPECT_EQ(produced[1], (Json{{"sound", 4095}}));  // the restart failed: the system vibration
  // Once the pattern has played, no engine is left to reset.
  app.advance(500);
  app.device("hapticEngineReset");
  EXPECT_EQ(app.ofType("error").size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
