/*
 * Tracks whether the machine has a usable default route by keeping netlink caches of links and
 * routes current and deriving reachability flags from them. make builds the backend and calls
 * start, which opens the cache manager, adds both caches, creates an eventfd, computes the flags
 * once and only then launches the thread running run. run waits on the netlink socket and the
 * eventfd; after each batch of messages recompute rescans the routes, stores the flags atomically
 * and publishes a change. The destructor wakes the thread through the eventfd and joins it.
 */
#include "platform/linux/NetlinkReachability.h"

#include <net/if.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace ostrel::platform {

struct NetlinkReachabilityBackend::Caches {
  ::nl_cache_mngr* manager = nullptr;
  ::nl_cache* links = nullptr;
  ::nl_cache* routes = nullptr;
  // Runs only after the destructor body has joined the thread, because caches_ is destroyed after
  // it.
  ~Caches() {
    if (manager) nl_cache_mngr_free(manager);  // frees the caches it manages
  }
};

bool isWwanInterface(const std::string& name) {
  // Names that could leave /sys/class/net are refused; a missing uevent file reads no lines and
  // gives false.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  std::ifstream uevent("/sys/class/net/" + name + "/uevent");
  std::string line;
  while (std::getline(uevent, line))
    if (line == "DEVTYPE=wwan") return true;
  return false;
}

NetlinkReachabilityBackend::NetlinkReachabilityBackend() : caches_(std::make_unique<Caches>()) {}

std::shared_ptr<NetlinkReachabilityBackend> NetlinkReachabilityBackend::make() {
  std::shared_ptr<NetlinkReachabilityBackend> backend(new NetlinkReachabilityBackend());
  backend->start();
  return backend;
}

void NetlinkReachabilityBackend::start() {
  int err = nl_cache_mngr_alloc(nullptr, NETLINK_ROUTE, NL_AUTO_PROVIDE, &caches_->manager);
  if (err < 0) throw std::runtime_error(std::string("netlink: cannot open a route socket: ") + nl_geterror(err));
  err = nl_cache_mngr_add(caches_->manager, "route/link", &NetlinkReachabilityBackend::changed, this, &caches_->links);
  // When the link cache cannot be added, the route cache is not tried and the check below reports
  // that error.
  if (err >= 0)
    err = nl_cache_mngr_add(caches_->manager, "route/route", &NetlinkReachabilityBackend::changed, this,
                            &caches_->routes);
  if (err < 0) throw std::runtime_error(std::string("netlink: cannot watch links and routes: ") + nl_geterror(err));
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("netlink: cannot make a wake-up descriptor");
  // Computing before the thread exists gives currentFlags a real value from the first call without
  // sharing the caches.
  recompute();
  // From here on the caches are touched only by the backend's thread.
  thread_ = std::thread([this] { run(); });
}

NetlinkReachabilityBackend::~NetlinkReachabilityBackend() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

void NetlinkReachabilityBackend::run() {
  pollfd fds[2] = {{nl_cache_mngr_get_fd(caches_->manager), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake-up wins over pending netlink data.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      // A message may carry several changes; the callbacks only mark them and
      // the flags are worked out once afterwards.
      nl_cache_mngr_data_ready(caches_->manager);
      recompute();
    } else if (fds[0].revents) {
      return;
    }
  }
}

// Does nothing; recompute reads the caches whole instead.
void NetlinkReachabilityBackend::changed(::nl_cache*, ::nl_object*, int, void*) {}

void NetlinkReachabilityBackend::recompute() {
  SCNetworkReachabilityFlags flags = 0;
  for (auto* obj = nl_cache_get_first(caches_->routes); obj; obj = nl_cache_get_next(obj)) {
    auto* route = reinterpret_cast<rtnl_route*>(obj);
    if (rtnl_route_get_type(route) != RTN_UNICAST) continue;
    auto* dst = rtnl_route_get_dst(route);
    // Only default routes count, with no destination or a /0 prefix.
    if (dst && nl_addr_get_prefixlen(dst) != 0) continue;
    for (int i = 0, n = rtnl_route_get_nnexthops(route); i < n; ++i) {
      int ifindex = rtnl_route_nh_get_ifindex(rtnl_route_nexthop_n(route, i));
      // rtnl_link_get takes a reference, released by rtnl_link_put below.
      rtnl_link* link = rtnl_link_get(caches_->links, ifindex);
      if (!link) continue;
      unsigned linkFlags = rtnl_link_get_flags(link);
      if ((linkFlags & IFF_UP) && (linkFlags & IFF_RUNNING)) {
        SCNetworkReachabilityFlags these = kSCNetworkReachabilityFlagsReachable;
        const char* name = rtnl_link_get_name(link);
        if (name && isWwanInterface(name)) these |= kSCNetworkReachabilityFlagsIsWWAN;
        // A wired or Wi-Fi route wins over a cellular one, as on a phone.
        if (!(flags & kSCNetworkReachabilityFlagsReachable) || !(these & kSCNetworkReachabilityFlagsIsWWAN))
          flags = these;
      }
      rtnl_link_put(link);
    }
  }
  // Counts every pass, including the first and ones that change nothing.
  updates_.fetch_add(1);
  auto previous = flags_.exchange(flags);
  if (previous == flags) return;
  auto& service = ReachabilityService::shared();
  if (service.backend().get() == this) service.publish(flags);
}

// The error argument is left untouched; a value is always returned.
std::optional<SCNetworkReachabilityFlags> NetlinkReachabilityBackend::currentFlags(std::int32_t&) {
  return flags_.load();
}

}  // namespace ostrel::platform
