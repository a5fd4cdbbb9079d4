#include "platform/linux/SqliteUserDefaults.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/foundation/Log.h"

namespace ostrel::platform {
namespace {

// How a value's type is kept beside it, so that it reads back as it was set.
enum ValueType : int { kText = 0, kInteger = 1, kReal = 2, kBoolean = 3, kBytes = 4, kDate = 5, kJson = 6 };

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS defaults ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  value"
    ") WITHOUT ROWID";

struct Statement {
  sqlite3_stmt* stmt;
  explicit Statement(sqlite3_stmt* s) : stmt(s) {}
  ~Statement() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

PlatformValue readValue(sqlite3_stmt* stmt, int typeColumn, int valueColumn) {
  switch (sqlite3_column_int(stmt, typeColumn)) {
    case kInteger: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, valueColumn));
    case kReal: return sqlite3_column_double(stmt, valueColumn);
    case kBoolean: return sqlite3_column_int(stmt, valueColumn) != 0;
    case kBytes: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, valueColumn));
      return Bytes(p, p + sqlite3_column_bytes(stmt, valueColumn));
    }
    case kDate:
      return Date(std::chrono::duration_cast<Date::duration>(
          std::chrono::duration<double>(sqlite3_column_double(stmt, valueColumn))));
    case kJson: {
      auto json = Json::parse(columnText(stmt, valueColumn), nullptr, false);
      return json.is_discarded() ? PlatformValue() : PlatformValue::fromJson(json);
    }
    default: return columnText(stmt, valueColumn);
  }
}

void bindValue(sqlite3_stmt* stmt, int typeIndex, int valueIndex, const PlatformValue& value, std::string& keep) {
  if (auto s = value.string()) {
    sqlite3_bind_int(stmt, typeIndex, kText);
    bindText(stmt, valueIndex, *s);
  } else if (auto i = std::get_if<std::int64_t>(&value.value)) {
    sqlite3_bind_int(stmt, typeIndex, kInteger);
    sqlite3_bind_int64(stmt, valueIndex, *i);
  } else if (auto d = std::get_if<double>(&value.value)) {
    sqlite3_bind_int(stmt, typeIndex, kReal);
    sqlite3_bind_double(stmt, valueIndex, *d);
  } else if (auto b = std::get_if<bool>(&value.value)) {
    sqlite3_bind_int(stmt, typeIndex, kBoolean);
    sqlite3_bind_int(stmt, valueIndex, *b ? 1 : 0);
  } else if (auto bytes = std::get_if<Bytes>(&value.value)) {
    sqlite3_bind_int(stmt, typeIndex, kBytes);
    sqlite3_bind_blob(stmt, valueIndex, bytes->data(), static_cast<int>(bytes->size()), SQLITE_STATIC);
  } else if (auto date = std::get_if<Date>(&value.value)) {
    sqlite3_bind_int(stmt, typeIndex, kDate);
    sqlite3_bind_double(stmt, valueIndex, std::chrono::duration<double>(date->time_since_epoch()).count());
  } else {
    // Lists and dictionaries: kept as JSON (dates inside become text).
    // Text that is not UTF-8 is kept with replacement characters rather than
    // failing the write.
    keep = value.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    sqlite3_bind_int(stmt, typeIndex, kJson);
    bindText(stmt, valueIndex, keep);
  }
}

