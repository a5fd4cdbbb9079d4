#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel::platform {

// The user-defaults store in an SQLite database (write-ahead log). A set has
// been committed when it returns, so it survives the process being killed.
// Reads are answered from a copy of the store in memory, written through on
// every change; a change committed by another connection (another process on
// the same file) is noticed before the next read, which reloads the copy.
// One connection behind a mutex: safe from any thread.
class SqliteUserDefaults final : public UserDefaults {
 public:
  // Opens or creates the database. One SQLite reports as damaged (not a
  // database, corrupt) is moved aside (never deleted or overwritten), a line
  // on the platform log names both files, and the store starts empty. Throws
  // std::runtime_error when the file cannot be used for any other reason
  // (another process holds it locked, the disk is full, the file system is
  // read-only) after a brief retry, or when even a new database cannot be
  // created; the file is left as it was.
  static std::shared_ptr<SqliteUserDefaults> open(const std::filesystem::path& file);
  // The app's store: `open`, or, when the file cannot be used, an empty store
  // in memory that writes nothing over it, with a line on the platform log
  // that says so.
  static std::shared_ptr<UserDefaults> openForApp(const std::filesystem::path& file);
  ~SqliteUserDefaults() override;

  bool setObject(const PlatformValue& value, const std::string& key) override;
  std::optional<PlatformValue> object(const std::string& key) const override;
  bool removeObject(const std::string& key) override;
  PlatformDictionary dictionaryRepresentation() const override;
  std::vector<std::string> keys(const std::string& prefix) const override;
  bool performBatch(const std::function<void()>& body) override;
  // One ranged delete: the keys of a prefix are neighbours in the store.
  bool removeObjects(const std::string& prefix) override;

  const std::filesystem::path& file() const { return file_; }
  // Reloads of the copy because another connection changed the file.
  long reloads() const;

 private:
  SqliteUserDefaults(std::filesystem::path file, sqlite3* db);
  void prepare();
  // With the mutex held: reloads the copy when another connection has
  // committed since it was read.
  void refresh() const;
  // The commit counter and log position of the write-ahead log's shared
  // index; none when the index cannot be looked at. Any commit changes it.
  struct IndexMark {
    std::uint32_t change = 0, frames = 0, salt0 = 0, salt1 = 0;
    bool operator==(const IndexMark&) const = default;
  };
  std::optional<IndexMark> indexMark() const;
  // With the mutex held, after this connection committed: keeps the copy's
  // mark when that commit was the only one since `before`, else leaves the
  // next read to ask SQLite.
  void noteOwnCommit(const std::optional<IndexMark>& before) const;
  void reload() const;
  PlatformValue readBack(const std::string& key) const;
  bool exec(const char* sql) const;

  std::filesystem::path file_;
  sqlite3* db_;
  // Recursive: a batch holds it while its body sets and removes.
  mutable std::recursive_mutex mutex_;
  mutable PlatformDictionary copy_;
  mutable std::int64_t dataVersion_ = -1;
  // The index mark the copy is known to match; none: ask SQLite.
  mutable std::optional<IndexMark> copyMark_;
  const void* index_ = nullptr;  // the first page of the shared index, read-only
  std::size_t indexSize_ = 0;
  mutable long reloads_ = 0;
  int batchDepth_ = 0;
  bool batchFailed_ = false;  // a change inside the running batch was refused
  sqlite3_stmt* version_ = nullptr;
  sqlite3_stmt* removeRange_ = nullptr;
  sqlite3_stmt* removeFrom_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
};

}  // namespace ostrel::platform
