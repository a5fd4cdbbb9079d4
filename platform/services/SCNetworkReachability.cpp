/*
 * Implements the reachability calls on top of a process-wide service that hands out shared handles
 * and keeps only weak references to them. A create call checks its argument and any queued
 * injected failure, then registers a new handle. Setting both a callback and a dispatch queue on
 * that handle makes it watched; when flags are published, the service walks the live handles and
 * each watched one queues a report on its own queue. Reading flags asks the service's current
 * backend directly. Every entry point records its outcome in a per-thread error code that SCError
 * returns, so the code must be read on the thread that made the call.
 */
#include "platform/services/SCNetworkReachability.h"

#include <arpa/inet.h>

#include <algorithm>

namespace ostrel::platform {
namespace {
// Per-thread, so a failure recorded by one thread's call is not overwritten by another thread
// before the caller reads it. It starts at OK on each new thread.
thread_local std::int32_t tlsLastError = kSCStatusOK;
}  // namespace

std::int32_t SCError() { return tlsLastError; }
void SCSetError(std::int32_t error) { tlsLastError = error; }

// ---- ReachabilityHandle ----

ReachabilityHandle::~ReachabilityHandle() { dropContext(); }

// Swaps the context out under the lock and calls release only after unlocking, so a release
// function that calls back into the handle does not block on the handle's non-recursive mutex.
void ReachabilityHandle::dropContext() {
  SCNetworkReachabilityContext old;
  {
    std::lock_guard lock(mutex_);
    old = context_;
    context_ = {};
    callback_ = nullptr;
  }
  if (old.info && old.release) old.release(old.info);
}

bool ReachabilityHandle::setCallback(SCNetworkReachabilityCallBack callback,
                                     const SCNetworkReachabilityContext* context) {
  if (!callback) {
    dropContext();
    return true;
  }
  // A missing context counts as an empty one. The new info is retained before the lock is taken,
  // so the handle owns its reference from the moment it is stored.
  SCNetworkReachabilityContext fresh = context ? *context : SCNetworkReachabilityContext{};
  if (fresh.info && fresh.retain) fresh.info = const_cast<void*>(fresh.retain(fresh.info));
  SCNetworkReachabilityContext old;
  {
    std::lock_guard lock(mutex_);
    old = context_;
    context_ = fresh;
    callback_ = callback;
  }
  // Retaining the new info before releasing the old one keeps the count balanced when both
  // contexts carry the same info pointer.
  if (old.info && old.release) old.release(old.info);
  return true;
}

// A null queue is stored as given. That stops deliveries without touching the callback or the
// context.
bool ReachabilityHandle::setDispatchQueue(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
  return true;
}

bool ReachabilityHandle::watching() const {
  std::lock_guard lock(mutex_);
  // The handle counts as watched only when both are set; either one alone queues nothing.
  return callback_ && queue_;
}

void ReachabilityHandle::deliver(SCNetworkReachabilityFlags flags) {
  // The queue is copied under the lock and used after it, so the handle's lock is not held while
  // work is handed to the queue.
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (!callback_ || !queue_) return;
    queue = queue_;
  }
  // The block holds only a weak reference, so a queued report does not keep a released handle
  // alive; it is dropped if the handle is gone when it runs.
  queue->async([weak = weak_from_this(), flags] {
    auto self = weak.lock();
    if (!self) return;
    // The callback and its info are read when the report runs, so a callback
    // cleared in the meantime is not called. The info is retained for the
    // call so that clearing it from inside the callback is safe.
    SCNetworkReachabilityCallBack callback;
    SCNetworkReachabilityContext context;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->callback_ || !self->queue_) return;
      callback = self->callback_;
      context = self->context_;
    }
    void* info = context.info;
    if (info && context.retain) info = const_cast<void*>(context.retain(info));
    // No lock is held during the call, so the callback may call back into the handle.
    callback(self, flags, info);
    if (info && context.release) context.release(info);
  });
}

// ---- ReachabilityService ----

ReachabilityService& ReachabilityService::shared() {
  // Process-wide and never destroyed: handles may outlive other statics.
  static auto* service = [] {
    auto* s = new ReachabilityService();
    // The simulated backend is the default, so flags can be read before any backend is set.
    s->backend_ = std::make_shared<SimReachabilityBackend>();
    return s;
  }();
  return *service;
}

void ReachabilityService::setBackend(std::shared_ptr<ReachabilityBackend> backend) {
  std::lock_guard lock(mutex_);
  // A null backend installs a fresh simulated one instead of leaving none, so backend() hands
  // GetFlags a non-null backend in every case.
  backend_ = backend ? std::move(backend) : std::make_shared<SimReachabilityBackend>();
}

std::shared_ptr<ReachabilityBackend> ReachabilityService::backend() const {
  std::lock_guard lock(mutex_);
  return backend_;
}

void ReachabilityService::failNext(Operation operation, int count, std::int32_t error) {
  std::lock_guard lock(mutex_);
  // Each call adds a separate entry, even for an operation already queued. An entry made with a
  // count of zero or less is never matched by shouldFail and stays until clearFailures.
  failures_.push_back({operation, count, error});
}

