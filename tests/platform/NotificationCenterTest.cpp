#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/VirtualTime.h"

namespace ostrel::platform {
namespace {

TEST(NotificationCenter, BlockObserversEndWithTheirToken) {
  auto center = std::make_shared<NotificationCenter>();
  std::vector<std::string> seen;
  {
    auto token =
        center->addObserver("n", [&](const Notification& n) { seen.push_back(std::any_cast<std::string>(n.object)); });
    center->post("n", std::string("one"));
    center->post("other", std::string("ignored"));
    ObserverToken moved = std::move(token);
    center->post("n", std::string("two"));
  }
  center->post("n", std::string("three"));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(center->observerCount("n"), 0u);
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
  for (const char* name : {"a", "b"})
    observer->tokens.push_back(center->addObserver(name, [weak](const Notification&) {
      if (auto o = weak.lock()) ++o->calls;
    }));
  center->post("a");
  center->post("b");
  EXPECT_EQ(observer->calls, 2);
  observer->tokens.front().remove();
  center->post("a");
  EXPECT_EQ(observer->calls, 2);
  observer.reset();
  EXPECT_EQ(center->observerCount("a") + center->observerCount("b"), 0u);
}

TEST(NotificationCenter, QueuedObserversRunOnTheirQueueAndNotAfterRemoval) {
  test::VirtualTime time;
  auto center = std::make_shared<NotificationCenter>();
  std::vector<bool> onMain;
  auto token = center->addObserver(
      "n", [&](const Notification&) { onMain.push_back(DispatchQueue::main()->isCurrent()); }, DispatchQueue::main());
  DispatchQueue::global()->async([center] { center->post("n"); });
  time.settle();
  EXPECT_EQ(onMain, (std::vector<bool>{true}));
  // Posted, then removed before the main queue ran it: not delivered.
  center->post("n");
  token.remove();
  time.settle();
  EXPECT_EQ(onMain.size(), 1u);
}

TEST(NotificationCenter, AnObserverMayRemoveItselfWhileCalled) {
  auto center = std::make_shared<NotificationCenter>();
  ObserverToken token;
  int calls = 0;
  token = center->addObserver("n", [&](const Notification&) {
    ++calls;
    token.remove();
  });
  center->post("n");
  center->post("n");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ostrel::platform
