#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

// The process-wide key-value store. Values keep their type; `string` gives
// text for text and numbers and nothing for other types. Safe from any thread.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  static std::shared_ptr<UserDefaults> standardUserDefaults();
  static void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

  // Both answer whether the change was made (and, for a persistent store,
  // written): false when the store refused it (a full disk, say), which
  // changes nothing.
  virtual bool setObject(const PlatformValue& value, const std::string& key) = 0;
  virtual std::optional<PlatformValue> object(const std::string& key) const = 0;
  virtual bool removeObject(const std::string& key) = 0;
  virtual PlatformDictionary dictionaryRepresentation() const = 0;
  // Every key that begins with `prefix`, without reading the whole store:
  // the same set as filtering dictionaryRepresentation's keys.
  virtual std::vector<std::string> keys(const std::string& prefix) const = 0;
  // Runs `body`, whose writes and removals on this store then take effect
  // together: a process that dies during it leaves none of them. Each still
  // applies in order, and reads inside see the ones before. Other threads'
  // use of the store waits until it ends. False when a change in it was
  // refused or the whole could not be written: then none of it was kept.
  virtual bool performBatch(const std::function<void()>& body) {
    body();
    return true;
  }
  // Removes every key that begins with `prefix` (those keys(prefix) lists)
  // as one batch: the end state of removeObject on each.
  virtual bool removeObjects(const std::string& prefix) {
    return performBatch([&] {
      for (const auto& key : keys(prefix)) removeObject(key);
    });
  }

  std::optional<std::string> string(const std::string& key) const;
};

// Kept in memory only; the store the host installs until a persistent one is.
class InMemoryUserDefaults final : public UserDefaults {
 public:
  bool setObject(const PlatformValue& value, const std::string& key) override;
  std::optional<PlatformValue> object(const std::string& key) const override;
  bool removeObject(const std::string& key) override;
  PlatformDictionary dictionaryRepresentation() const override;
  std::vector<std::string> keys(const std::string& prefix) const override;

 private:
  mutable std::mutex mutex_;
  PlatformDictionary values_;
};

}  // namespace ostrel::platform