// Opens the file and checks that it is a usable store; none on any failure,
// with the reason.
sqlite3* tryOpen(const std::filesystem::path& file, std::string& reason, bool& damaged) {
  sqlite3* db = nullptr;
  damaged = false;
  int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](const std::string& what, int code) {
    reason = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Only what SQLite says of the file itself is damage; a lock, a full
    // disk or a read-only file system says nothing about the data.
    damaged = (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
    sqlite3_close(db);
    return nullptr;
  };
  if (rc != SQLITE_OK) return fail("open", rc);
  // Briefly, while opening: a store another process holds is reported
  // rather than waited on; once open, writes wait longer.
  sqlite3_busy_timeout(db, 1000);
  // A store that some other program has left unreadable shows up here.
  if (int r = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr); r != SQLITE_OK)
    return fail("journal", r);
  // Durable against the process dying once a commit returns; the OS keeps the
  // log if the process is killed mid-way.
  if (int r = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); r != SQLITE_OK)
    return fail("pragma", r);
  // Room for a large store's key index in memory, so listing a group does not
  // go back to the file for every page.
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  if (int r = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr); r != SQLITE_OK) return fail("schema", r);
  sqlite3_stmt* check = nullptr;
  if (int r = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr); r != SQLITE_OK)
    return fail("check", r);
  int step = sqlite3_step(check);
  bool ok = step == SQLITE_ROW && columnText(check, 0) == "ok";
  sqlite3_finalize(check);
  if (!ok) return fail("integrity check", step == SQLITE_ROW ? SQLITE_CORRUPT : step);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// A free name beside `file` for a store moved aside; never an existing one.
std::filesystem::path asideName(const std::filesystem::path& file) {
  auto stamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int n = 0;; ++n) {
    auto candidate = file;
    candidate += ".corrupt-" + std::to_string(stamp) + (n ? "-" + std::to_string(n) : "");
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec) && !std::filesystem::exists(candidate.string() + "-wal", ec))
      return candidate;
  }
}

}  // namespace

std::shared_ptr<SqliteUserDefaults> SqliteUserDefaults::open(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::string reason;
  bool damaged = false;
  sqlite3* db = tryOpen(file, reason, damaged);
  // A lock held by another process may be let go in a moment; one retry.
  if (!db && !damaged) db = tryOpen(file, reason, damaged);
  if (!db && !damaged)
    throw std::runtime_error(file.string() + " cannot be used (" + reason + "); it was left as it was");
  if (!db) {
    auto aside = asideName(file);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec)
      throw std::runtime_error(file.string() + " is damaged (" + reason + ") and could not be moved aside (" +
                               ec.message() + "); it was left as it was");
    // The write-ahead log and index belong to the old file; they go with it.
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::path from = file.string() + suffix;
      if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, aside.string() + suffix, ec);
    }
    Log::write(LogChannel::oslog, "Preferences store " + file.string() + " could not be used (" + reason +
                                      "); it was moved to " + aside.string() + " and the app starts with an empty " +
                                      "store. See docs/plugins/preferences.md#a-damaged-store");
    db = tryOpen(file, reason, damaged);
    if (!db) throw std::runtime_error(file.string() + ": cannot create the preferences store (" + reason + ")");
  }
  std::shared_ptr<SqliteUserDefaults> store(new SqliteUserDefaults(file, db));
  store->prepare();
  return store;
}

std::shared_ptr<UserDefaults> SqliteUserDefaults::openForApp(const std::filesystem::path& file) {
  try {
    return open(file);
  } catch (const std::exception& e) {
    Log::write(LogChannel::oslog, "Preferences store " + std::string(e.what()) +
                                      ". The app runs with an empty store in memory this time: nothing it stores "
                                      "is kept, and nothing is written over the file. See "
                                      "docs/plugins/preferences.md#a-store-that-cannot-be-opened");
    return std::make_shared<InMemoryUserDefaults>();
  }
}

SqliteUserDefaults::SqliteUserDefaults(std::filesystem::path file, sqlite3* db) : file_(std::move(file)), db_(db) {}

