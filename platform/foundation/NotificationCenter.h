#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

struct Notification {
  std::string name;
  std::any object;  // whatever the poster attached; observers test its type
  PlatformDictionary userInfo;
};

using NotificationBlock = std::function<void(const Notification&)>;

class NotificationCenter;

// Dropping the token (or calling remove) ends the observation.
class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(std::weak_ptr<NotificationCenter> center, std::uint64_t id) : center_(std::move(center)), id_(id) {}
  ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken() { remove(); }

  void remove();
  bool active() const { return id_ != 0; }

 private:
  std::weak_ptr<NotificationCenter> center_;
  std::uint64_t id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
 public:
  static std::shared_ptr<NotificationCenter> defaultCenter();

  // The one way to observe: called on `queue` when given, else in the
  // poster's thread, until the token is dropped or removed. An observer that
  // must not outlive an object holds the token in it (and the object
  // weakly in the block).
  [[nodiscard]] ObserverToken addObserver(std::string name, NotificationBlock block,
                                          std::shared_ptr<DispatchQueue> queue = nullptr);

  // Observers run synchronously in the posting thread (or are queued on their
  // queue) in the order they were added.
  void post(const std::string& name, std::any object = {}, PlatformDictionary userInfo = {});

  std::size_t observerCount(const std::string& name);

 private:
  friend class ObserverToken;
  struct Entry {
    std::uint64_t id;
    std::string name;
    NotificationBlock block;
    std::shared_ptr<DispatchQueue> queue;
  };
  void removeId(std::uint64_t id);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace ostrel::platform
