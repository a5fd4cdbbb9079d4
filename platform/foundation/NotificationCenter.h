#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

// What a notification carries besides its user info, when it carries nothing.
struct NoObject {};

// A notification's name together with the type of the object it carries:
// declared once, where the poster and the observers both see it, so that an
// observer receives the object as it was posted and never guesses its type.
template <class Object = NoObject>
struct NotificationName {
  const char* name;
  friend bool operator==(std::string_view text, NotificationName n) { return text == n.name; }
};

template <class Object = NoObject>
struct Notification {
  std::string name;
  Object object;
  PlatformDictionary userInfo;
};

template <class Object>
using NotificationBlock = std::function<void(const Notification<Object>&)>;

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
  template <class Object>
  [[nodiscard]] ObserverToken addObserver(NotificationName<Object> name,
                                          std::type_identity_t<NotificationBlock<Object>> block,
                                          std::shared_ptr<DispatchQueue> queue = nullptr) {
    return add(
        name.name, typeid(Object),
        [block = std::move(block)](const void* n) { block(*static_cast<const Notification<Object>*>(n)); },
        std::move(queue));
  }

  // Observers run synchronously in the posting thread (or are queued on their
  // queue) in the order they were added.
  template <class Object>
  void post(NotificationName<Object> name, std::type_identity_t<Object> object = {}, PlatformDictionary userInfo = {}) {
    auto note = std::make_shared<const Notification<Object>>(
        Notification<Object>{name.name, std::move(object), std::move(userInfo)});
    deliver(name.name, typeid(Object), std::shared_ptr<const void>(note, note.get()));
  }

  // The observers a post of `name` would reach.
  template <class Object>
  std::size_t observerCount(NotificationName<Object> name) {
    return count(name.name, typeid(Object));
  }

 private:
  friend class ObserverToken;
  // One name has one object type; an entry is called with a notification
  // of its type only.
  struct Entry {
    std::uint64_t id;
    std::string name;
    std::type_index type;
    std::function<void(const void*)> block;
    std::shared_ptr<DispatchQueue> queue;
  };
  ObserverToken add(std::string name, std::type_index type, std::function<void(const void*)> block,
                    std::shared_ptr<DispatchQueue> queue);
  void deliver(const std::string& name, std::type_index type, const std::shared_ptr<const void>& note);
  std::size_t count(const std::string& name, std::type_index type);
  void removeId(std::uint64_t id);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace ostrel::platform
