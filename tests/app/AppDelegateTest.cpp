/*
 * Checks that the app delegate forwards URL opens and user activities to the shared
 * ApplicationDelegateProxy, reading it again at every call, and that the proxy itself remembers
 * the last URL and posts a notification for each accepted open. A recording proxy substitutes for
 * the shared one, so each test sees exactly what the delegate passed on and controls what it
 * returns; the fixture clears the shared proxy afterwards.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace ostrel::app {
namespace {

using platform::PlatformDictionary;
using platform::URL;

// A proxy that records what reached it and answers as told.
class RecordingProxy : public ApplicationDelegateProxy {
 public:
  // The answer is fixed at construction and returned by both overrides.
  explicit RecordingProxy(bool answer) : answer(answer) {}
  bool application(platform::UIApplication&, const URL& url, const PlatformDictionary& options) override {
    urls.push_back(url.absoluteString());
    lastOptions = options;
    return answer;
  }
  bool application(platform::UIApplication&, const platform::NSUserActivity& activity,
                   platform::RestorationHandler handler) override {
    activities.push_back(activity.activityType);
    // The handler is kept so the test can call it later, after the delegate has returned.
    savedHandler = std::move(handler);
    return answer;
  }
  bool answer;
  std::vector<std::string> urls;
  std::vector<std::string> activities;
  // Seeded with a sentinel entry, so an empty dictionary can only be seen if the delegate really
  // passed one through.
  PlatformDictionary lastOptions{{"sentinel", true}};
  platform::RestorationHandler savedHandler;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  // Clears the shared proxy so no test sees a proxy left by another.
  ~AppDelegateTest() override { ApplicationDelegateProxy::setShared(nullptr); }
  AppDelegate delegate;
  platform::UIApplication& app = platform::UIApplication::shared();
  URL url = *URL::make("ostreldemo://x");
};

TEST_F(AppDelegateTest, OpenURLReturnsTheProxysAnswerUnchanged) {
  for (bool answer : {true, false}) {
    auto proxy = std::make_shared<RecordingProxy>(answer);
    ApplicationDelegateProxy::setShared(proxy);
    EXPECT_EQ(delegate.openURL(app, url, {}), answer);
    EXPECT_TRUE(proxy->lastOptions.empty());  // an empty dictionary arrives empty
    EXPECT_EQ(proxy->urls, std::vector<std::string>{"ostreldemo://x"});
  }
}

TEST_F(AppDelegateTest, TheProxyIsReadAtEachCall) {
  auto first = std::make_shared<RecordingProxy>(true);
  auto second = std::make_shared<RecordingProxy>(false);
  ApplicationDelegateProxy::setShared(first);
  // An options entry sent to the first proxy must arrive with its key and value unchanged.
  EXPECT_TRUE(delegate.openURL(app, url, {{"UIApplicationOpenURLOptionsOpenInPlaceKey", true}}));
  ApplicationDelegateProxy::setShared(second);
  EXPECT_FALSE(delegate.openURL(app, url, {}));
  EXPECT_EQ(first->urls.size(), 1u);
  EXPECT_EQ(first->lastOptions.at("UIApplicationOpenURLOptionsOpenInPlaceKey"), platform::PlatformValue(true));
  EXPECT_EQ(second->urls.size(), 1u);
}

TEST_F(AppDelegateTest, RestorationHandlerStaysCallableAndPassesItsListThrough) {
  auto proxy = std::make_shared<RecordingProxy>(true);
  ApplicationDelegateProxy::setShared(proxy);
  std::vector<std::optional<std::size_t>> delivered;
  platform::NSUserActivity activity{platform::NSUserActivityTypeBrowsingWeb, url};
  EXPECT_TRUE(delegate.continueUserActivity(app, activity, [&](std::optional<platform::RestorableObjects> objects) {
    delivered.push_back(objects ? std::optional<std::size_t>(objects->size()) : std::nullopt);
  }));
  ASSERT_TRUE(proxy->savedHandler);
  // Calling the saved handler after the delegate returned shows it stays usable; an absent list
  // must reach the app's handler as absent, not as an empty list.
  proxy->savedHandler(std::nullopt);  // later, with no list: stays absent
  proxy->savedHandler(platform::RestorableObjects{std::make_shared<AppDelegate>()});
  EXPECT_EQ(delivered, (std::vector<std::optional<std::size_t>>{std::nullopt, 1}));
}

TEST_F(AppDelegateTest, LaunchOptionsAreIgnoredAndLaunchSucceeds) {
  auto proxy = std::make_shared<RecordingProxy>(false);
  ApplicationDelegateProxy::setShared(proxy);
  // Launch succeeds with or without options, even though this proxy answers false to everything.
  EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(app, std::nullopt));
  EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(
      app, PlatformDictionary{{platform::UIApplicationLaunchOptionsURLKey, "ostreldemo://launch"}}));
  // A launch URL among the options is not forwarded as a URL open.
  EXPECT_TRUE(proxy->urls.empty());
  EXPECT_EQ(*delegate.window(), nullptr);  // the delegate never sets its own window
}

TEST(ApplicationDelegateProxy, RemembersAndPostsURLOpens) {
  ApplicationDelegateProxy proxy;
  auto& app = platform::UIApplication::shared();
  std::vector<std::string> posted;
  auto center = platform::NotificationCenter::defaultCenter();
  // Records the notification name, the URL and the option count, so one string shows all three.
  auto record = [&](const platform::Notification<OpenedURL>& n) {
    posted.push_back(n.name + " " + n.object.url.absoluteString() + " " + std::to_string(n.object.options.size()));
  };
  auto t1 = center->addObserver(ostrelOpenURL, record);
  auto t2 = center->addObserver(ostrelOpenUniversalLink, record);
  EXPECT_FALSE(proxy.lastURL());
  EXPECT_TRUE(proxy.application(app, *URL::make("ostreldemo://a"), {{"k", "v"}}));
  EXPECT_EQ(proxy.lastURL()->absoluteString(), "ostreldemo://a");
  EXPECT_TRUE(proxy.application(
      app, platform::NSUserActivity{platform::NSUserActivityTypeBrowsingWeb, URL::make("https://demo.example/p")},
      nullptr));
  // An activity of another type is refused and posts nothing.
  EXPECT_FALSE(proxy.application(app, platform::NSUserActivity{"com.example.other", URL::make("https://x")}, nullptr));
  EXPECT_FALSE(
      proxy.application(app, platform::NSUserActivity{platform::NSUserActivityTypeBrowsingWeb, std::nullopt}, nullptr));
  // The last accepted open, here the universal link, is the one remembered; the refused ones leave
  // it alone.
  EXPECT_EQ(proxy.lastURL()->absoluteString(), "https://demo.example/p");
  EXPECT_EQ(posted,
            (std::vector<std::string>{std::string(ostrelOpenURL.name) + " ostreldemo://a 1",
                                      std::string(ostrelOpenUniversalLink.name) + " https://demo.example/p 0"}));
}

}  // namespace
}  // namespace ostrel::app
