#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/VirtualTime.h"

namespace ostrel::platform {
namespace {

constexpr NotificationName<std::string> kText{"n"};
constexpr NotificationName<std::string> kOtherText{"other"};
constexpr NotificationName<> kA{"a"};
constexpr NotificationName<> kB{"b"};
constexpr NotificationName<> kN{"n"};

TEST(NotificationCenter, BlockObserversEndWithTheirToken) {
  auto center = std::make_shared<NotificationCenter>();
  std::vector<std::string> seen;
  {
    auto token = center->addObserver(kText, [&](const Notification<std::string>& n) { seen.push_back(n.object); });
    center->post(kText, "one");
    center->post(kOtherText, "ignored");
    ObserverToken moved = std::move(token);
    center->post(kText, "two");
  }
  center->post(kText, "three");
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(center->observerCount(kText), 0u);
}

// An object's observations end with the object: it holds their tokens, and
// its blocks hold it weakly (as plug-ins do through observe()).
TEST(NotificationCenter, ObservationsHeldByAnObjectEndWithIt) {
  auto center = std::make_shared<NotificationCenter>();
  struct Observer {
    int calls = 0;
    std::vector<ObserverToken> tokens;
  };
  auto observer = std::make_shared<Observer>();
  std::weak_ptr<Observer> weak = observer;
  for (auto name : {kA, kB})
    observer->tokens.push_back(center->addObserver(name, [weak](const Notification<>&) {
      if (auto o = weak.lock()) ++o->calls;
    }));
  center->post(kA);
  center->post(kB);
  EXPECT_EQ(observer->calls, 2);
  observer->tokens.front().remove();
  center->post(kA);
  EXPECT_EQ(observer->calls, 2);
  observer.reset();
  EXPECT_EQ(center->observerCount(kA) + center->observerCount(kB), 0u);
}

TEST(NotificationCenter, QueuedObserversRunOnTheirQueueAndNotAfterRemoval) {
  test::VirtualTime time;
  auto center = std::make_shared<NotificationCenter>();
  std::vector<bool> onMain;
  auto token = center->addObserver(
      kN, [&](const Notification<>&) { onMain.push_back(DispatchQueue::main()->isCurrent()); }, DispatchQueue::main());
  DispatchQueue::global()->async([center] { center->post(kN); });
  time.settle();
  EXPECT_EQ(onMain, (std::vector<bool>{true}));
  // Posted, then removed before the main queue ran it: not delivered.
  center->post(kN);
  token.remove();
  time.settle();
  EXPECT_EQ(onMain.size(), 1u);
}

TEST(NotificationCenter, AnObserverMayRemoveItselfWhileCalled) {
  auto center = std::make_shared<NotificationCenter>();
  ObserverToken token;
  int calls = 0;
  token = center->addObserver(kN, [&](const Notification<>&) {
    ++calls;
    token.remove();
  });
  center->post(kN);
  center->post(kN);
  EXPECT_EQ(calls, 1);
}

// A name is declared with the type of what it carries; the same text
// declared with another type is another notification, so no observer is
// handed an object of a type it does not expect.
TEST(NotificationCenter, ObserversReceiveOnlyTheTypeTheirNameCarries) {
  auto center = std::make_shared<NotificationCenter>();
  std::vector<std::string> seen;
  auto text =
      center->addObserver(kText, [&](const Notification<std::string>& n) { seen.push_back("text " + n.object); });
  auto plain = center->addObserver(
      kN, [&](const Notification<>& n) { seen.push_back("plain " + std::to_string(n.userInfo.size())); });
  center->post(kText, "x");
  center->post(kN, {}, {{"k", "v"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"text x", "plain 1"}));
  EXPECT_EQ(center->observerCount(kText), 1u);
}

}  // namespace
}  // namespace ostrel::platform
