/*
 * Implements the reachability monitor over the platform reachability service. The factories create
 * a service handle for a host name or the zero IPv4 address and wrap it in a shared Reachability.
 * startNotifier registers the static callout with a counted Weakifier as context, attaches the
 * serial queue, then reads the flags once. New flags from callout or setReachabilityFlags pass
 * through assignFlags, which drops repeats. notifyReachabilityChanged then calls the reachable or
 * unreachable callback and posts to the notification center, on the notification queue if one is
 * set.
 */
#include "plugins/network/Reachability.h"

#include <cstring>

namespace ostrel::plugins {

using platform::DispatchQueue;

// ---- ReachabilityError ----

const char* ReachabilityError::name(Kind kind) {
  switch (kind) {
    case Kind::failedToCreateWithAddress: return "failedToCreateWithAddress";
    case Kind::failedToCreateWithHostname: return "failedToCreateWithHostname";
    case Kind::unableToSetCallback: return "unableToSetCallback";
    case Kind::unableToSetDispatchQueue: return "unableToSetDispatchQueue";
    case Kind::unableToGetFlags: return "unableToGetFlags";
  }
  // Reached only for a value outside the listed kinds.
  return "unknown";
}

namespace {
// Builds the what() text from the kind name, then the payload if there is one, then the code. With
// no payload, unableToGetFlags and code 1001 give "unableToGetFlags(code: 1001)"; with payload
// example.org, failedToCreateWithHostname and code 8 give "failedToCreateWithHostname(example.org,
// code: 8)".
std::string errorText(ReachabilityError::Kind kind, std::int32_t code, const std::string& payload) {
  std::string text = ReachabilityError::name(kind);
  text += "(";
  if (!payload.empty()) text += payload + ", ";
  text += "code: " + std::to_string(code) + ")";
  return text;
}
}  // namespace

// The base class is built first, so errorText reads payload before payload_ takes it by move.
ReachabilityError::ReachabilityError(Kind kind, std::int32_t code, std::string payload)
    : std::runtime_error(errorText(kind, code, payload)), kind_(kind), code_(code), payload_(std::move(payload)) {}

// ---- flags and connections ----

std::string ReachabilityFlags::description() const {
  // One character per test, with a space after the first two. For example, 0x40002 sets WWAN and
  // reachable and gives "WR -------".
  std::string s;
  s += isOnWWANFlagSet() ? 'W' : '-';
  s += isReachableFlagSet() ? 'R' : '-';
  s += ' ';
  s += isConnectionRequiredFlagSet() ? 'c' : '-';
  s += isTransientConnectionFlagSet() ? 't' : '-';
  s += isInterventionRequiredFlagSet() ? 'i' : '-';
  s += isConnectionOnTrafficFlagSet() ? 'C' : '-';
  s += isConnectionOnDemandFlagSet() ? 'D' : '-';
  s += isLocalAddressFlagSet() ? 'l' : '-';
  s += isDirectFlagSet() ? 'd' : '-';
  return s;
}

const char* Reachability::text(Connection c) {
  switch (c) {
    case Connection::unavailable: return "No Connection";
    case Connection::wifi: return "WiFi";
    case Connection::cellular: return "Cellular";
  }
  return "No Connection";
}

// Unreachable flags always give unavailable. Otherwise the result is wifi if no connection is
// required, or if the connection comes on traffic or demand without needing intervention; the WWAN
// bit then overrides either to cellular. So 0x6 (reachable, connection required) stays
// unavailable, 0x26 adds on-demand and becomes wifi, 0x3E also needs intervention and stays
// unavailable, and 0x40006 is cellular.
Reachability::Connection Reachability::connection(ReachabilityFlags flags) {
  if (!flags.isReachableFlagSet()) return Connection::unavailable;
  auto c = Connection::unavailable;
  if (!flags.isConnectionRequiredFlagSet()) c = Connection::wifi;
  if (flags.isConnectionOnTrafficOrDemandFlagSet() && !flags.isInterventionRequiredFlagSet()) c = Connection::wifi;
  if (flags.isOnWWANFlagSet()) c = Connection::cellular;
  return c;
}

// ---- creation ----

Reachability::Reachability(platform::SCNetworkReachabilityRef ref, platform::QoS qos,
                           std::shared_ptr<DispatchQueue> targetQueue, std::shared_ptr<DispatchQueue> notificationQueue)
    : reachabilityRef_(std::move(ref)),
      serialQueue_(DispatchQueue::serial(kQueueLabel, qos, std::move(targetQueue))),
      notificationQueue_(std::move(notificationQueue)) {}

std::shared_ptr<Reachability> Reachability::make(platform::SCNetworkReachabilityRef reachabilityRef,
                                                 platform::QoS queueQoS, std::shared_ptr<DispatchQueue> targetQueue,
                                                 std::shared_ptr<DispatchQueue> notificationQueue) {
  // Plain new is used because the constructor is private. The result must be a shared_ptr, since
  // startNotifier and the change reports use weak_from_this.
  return std::shared_ptr<Reachability>(
      new Reachability(std::move(reachabilityRef), queueQoS, std::move(targetQueue), std::move(notificationQueue)));
}

std::shared_ptr<Reachability> Reachability::make(const std::string& hostname, platform::QoS queueQoS,
                                                 std::shared_ptr<DispatchQueue> targetQueue,
                                                 std::shared_ptr<DispatchQueue> notificationQueue) {
  // A null handle means the service refused; the host name becomes the error's payload.
  auto ref = platform::SCNetworkReachabilityCreateWithName(hostname.c_str());
  if (!ref) throw ReachabilityError(ReachabilityError::Kind::failedToCreateWithHostname, platform::SCError(), hostname);
  return make(std::move(ref), queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

std::shared_ptr<Reachability> Reachability::makeForInternet(platform::QoS queueQoS,
                                                            std::shared_ptr<DispatchQueue> targetQueue,
                                                            std::shared_ptr<DispatchQueue> notificationQueue) {
  // The all-zero IPv4 address, cleared in full before the family is set.
  sockaddr_in zero;
  std::memset(&zero, 0, sizeof zero);
  zero.sin_family = AF_INET;
  auto ref = platform::SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero));
  if (!ref) throw ReachabilityError(ReachabilityError::Kind::failedToCreateWithAddress, platform::SCError(), "0.0.0.0");
  return make(std::move(ref), queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

// Detaches the callback and queue from the handle as the monitor goes, so the handle stops
// watching.
Reachability::~Reachability() { stopNotifier(); }

// ---- the service's context ----

// What the service holds instead of the monitor, so that a registered
// callback never keeps the monitor alive. Counted by the context's retain and
// release functions.
struct Reachability::Weakifier {
  // Each callout locks this weak pointer; it is empty once the monitor is destroyed, so late
  // callouts do nothing.
  std::weak_ptr<Reachability> reachability;
  // Starts at one for startNotifier's own hold. Each service retain adds one, and the last release
  // deletes the Weakifier.
  mutable std::atomic<int> owners{1};
};

const void* Reachability::retainWeakifier(const void* info) {
  static_cast<const Weakifier*>(info)->owners.fetch_add(1);
  return info;
}

void Reachability::releaseWeakifier(const void* info) {
  auto* w = const_cast<Weakifier*>(static_cast<const Weakifier*>(info));
  // fetch_sub returns the old value, so 1 means this was the last owner.
  if (w->owners.fetch_sub(1) == 1) delete w;
}

std::string Reachability::describeWeakifier(const void* info) {
  auto monitor = static_cast<const Weakifier*>(info)->reachability.lock();
  return monitor ? monitor->description() : "nil";
}

void Reachability::callout(const platform::SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags, void* info) {
  // A callout without a context has no monitor to deliver to.
  if (!info) return;
  if (auto monitor = static_cast<Weakifier*>(info)->reachability.lock()) monitor->assignFlags(flags);
}

// ---- notifier ----

void Reachability::startNotifier() {
  if (notifierRunning_) return;

  // weak_from_this is empty unless a shared_ptr owns the monitor, which the make functions ensure.
  auto* weakifier = new Weakifier{weak_from_this()};
  // This function's own ownership, given up on every way out.
  struct Release {
    Weakifier* w;
    // Runs on success and on each throw, dropping the count taken at creation; any retain the
    // service made keeps the Weakifier alive.
    ~Release() { releaseWeakifier(w); }
  } local{weakifier};

  platform::SCNetworkReachabilityContext context;
  context.version = 0;
  context.info = weakifier;
  context.retain = &Reachability::retainWeakifier;
  context.release = &Reachability::releaseWeakifier;
  context.copyDescription = &Reachability::describeWeakifier;

  // On each failure the error code is read before stopNotifier, so the reported code is that of
  // the failing call and not of stopNotifier's own service calls.
  if (!platform::SCNetworkReachabilitySetCallback(reachabilityRef_, &Reachability::callout, &context)) {
    auto code = platform::SCError();
    stopNotifier();
    throw ReachabilityError(ReachabilityError::Kind::unableToSetCallback, code);
  }
  if (!platform::SCNetworkReachabilitySetDispatchQueue(reachabilityRef_, serialQueue_)) {
    auto code = platform::SCError();
    stopNotifier();
    throw ReachabilityError(ReachabilityError::Kind::unableToSetDispatchQueue, code);
  }
  setReachabilityFlags();  // stops the notifier itself before raising
  // Set only after the first reading succeeds, so a failed start leaves it false.
  notifierRunning_ = true;
}

void Reachability::stopNotifier() {
  // Called on every failed start and by the destructor, whether or not the callback and queue were
  // ever set.
  platform::SCNetworkReachabilitySetCallback(reachabilityRef_, nullptr, nullptr);
  platform::SCNetworkReachabilitySetDispatchQueue(reachabilityRef_, nullptr);
  notifierRunning_ = false;
}

void Reachability::setReachabilityFlags() {
  // Carries the error code out of the block, so the throw happens after sync returns and off the
  // serial queue.
  std::optional<std::int32_t> failure;
  // Synchronous, so `this` outlives the block.
  serialQueue_->sync([this, &failure] {
    SCNetworkReachabilityFlags flags = 0;
    // A failed read leaves flags_ unchanged.
    if (!platform::SCNetworkReachabilityGetFlags(reachabilityRef_, &flags)) {
      failure = platform::SCError();
      return;
    }
    assignFlags(flags);
  });
  if (failure) {
    stopNotifier();
    throw ReachabilityError(ReachabilityError::Kind::unableToGetFlags, *failure);
  }
}

// Compares and stores under the lock, but reports after releasing it. Without a notification queue
// the report runs at once, and it takes mutex_ itself, both directly and through connection().
void Reachability::assignFlags(SCNetworkReachabilityFlags flags) {
  {
    std::lock_guard lock(mutex_);
    // Equal flags are dropped, so setting 0x40002 twice gives one report. The first reading always
    // differs from the empty optional, so it always reports.
    if (flags_ == flags) return;
    flags_ = flags;
  }
  notifyReachabilityChanged();
}

void Reachability::notifyReachabilityChanged() {
  // Holds the monitor weakly, so a queued report for a released monitor does nothing.
  auto report = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    Callback callback;
    // Decided when the report runs, from the current flags and cellular setting; it is read before
    // locking because connection() takes the same mutex.
    bool reachable = self->connection() != Connection::unavailable;
    {
      std::lock_guard lock(self->mutex_);
      // Copied under the lock and called outside it, so a callback may set callbacks or read the
      // monitor.
      callback = reachable ? self->whenReachable_ : self->whenUnreachable_;
    }
    if (callback) callback(*self);
    self->notificationCenter_->post(reachabilityChanged, self);
  };
  // Without a notification queue the report runs on the caller's thread, which is the serial queue
  // for both callout and setReachabilityFlags.
  if (notificationQueue_)
    notificationQueue_->async(std::move(report));
  else
    report();
}

// ---- reading ----

std::optional<SCNetworkReachabilityFlags> Reachability::flags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

Reachability::Connection Reachability::connection() {
  // Reads only while no flags are known, as on a monitor that never started. A failed read is
  // swallowed, so the answer is then unavailable.
  if (!flags()) {
    try {
      setReachabilityFlags();
    } catch (const ReachabilityError&) {
    }
  }
  auto current = flags();
  if (!current) return Connection::unavailable;
  switch (connection(ReachabilityFlags{*current})) {
    case Connection::unavailable: return Connection::unavailable;
    case Connection::wifi: return Connection::wifi;
    // Cellular counts only while allowed; 0x40002 with cellular disallowed gives unavailable.
    case Connection::cellular: return allowsCellularConnection() ? Connection::cellular : Connection::unavailable;
  }
  return Connection::unavailable;
}

std::string Reachability::description() const {
  auto current = flags();
  return current ? ReachabilityFlags{*current}.description() : "unavailable flags";
}

void Reachability::setWhenReachable(Callback callback) {
  std::lock_guard lock(mutex_);
  whenReachable_ = std::move(callback);
}

void Reachability::setWhenUnreachable(Callback callback) {
  std::lock_guard lock(mutex_);
  whenUnreachable_ = std::move(callback);
}

}  // namespace ostrel::plugins