void ReachabilityService::clearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Uses the first entry for the operation that has a count left. Example: failNext(getFlags, 2, 7)
// makes the next two getFlags checks return true with 7 recorded on the calling thread. The second
// check erases the entry, and the third returns false.
bool ReachabilityService::shouldFail(Operation operation) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(failures_.begin(), failures_.end(),
                         [&](const Failure& f) { return f.operation == operation && f.remaining > 0; });
  if (it == failures_.end()) return false;
  SCSetError(it->error);
  if (--it->remaining == 0) failures_.erase(it);
  return true;
}

SCNetworkReachabilityRef ReachabilityService::makeHandle(ReachabilityHandle::Kind kind, std::string target) {
  auto handle = std::make_shared<ReachabilityHandle>(kind, std::move(target));
  std::lock_guard lock(mutex_);
  // Expired handles are swept out on each creation, so the list holds live handles plus those
  // released since the last create.
  std::erase_if(handles_, [](const auto& w) { return w.expired(); });
  handles_.push_back(handle);
  return handle;
}

void ReachabilityService::publish(SCNetworkReachabilityFlags flags) {
  std::vector<std::shared_ptr<ReachabilityHandle>> live;
  {
    std::lock_guard lock(mutex_);
    // Live handles are gathered under the service lock and delivered to after it is released,
    // because deliver takes each handle's own lock. The strong references keep each handle alive
    // through the loop.
    for (auto& w : handles_)
      if (auto h = w.lock()) live.push_back(std::move(h));
  }
  for (auto& h : live) h->deliver(flags);
}

// ---- SimReachabilityBackend ----

std::optional<SCNetworkReachabilityFlags> SimReachabilityBackend::currentFlags(std::int32_t&) {
  std::lock_guard lock(mutex_);
  // Never fails, so the error out-parameter is left as the caller set it.
  return flags_;
}

void SimReachabilityBackend::setFlags(SCNetworkReachabilityFlags flags) {
  {
    std::lock_guard lock(mutex_);
    flags_ = flags;
  }
  // Published after this backend's lock is released, and published even when the service currently
  // uses another backend.
  ReachabilityService::shared().publish(flags);
}

// ---- the service's functions ----

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename) {
  auto& service = ReachabilityService::shared();
  // The argument check comes first: a null name returns without consuming an injected failure. An
  // injected failure's error has already been recorded by shouldFail.
  if (!nodename || service.shouldFail(ReachabilityService::Operation::createWithName)) {
    if (!nodename) SCSetError(kSCStatusInvalidArgument);
    return nullptr;
  }
  // A host name resolves nothing here: its handle reports the general route
  // state, as the zero address does.
  SCSetError(kSCStatusOK);
  return service.makeHandle(ReachabilityHandle::Kind::hostname, nodename);
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address) {
  auto& service = ReachabilityService::shared();
  if (!address || service.shouldFail(ReachabilityService::Operation::createWithAddress)) {
    if (!address) SCSetError(kSCStatusInvalidArgument);
    return nullptr;
  }
  // If inet_ntop fails, the handle is still made, with "?" as its target text.
  std::string text = "?";
  char buffer[INET6_ADDRSTRLEN] = {};
  // The injected-failure check above has already run, so an unsupported family still consumes a
  // queued failure before it is rejected as invalid.
  if (address->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) text = buffer;
  } else if (address->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof buffer)) text = buffer;
  } else {
    SCSetError(kSCStatusInvalidArgument);
    return nullptr;
  }
  SCSetError(kSCStatusOK);
  return service.makeHandle(ReachabilityHandle::Kind::address, text);
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callout,
                                      const SCNetworkReachabilityContext* context) {
  if (!target) {
    SCSetError(kSCStatusInvalidArgument);
    return false;
  }
  // Clearing always succeeds, so a failed start can always be undone.
  if (callout && ReachabilityService::shared().shouldFail(ReachabilityService::Operation::setCallback)) return false;
  SCSetError(kSCStatusOK);
  return target->setCallback(callout, context);
}

bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target,
                                           std::shared_ptr<DispatchQueue> queue) {
  if (!target) {
    SCSetError(kSCStatusInvalidArgument);
    return false;
  }
  // As with a cleared callback, detaching the queue by passing null skips injected failures.
  if (queue && ReachabilityService::shared().shouldFail(ReachabilityService::Operation::setDispatchQueue)) return false;
  SCSetError(kSCStatusOK);
  return target->setDispatchQueue(std::move(queue));
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
  if (!target || !flags) {
    SCSetError(kSCStatusInvalidArgument);
    return false;
  }
  // An injected failure returns before the backend is asked.
  if (ReachabilityService::shared().shouldFail(ReachabilityService::Operation::getFlags)) return false;
  // Preset so that a backend returning nothing without setting an error still reports
  // reachability-unknown.
  std::int32_t error = kSCStatusReachabilityUnknown;
  auto current = ReachabilityService::shared().backend()->currentFlags(error);
  if (!current) {
    SCSetError(error);
    return false;
  }
  SCSetError(kSCStatusOK);
  *flags = *current;
  return true;
}

}  // namespace ostrel::platform
