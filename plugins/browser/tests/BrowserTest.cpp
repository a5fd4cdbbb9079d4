/*
 * Drives the Browser plug-in through a simulated app, using JS calls, listeners, device actions
 * and the presented list of the "ui" inspection. The tests check which URLs open, the one-browser
 * rule, the events and the popover placement.
 */
#include "plugins/browser/BrowserPlugin.h"

#include <gtest/gtest.h>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

// Returns the screens presented over the host, as the app reports them; an empty array means none.
Json presented(SimApp& app) { return app.inspect("ui")["presented"]; }

TEST(BrowserPlugin, UrlChecks) {
  struct Case {
    Json options;
    std::optional<std::string> error;
  };
  // Error cases also expect nothing on screen, and an upper-case scheme is accepted.
  const std::vector<Case> cases = {
      {Json::object(), "Must provide a valid URL to open"},
      {Json{{"url", 5}}, "Must provide a valid URL to open"},
      {Json{{"url", "not a url"}}, "Must provide a valid URL to open"},
      {Json{{"url", "ftp://example.com/f"}}, "Unable to display URL"},
      {Json{{"url", "file:///etc/passwd"}}, "Unable to display URL"},
      {Json{{"url", "HTTPS://example.com"}}, std::nullopt},
      {Json{{"url", "http://example.com"}}, std::nullopt},
  };
  SimApp app;
  // One app serves every case, so each success closes its browser; otherwise the next case's open
  // would meet the one-at-a-time refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto r = *app.call("Browser", "open", c.options);
    if (c.error) {
      EXPECT_EQ(r["error"], (Json{{"message", *c.error}}));
      EXPECT_EQ(presented(app), Json::array());
    } else {
      EXPECT_EQ(r["success"], true);
      // A successful open resolves with no data.
      EXPECT_FALSE(r.contains("data"));
      EXPECT_EQ(presented(app)[0]["kind"], "browser");
      EXPECT_EQ((*app.call("Browser", "close"))["success"], true);
      EXPECT_EQ(presented(app), Json::array());
    }
  }
}

// Covers close with nothing open, a toolbarColor that cannot be read, the refusal of a second
// browser, and close freeing the slot without sending browserFinished.
TEST(BrowserPlugin, OneAtATimeAndCloseRules) {
  SimApp app;
  auto finished = app.addListener("Browser", "browserFinished");
  EXPECT_EQ((*app.call("Browser", "close"))["error"], (Json{{"message", "No active window to close!"}}));
  app.call("Browser", "open", Json{{"url", "https://a.example"}, {"toolbarColor", "nonsense"}});
  auto shown = presented(app);
  ASSERT_EQ(shown.size(), 1u);
  // When no presentationStyle is given, the browser is shown full screen.
  EXPECT_EQ(shown[0]["presentationStyle"], "fullScreen");
  EXPECT_EQ(shown[0]["url"], "https://a.example");
  EXPECT_TRUE(shown[0]["tint"].is_null());  // a toolbar colour that is no colour gives no tint
  EXPECT_EQ((*app.call("Browser", "open", Json{{"url", "https://b.example"}}))["error"]["message"],
            "Unable to display URL");
  EXPECT_EQ((*app.call("Browser", "close"))["success"], true);
  EXPECT_TRUE(app.eventsFor(finished).empty());  // close sends no browserFinished
  EXPECT_EQ((*app.call("Browser", "open", Json{{"url", "https://b.example"}}))["success"], true);
}

// Follows the user's path: a page load sends browserPageLoaded with no data, and the Done button
// sends browserFinished, removes the screen and makes the plug-in forget the browser.
TEST(BrowserPlugin, LoadAndUserFinishEvents) {
  SimApp app;
  auto loaded = app.addListener("Browser", "browserPageLoaded");
  auto finished = app.addListener("Browser", "browserFinished");
  app.call("Browser", "open", Json{{"url", "https://a.example"}, {"toolbarColor", "#336699"}});
  EXPECT_EQ(presented(app)[0]["tint"], "#336699");
  app.device("browserLoaded");
  EXPECT_EQ(app.eventsFor(loaded).size(), 1u);
  EXPECT_FALSE(app.eventsFor(loaded)[0].contains("data"));
  app.device("browserFinish");
  EXPECT_EQ(app.eventsFor(finished).size(), 1u);
  EXPECT_EQ(presented(app), Json::array());
  // The browser is forgotten: a new one may open, and close finds nothing.
  EXPECT_EQ((*app.call("Browser", "close"))["error"]["message"], "No active window to close!");
  EXPECT_EQ((*app.call("Browser", "open", Json{{"url", "https://c.example"}}))["success"], true);
  app.take();
  // A full-screen browser cannot be swiped away: the device refuses, and the
  // browser stays, still known to the plug-in.
  app.device("dismissPresented", Json{{"how", "swipe"}});
  // The refused swipe shows up as one error and no event, and the browser stays up until close.
  EXPECT_EQ(app.ofType("error").size(), 1u);
  EXPECT_TRUE(app.ofType("event").empty());
  EXPECT_EQ(presented(app).size(), 1u);
  EXPECT_EQ((*app.call("Browser", "close"))["success"], true);
}

// Each popover is anchored at the midpoint of the host view with a zero-size rect and no arrow,
// and it is sized only when both width and height are given.
TEST(BrowserPlugin, PopoverCentringAndUserDismissal) {
  SimApp app;
  auto finished = app.addListener("Browser", "browserFinished");
  // The plug-in object is needed to reach the prepared controller and its popover settings.
  auto plugin = std::dynamic_pointer_cast<plugins::OSTBrowserPlugin>(app.bridge()->plugin("Browser"));
  struct Case {
    Json size;
    platform::CGSize expected;
  };
  const std::vector<Case> cases = {
      {Json{{"width", 300}, {"height", 400}}, {300, 400}},
      {Json{{"width", 300}}, {0, 0}},  // only one of the two: centred without a size
      {Json::object(), {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.dump());
    Json options = c.size;
    options["url"] = "https://a.example";
    options["presentationStyle"] = "popover";
    ASSERT_EQ((*app.call("Browser", "open", options))["success"], true);
    auto controller = plugin->implementation()->viewController();
    ASSERT_TRUE(controller);
    auto popover = controller->popoverPresentationController();
    ASSERT_TRUE(popover);
    auto host = app.bridge()->viewController()->view();
    EXPECT_EQ(popover->sourceView(), host);
    EXPECT_EQ(popover->sourceRect(), platform::CGRect::make(host->frame().midX(), host->frame().midY(), 0, 0));
    EXPECT_EQ(popover->permittedArrowDirections(), 0u);
    EXPECT_EQ(controller->preferredContentSize(), c.expected);
    // Dismissing by a tap sends one browserFinished per case and lets the next case open again.
    app.device("dismissPresented", Json{{"how", "popoverTap"}});
  }
  // Expects one event for each of the three cases.
  EXPECT_EQ(app.eventsFor(finished).size(), cases.size());
}

}  // namespace
}  // namespace ostrel::test
