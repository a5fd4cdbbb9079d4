// Preferences on the SQLite defaults store, 10,000 and 100,000 entries in 10
// groups: get, set, keys of one group and clear of one group, each beside the
// same work done with raw SQLite statements on a table of the same shape;
// and the memory the store's in-memory copy takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/linux/SqliteUserDefaults.h"
#include "plugins/preferences/Preferences.h"

namespace {

using ostrel::platform::SqliteUserDefaults;
using ostrel::platform::UserDefaults;
using ostrel::plugins::Preferences;
using ostrel::plugins::PreferencesConfiguration;

// Entries are split evenly over the groups: 10,000 gives 1,000 per group and 100,000 gives 10,000.
constexpr int kGroups = 10;

std::string groupName(int g) { return "group" + std::to_string(g); }
// The raw benchmarks address rows by this full key, while the Preferences side passes only the
// part after the dot to its group; for example, storeKey(3, 42) is "group3.key42".
std::string storeKey(int g, int i) { return groupName(g) + ".key" + std::to_string(i); }

// Any failure prints the statement and SQLite's message, then aborts, because every later
// measurement depends on setup statements succeeding.
void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::abort();
  }
}

// Fills a table of the store's shape with `entries` values spread over the groups.
void fill(sqlite3* db, long entries, int onlyGroup = -1) {
  // One transaction for all inserts, so filling costs one commit instead of one per row.
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  // OR REPLACE lets a group be refilled over keys it already has, for example when the clear
  // benchmark refills group 6, without a primary-key failure.
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO defaults(key, type, value) VALUES(?1, 0, ?2)", -1, &insert, nullptr);
  // Integer division drops any remainder of entries not divisible by kGroups.
  long perGroup = entries / kGroups;
  for (int g = 0; g < kGroups; ++g) {
    // With onlyGroup at -1 every group is filled; otherwise only that group gets its perGroup
    // keys, still entries / kGroups of them.
    if (onlyGroup >= 0 && g != onlyGroup) continue;
    for (long i = 0; i < perGroup; ++i) {
      auto key = storeKey(g, static_cast<int>(i));
      // TRANSIENT makes SQLite copy the key, which is destroyed each iteration; the literal value
      // can stay STATIC.
      sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "some stored value", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  // Truncating the log after the fill keeps its checkpoint cost out of later timed work.
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

sqlite3* openRaw(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=NORMAL");
  // A negative cache_size is in KiB, so this gives a page cache of 16 MiB.
  exec(db, "PRAGMA cache_size=-16384");
  exec(db,
       "CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) "
       "WITHOUT ROWID");
  return db;
}

// One store of each kind per size, built once.
struct Stores {
  std::filesystem::path dir;
  std::shared_ptr<SqliteUserDefaults> ours;
  sqlite3* raw = nullptr;
  long entries = 0;
  // Heap taken by opening our store (its copy of the entries), in bytes.
  long openedBytes = 0;
};

Stores& stores(long entries) {
  // A function-local map keeps one Stores per size for the whole run; a non-null raw marks a size
  // as already built.
  static std::map<long, Stores> all;
  auto& s = all[entries];
  if (s.raw) return s;
  s.entries = entries;
  // The process id and the size go into the directory name, so the two sizes and concurrent runs
  // never share files.
  s.dir = std::filesystem::temp_directory_path() /
          ("ostrel-prefs-bench-" + std::to_string(::getpid()) + "-" + std::to_string(entries));
  std::filesystem::remove_all(s.dir);
  std::filesystem::create_directories(s.dir);
  // Our store's file is filled through a raw connection that is closed before the store opens, so
  // the store loads the complete data.
  sqlite3* filler = openRaw(s.dir / "ours.sqlite");
  fill(filler, entries);
  sqlite3_close(filler);
  // The heap in use is sampled around open alone, so openedBytes counts everything allocated while
  // opening the store.
  auto before = mallinfo2().uordblks;
  s.ours = SqliteUserDefaults::open(s.dir / "ours.sqlite");
  s.openedBytes = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(before);
  s.raw = openRaw(s.dir / "raw.sqlite");
  fill(s.raw, entries);
  return s;
}

Preferences group(int g) {
  return Preferences(PreferencesConfiguration(PreferencesConfiguration::Group::named(groupName(g))));
}

struct Statement {
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  sqlite3_stmt* stmt = nullptr;
};

void BM_Get_Preferences(benchmark::State& state) {
  auto& s = stores(state.range(0));
  UserDefaults::setStandardUserDefaults(s.ours);
  auto prefs = group(3);
  // Both get benchmarks seed with 1, so they read the same sequence of keys in group 3.
  std::mt19937 random(1);
  long perGroup = s.entries / kGroups;
  for (auto _ : state) {
    // Every drawn index is below perGroup, so each key exists.
    auto v = prefs.get("key" + std::to_string(random() % perGroup));
    benchmark::DoNotOptimize(v);
  }
}

void BM_Get_RawSqlite(benchmark::State& state) {
  auto& s = stores(state.range(0));
  Statement select(s.raw, "SELECT type, value FROM defaults WHERE key = ?1");
  std::mt19937 random(1);
  long perGroup = s.entries / kGroups;
  for (auto _ : state) {
    auto key = storeKey(3, static_cast<int>(random() % perGroup));
    // STATIC is enough because key outlives the step and is bound again before the next one.
    sqlite3_bind_text(select.stmt, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(select.stmt) == SQLITE_ROW) {
      // Column 1 is the value; it is copied into a string so the raw side also pays for producing
      // a value.
      std::string v(reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 1)));
      benchmark::DoNotOptimize(v);
    }
    // The reset is needed before the statement can be stepped again with a new key.
    sqlite3_reset(select.stmt);
  }
}

void BM_Set_Preferences(benchmark::State& state) {
  auto& s = stores(state.range(0));
  UserDefaults::setStandardUserDefaults(s.ours);
  auto prefs = group(4);
  long i = 0;
  // Keys cycle through new0 to new999 in group 4, so after the first 1,000 iterations every set
  // overwrites an existing key.
  for (auto _ : state) prefs.set("a new value", "new" + std::to_string(i++ % 1000));
}

void BM_Set_RawSqlite(benchmark::State& state) {
  auto& s = stores(state.range(0));
  Statement upsert(s.raw,
                   "INSERT INTO defaults(key, type, value) VALUES(?1, 0, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
  long i = 0;
  for (auto _ : state) {
    auto key = groupName(4) + ".new" + std::to_string(i++ % 1000);
    sqlite3_bind_text(upsert.stmt, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert.stmt, 2, "a new value", -1, SQLITE_STATIC);
    sqlite3_step(upsert.stmt);
    sqlite3_reset(upsert.stmt);
  }
}

void BM_Keys_Preferences(benchmark::State& state) {
  auto& s = stores(state.range(0));
  UserDefaults::setStandardUserDefaults(s.ours);
  auto prefs = group(5);
  for (auto _ : state) {
    auto keys = prefs.keys();
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_Keys_RawSqlite(benchmark::State& state) {
  auto& s = stores(state.range(0));
  // '/' is the byte right after '.', so the range from "group5." up to "group5/" is exactly the
  // keys with that prefix, read through the primary-key order.
  Statement range(s.raw, "SELECT key FROM defaults WHERE key >= ?1 AND key < ?2");
  auto from = groupName(5) + ".";
  auto to = groupName(5) + "/";
  for (auto _ : state) {
    std::vector<std::string> keys;
    sqlite3_bind_text(range.stmt, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(range.stmt, 2, to.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(range.stmt) == SQLITE_ROW)
      keys.push_back(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(range.stmt, 0))).substr(from.size()));
    sqlite3_reset(range.stmt);
    benchmark::DoNotOptimize(keys.data());
  }
}

// Clearing removes the group in one batch (one commit); the raw figure is one
// ranged DELETE. The group is filled again, untimed, through the store
// itself, as the app would have written it; then, as for the raw table, the
// log is checkpointed, so that neither side's figure carries the fill's
// checkpoint (done by another connection, which the store notices before the
// timed part).
void BM_Clear_Preferences(benchmark::State& state) {
  auto& s = stores(state.range(0));
  UserDefaults::setStandardUserDefaults(s.ours);
  auto prefs = group(6);
  long perGroup = s.entries / kGroups;
  // A second connection, so that the checkpoint is done outside the store.
  sqlite3* checkpointer = openRaw(s.dir / "ours.sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    s.ours->performBatch([&] {
      // Refills group 6 with the same key0 to key(perGroup-1) names that fill wrote, all in one
      // batch.
      for (long i = 0; i < perGroup; ++i) prefs.set("some stored value", "key" + std::to_string(i));
    });
    exec(checkpointer, "PRAGMA wal_checkpoint(TRUNCATE)");
    s.ours->object("");  // the store notices the other connection here, untimed
    state.ResumeTiming();
    prefs.removeAll();
  }
  // The checkpoint connection is closed after the timed loop.
  sqlite3_close(checkpointer);
}

void BM_Clear_RawSqlite(benchmark::State& state) {
  auto& s = stores(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Refills only group 6 and checkpoints, both untimed.
    fill(s.raw, s.entries, 6);
    state.ResumeTiming();
    // The same half-open range trick as BM_Keys_RawSqlite, this time on group 6.
    exec(s.raw, "DELETE FROM defaults WHERE key >= 'group6.' AND key < 'group6/'");
  }
}

// Every benchmark runs at both sizes; the size reaches the code through state.range(0).
#define PREFS_BENCH(fn) BENCHMARK(fn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
PREFS_BENCH(BM_Get_Preferences);
PREFS_BENCH(BM_Get_RawSqlite);
PREFS_BENCH(BM_Set_Preferences);
PREFS_BENCH(BM_Set_RawSqlite);
PREFS_BENCH(BM_Keys_Preferences);
PREFS_BENCH(BM_Keys_RawSqlite);
// Five iterations in milliseconds, because each one needs an untimed refill of up to 10,000 rows.
BENCHMARK(BM_Clear_Preferences)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Clear_RawSqlite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's per-iteration real time, converted to microseconds, for the summary,
// while printing the normal console report.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) micros[run.benchmark_name()] = toMicros(run);
    ConsoleReporter::ReportRuns(runs);
  }
  static double toMicros(const Run& run) {
    double t = run.GetAdjustedRealTime();
    switch (run.time_unit) {
      case benchmark::kNanosecond: return t / 1000;
      case benchmark::kMicrosecond: return t;
      case benchmark::kMillisecond: return t * 1000;
      // The one remaining unit is seconds.
      default: return t * 1e6;
    }
  }
  std::map<std::string, double> micros;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Names are matched by prefix, which also catches suffixes such as "/iterations:5". In the
  // sorted map, "…/10000" comes before "…/100000", so the shorter size matches its own entry
  // first. A missing name gives 0.
  auto find = [&](const std::string& prefix) {
    for (const auto& [name, value] : collector.micros)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0.0;
  };
  std::printf("\nPreferences figures (this run), ours beside raw SQLite:\n");
  for (long n : {10000L, 100000L}) {
    for (const char* op : {"Get", "Set", "Keys", "Clear"}) {
      auto suffix = "/" + std::to_string(n);
      double ours = find(std::string("BM_") + op + "_Preferences" + suffix);
      double raw = find(std::string("BM_") + op + "_RawSqlite" + suffix);
      // Pairs with a missing side, for example ones excluded by a benchmark filter, are left out.
      if (ours <= 0 || raw <= 0) continue;
      std::string verdict;
      const std::string name = op;
      auto bar = [&](double limit) {
        char text[48];
        // A bar passes when ours is at most limit times raw; for example, with raw Get at 10 us, a
        // 0.35 bar requires at most 3.5 us.
        std::snprintf(text, sizeof text, "  (bar %.2gx: %s)", limit, ours <= limit * raw ? "ok" : "OVER");
        verdict += text;
      };
      if (name == "Get") bar(0.35);
      if (name == "Set") bar(1.3);
      if (name == "Keys") bar(2);
      if (name == "Clear") bar(2);
      // Keys at 100,000 entries also has an absolute bar of 5,000 us.
      if (name == "Keys" && n == 100000) verdict += ours < 5000 ? "  (bar 5 ms: ok)" : "  (bar 5 ms: OVER)";
      std::printf("  %6ld entries  %-5s  ours %10.1f us   raw %10.1f us   %.2fx%s\n", n, op, ours, raw, ours / raw,
                  verdict.c_str());
    }
  }
  for (long n : {10000L, 100000L}) {
    // stores(n) builds a size that no benchmark used in this run, so the memory line always has a
    // figure.
    long bytes = stores(n).openedBytes;
    // For example, 26,214,400 bytes over 100,000 entries prints 25.0 MiB and 262 bytes per entry.
    std::printf("  %6ld entries  Memory of the in-memory copy  %.1f MiB  (%ld bytes per entry; %ld reloads)\n", n,
                static_cast<double>(bytes) / (1 << 20), bytes / n, stores(n).ours->reloads());
  }
  benchmark::Shutdown();
  return 0;
}
