/*
 * Checks on Linux that the netlink reachability backend reports default route changes to a
 * Reachability monitor, and measures how long each report takes. The test makes a private network
 * namespace holding a veth pair. It opens the backend and a netlink route socket inside that
 * namespace and installs the backend in the shared service. It then adds and removes the default
 * route ten times, waiting for each report, and finally takes the interface down. Where namespaces
 * cannot be made, the test is skipped.
 */
#include "platform/linux/NetlinkReachability.h"

#include <fcntl.h>
#include <net/if.h>
#include <netlink/netlink.h>
#include <netlink/route/route.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugins/network/Reachability.h"

namespace ostrel::test {
namespace {

using plugins::Reachability;
using SteadyTime = std::chrono::steady_clock::time_point;

// Output is discarded; the result is true only for exit status zero.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A network namespace of the test's own with a veth pair in it, both ends up,
// and no routes. Everything netlink in the test is opened inside it.
class Namespace {
 public:
  Namespace() : name_("ostrel-test-" + std::to_string(::getpid())) {
    // Removes any namespace with the same name first; a failure here is ignored.
    run("ip netns del " + name_);
    if (!run("ip netns add " + name_)) {
      skip_ = "network namespaces cannot be made here (needs root and iproute2's ip netns)";
      return;
    }
    if (!run("ip -n " + name_ + " link add o0 type veth peer name o1") || !run("ip -n " + name_ + " link set o1 up") ||
        !run("ip -n " + name_ + " link set o0 up")) {
      skip_ = "a veth pair cannot be made in the test namespace";
      return;
    }
    // This file is what setns needs to enter the namespace from a thread.
    fd_ = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) skip_ = "the test namespace cannot be opened";
  }
  ~Namespace() {
    if (fd_ >= 0) ::close(fd_);
    run("ip netns del " + name_);
  }
  const std::string& skipReason() const { return skip_; }

  // Runs `work` on a thread that has entered the namespace.
  template <class F>
  void inside(F&& work) {
    // A fresh thread is used because setns changes only the calling thread's namespace. The join
    // keeps the references that `work` captured valid.
    std::thread([&] {
      if (::setns(fd_, CLONE_NEWNET) != 0) {
        ADD_FAILURE() << "setns failed";
        return;
      }
      work();
    }).join();
  }

 private:
  std::string name_;
  std::string skip_;
  int fd_ = -1;
};

// Adds and removes the default route through one interface, straight over
// netlink, so that the time of the change is the time of the request.
class DefaultRoute {
 public:
  // If the connect fails, the socket is freed and ok() returns false.
  explicit DefaultRoute(int ifindex) : ifindex_(ifindex) {
    sock_ = nl_socket_alloc();
    if (nl_connect(sock_, NETLINK_ROUTE) < 0) {
      nl_socket_free(sock_);
      sock_ = nullptr;
    }
  }
  ~DefaultRoute() {
    if (sock_) nl_socket_free(sock_);
  }
  bool ok() const { return sock_ != nullptr; }
  int add() { return change(true); }
  int remove() { return change(false); }

