#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::platform {

// The network-reachability service: handles made from a host name or a socket
// address, whose flag set (in the platform's bit layout) can be read or
// watched through a callback delivered on a serial queue.
using SCNetworkReachabilityFlags = std::uint32_t;

inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;

// Error codes reported through SCError().
inline constexpr std::int32_t kSCStatusOK = 0;
inline constexpr std::int32_t kSCStatusFailed = 1001;
inline constexpr std::int32_t kSCStatusInvalidArgument = 1002;
inline constexpr std::int32_t kSCStatusReachabilityUnknown = 4001;

class ReachabilityHandle;
using SCNetworkReachabilityRef = std::shared_ptr<ReachabilityHandle>;

struct SCNetworkReachabilityContext {
  long version = 0;
  void* info = nullptr;
  const void* (*retain)(const void* info) = nullptr;
  void (*release)(const void* info) = nullptr;
  std::string (*copyDescription)(const void* info) = nullptr;
};

using SCNetworkReachabilityCallBack = void (*)(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags flags,
                                               void* info);

// Where flag sets come from. A backend tells the service about every new flag
// set through ReachabilityService::publish.
class ReachabilityBackend {
 public:
  virtual ~ReachabilityBackend() = default;
  virtual std::string name() const = 0;
  // The current flags, or nothing (with the error code) when they cannot be read.
  virtual std::optional<SCNetworkReachabilityFlags> currentFlags(std::int32_t& error) = 0;
};

// One handle of the service. Its callback, context and queue are guarded by
// the handle's own lock; the context's info is owned through its retain and
// release functions for as long as the callback is set.
class ReachabilityHandle : public std::enable_shared_from_this<ReachabilityHandle> {
 public:
  enum class Kind { address, hostname };
  ReachabilityHandle(Kind kind, std::string target) : kind_(kind), target_(std::move(target)) {}
  ~ReachabilityHandle();

  Kind kind() const { return kind_; }
  const std::string& target() const { return target_; }

  bool setCallback(SCNetworkReachabilityCallBack callback, const SCNetworkReachabilityContext* context);
  bool setDispatchQueue(std::shared_ptr<DispatchQueue> queue);
  bool watching() const;

  // Queues a report of `flags` on the attached queue, if a callback is set.
  void deliver(SCNetworkReachabilityFlags flags);

 private:
  void dropContext();

  Kind kind_;
  std::string target_;
  mutable std::mutex mutex_;
  SCNetworkReachabilityCallBack callback_ = nullptr;
  SCNetworkReachabilityContext context_{};
  std::shared_ptr<DispatchQueue> queue_;
};

// The process-wide service: which backend answers, and failures on demand for
// tests of the monitor's error paths.
class ReachabilityService {
 public:
  enum class Operation { createWithName, createWithAddress, setCallback, setDispatchQueue, getFlags };

  static ReachabilityService& shared();

  // Replaces the backend (the simulated one by default). Handles made earlier
  // keep working and read from the new backend.
  void setBackend(std::shared_ptr<ReachabilityBackend> backend);
  std::shared_ptr<ReachabilityBackend> backend() const;

  // Makes the next `count` uses of an operation fail with `error`.
  void failNext(Operation operation, int count = 1, std::int32_t error = kSCStatusFailed);
  void clearFailures();
  // True (and the error recorded) when the operation is meant to fail now.
  bool shouldFail(Operation operation);

  SCNetworkReachabilityRef makeHandle(ReachabilityHandle::Kind kind, std::string target);
  // Sends the flags to every handle being watched.
  void publish(SCNetworkReachabilityFlags flags);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ReachabilityBackend> backend_;
  std::vector<std::weak_ptr<ReachabilityHandle>> handles_;
  struct Failure {
    Operation operation;
    int remaining;
    std::int32_t error;
  };
  std::vector<Failure> failures_;
};

// The simulated backend: flags are whatever the device was last told.
class SimReachabilityBackend final : public ReachabilityBackend {
 public:
  explicit SimReachabilityBackend(SCNetworkReachabilityFlags initial = kSCNetworkReachabilityFlagsReachable)
      : flags_(initial) {}
  std::string name() const override { return "sim"; }
  std::optional<SCNetworkReachabilityFlags> currentFlags(std::int32_t& error) override;
  // Changes the flags and reports them to every watched handle.
  void setFlags(SCNetworkReachabilityFlags flags);

 private:
  std::mutex mutex_;
  SCNetworkReachabilityFlags flags_;
};

// The thread's last error code of the service.
std::int32_t SCError();
void SCSetError(std::int32_t error);

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename);
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address);
bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callout,
                                      const SCNetworkReachabilityContext* context);
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target,
                                           std::shared_ptr<DispatchQueue> queue);
bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags);

}  // namespace ostrel::platform
