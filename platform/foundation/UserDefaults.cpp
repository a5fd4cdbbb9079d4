/*
 * Holds the replaceable process-wide defaults store and the in-memory store. The standard store
 * starts as an in-memory one and is swapped under its own mutex. Callers get a shared_ptr, so a
 * store replaced meanwhile stays alive while they use it.
 */
#include "platform/foundation/UserDefaults.h"

#include <cstdio>

namespace ostrel::platform {
namespace {
std::mutex& standardMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<UserDefaults>& standard() {
  static std::shared_ptr<UserDefaults> s = std::make_shared<InMemoryUserDefaults>();
  return s;
}
}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  std::lock_guard lock(standardMutex());
  return standard();
}

void UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  std::lock_guard lock(standardMutex());
  standard() = std::move(defaults);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  // Text comes back as it is and integers in decimal. Doubles keep 15 significant digits, so 0.1
  // gives "0.1" and 1e20 gives "1e+20". Any other type gives none.
  if (auto s = v->string()) return *s;
  if (auto i = std::get_if<std::int64_t>(&v->value)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v->value)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", *d);
    return std::string(buf);
  }
  return std::nullopt;
}

bool InMemoryUserDefaults::setObject(const PlatformValue& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
  // This store never refuses a write.
  return true;
}

std::optional<PlatformValue> InMemoryUserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool InMemoryUserDefaults::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Removing a key that is not there still reports success.
  values_.erase(key);
  return true;
}

PlatformDictionary InMemoryUserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace ostrel::platform

namespace ostrel::platform {

std::vector<std::string> InMemoryUserDefaults::keys(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The loop starts at lower_bound and stops at the first key without the prefix, which relies on
  // sorted keys: among "ui.a", "ui.b" and "uj", the prefix "ui." gives the first two and stops at
  // "uj". An empty prefix gives every key.
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    out.push_back(it->first);
  return out;
}

}  // namespace ostrel::platform
