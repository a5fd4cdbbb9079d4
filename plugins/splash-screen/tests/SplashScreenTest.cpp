#include "plugins/splash-screen/SplashScreenPlugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/UIStoryboard.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestBundle.h"

namespace ostrel::test {
namespace {

using plugins::SplashScreenPlugin;

// A bundle with this splash configuration and, when given, another launch
// storyboard name in Info.plist.
TestBundle splashBundle(const Json& splashConfig, std::optional<std::string> storyboardName = std::nullopt,
                        const std::string& storyboardFile = "LaunchScreen.storyboard") {
  return TestBundle(
      Json{{"plugins", {{"SplashScreen", splashConfig}}}},
      [storyboardName](std::string& plist) {
        if (!storyboardName) return;
        auto at = plist.find("<string>LaunchScreen</string>");
        plist.replace(at, 29, "<string>" + *storyboardName + "</string>");
      },
      storyboardFile);
}

// The splash view inside the root view, if it is up.
std::optional<Json> splashView(SimApp& app) {
  auto root = app.inspect("ui")["views"][0];
  for (const auto& v : root["subviews"])
    if (v["kind"] == "UIImageView" || v["kind"] == "UIView") return v;
  return std::nullopt;
}
int warnings(SimApp& app) {
  int n = 0;
  for (const auto& l : app.ofType("log"))
    n += l["text"].get<std::string>().find("automatically hidden after default timeout") != std::string::npos;
  return n;
}

TEST(SplashScreenConfig, DefaultsAndReading) {
  struct Case {
    Json config;
    std::function<void(const plugins::SplashScreenConfig&)> check;
  };
  using platform::UIActivityIndicatorViewStyle;
  const std::vector<Case> cases = {
      {Json::object(),
       [](const auto& c) {
         EXPECT_FALSE(c.backgroundColor);
         EXPECT_FALSE(c.spinnerStyle);
         EXPECT_FALSE(c.spinnerColor);
         EXPECT_FALSE(c.showSpinner);
         EXPECT_EQ(c.launchShowDuration, 500);
         EXPECT_TRUE(c.launchAutoHide);
         EXPECT_EQ(c.launchFadeInDuration, 0);
       }},
      {Json{{"iosSpinnerStyle", "SmAlL"}},
       [](const auto& c) { EXPECT_EQ(c.spinnerStyle, UIActivityIndicatorViewStyle::medium); }},
      {Json{{"iosSpinnerStyle", "medium"}},
       [](const auto& c) { EXPECT_EQ(c.spinnerStyle, UIActivityIndicatorViewStyle::large); }},
      {Json{{"iosSpinnerStyle", ""}},
       [](const auto& c) { EXPECT_EQ(c.spinnerStyle, UIActivityIndicatorViewStyle::large); }},
      {Json{{"backgroundColor", "blue"}, {"spinnerColor", "#00FF00"}},
       [](const auto& c) {
         EXPECT_FALSE(c.backgroundColor);
         EXPECT_EQ(c.spinnerColor, (platform::UIColor{0, 1, 0, 1}));
       }},
      {Json{{"launchShowDuration", 0}, {"launchAutoHide", false}, {"showSpinner", true}},
       [](const auto& c) {
         EXPECT_EQ(c.launchShowDuration, 0);
         EXPECT_FALSE(c.launchAutoHide);
         EXPECT_TRUE(c.showSpinner);
         EXPECT_EQ(c.launchFadeInDuration, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto bundle = splashBundle(c.config);
    SimApp app(bundle.config());
    auto plugin = std::dynamic_pointer_cast<SplashScreenPlugin>(app.bridge()->plugin("SplashScreen"));
    c.check(plugin->splashScreenConfig());
  }
}

TEST(SplashScreenConfig, CallSettings) {
  auto settings = [](JSObject options) {
    OSTPluginCall call("x", "SplashScreen", "show", std::move(options), nullptr);
    return SplashScreenPlugin::splashScreenSettings(call);
  };
  auto none = settings(JSObject::object());
  EXPECT_EQ(std::tuple(none.showDuration, none.fadeInDuration, none.fadeOutDuration, none.autoHide),
            std::tuple(3000, 200, 200, true));
  auto onlyAutoHide = settings(JSObject{{"autoHide", false}});
  EXPECT_EQ(std::tuple(onlyAutoHide.showDuration, onlyAutoHide.fadeOutDuration, onlyAutoHide.autoHide),
            std::tuple(3000, 200, false));
  auto given = settings(JSObject{{"showDuration", 10.7}, {"fadeInDuration", "5"}, {"fadeOutDuration", -3}});
  EXPECT_EQ(std::tuple(given.showDuration, given.fadeInDuration, given.fadeOutDuration), std::tuple(10, 200, -3));
}

TEST(SplashScreen, LaunchSplashWithDefaults) {
  auto bundle = splashBundle(Json::object());
  SimApp app(bundle.config());
  auto splash = splashView(app);
  ASSERT_TRUE(splash);  // up at once
  EXPECT_EQ((*splash)["alpha"], 1);
  EXPECT_EQ((*splash)["image"], "Splash");
  EXPECT_EQ((*splash)["frame"], (Json{{"x", 0}, {"y", 0}, {"width", 390}, {"height", 844}}));
  EXPECT_EQ(app.inspect("ui")["views"][0]["userInteraction"], false);
  app.advance(499);
  EXPECT_EQ(warnings(app), 0);
  app.advance(1);
  EXPECT_EQ(warnings(app), 1);
  auto fading = splashView(app);
  ASSERT_TRUE(fading);  // fading out over 200 ms
  EXPECT_EQ((*fading)["lastAnimation"], (Json{{"duration", 0.2}, {"options", 0x30000}, {"startedAt", 500}}));
  app.advance(199);
  EXPECT_TRUE(splashView(app));
  app.advance(1);
  EXPECT_FALSE(splashView(app));
  EXPECT_EQ(app.inspect("ui")["views"][0]["userInteraction"], true);
}

TEST(SplashScreen, HiddenByThePageBeforeTheTimer) {
  auto bundle = splashBundle(Json::object());
  SimApp app(bundle.config());
  app.advance(100);
  EXPECT_EQ((*app.call("SplashScreen", "hide", Json{{"fadeOutDuration", 50}}))["success"], true);
  app.advance(50);
  EXPECT_FALSE(splashView(app));
  app.advance(1000);
  EXPECT_EQ(warnings(app), 0);  // nothing visible when the timer fired
}

TEST(SplashScreen, NoLaunchSplashThenShowAndHide) {
  auto bundle = splashBundle(Json{{"launchShowDuration", 0}});
  SimApp app(bundle.config());
  EXPECT_FALSE(splashView(app));
  // With auto-hide: resolves after fade-in + show duration.
  app.send(Json{{"op", "call"},
                {"callbackId", "a"},
                {"pluginId", "SplashScreen"},
                {"methodName", "show"},
                {"options", {{"showDuration", 1000}, {"fadeInDuration", 300}}}});
  app.advance(1299);
  EXPECT_FALSE(app.resultFor("a"));
  app.advance(1);
  EXPECT_TRUE(app.resultFor("a"));
  app.advance(200);
  EXPECT_FALSE(splashView(app));
  // Without: resolves after the fade-in and stays.
  app.send(Json{{"op", "call"},
                {"callbackId", "b"},
                {"pluginId", "SplashScreen"},
                {"methodName", "show"},
                {"options", {{"autoHide", false}}}});
  app.advance(199);
  EXPECT_FALSE(app.resultFor("b"));
  app.advance(1);
  EXPECT_TRUE(app.resultFor("b"));
  app.advance(10000);
  EXPECT_TRUE(splashView(app));
  app.call("SplashScreen", "hide");
  app.advance(200);
  EXPECT_FALSE(splashView(app));
  EXPECT_EQ(warnings(app), 0);
  // A hide when nothing is shown resolves and does nothing.
  EXPECT_EQ((*app.call("SplashScreen", "hide"))["success"], true);
}

TEST(SplashScreen, HideDuringTheFadeInDoesNothing) {
  auto bundle = splashBundle(Json{{"launchShowDuration", 0}});
  SimApp app(bundle.config());
  app.call("SplashScreen", "show", Json{{"autoHide", false}, {"fadeInDuration", 400}});
  app.advance(100);
  app.call("SplashScreen", "hide");
  app.advance(1000);
  EXPECT_TRUE(splashView(app));
}

TEST(SplashScreen, AnEarlierAutomaticHideTakesDownALaterSplash) {
  auto bundle = splashBundle(Json{{"launchShowDuration", 0}});
  SimApp app(bundle.config());
  app.send(Json{{"op", "call"},
                {"callbackId", "first"},
                {"pluginId", "SplashScreen"},
                {"methodName", "show"},
                {"options", {{"showDuration", 1000}, {"fadeInDuration", 0}}}});
  app.advance(500);
  app.send(Json{{"op", "call"},
                {"callbackId", "second"},
                {"pluginId", "SplashScreen"},
                {"methodName", "show"},
                {"options", {{"showDuration", 3000}, {"fadeInDuration", 0}}}});
  app.advance(500);  // the first timer fires at 1000 and hides the second splash
  EXPECT_TRUE(app.resultFor("first"));
  app.advance(200);
  EXPECT_FALSE(splashView(app));
  EXPECT_FALSE(app.resultFor("second"));
  app.advance(2299);
  EXPECT_FALSE(app.resultFor("second"));
  app.advance(1);  // its own timer: 3000 after its own fade-in
  EXPECT_TRUE(app.resultFor("second"));
}

TEST(SplashScreen, SpinnerAndRotation) {
  auto bundle = splashBundle(Json{{"showSpinner", true},
                                  {"iosSpinnerStyle", "large"},
                                  {"spinnerColor", "#FF0000"},
                                  {"backgroundColor", "#000000"},
                                  {"launchAutoHide", false}});
  SimApp app(bundle.config());
  auto root = app.inspect("ui")["views"][0];
  ASSERT_EQ(root["subviews"].size(), 2u);
  auto spinner = root["subviews"][1];
  EXPECT_EQ(spinner["kind"], "UIActivityIndicatorView");
  EXPECT_EQ(spinner["style"], 101);
  EXPECT_EQ(spinner["color"], "#FF0000");
  EXPECT_EQ(spinner["animating"], true);
  EXPECT_EQ(root["subviews"][0]["backgroundColor"], "#000000");
  // Centred on the root view (the web view, 390 x 844 here).
  EXPECT_EQ(spinner["frame"], (Json{{"x", 176.5}, {"y", 403.5}, {"width", 37}, {"height", 37}}));
  app.device("rotate");
  root = app.inspect("ui")["views"][0];
  EXPECT_EQ(root["subviews"][0]["frame"], (Json{{"x", 0}, {"y", 0}, {"width", 844}, {"height", 390}}));
  EXPECT_EQ(root["subviews"][1]["frame"]["x"], 403.5);
}

TEST(SplashScreen, StoryboardNameRules) {
  struct Case {
    std::optional<std::string> infoValue;
    std::string file;
    bool found;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "LaunchScreen.storyboard", true},
      {"Splashy.storyboard", "Splashy.storyboard", true},
      {"Spl.storyboardashy", "Splashy.storyboard", true},  // every ".storyboard" goes
      {"Missing", "LaunchScreen.storyboard", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.infoValue.value_or("(absent)"));
    auto bundle = splashBundle(Json::object(), c.infoValue, c.file);
    SimApp app(bundle.config());
    auto splash = splashView(app);
    ASSERT_TRUE(splash);
    EXPECT_EQ((*splash)["kind"], c.found ? "UIImageView" : "UIView");
  }
  EXPECT_FALSE(platform::UIStoryboard::parse("<not a storyboard/>"));
  EXPECT_FALSE(platform::UIStoryboard::parse("<document><scenes/></document>")->instantiateInitialViewController());
}

TEST(SplashScreen, RejectionsWithoutARootView) {
  auto plugin =
      std::make_shared<SplashScreenPlugin>(std::weak_ptr<OSTBridgeProtocol>(), "SplashScreen", "SplashScreenPlugin");
  plugin->load();
  EXPECT_FALSE(plugin->splashScreen());
  std::vector<std::string> messages;
  for (const char* method : {"show", "hide"})
    plugin->perform(method, std::make_shared<OSTPluginCall>(
                                "x", "SplashScreen", method, JSObject::object(),
                                [&](const OSTPluginCall&, const CallOutcome& o) { messages.push_back(o.message); }));
  EXPECT_EQ(messages, (std::vector<std::string>{"Unable to show Splash Screen", "Unable to hide Splash Screen"}));
}

}  // namespace
}  // namespace ostrel::test