void SqliteUserDefaults::prepare() {
  auto make = [this](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("preferences store: ") + sqlite3_errmsg(db_));
    return stmt;
  };
  select_ = make("SELECT type, value FROM defaults WHERE key = ?1");
  upsert_ = make(
      "INSERT INTO defaults(key, type, value) VALUES(?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
  remove_ = make("DELETE FROM defaults WHERE key = ?1");
  all_ = make("SELECT key, type, value FROM defaults");
  version_ = make("PRAGMA data_version");
  removeRange_ = make("DELETE FROM defaults WHERE key >= ?1 AND key < ?2");
  removeFrom_ = make("DELETE FROM defaults WHERE key >= ?1");
  std::lock_guard lock(mutex_);
  refresh();
  // The write-ahead log's shared index (documented in SQLite's "WAL-mode file
  // format"), read-only: its header changes with every commit by anyone, so
  // a read can tell in nanoseconds that nothing changed, where asking SQLite
  // costs as much as a lookup. Without it every read asks SQLite.
  std::string index = file_.string() + "-shm";
  int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= 48) {
    void* map = ::mmap(nullptr, 48, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      index_ = map;
      indexSize_ = 48;
    }
  }
  if (fd >= 0) ::close(fd);
  copyMark_ = indexMark();
}

std::optional<SqliteUserDefaults::IndexMark> SqliteUserDefaults::indexMark() const {
  if (!index_) return std::nullopt;
  auto word = [this](std::size_t offset) {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(index_) + offset),
                           __ATOMIC_ACQUIRE);
  };
  // The first copy of the header: iChange at 8, isInit at 12, mxFrame at 16,
  // the salts at 32 and 36.
  if ((word(12) & 0xFF) == 0) return std::nullopt;
  return IndexMark{word(8), word(16), word(32), word(36)};
}

void SqliteUserDefaults::noteOwnCommit(const std::optional<IndexMark>& before) const {
  auto after = indexMark();
  if (before && after && after->change == before->change + 1 && after->salt0 == before->salt0 &&
      after->salt1 == before->salt1)
    copyMark_ = after;
  else
    copyMark_.reset();
}

