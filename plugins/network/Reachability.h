#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/SCNetworkReachability.h"

namespace ostrel::plugins {

using platform::SCNetworkReachabilityFlags;

class Reachability;
// Posted with the monitor whose reading changed.
inline constexpr platform::NotificationName<std::shared_ptr<Reachability>> reachabilityChanged{"reachabilityChanged"};

class ReachabilityError : public std::runtime_error {
 public:
  enum class Kind {
    failedToCreateWithAddress,
    failedToCreateWithHostname,
    unableToSetCallback,
    unableToSetDispatchQueue,
    unableToGetFlags
  };
  ReachabilityError(Kind kind, std::int32_t code, std::string payload = {});

  Kind kind() const { return kind_; }
  // The platform's last reachability error code when the failure happened.
  std::int32_t code() const { return code_; }
  // The address or host name, for the two creation failures.
  const std::string& payload() const { return payload_; }
  // The case name with its payload, e.g. unableToSetCallback(code: 1001).
  std::string text() const { return what(); }

  static const char* name(Kind kind);

 private:
  Kind kind_;
  std::int32_t code_;
  std::string payload_;
};

// Tests on a flag set, in the platform's bit layout.
struct ReachabilityFlags {
  SCNetworkReachabilityFlags value = 0;
  bool isTransientConnectionFlagSet() const { return value & 0x1u; }
  bool isReachableFlagSet() const { return value & 0x2u; }
  bool isConnectionRequiredFlagSet() const { return value & 0x4u; }
  bool isConnectionOnTrafficFlagSet() const { return value & 0x8u; }
  bool isInterventionRequiredFlagSet() const { return value & 0x10u; }
  bool isConnectionOnDemandFlagSet() const { return value & 0x20u; }
  bool isConnectionOnTrafficOrDemandFlagSet() const { return value & (0x8u | 0x20u); }
  bool isLocalAddressFlagSet() const { return value & 0x10000u; }
  bool isDirectFlagSet() const { return value & 0x20000u; }
  bool isOnWWANFlagSet() const { return value & 0x40000u; }
  // Ten characters, one per test: "WR ctiCDld", a hyphen where it fails.
  std::string description() const;
};

// Watches whether the network can be reached, and over what, through the
// platform's reachability service. Made only through the `make` functions,
// since the service's callback and change reports refer to it weakly.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  enum class Connection { unavailable, wifi, cellular };
  static const char* text(Connection c);
  static Connection connection(ReachabilityFlags flags);

  using Callback = std::function<void(Reachability&)>;

  // Over an existing handle.
  static std::shared_ptr<Reachability> make(platform::SCNetworkReachabilityRef reachabilityRef,
                                            platform::QoS queueQoS = platform::QoS::defaultQoS,
                                            std::shared_ptr<platform::DispatchQueue> targetQueue = nullptr,
                                            std::shared_ptr<platform::DispatchQueue> notificationQueue = nullptr);
  // For a host name; throws failedToCreateWithHostname.
  static std::shared_ptr<Reachability> make(const std::string& hostname,
                                            platform::QoS queueQoS = platform::QoS::defaultQoS,
                                            std::shared_ptr<platform::DispatchQueue> targetQueue = nullptr,
                                            std::shared_ptr<platform::DispatchQueue> notificationQueue = nullptr);
  // For the general internet (zero) address; throws failedToCreateWithAddress.
  static std::shared_ptr<Reachability> makeForInternet(
      platform::QoS queueQoS = platform::QoS::defaultQoS,
      std::shared_ptr<platform::DispatchQueue> targetQueue = nullptr,
      std::shared_ptr<platform::DispatchQueue> notificationQueue = platform::DispatchQueue::main());

  ~Reachability();

  // Throws ReachabilityError; a failed start leaves the monitor stopped.
  void startNotifier();
  void stopNotifier();

  Connection connection();
  std::string description() const;

  void setWhenReachable(Callback callback);
  void setWhenUnreachable(Callback callback);
  bool allowsCellularConnection() const { return allowsCellularConnection_.load(); }
  void setAllowsCellularConnection(bool allowed) { allowsCellularConnection_ = allowed; }
  std::shared_ptr<platform::NotificationCenter> notificationCenter() const { return notificationCenter_; }
  bool notifierRunning() const { return notifierRunning_.load(); }
  std::optional<SCNetworkReachabilityFlags> flags() const;
  const std::shared_ptr<platform::DispatchQueue>& reachabilitySerialQueue() const { return serialQueue_; }

  // Shown as the serial queue's label.
  static constexpr const char* kQueueLabel = "dev.ostrel.network.reachability";

 private:
  struct Weakifier;
  Reachability(platform::SCNetworkReachabilityRef ref, platform::QoS qos,
               std::shared_ptr<platform::DispatchQueue> targetQueue,
               std::shared_ptr<platform::DispatchQueue> notificationQueue);

  // Reads the flags now, on the serial queue; throws unableToGetFlags.
  void setReachabilityFlags();
  // Every assignment happens on the serial queue; a change is reported.
  void assignFlags(SCNetworkReachabilityFlags flags);
  void notifyReachabilityChanged();

  static void callout(const platform::SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags, void* info);
  static const void* retainWeakifier(const void* info);
  static void releaseWeakifier(const void* info);
  static std::string describeWeakifier(const void* info);

  // Read on the notification queue and by callers of `connection`, written on
  // whatever thread the app sets them from: kept behind a short lock.
  mutable std::mutex mutex_;
  Callback whenReachable_;
  Callback whenUnreachable_;
  std::optional<SCNetworkReachabilityFlags> flags_;

  std::atomic<bool> allowsCellularConnection_{true};
  std::shared_ptr<platform::NotificationCenter> notificationCenter_ = platform::NotificationCenter::defaultCenter();
  std::atomic<bool> notifierRunning_{false};
  platform::SCNetworkReachabilityRef reachabilityRef_;
  std::shared_ptr<platform::DispatchQueue> serialQueue_;
  std::shared_ptr<platform::DispatchQueue> notificationQueue_;
};

}  // namespace ostrel::plugins
