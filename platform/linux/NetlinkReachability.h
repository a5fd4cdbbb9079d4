#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/services/SCNetworkReachability.h"

struct nl_cache;
struct nl_object;

namespace ostrel::platform {

// Reachability from the kernel's routing state, kept current through netlink
// link and route caches. The network is reachable when a default route exists
// over an interface that is up and has a carrier; the link counts as cellular
// (WWAN) when that interface is a mobile-broadband device.
//
// The netlink socket belongs to the network namespace of the thread that
// creates the backend. Changes are read on a thread of the backend's own and
// published to the reachability service when this backend is the active one.
class NetlinkReachabilityBackend final : public ReachabilityBackend,
                                         public std::enable_shared_from_this<NetlinkReachabilityBackend> {
 public:
  // Throws std::runtime_error when netlink cannot be opened.
  static std::shared_ptr<NetlinkReachabilityBackend> make();
  ~NetlinkReachabilityBackend() override;

  std::string name() const override { return "linux"; }
  std::optional<SCNetworkReachabilityFlags> currentFlags(std::int32_t& error) override;

  // How many times the flags have been worked out again after a change.
  std::uint64_t updates() const { return updates_.load(); }

 private:
  struct Caches;
  NetlinkReachabilityBackend();
  void start();
  void run();
  void recompute();
  static void changed(::nl_cache*, ::nl_object*, int, void* self);

  std::unique_ptr<Caches> caches_;
  std::atomic<SCNetworkReachabilityFlags> flags_{0};
  std::atomic<std::uint64_t> updates_{0};
  int wakeFd_ = -1;
  std::thread thread_;
};

// True when the interface is a mobile-broadband (WWAN) device, from its
// device type in sysfs.
bool isWwanInterface(const std::string& name);

}  // namespace ostrel::platform