SqliteUserDefaults::~SqliteUserDefaults() {
  if (index_) ::munmap(const_cast<void*>(index_), indexSize_);
  for (auto* s : {select_, upsert_, remove_, all_, version_, removeRange_, removeFrom_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

bool SqliteUserDefaults::exec(const char* sql) const {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteUserDefaults::refresh() const {
  auto mark = indexMark();
  if (mark && copyMark_ && *mark == *copyMark_) return;
  // Something committed (or the index cannot be read): SQLite's data
  // version counts commits by other connections only, since this
  // connection's own writes are already in the copy.
  std::int64_t version = dataVersion_;
  {
    Statement s(version_);
    if (sqlite3_step(version_) == SQLITE_ROW) version = sqlite3_column_int64(version_, 0);
  }
  copyMark_ = mark;
  if (version == dataVersion_) return;
  reload();
  dataVersion_ = version;
}

void SqliteUserDefaults::reload() const {
  Statement s(all_);
  copy_.clear();
  while (sqlite3_step(all_) == SQLITE_ROW) copy_.emplace_hint(copy_.end(), columnText(all_, 0), readValue(all_, 1, 2));
  ++reloads_;
}

long SqliteUserDefaults::reloads() const {
  std::lock_guard lock(mutex_);
  return reloads_;
}

bool SqliteUserDefaults::performBatch(const std::function<void()>& body) {
  std::lock_guard lock(mutex_);
  // A batch inside a batch is part of the outer one.
  if (batchDepth_ > 0) {
    body();
    return !batchFailed_;
  }
  refresh();
  const auto before = copyMark_;
  if (!exec("BEGIN IMMEDIATE")) {
    Log::write(LogChannel::oslog, std::string("Preferences store: could not start a batch (") + sqlite3_errmsg(db_) +
                                      "); nothing was changed");
    return false;
  }
  ++batchDepth_;
  batchFailed_ = false;
  auto undo = [this] {
    // SQLite may already have rolled the transaction back on a full disk.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    reload();
    copyMark_.reset();
  };
  try {
    body();
  } catch (...) {
    --batchDepth_;
    undo();
    throw;
  }
  --batchDepth_;
  if (batchFailed_) {
    Log::write(LogChannel::oslog, "Preferences store: a change in a batch was refused; none of its changes were kept");
    undo();
    return false;
  }
  if (!exec("COMMIT")) {
    Log::write(LogChannel::oslog, std::string("Preferences store: a batch could not be written (") +
                                      sqlite3_errmsg(db_) + "); none of its changes were kept");
    undo();
    return false;
  }
  noteOwnCommit(before);
  return true;
}

bool SqliteUserDefaults::setObject(const PlatformValue& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  // After a refused change a batch writes nothing more: SQLite may already
  // have ended its transaction, and the rest would be committed on its own.
  if (batchDepth_ > 0 && batchFailed_) return false;
  const auto before = copyMark_;
  Statement s(upsert_);
  std::string keep;
  bindText(upsert_, 1, key);
  bindValue(upsert_, 2, 3, value, keep);
  if (sqlite3_step(upsert_) != SQLITE_DONE) {
    Log::write(LogChannel::oslog, "Preferences store: could not write \"" + key + "\": " + sqlite3_errmsg(db_));
    if (batchDepth_ > 0) batchFailed_ = true;
    return false;
  }
  // The copy holds what the file now holds: a date to the precision stored,
  // a list's text that was not UTF-8 with its replacements.
  const bool exact = !std::holds_alternative<Date>(value.value) && keep.empty();
  copy_.insert_or_assign(key, exact ? value : readBack(key));
  if (batchDepth_ == 0) noteOwnCommit(before);
  return true;
}

bool SqliteUserDefaults::removeObjects(const std::string& prefix) {
  // Keys compare as bytes, so the keys of a prefix are the range [prefix,
  // successor), in the file's index as in the copy.
  std::string upper = prefix;
  while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
  const bool bounded = !upper.empty();
  if (bounded) upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
  std::lock_guard lock(mutex_);
  return performBatch([&] {
    auto first = copy_.lower_bound(prefix);
    auto last = bounded ? copy_.lower_bound(upper) : copy_.end();
    if (first == last || batchFailed_) return;
    sqlite3_stmt* stmt = bounded ? removeRange_ : removeFrom_;
    Statement s(stmt);
    bindText(stmt, 1, prefix);
    if (bounded) bindText(stmt, 2, upper);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      Log::write(LogChannel::oslog, "Preferences store: could not remove the keys beginning with \"" + prefix +
                                        "\": " + sqlite3_errmsg(db_));
      batchFailed_ = true;
      return;
    }
    copy_.erase(first, last);
  });
}

PlatformValue SqliteUserDefaults::readBack(const std::string& key) const {
  Statement s(select_);
  bindText(select_, 1, key);
  if (sqlite3_step(select_) != SQLITE_ROW) return PlatformValue();
  return readValue(select_, 0, 1);
}

std::optional<PlatformValue> SqliteUserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  refresh();
  auto it = copy_.find(key);
  if (it == copy_.end()) return std::nullopt;
  return it->second;
}

bool SqliteUserDefaults::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (batchDepth_ > 0 && batchFailed_) return false;
  const auto before = copyMark_;
  Statement s(remove_);
  bindText(remove_, 1, key);
  if (sqlite3_step(remove_) != SQLITE_DONE) {
    Log::write(LogChannel::oslog, "Preferences store: could not remove \"" + key + "\": " + sqlite3_errmsg(db_));
    if (batchDepth_ > 0) batchFailed_ = true;
    return false;
  }
  // Removing a key that is not there commits nothing.
  if (copy_.erase(key) == 0 && sqlite3_changes(db_) == 0) return true;
  if (batchDepth_ == 0) noteOwnCommit(before);
  return true;
}

PlatformDictionary SqliteUserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  refresh();
  return copy_;
}

std::vector<std::string> SqliteUserDefaults::keys(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  refresh();
  // The copy is ordered as the file's key index (bytewise), so one group is
  // one run of neighbours.
  std::vector<std::string> out;
  for (auto it = copy_.lower_bound(prefix); it != copy_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    out.push_back(it->first);
  return out;
}

}  // namespace ostrel::platform
