/*
 * Drives the push plug-in through a simulated app. Device actions stand in for the OS: presenting,
 * delivering and answering notifications, registration outcomes, prompt answers and authorization
 * states. app.call runs plug-in methods and app.inspect reads the simulated notification state.
 * Table-driven tests build a fresh SimApp for each case, so the registration flag, listeners and
 * permissions start clean every time.
 */
#include "plugins/push-notifications/PushNotificationsPlugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bridge/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/SimApp.h"
#include "tests/support/TestBundle.h"

namespace ostrel::test {
namespace {

using plugins::PushNotificationsPlugin;

// Builds a request whose title comes from the id; keys in extra are added or override, so
// request("n1", {{"badge",3}}) gives badge 3.
Json request(const std::string& id, Json extra = Json::object()) {
  Json r{{"id", id}, {"title", "T " + id}, {"subtitle", "S"}, {"body", "B"}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

TEST(PushNotifications, PresentationOptionsByConfiguration) {
  struct Case {
    Json options;
    Json presented;
    std::vector<std::string> console;
  };
  // The cases trace willPresent: duplicates collapse, "Alert" is logged because matching is
  // case-sensitive, "vibrate" is logged while "badge" is kept, a non-string 3 empties the set
  // without a log line, a bare string is not an array, and null means no setting.
  const std::vector<Case> cases = {
      {Json{"alert", "sound"}, Json{"alert", "sound"}, {}},
      {Json{"sound", "badge", "alert", "alert"}, Json{"alert", "badge", "sound"}, {}},
      {Json{"Alert"}, Json::array(), {"Unrecogizned presentation option: Alert"}},
      {Json{"badge", "vibrate"}, Json{"badge"}, {"Unrecogizned presentation option: vibrate"}},
      {Json{"alert", 3}, Json::array(), {}},
      {Json::array(), Json::array(), {}},
      {Json("alert"), Json::array(), {}},
      {nullptr, Json::array(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    TestBundle bundle(TestBundle::pluginConfig(
        "PushNotifications", c.options.is_null() ? Json::object() : Json{{"presentationOptions", c.options}}));
    SimApp app(bundle.config());
    auto received = app.addListener("PushNotifications", "pushNotificationReceived");
    app.take();
    app.device("notificationPresent", Json{{"request", request("n1", {{"badge", 3}, {"userInfo", {{"k", 1}}}})}});
    ASSERT_EQ(app.ofType("presentation").size(), 1u);
    EXPECT_EQ(app.ofType("presentation")[0]["options"], c.presented);
    std::vector<std::string> console;
    // Only stdout lines are compared, the channel willPresent logs unknown options on.
    for (const auto& l : app.ofType("log"))
      if (l["channel"] == "stdout") console.push_back(l["text"]);
    EXPECT_EQ(console, c.console);
    auto events = app.eventsFor(received);
    ASSERT_EQ(events.size(), 1u);  // sent in every case
    // The expected badge of 3 comes from extra, and userInfo appears under data.
    EXPECT_EQ(
        events[0]["data"],
        (Json{{"id", "n1"}, {"title", "T n1"}, {"subtitle", "S"}, {"badge", 3}, {"body", "B"}, {"data", {{"k", 1}}}}));
  }
}

TEST(PushNotifications, ActionsHeldUntilAListenerComes) {
  SimApp app;
  // All four responses arrive before any listener exists.
  app.device("notificationResponse", Json{{"actionIdentifier", "default"}, {"request", request("a")}});
  app.device("notificationResponse",
             Json{{"actionIdentifier", "reply"}, {"userText", "On my way"}, {"request", request("b")}});
  app.device("notificationResponse", Json{{"actionIdentifier", "dismiss"}, {"request", request("c")}});
  app.device("notificationResponse", Json{{"actionIdentifier", "archive"}, {"request", request("d")}});
  // A listener added afterwards still receives all four events, in order.
  auto listener = app.addListener("PushNotifications", "pushNotificationActionPerformed");
  auto events = app.eventsFor(listener);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["data"]["actionId"], "tap");
  EXPECT_FALSE(events[0]["data"].contains("inputValue"));
  EXPECT_EQ(events[0]["data"]["notification"]["badge"], 1);  // no badge: 1
  // A request without userInfo yields an empty data object.
  EXPECT_EQ(events[0]["data"]["notification"]["data"], Json::object());
  EXPECT_EQ(events[1]["data"]["actionId"], "reply");
  EXPECT_EQ(events[1]["data"]["inputValue"], "On my way");
  EXPECT_EQ(events[2]["data"]["actionId"], "dismiss");
  // A custom identifier such as "archive" passes through unchanged.
  EXPECT_EQ(events[3]["data"]["actionId"], "archive");
  EXPECT_FALSE(events[3]["data"].contains("inputValue"));
}

TEST(PushNotifications, RegistrationOutcomes) {
  struct Case {
    Json outcome;
    const char* event;
    Json data;
  };
  // The cases: hex bytes come back uppercased, a text token is unchanged, an object that is
  // neither form gives the describe() text, and an error string becomes the event's message.
  const std::vector<Case> cases = {
      {Json{{"token", "0a1bff"}}, "registration", Json{{"value", "0A1BFF"}}},
      {Json{{"tokenText", "abcDEF-123"}}, "registration", Json{{"value", "abcDEF-123"}}},
      {Json{{"object", {{"not", "a token"}}}}, "registrationError",
       Json{{"error", plugins::describe(plugins::PushNotificationError::tokenParsingFailed)}}},
      {Json{{"error", "no valid aps-environment entitlement"}}, "registrationError",
       Json{{"error", "no valid aps-environment entitlement"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome.dump());
    SimApp app;
    auto ok = app.addListener("PushNotifications", "registration");
    auto failed = app.addListener("PushNotifications", "registrationError");
    // Before any outcome the delivered-notification methods are closed.
    EXPECT_EQ((*app.call("PushNotifications", "getDeliveredNotifications"))["error"]["message"],
              PushNotificationsPlugin::registrationNotCalledMessage());
    // The gate is checked before the options, so this rejects with the gate message even without a
    // notifications option.
    EXPECT_EQ((*app.call("PushNotifications", "removeDeliveredNotifications"))["error"]["message"],
              PushNotificationsPlugin::registrationNotCalledMessage());
    // Sets the outcome the device reports when the next register call is made.
    app.device("setRemoteRegistration", c.outcome);
    // register resolves with no data; the outcome comes only as an event.
    EXPECT_FALSE((*app.call("PushNotifications", "register")).contains("data"));
    auto events = app.eventsFor(std::string(c.event) == "registration" ? ok : failed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["data"], c.data);
    // A failure opens them too.
    EXPECT_EQ((*app.call("PushNotifications", "getDeliveredNotifications"))["data"],
              (Json{{"notifications", Json::array()}}));
  }
}

TEST(PushNotifications, DeliveredNotifications) {
  SimApp app;
  // Any successful token opens the delivered-notification methods for the rest of this test.
  app.device("setRemoteRegistration", Json{{"token", "00"}});
  app.call("PushNotifications", "register");
  EXPECT_EQ(app.inspect("notifications")["registeredForRemoteNotifications"], true);
  for (const char* id : {"A", "B", "C"}) app.device("deliverNotification", Json{{"request", request(id)}});
  auto list = (*app.call("PushNotifications", "getDeliveredNotifications"))["data"]["notifications"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["id"], "B");

  struct Case {
    Json options;
    std::optional<std::string> error;
  };
  // A missing key, a string and an array of strings all reject; an array of objects succeeds even
  // when one object has no id.
  const std::vector<Case> cases = {
      {Json::object(), "Must supply notifications to remove"},
      {Json{{"notifications", "A"}}, "Must supply notifications to remove"},
      {Json{{"notifications", {"A"}}}, "Must supply notifications to remove"},
      {Json{{"notifications", {{{"id", "A"}}, {{"title", "no id"}}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto r = *app.call("PushNotifications", "removeDeliveredNotifications", c.options);
    if (c.error)
      EXPECT_EQ(r["error"], (Json{{"message", *c.error}}));
    else
      EXPECT_EQ(r["success"], true);
  }
  auto state = app.inspect("notifications");
  // The object without an id was sent for removal as "".
  EXPECT_EQ(state["removed"], (Json{"A", ""}));
  EXPECT_EQ(state["delivered"], (Json{"B", "C"}));

  // The badge is set to 5 first so that the reset to 0 can be observed.
  platform::UIApplication::shared().setApplicationIconBadgeNumber(5);
  app.call("PushNotifications", "removeAllDeliveredNotifications");
  state = app.inspect("notifications");
  EXPECT_EQ(state["delivered"], Json::array());
  EXPECT_EQ(state["badge"], 0);

  app.call("PushNotifications", "unregister");
  EXPECT_EQ(app.inspect("notifications")["registeredForRemoteNotifications"], false);
}

TEST(PushNotifications, Permissions) {
  struct Case {
    Json answer;
    Json expected;  // result line fields
    const char* afterwards;
  };
  // grant and deny map to granted and denied; an error rejects the call and leaves the status at
  // prompt.
  const std::vector<Case> cases = {
      {"grant", Json{{"success", true}, {"data", {{"receive", "granted"}}}}, "granted"},
      {"deny", Json{{"success", true}, {"data", {{"receive", "denied"}}}}, "denied"},
      {Json{{"error", "Notifications are not allowed for this application"}},
       Json{{"success", false}, {"error", {{"message", "Notifications are not allowed for this application"}}}},
       "prompt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    SimApp app;
    // A fresh app starts at notDetermined, which reads as prompt.
    EXPECT_EQ((*app.call("PushNotifications", "checkPermissions"))["data"], (Json{{"receive", "prompt"}}));
    app.device("setPromptAnswers", Json{{"notifications", c.answer}});
    auto r = *app.call("PushNotifications", "requestPermissions");
    EXPECT_EQ(r["success"], c.expected["success"]);
    EXPECT_EQ(r.value("data", Json()), c.expected.value("data", Json()));
    EXPECT_EQ(r.value("error", Json()), c.expected.value("error", Json()));
    EXPECT_EQ((*app.call("PushNotifications", "checkPermissions"))["data"]["receive"], c.afterwards);
  }
  struct StateCase {
    const char* state;
    const char* receive;
  };
  SimApp app;
  // Each platform status is checked against the word the page receives.
  for (const auto& s : std::vector<StateCase>{{"notDetermined", "prompt"},
                                              {"denied", "denied"},
                                              {"authorized", "granted"},
                                              {"provisional", "granted"},
                                              {"ephemeral", "granted"}}) {
    app.device("setAuthorization", Json{{"notifications", s.state}});
    EXPECT_EQ((*app.call("PushNotifications", "checkPermissions"))["data"]["receive"], s.receive) << s.state;
  }
}

TEST(PushNotifications, ChannelsAndRelease) {
  SimApp app;
  for (const char* method : {"createChannel", "listChannels", "deleteChannel"}) {
    auto r = *app.call("PushNotifications", method);
    // unimplemented rejects with the code UNIMPLEMENTED alongside the message.
    EXPECT_EQ(r["error"], (Json{{"message", "Not available on iOS"}, {"code", "UNIMPLEMENTED"}})) << method;
  }
  auto center = platform::NotificationCenter::defaultCenter();
  // load registers exactly one observer for successful registration.
  EXPECT_EQ(center->observerCount(ostrelDidRegisterForRemoteNotifications), 1u);
  app.bridge()->shutdown();
  app.send(Json{{"op", "settle"}});
  EXPECT_EQ(center->observerCount(ostrelDidRegisterForRemoteNotifications), 0u);
  // After shutdown the router no longer holds the push handler.
  EXPECT_FALSE(app.bridge()->notificationRouter().pushNotificationHandler());
}

}  // namespace
}  // namespace ostrel::test
