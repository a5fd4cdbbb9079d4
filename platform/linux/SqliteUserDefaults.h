#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/UserDefaults.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel::platform {

// The user-defaults store in an SQLite database (write-ahead log). A set has
// been committed when it returns, so it survives the process being killed.
// One connection behind a mutex: safe from any thread.
class SqliteUserDefaults final : public UserDefaults {
 public:
  // Opens or creates the database. One that cannot be opened or is corrupt is
  // moved aside (never deleted or overwritten), a line on the platform log
  // names both files, and the store starts empty. Throws std::runtime_error
  // only when not even a new database can be created.
  static std::shared_ptr<SqliteUserDefaults> open(const std::filesystem::path& file);
  ~SqliteUserDefaults() override;

  void setObject(const PlatformValue& value, const std::string& key) override;
  std::optional<PlatformValue> object(const std::string& key) const override;
  void removeObject(const std::string& key) override;
  PlatformDictionary dictionaryRepresentation() const override;
  std::vector<std::string> keys(const std::string& prefix) const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  SqliteUserDefaults(std::filesystem::path file, sqlite3* db);
  void prepare();

  std::filesystem::path file_;
  sqlite3* db_;
  mutable std::mutex mutex_;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* from_ = nullptr;
};

}  // namespace ostrel::platform
