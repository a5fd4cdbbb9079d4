/*
 * Tests the main queue, timers, serial and global queues and dispatch groups on a virtual clock
 * that the fixture owns. Delayed work runs only when a test calls advance, and settle runs
 * whatever is ready at the current time. Each test records events through note into a shared log,
 * then checks their order: due time before submission order, work a timer queues at its own later
 * time, cancellation by id or by target, serial order off the main thread, and cross-queue hops
 * and sync calls running to completion.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "tests/platform/VirtualTime.h"

namespace ostrel::platform {
namespace {

// Each test gets a fresh VirtualTime. The log is written only through note, under the mutex,
// because blocks on global queues may call note from worker threads.
class RunLoopTest : public ::testing::Test {
 protected:
  test::VirtualTime time;
  std::mutex mutex;
  std::vector<std::string> log;
  void note(const std::string& s) {
    std::lock_guard lock(mutex);
    log.push_back(s);
  }
};

TEST_F(RunLoopTest, DueOrderThenSubmissionOrder) {
  auto main = DispatchQueue::main();
  main->asyncAfter(milliseconds(20), [this] { note("t20"); });
  main->asyncAfter(milliseconds(10), [this] { note("t10a"); });
  main->async([this] { note("now1"); });
  main->asyncAfter(milliseconds(10), [this] { note("t10b"); });
  main->async([this] { note("now2"); });
  // settle runs only the blocks that are due now, so the two immediate blocks run and the three
  // delayed ones wait.
  time.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"now1", "now2"}));
  // Advancing 30 ms makes all three delayed blocks due. t10a and t10b share a due time, so they
  // keep submission order, and both come before t20.
  time.advance(30);
  EXPECT_EQ(log, (std::vector<std::string>{"now1", "now2", "t10a", "t10b", "t20"}));
}

TEST_F(RunLoopTest, NothingFiresBeforeItsTime) {
  DispatchQueue::main()->asyncAfter(milliseconds(1000), [this] { note("fired"); });
  // At 999 ms the 1000 ms block is still pending. One more millisecond makes it due, and nowMs
  // then reads exactly 1000: the clock lands on the target, not on some later event.
  time.advance(999);
  EXPECT_TRUE(log.empty());
  time.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"fired"}));
  EXPECT_EQ(time.nowMs(), 1000);
}

// advance also runs blocks that become due during the span when earlier blocks scheduled them. The
// first fires at 100 and adds 50 to its own time, giving 150.
TEST_F(RunLoopTest, WorkQueuedByATimerRunsAtItsOwnTime) {
  DispatchQueue::main()->asyncAfter(milliseconds(100), [this] {
    note("a@" + std::to_string(static_cast<int>(time.nowMs())));
    DispatchQueue::main()->asyncAfter(milliseconds(50),
                                      [this] { note("b@" + std::to_string(static_cast<int>(time.nowMs()))); });
  });
  time.advance(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100", "b@150"}));
}

TEST_F(RunLoopTest, CancelledDelayedPerformsDoNotRun) {
  auto& loop = RunLoop::main();
  int target = 0, other = 0;
  // Delayed performs are grouped by target pointer. cancelPreviousPerformRequests(&target) drops
  // both of target's requests but leaves the one for other.
  loop.performAfterDelay(&target, milliseconds(100), [this] { note("first"); });
  loop.performAfterDelay(&target, milliseconds(200), [this] { note("second"); });
  loop.performAfterDelay(&other, milliseconds(100), [this] { note("other"); });
  auto id = loop.schedule(milliseconds(50), [this] { note("cancelled by id"); });
  // cancel returns true only while the id is still pending, so the second call on the same id
  // returns false.
  EXPECT_TRUE(loop.cancel(id));
  EXPECT_FALSE(loop.cancel(id));
  loop.cancelPreviousPerformRequests(&target);
  time.advance(500);
  EXPECT_EQ(log, (std::vector<std::string>{"other"}));
}

TEST_F(RunLoopTest, TimersOneShotRepeatingAndInvalidated) {
  int oneShot = 0, repeating = 0;
  auto once = Timer::scheduledTimer(milliseconds(100), false, [&](Timer&) { ++oneShot; });
  // Left alone, this repeating timer would fire ten times in 1000 ms. A count of 3 shows that
  // invalidating from inside its own block stops any further firing.
  auto every = Timer::scheduledTimer(milliseconds(100), true, [&](Timer& t) {
    if (++repeating == 3) t.invalidate();
  });
  auto never = Timer::scheduledTimer(milliseconds(100), false, [this](Timer&) { note("never"); });
  // Invalidated before its time, so its block never runs, and the log stays empty.
  never->invalidate();
  time.advance(1000);
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->isValid());
  EXPECT_EQ(repeating, 3);
  EXPECT_FALSE(every->isValid());
  EXPECT_TRUE(log.empty());
}

TEST_F(RunLoopTest, SerialQueueKeepsOrderOffTheMainThread) {
  auto queue = DispatchQueue::serial("test.serial", QoS::utility);
  std::vector<int> seen;
  bool offMain = true;
  // seen is not locked. That works only because a serial queue never runs two blocks at once.
  // queue is captured so isCurrent can be checked inside each block.
  for (int i = 0; i < 500; ++i)
    queue->async([&, i, queue] {
      seen.push_back(i);  // serial: no two blocks overlap
      offMain = offMain && !DispatchQueue::main()->isCurrent() && queue->isCurrent();
    });
  time.settle();
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(offMain);
}

TEST_F(RunLoopTest, SerialQueueWithATargetRunsInOrderThere) {
  auto target = DispatchQueue::serial("test.target");
  auto queue = DispatchQueue::serial("test.child", QoS::defaultQoS, target);
  std::vector<int> seen;
  // The child's blocks run on its target. Only their order among themselves is checked, not where
  // the target's own -1 falls among them.
  for (int i = 0; i < 100; ++i) queue->async([&, i] { seen.push_back(i); });
  target->async([&] { seen.push_back(-1); });
  time.settle();
  ASSERT_EQ(seen.size(), 101u);
  std::vector<int> fromChild;
  for (int v : seen)
    if (v >= 0) fromChild.push_back(v);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(fromChild[i], i);
}

TEST_F(RunLoopTest, BackgroundWorkDelayedOnTheVirtualClock) {
  auto queue = DispatchQueue::global(QoS::utility);
  // Global queues follow the virtual clock too: nothing runs at 199 ms, and the block runs at 200.
  queue->asyncAfter(milliseconds(200), [this] { note("bg"); });
  time.advance(199);
  EXPECT_TRUE(log.empty());
  time.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"bg"}));
}

TEST_F(RunLoopTest, HopsBetweenQueuesSettleCompletely) {
  auto a = DispatchQueue::serial("a");
  auto b = DispatchQueue::global();
  // Each block queues the next one on a different queue. settle must keep going until no queue has
  // ready work, not stop after one pass.
  a->async([&] {
    note("a");
    DispatchQueue::main()->async([&] {
      note("main");
      b->async([&] {
        note("global");
        DispatchQueue::main()->async([&] { note("main again"); });
      });
    });
  });
  time.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "main", "global", "main again"}));
}

TEST_F(RunLoopTest, SyncOntoMainFromABackgroundQueueDoesNotHangTheSettle) {
  DispatchQueue::global()->async([this] {
    // sync blocks this worker until the main queue runs the block. settle has to serve the main
    // queue meanwhile, so "on main" comes before "after".
    DispatchQueue::main()->sync([this] { note("on main"); });
    note("after");
  });
  time.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"on main", "after"}));
}

TEST_F(RunLoopTest, DispatchGroupNotifiesOnceAllHaveLeft) {
  DispatchGroup group;
  for (int i = 0; i < 3; ++i) {
    group.enter();
    DispatchQueue::global()->asyncAfter(milliseconds(100 * (i + 1)), [&group] { group.leave(); });
  }
  // The enter count returns to zero after the third leave, at 300 ms. Only then does the notify
  // block run, on the main queue.
  group.notify(DispatchQueue::main(), [this] { note("all done at " + std::to_string(int(time.nowMs()))); });
  time.advance(299);
  EXPECT_TRUE(log.empty());
  time.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"all done at 300"}));
  // A group with nothing in it notifies at once; an extra leave is harmless.
  group.leave();
  // Registered on a group with nothing in it, the block is queued at once, and settle runs it.
  group.notify(DispatchQueue::main(), [this] { note("empty"); });
  time.settle();
  EXPECT_EQ(log.back(), "empty");
}

}  // namespace
}  // namespace ostrel::platform
