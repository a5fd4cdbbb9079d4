/*
 * Tests Reachability over a simulated backend installed in the shared service, with VirtualTime
 * running queued work on settle(). The tests cover the mapping from flags to connections and the
 * flag text. They check that a running monitor reports each change once, on its serial queue or on
 * the notification queue, and when connection() reads flags. They also check that failed starts
 * leave the monitor stopped, the error text for creation failures, and that a released monitor
 * stops watching.
 */
#include "plugins/network/Reachability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/platform/VirtualTime.h"

namespace ostrel::test {
namespace {

using platform::ReachabilityService;
using platform::SimReachabilityBackend;
using plugins::Reachability;
using plugins::ReachabilityError;
using plugins::ReachabilityFlags;
using Connection = Reachability::Connection;
using Op = ReachabilityService::Operation;

// A sim backend of the test's own, installed for the test's length.
struct SimNetwork {
  // Starts at flags 0x2, reachable only, which maps to wifi.
  SimNetwork() : backend(std::make_shared<SimReachabilityBackend>(0x2)) {
    ReachabilityService::shared().setBackend(backend);
  }
  ~SimNetwork() {
    // Clears any injected failure a test left unused, then removes the backend.
    ReachabilityService::shared().clearFailures();
    ReachabilityService::shared().setBackend(nullptr);
  }
  std::shared_ptr<SimReachabilityBackend> backend;
};

TEST(Reachability, ConnectionFromFlags) {
  struct Case {
    std::uint32_t flags;
    Connection expected;
  };
  // 0x2E is reachable, needs a connection and comes on traffic and demand without intervention, so
  // it maps to wifi. 0x1E needs intervention, so it is unavailable. 0x10002 adds only the
  // local-address bit, which the mapping ignores.
  const std::vector<Case> cases = {
      {0x2, Connection::wifi},         {0x40002, Connection::cellular},    {0x6, Connection::unavailable},
      {0x2E, Connection::wifi},        {0x3E, Connection::unavailable},    {0x40006, Connection::cellular},
      {0x0, Connection::unavailable},  {0x40000, Connection::unavailable}, {0x10002, Connection::wifi},
      {0x1E, Connection::unavailable}, {0x26, Connection::wifi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Reachability::connection(ReachabilityFlags{c.flags}), c.expected);
  }
}

TEST(Reachability, FlagDescriptions) {
  EXPECT_EQ(ReachabilityFlags{0x40002}.description(), "WR -------");
  EXPECT_EQ(ReachabilityFlags{0}.description(), "-- -------");
  // 0x7003F sets every tested bit.
  EXPECT_EQ(ReachabilityFlags{0x7003F}.description(), "WR ctiCDld");
  EXPECT_EQ(ReachabilityFlags{0x8}.description(), "-- ---C---");
  EXPECT_STREQ(Reachability::text(Connection::unavailable), "No Connection");
  EXPECT_STREQ(Reachability::text(Connection::wifi), "WiFi");
  EXPECT_STREQ(Reachability::text(Connection::cellular), "Cellular");
}

TEST(Reachability, MonitorReportsEveryChangeOnceOnItsQueue) {
  VirtualTime time;
  SimNetwork net;
  // With no notification queue, reports run on the serial queue while the change is handled.
  auto monitor = Reachability::makeForInternet(platform::QoS::defaultQoS, nullptr, nullptr);
  // Nothing has been read yet.
  EXPECT_EQ(monitor->description(), "unavailable flags");
  std::vector<std::string> reports;
  std::atomic<bool> onSerialQueue{true};
  auto record = [&](const char* what) {
    return [&, what](Reachability& m) {
      // Any report made off the serial queue clears this for the check below.
      if (!m.reachabilitySerialQueue()->isCurrent()) onSerialQueue = false;
      reports.push_back(std::string(what) + " " + m.description());
    };
  };
  monitor->setWhenReachable(record("reachable"));
  monitor->setWhenUnreachable(record("unreachable"));
  int notifications = 0;
  auto token = platform::NotificationCenter::defaultCenter()->addObserver(
      plugins::reachabilityChanged, [&](const platform::Notification<std::shared_ptr<Reachability>>& n) {
        EXPECT_EQ(n.object, monitor);
        ++notifications;
      });

  // The first reading always reports, and without a notification queue it has
  // run before the start returns.
  monitor->startNotifier();
  EXPECT_TRUE(monitor->notifierRunning());
  // The text is the description of flags 0x2.
  EXPECT_EQ(reports, (std::vector<std::string>{"reachable -R -------"}));
  monitor->startNotifier();  // already running: nothing
  time.settle();
  EXPECT_EQ(reports.size(), 1u);

  net.backend->setFlags(0x40002);
  net.backend->setFlags(0x40002);  // the same value again: no report
  time.settle();
  net.backend->setFlags(0);
  time.settle();
  EXPECT_EQ(reports,
            (std::vector<std::string>{"reachable -R -------", "reachable WR -------", "unreachable -- -------"}));
  // One post per report, and there are three reports.
  EXPECT_EQ(notifications, 3);
  EXPECT_TRUE(onSerialQueue);

  // Stopped: the service's reports no longer reach it, and the flags stay.
  monitor->stopNotifier();
  net.backend->setFlags(0x2);
  time.settle();
  EXPECT_EQ(reports.size(), 3u);
  // The last flags seen, 0, remain.
  EXPECT_EQ(monitor->flags(), 0u);
  EXPECT_FALSE(monitor->notifierRunning());
}

TEST(Reachability, ReportsRunOnTheNotificationQueue) {
  VirtualTime time;
  SimNetwork net;
  auto monitor = Reachability::makeForInternet();  // main queue by default
  std::vector<Connection> seen;
  monitor->setWhenReachable([&](Reachability& m) {
    EXPECT_TRUE(platform::DispatchQueue::main()->isCurrent());
    seen.push_back(m.connection());
  });
  monitor->setWhenUnreachable([&](Reachability& m) { seen.push_back(m.connection()); });
  monitor->startNotifier();
  EXPECT_TRUE(seen.empty());  // submitted to the main queue, not run yet
  time.settle();
  // Set before the change, so the report for 0x40002 reads unavailable and goes to
  // whenUnreachable.
  monitor->setAllowsCellularConnection(false);
  net.backend->setFlags(0x40002);
  time.settle();
  // First wifi from the first reading of 0x2, then unavailable for 0x40002 with cellular
  // disallowed.
  EXPECT_EQ(seen, (std::vector<Connection>{Connection::wifi, Connection::unavailable}));
  EXPECT_EQ(monitor->connection(), Connection::unavailable);
  monitor->setAllowsCellularConnection(true);
  // The same flags read as cellular once cellular is allowed again, with no new reading.
  EXPECT_EQ(monitor->connection(), Connection::cellular);
}

TEST(Reachability, ConnectionReadsFlagsOnlyWhileNoneAreKnown) {
  VirtualTime time;
  SimNetwork net;
  auto monitor = Reachability::makeForInternet(platform::QoS::utility, nullptr, nullptr);
  net.backend->setFlags(0x40002);
  // No flags are known yet, so connection() reads them at once.
  EXPECT_EQ(monitor->connection(), Connection::cellular);  // read now, not running
  net.backend->setFlags(0);
  time.settle();
  EXPECT_EQ(monitor->connection(), Connection::cellular);  // kept: nothing watches

  auto failing = Reachability::makeForInternet(platform::QoS::utility, nullptr, nullptr);
  // The fresh monitor has no flags, so connection() tries a read; that read fails and is
  // swallowed.
  ReachabilityService::shared().failNext(Op::getFlags);
  EXPECT_EQ(failing->connection(), Connection::unavailable);
  EXPECT_EQ(failing->description(), "unavailable flags");
}

TEST(Reachability, FailedStartLeavesTheMonitorStoppedWithTheCallbackCleared) {
  struct Case {
    Op op;
    ReachabilityError::Kind kind;
  };
  const std::vector<Case> cases = {
      {Op::setCallback, ReachabilityError::Kind::unableToSetCallback},
      {Op::setDispatchQueue, ReachabilityError::Kind::unableToSetDispatchQueue},
      {Op::getFlags, ReachabilityError::Kind::unableToGetFlags},
  };
  VirtualTime time;
  SimNetwork net;
  for (const auto& c : cases) {
    SCOPED_TRACE(ReachabilityError::name(c.kind));
    auto ref = platform::SCNetworkReachabilityCreateWithName("example.com");
    ASSERT_TRUE(ref);
    auto monitor = Reachability::make(ref, platform::QoS::defaultQoS, nullptr, nullptr);
    int reports = 0;
    monitor->setWhenReachable([&](Reachability&) { ++reports; });
    // The error must carry the code 4242 given here.
    ReachabilityService::shared().failNext(c.op, 1, 4242);
    try {
      monitor->startNotifier();
      ADD_FAILURE() << "the start should fail";
    } catch (const ReachabilityError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.code(), 4242);
      EXPECT_EQ(e.text(), std::string(ReachabilityError::name(c.kind)) + "(code: 4242)");
    }
    EXPECT_FALSE(monitor->notifierRunning());
    // stopNotifier cleared the handle's callback and queue on the failure path.
    EXPECT_FALSE(ref->watching());
    // Changes after the failure reach no callback.
    net.backend->setFlags(0x40002);
    net.backend->setFlags(0x2);
    time.settle();
    EXPECT_EQ(reports, 0);
  }
}

TEST(Reachability, CreationFailuresCarryTheirPayload) {
  SimNetwork net;
  ReachabilityService::shared().failNext(Op::createWithAddress, 1, 7);
  try {
    Reachability::makeForInternet();
    ADD_FAILURE();
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.kind(), ReachabilityError::Kind::failedToCreateWithAddress);
    EXPECT_EQ(e.text(), "failedToCreateWithAddress(0.0.0.0, code: 7)");
  }
  ReachabilityService::shared().failNext(Op::createWithName, 1, 8);
  try {
    Reachability::make(std::string("example.org"));
    ADD_FAILURE();
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.text(), "failedToCreateWithHostname(example.org, code: 8)");
  }
}

TEST(Reachability, AReleasedMonitorIsNoLongerFoundAndItsContextIsReleased) {
  VirtualTime time;
  SimNetwork net;
  auto ref = platform::SCNetworkReachabilityCreateWithName("example.com");
  int reports = 0;
  {
    auto monitor = Reachability::make(ref, platform::QoS::defaultQoS, nullptr, nullptr);
    monitor->setWhenReachable([&](Reachability&) { ++reports; });
    monitor->setWhenUnreachable([&](Reachability&) { ++reports; });
    monitor->startNotifier();
    EXPECT_TRUE(ref->watching());
  }
  // Only the first reading was reported; leaving the scope destroyed the monitor, and its
  // destructor stopped the notifier.
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(ref->watching());  // releasing stopped it
  net.backend->setFlags(0);
  time.settle();
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace ostrel::test
