/*
 * Keeps observer entries in a mutex-guarded list and hands out tokens that erase their entry by
 * id. deliver copies the matching entries under the lock and calls them after releasing it, so a
 * block may add or remove observers; queued deliveries recheck that their entry is still
 * registered. Ids start at 1 because 0 marks an empty token.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace ostrel::platform {

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    // Ends this token's own observation before taking over the other's, and zeroes the other so
    // its destructor removes nothing.
    remove();
    center_ = std::move(other.center_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ObserverToken::remove() {
  if (id_ == 0) return;
  // With the center gone there is nothing to erase; the id is cleared either way, so a second
  // remove does nothing.
  if (auto center = center_.lock()) center->removeId(id_);
  id_ = 0;
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static auto center = std::make_shared<NotificationCenter>();
  return center;
}

ObserverToken NotificationCenter::add(std::string name, std::type_index type, std::function<void(const void*)> block,
                                      std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  auto id = nextId_++;
  entries_.push_back(std::make_shared<Entry>(Entry{id, std::move(name), type, std::move(block), std::move(queue)}));
  return ObserverToken(weak_from_this(), id);
}

void NotificationCenter::removeId(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e->id == id; });
}

std::size_t NotificationCenter::count(const std::string& name, std::type_index type) {
  std::lock_guard lock(mutex_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [&](const auto& e) { return e->name == name && e->type == type; });
}

void NotificationCenter::deliver(const std::string& name, std::type_index type,
                                 const std::shared_ptr<const void>& note) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e->name == name && e->type == type) matching.push_back(e);
  }
  for (const auto& e : matching) {
    if (e->queue) {
      std::weak_ptr<NotificationCenter> weakCenter = weak_from_this();
      std::uint64_t id = e->id;
      // The entry and the notification are held by shared pointer so they outlive this call; the
      // center is held weakly.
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
        e->block(note.get());
      });
    } else {
      e->block(note.get());
    }
  }
}

}  // namespace ostrel::platform
