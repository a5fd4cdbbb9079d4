/*
 * Drives the network plug-in through a simulated app. The simulated device's network part sets a
 * connection or raw flags. The tests read the ostlog lines, the networkStatusChange events and the
 * getStatus answers. They cover change reporting, no replay to late listeners, start failures
 * injected into the shared reachability service, and the refusal of bad device actions.
 */
#include "plugins/network/NetworkPlugin.h"

#include <gtest/gtest.h>

#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

using platform::ReachabilityService;
using Op = ReachabilityService::Operation;

// Keeps, in order, only the text of log entries on the ostlog channel.
std::vector<std::string> ostlog(SimApp& app) {
  std::vector<std::string> out;
  for (const auto& l : app.ofType("log"))
    if (l["channel"] == "ostlog") out.push_back(l["text"]);
  return out;
}

// For example, status(true, "wifi") is {"connected": true, "connectionType": "wifi"}.
Json status(bool connected, const char* type) { return Json{{"connected", connected}, {"connectionType", type}}; }

TEST(NetworkPlugin, StatusAndEventsFollowTheConnection) {
  SimApp app;
  auto log = ostlog(app);
  auto loading = std::find(log.begin(), log.end(), "Loading network plugin");
  ASSERT_NE(loading, log.end());
  // The monitor's first report is logged, though no one listens yet.
  EXPECT_NE(std::find(loading, log.end(), "Reachable via WiFi"), log.end());
  EXPECT_EQ((*app.call("Network", "getStatus"))["data"], status(true, "wifi"));

  auto listener = app.addListener("Network", "networkStatusChange");
  app.take();
  app.device("network", {{"connection", "cellular"}});
  // A cellular connection already set 0x40002 (reachable plus WWAN), so nothing is logged or sent.
  app.device("network", {{"flags", 0x40002}});  // the same flags again: nothing
  app.device("network", {{"connection", "none"}});
  // 0x6 is reachable with a connection required, which maps to unavailable. The flags differ from
  // those for none, so a second "Not reachable" and a second event follow.
  app.device("network", {{"flags", 0x6}});  // a connection is required: still none, but new flags
  EXPECT_EQ(ostlog(app), (std::vector<std::string>{"Reachable via Cellular", "Not reachable", "Not reachable"}));
  std::vector<Json> payloads;
  for (const auto& e : app.eventsFor(listener)) payloads.push_back(e["data"]);
  EXPECT_EQ(payloads, (std::vector<Json>{status(true, "cellular"), status(false, "none"), status(false, "none")}));
  EXPECT_EQ((*app.call("Network", "getStatus"))["data"], status(false, "none"));
}

TEST(NetworkPlugin, EventsAreNotRetainedForLaterListeners) {
  SimApp app;
  app.device("network", {{"connection", "none"}});
  auto listener = app.addListener("Network", "networkStatusChange");
  EXPECT_TRUE(app.eventsFor(listener).empty());
  app.device("network", {{"connection", "wifi"}});
  ASSERT_EQ(app.eventsFor(listener).size(), 1u);
  EXPECT_EQ(app.eventsFor(listener)[0]["data"], status(true, "wifi"));
}

TEST(NetworkPlugin, AFailedStartIsLoggedAndNeverRetried) {
  struct Case {
    Op op;
    const char* line;
  };
  // Each case fails one service step; the start stops there, the log line carries the error text,
  // and no monitor is kept.
  const std::vector<Case> cases = {
      {Op::createWithAddress, "Unable to start network monitor: failedToCreateWithAddress(0.0.0.0, code: 1001)"},
      {Op::setCallback, "Unable to start network monitor: unableToSetCallback(code: 1001)"},
      {Op::setDispatchQueue, "Unable to start network monitor: unableToSetDispatchQueue(code: 1001)"},
      {Op::getFlags, "Unable to start network monitor: unableToGetFlags(code: 1001)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ReachabilityService::shared().failNext(c.op);
    SimApp app;
    auto log = ostlog(app);
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
    auto listener = app.addListener("Network", "networkStatusChange");
    // With no monitor running, the device change gives no event and getStatus answers none.
    app.device("network", {{"connection", "cellular"}});
    EXPECT_TRUE(app.eventsFor(listener).empty());
    EXPECT_EQ((*app.call("Network", "getStatus"))["data"], status(false, "none"));
  }
}

TEST(NetworkPlugin, BadNetworkActionsAreRefused) {
  SimApp app;
  app.take();
  // An empty action, negative flags, flags as text, an unknown connection, and both fields at once
  // must each give exactly one error.
  for (Json fields : {Json::object(), Json{{"flags", -1}}, Json{{"flags", "2"}}, Json{{"connection", "lte"}},
                      Json{{"flags", 2}, {"connection", "wifi"}}}) {
    SCOPED_TRACE(fields.dump());
    app.device("network", fields);
    auto errors = app.ofType("error");
    ASSERT_EQ(errors.size(), 1u);
    app.take();
  }
  // None of these changed the device, so the flags stay at 2.
  EXPECT_EQ(app.inspect("network"), (Json{{"backend", "sim"}, {"flags", 2}}));
}

}  // namespace
}  // namespace ostrel::test
