#include "plugins/share/SharePlugin.h"

#include <gtest/gtest.h>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

TEST(SharePlugin, CanShare) {
  SimApp app;
  EXPECT_EQ((*app.call("Share", "canShare"))["data"], (Json{{"value", true}}));
}

TEST(SharePlugin, ItemsInOrderAndWhatCounts) {
  struct Case {
    Json options;
    Json items;  // null: rejected for having none
  };
  const std::vector<Case> cases = {
      {Json{{"files", {"file:///tmp/b.png", "https://x.example/c"}}, {"url", "https://x.example"}, {"text", "Hi"}},
       Json{{{"text", "Hi"}},
            {{"url", "https://x.example"}},
            {{"url", "file:///tmp/b.png"}},
            {{"url", "https://x.example/c"}}}},
      {Json{{"text", ""}}, Json{{{"text", ""}}}},
      {Json{{"files", {1, true, Json::object()}}}, nullptr},
      {Json{{"url", "not a url"}}, nullptr},
      {Json{{"url", "not a url"}, {"files", {"also not", "file:///a"}}}, Json{{{"url", "file:///a"}}}},
      {Json{{"text", 4}, {"files", "file:///a"}}, nullptr},
      {Json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    SimApp app;
    app.send(Json{
        {"op", "call"}, {"callbackId", "s"}, {"pluginId", "Share"}, {"methodName", "share"}, {"options", c.options}});
    auto shown = app.inspect("ui")["presented"];
    if (c.items.is_null()) {
      EXPECT_EQ((*app.resultFor("s"))["error"], (Json{{"message", "Must provide at least url, text or files"}}));
      EXPECT_EQ(shown, Json::array());
    } else {
      EXPECT_FALSE(app.resultFor("s"));  // waits for the user
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0]["kind"], "share");
      EXPECT_EQ(shown[0]["items"], c.items);
    }
  }
}

TEST(SharePlugin, HowTheSheetEnds) {
  struct Case {
    Json finish;
    Json expected;
  };
  const std::vector<Case> cases = {
      {Json{{"activityType", "com.apple.UIKit.activity.Mail"}, {"completed", true}},
       Json{{"success", true}, {"data", {{"activityType", "com.apple.UIKit.activity.Mail"}}}}},
      {Json{{"activityType", nullptr}, {"completed", true}}, Json{{"success", true}, {"data", {{"activityType", ""}}}}},
      {Json{{"activityType", nullptr}, {"completed", false}},
       Json{{"success", false}, {"error", {{"message", "Share canceled"}}}}},
      {Json{{"activityType", "x"}, {"completed", true}, {"error", "The disk is full"}},
       Json{{"success", false}, {"error", {{"message", "Error sharing item"}, {"cause", "The disk is full"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finish.dump());
    SimApp app;
    app.send(Json{{"op", "call"},
                  {"callbackId", "s"},
                  {"pluginId", "Share"},
                  {"methodName", "share"},
                  {"options", {{"text", "Hi"}, {"title", "Subject line"}}}});
    EXPECT_EQ(app.inspect("ui")["presented"][0]["subject"], "Subject line");
    app.device("shareFinish", c.finish);
    auto r = *app.resultFor("s");
    EXPECT_EQ(r["success"], c.expected["success"]);
    EXPECT_EQ(r.value("data", Json()), c.expected.value("data", Json()));
    EXPECT_EQ(r.value("error", Json()), c.expected.value("error", Json()));
    EXPECT_EQ(app.inspect("ui")["presented"], Json::array());
  }
}

TEST(SharePlugin, NothingMayBePresentedAlready) {
  SimApp app;
  app.send(Json{{"op", "call"},
                {"callbackId", "first"},
                {"pluginId", "Share"},
                {"methodName", "share"},
                {"options", {{"text", "one"}}}});
  auto second = *app.call("Share", "share", Json{{"text", "two"}});
  EXPECT_EQ(second["error"], (Json{{"message", "Can't share while sharing is in progress"}}));
  app.device("shareFinish", Json{{"activityType", "copy"}, {"completed", true}});
  EXPECT_EQ((*app.resultFor("first"))["data"]["activityType"], "copy");  // the first went on
  // Any other screen blocks sharing the same way.
  app.call("Browser", "open", Json{{"url", "https://a.example"}});
  EXPECT_EQ((*app.call("Share", "share", Json{{"text", "three"}}))["error"]["message"],
            "Can't share while sharing is in progress");
}

}  // namespace
}  // namespace ostrel::test
