#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace ostrel::platform {

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    remove();
    center_ = std::move(other.center_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ObserverToken::remove() {
  if (id_ == 0) return;
  if (auto center = center_.lock()) center->removeId(id_);
  id_ = 0;
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static auto center = std::make_shared<NotificationCenter>();
  return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, NotificationBlock block,
                                              std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  auto id = nextId_++;
  auto entry = std::make_shared<Entry>();
  entry->id = id;
  entry->name = std::move(name);
  entry->block = std::move(block);
  entry->queue = std::move(queue);
  entries_.push_back(std::move(entry));
  return ObserverToken(weak_from_this(), id);
}

void NotificationCenter::removeId(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e->id == id; });
}

std::size_t NotificationCenter::observerCount(const std::string& name) {
  std::lock_guard lock(mutex_);
  return std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->name == name; });
}

void NotificationCenter::post(const std::string& name, std::any object, PlatformDictionary userInfo) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e->name == name) matching.push_back(e);
  }
  if (matching.empty()) return;
  auto note = std::make_shared<const Notification>(Notification{name, std::move(object), std::move(userInfo)});
  for (const auto& e : matching) {
    if (e->queue) {
      std::weak_ptr<NotificationCenter> weakCenter = weak_from_this();
      std::uint64_t id = e->id;
      e->queue->async([weakCenter, id, e, note] {
        // An observer removed after the post was queued is not called.
        auto center = weakCenter.lock();
        if (!center) return;
        {
          std::lock_guard lock(center->mutex_);
          if (std::none_of(center->entries_.begin(), center->entries_.end(),
                           [&](const auto& x) { return x->id == id; }))
            return;
        }
        e->block(*note);
      });
    } else {
      e->block(*note);
    }
  }
}

}  // namespace ostrel::platform
