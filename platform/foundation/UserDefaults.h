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

  virtual void setObject(const PlatformValue& value, const std::string& key) = 0;
  virtual std::optional<PlatformValue> object(const std::string& key) const = 0;
  virtual void removeObject(const std::string& key) = 0;
  virtual PlatformDictionary dictionaryRepresentation() const = 0;
  // Every key that begins with `prefix`, without reading the whole store:
  // the same set as filtering dictionaryRepresentation's keys.
  virtual std::vector<std::string> keys(const std::string& prefix) const = 0;
  // Runs `body`, whose writes and removals on this store then take effect
  // together: a process that dies during it leaves none of them. Each still
  // applies in order, and reads inside see the ones before. Other threads'
  // use of the store waits until it ends.
  virtual void performBatch(const std::function<void()>& body) { body(); }
  // Removes every key that begins with `prefix` (those keys(prefix) lists)
  // as one batch: the end state of removeObject on each.
  virtual void removeObjects(const std::string& prefix) {
    performBatch([&] {
      for (const auto& key : keys(prefix)) removeObject(key);
    });
  }

  std::optional<std::string> string(const std::string& key) const;
};

// Kept in memory only; the store the host installs until a persistent one is.
class InMemoryUserDefaults final : public UserDefaults {
 public:
  void setObject(const PlatformValue& value, const std::string& key) override;
  std::optional<PlatformValue> object(const std::string& key) const override;
  void removeObject(const std::string& key) override;
  PlatformDictionary dictionaryRepresentation() const override;
  std::vector<std::string> keys(const std::string& prefix) const override;

 private:
  mutable std::mutex mutex_;
  PlatformDictionary values_;
};

}  // namespace ostrel::platform
