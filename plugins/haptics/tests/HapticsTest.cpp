/*
 * Drives the Haptics plug-in through a simulated app and compares the haptics snapshot with the
 * feedback expected. It covers the style and type mappings, the selection generator's life, the
 * engine and its fallback at each failing step, out-of-range durations and the order of feedback.
 */
#include "plugins/haptics/HapticsPlugin.h"

#include <gtest/gtest.h>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

Json produced(SimApp& app) { return app.inspect("haptics"); }
// Matches the single continuous event Haptics::vibrate builds, with intensity and sharpness at 1
// and the duration in seconds.
Json continuous(double seconds) {
  return Json{{"engine", "HapticContinuous"},
              {"parameters", {{"HapticIntensity", 1}, {"HapticSharpness", 1}}},
              {"relativeTime", 0},
              {"duration", platform::jsonNumber(seconds)}};
}

TEST(HapticsPlugin, ImpactAndNotificationMappings) {
  struct Case {
    const char* method;
    Json options;
    Json feedback;
  };
  // Besides the exact names, lower case, a number and a missing option show the defaults: heavy
  // for impact and success for notification.
  const std::vector<Case> cases = {
      {"impact", Json{{"style", "LIGHT"}}, Json{{"generator", "impact"}, {"style", 0}}},
      {"impact", Json{{"style", "MEDIUM"}}, Json{{"generator", "impact"}, {"style", 1}}},
      {"impact", Json{{"style", "HEAVY"}}, Json{{"generator", "impact"}, {"style", 2}}},
      {"impact", Json{{"style", "light"}}, Json{{"generator", "impact"}, {"style", 2}}},
      {"impact", Json{{"style", 1}}, Json{{"generator", "impact"}, {"style", 2}}},
      {"impact", Json::object(), Json{{"generator", "impact"}, {"style", 2}}},
      {"notification", Json{{"type", "WARNING"}}, Json{{"generator", "notification"}, {"type", 1}}},
      {"notification", Json{{"type", "ERROR"}}, Json{{"generator", "notification"}, {"type", 2}}},
      {"notification", Json{{"type", "SUCCESS"}}, Json{{"generator", "notification"}, {"type", 0}}},
      {"notification", Json{{"type", "warning"}}, Json{{"generator", "notification"}, {"type", 0}}},
      {"notification", Json::object(), Json{{"generator", "notification"}, {"type", 0}}},
  };
  SimApp app;
  Json expected = Json::array();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.options.dump());
    auto r = *app.call("Haptics", c.method, c.options);
    // Every call resolves without data, whatever the mapping.
    EXPECT_EQ(r["success"], true);
    EXPECT_FALSE(r.contains("data"));
    expected.push_back(c.feedback);
  }
  // There is one feedback entry per call, in the order of the cases.
  EXPECT_EQ(produced(app), expected);
}

TEST(HapticsPlugin, SelectionGeneratorLife) {
  SimApp app;
  app.call("Haptics", "selectionChanged");  // before any start: nothing
  app.call("Haptics", "selectionStart");
  app.call("Haptics", "selectionChanged");
  app.call("Haptics", "selectionEnd");
  app.call("Haptics", "selectionChanged");  // after the end: nothing
  Json prepare{{"generator", "selection"}, {"call", "prepare"}};
  Json changed{{"generator", "selection"}, {"call", "selectionChanged"}};
  // Only the calls between start and end count: the start's prepare, then the change and the
  // prepare that follows it.
  EXPECT_EQ(produced(app), (Json{prepare, changed, prepare}));
}

TEST(HapticsPlugin, VibrateWithTheEngineOrTheFallback) {
  SimApp app;
  app.call("Haptics", "vibrate");
  app.call("Haptics", "vibrate", Json{{"duration", 1500}});
  app.call("Haptics", "vibrate", Json{{"duration", "long"}});  // not a number: 300 ms
  // A missing duration and a non-number both give 300 ms, so 0.3 s.
  EXPECT_EQ(produced(app), (Json{continuous(0.3), continuous(1.5), continuous(0.3)}));

  Json sound{{"sound", 4095}};
  // Each failing step on a fresh app still resolves, since the call is answered before the work
  // runs, and yields only the fallback sound entry.
  for (const char* step : {"engineCreate", "engineStart", "pattern", "player", "playerStart"}) {
    SCOPED_TRACE(step);
    SimApp failing;
    failing.device("setDevice", Json{{"hapticEngineFailure", step}});
    EXPECT_EQ((*failing.call("Haptics", "vibrate", Json{{"duration", 100}}))["success"], true);
    EXPECT_EQ(produced(failing), Json::array({sound}));
  }
  SimApp noEngine;
  // Without haptic hardware the engine is never tried, whatever the duration.
  noEngine.device("setDevice", Json{{"supportsHaptics", false}});
  noEngine.call("Haptics", "vibrate", Json{{"duration", 5000}});
  EXPECT_EQ(produced(noEngine), Json::array({sound}));
}

TEST(HapticsPlugin, DurationsOutOfRange) {
  SimApp app;
  // Far too long is played as long as the clock allows; the engine lets go
  // of it in due course without the clock overflowing.
  EXPECT_EQ((*app.call("Haptics", "vibrate", Json{{"duration", 1e300}}))["success"], true);
  app.advance(1000);
  // A negative duration is refused before any work is queued.
  auto negative = app.call("Haptics", "vibrate", Json{{"duration", -5}});
  ASSERT_TRUE(negative);
  EXPECT_EQ((*negative)["success"], false);
  EXPECT_EQ((*negative)["error"]["message"], "The vibration's duration must be 0 or more milliseconds");
  EXPECT_EQ(produced(app).size(), 1u);  // nothing played for the refused one
  // The app stays active after the huge duration.
  EXPECT_EQ(app.inspect("app")["state"], "active");
}

TEST(HapticsPlugin, FeedbackFollowsTheOrderOfTheCalls) {
  SimApp app;
  // Each call queues its work on the main queue in turn, so the snapshot keeps the call order.
  app.call("Haptics", "impact", Json{{"style", "LIGHT"}});
  app.call("Haptics", "vibrate", Json{{"duration", 10}});
  app.call("Haptics", "notification", Json{{"type", "ERROR"}});
  EXPECT_EQ(produced(app), (Json{Json{{"generator", "impact"}, {"style", 0}}, continuous(0.01),
                                 Json{{"generator", "notification"}, {"type", 2}}}));
}

}  // namespace
}  // namespace ostrel::test