 private:
  int change(bool add) {
    rtnl_route* route = rtnl_route_alloc();
    nl_addr* dst = nullptr;
    nl_addr_parse("0.0.0.0/0", AF_INET, &dst);
    rtnl_route_set_family(route, AF_INET);
    rtnl_route_set_dst(route, dst);
    rtnl_route_set_table(route, RT_TABLE_MAIN);
    rtnl_route_set_scope(route, RT_SCOPE_LINK);
    rtnl_route_set_type(route, RTN_UNICAST);
    rtnl_route_set_protocol(route, RTPROT_STATIC);
    rtnl_nexthop* hop = rtnl_route_nh_alloc();
    rtnl_route_nh_set_ifindex(hop, ifindex_);
    rtnl_route_add_nexthop(route, hop);
    int err = add ? rtnl_route_add(sock_, route, NLM_F_CREATE | NLM_F_EXCL) : rtnl_route_delete(sock_, route, 0);
    nl_addr_put(dst);
    rtnl_route_put(route);
    return err;
  }
  nl_sock* sock_ = nullptr;
  int ifindex_;
};

TEST(NetlinkReachability, DefaultRouteChangesAreReported) {
  Namespace ns;
  if (!ns.skipReason().empty()) GTEST_SKIP() << ns.skipReason();

  // Both are made inside the namespace, so their netlink sockets watch and change only its routes.
  std::shared_ptr<platform::NetlinkReachabilityBackend> backend;
  std::unique_ptr<DefaultRoute> route;
  ns.inside([&] {
    backend = platform::NetlinkReachabilityBackend::make();
    // o0 is the end whose default route the test adds and removes.
    route = std::make_unique<DefaultRoute>(static_cast<int>(if_nametoindex("o0")));
  });
  ASSERT_TRUE(route->ok());
  auto& service = platform::ReachabilityService::shared();
  service.setBackend(backend);
  // Resets the shared service to no backend on every way out, including failed assertions.
  struct Restore {
    ~Restore() { platform::ReachabilityService::shared().setBackend(nullptr); }
  } restore;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, SteadyTime>> reports;
  // Reports run on the monitor's serial queue, stamped as they arrive.
  auto monitor = Reachability::makeForInternet(platform::QoS::userInitiated, nullptr, nullptr);
  // record(true) and record(false) make the two callbacks; each stamps its arrival time and wakes
  // the waiter.
  auto record = [&](bool reachable) {
    return [&, reachable](Reachability&) {
      std::lock_guard lock(mutex);
      reports.emplace_back(reachable, std::chrono::steady_clock::now());
      changed.notify_all();
    };
  };
  monitor->setWhenReachable(record(true));
  monitor->setWhenUnreachable(record(false));
  // With no notification queue, the first reading reports before startNotifier returns, so one
  // report is already there.
  monitor->startNotifier();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].first);  // no default route yet
  }
  EXPECT_EQ(monitor->connection(), Reachability::Connection::unavailable);

  // Waits for report number `n`; the deadline only keeps a broken run from
  // hanging, it is not a measure.
  auto awaitReport = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is size > n, so on success the report at index n exists.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return reports.size() > n; });
  };

  std::vector<double> latencies;
  constexpr int kRounds = 10;
  for (int i = 0; i < kRounds; ++i) {
    // Each round adds the route and then removes it, so the reports alternate reachable and
    // unreachable.
    for (bool add : {true, false}) {
      std::size_t before;
      {
        std::lock_guard lock(mutex);
        // Index of the report expected for this change.
        before = reports.size();
      }
      // Taken just before the request, so the latency covers the netlink request, the backend and
      // the report on the serial queue.
      auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(add ? route->add() : route->remove(), 0) << (add ? "adding" : "removing") << " the default route";
      ASSERT_TRUE(awaitReport(before)) << "no report after " << (add ? "adding" : "removing") << " the route";
      std::lock_guard lock(mutex);
      EXPECT_EQ(reports[before].first, add);
      latencies.push_back(std::chrono::duration<double, std::milli>(reports[before].second - start).count());
    }
  }
  // The last round removed the route.
  EXPECT_EQ(monitor->connection(), Reachability::Connection::unavailable);
  std::sort(latencies.begin(), latencies.end());
  // With ten rounds there are 20 sorted latencies, and index 10 stands as the median.
  std::printf("[ figure ] route change to change report: median %.3f ms, max %.3f ms over %zu changes\n",
              latencies[latencies.size() / 2], latencies.back(), latencies.size());

  // An interface that goes down takes its default route with it.
  ASSERT_EQ(route->add(), 0);
  // The first reading plus twenty changes fill indices 0 to 20, so index 21 is the report for this
  // add.
  ASSERT_TRUE(awaitReport(2 * kRounds + 1));
  EXPECT_EQ(monitor->connection(), Reachability::Connection::wifi);
  // Here the kernel drops the route, not the test, so report 22 shows the backend sees that kind
  // of change too.
  ns.inside([] { ASSERT_EQ(std::system("ip link set o0 down"), 0); });
  ASSERT_TRUE(awaitReport(2 * kRounds + 2));
  EXPECT_EQ(monitor->connection(), Reachability::Connection::unavailable);
  monitor->stopNotifier();
}

TEST(NetlinkReachability, WwanIsReadFromTheDeviceType) {
  // Loopback, a name with path parts and an empty name must all give false.
  EXPECT_FALSE(platform::isWwanInterface("lo"));
  EXPECT_FALSE(platform::isWwanInterface("../../etc"));
  EXPECT_FALSE(platform::isWwanInterface(""));
}

}  // namespace
}  // namespace ostrel::test
