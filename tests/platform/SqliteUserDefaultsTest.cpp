/*
 * Tests SqliteUserDefaults, a key-value store kept in an SQLite file with an in-memory copy. Each
 * test works in a scratch directory named with the process id. The tests cover typed values across
 * reopening, prefix listing and removal checked against a filter of the whole view, and what
 * happens to a damaged, locked or read-only file. They also cover use from several threads,
 * acknowledged writes and batches surviving a separate writer process that is killed, and two
 * connections on one file seeing each other's commits. When the file cannot be used, openForApp
 * returns an in-memory store that is not a SqliteUserDefaults.
 */
#include "platform/linux/SqliteUserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "platform/foundation/Log.h"

namespace ostrel::platform {
namespace {

// Removes anything left from a run with the same pid, then recreates the directory, so every test
// starts with no store file.
std::filesystem::path scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-defaults-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(SqliteUserDefaults, ValuesKeepTheirTypesAcrossReopening) {
  auto file = scratch("types") / "store.sqlite";
  // The date is saved and then compared after reopening, so its value must come back exactly.
  auto date = Date(std::chrono::seconds(1700000000));
  {
    auto store = SqliteUserDefaults::open(file);
    store->setObject(PlatformValue("text"), "t");
    // A value that is empty text, used below to show that string() returns empty text rather than
    // nothing.
    store->setObject(PlatformValue(""), "empty");
    store->setObject(PlatformValue(std::int64_t{-42}), "i");
    store->setObject(PlatformValue(2.5), "r");
    store->setObject(PlatformValue(true), "b");
    store->setObject(PlatformValue(Bytes{0, 1, 255}), "bytes");
    store->setObject(PlatformValue(date), "date");
    store->setObject(PlatformValue("old"), "replaced");
    // Setting a key again replaces both its value and its type: text becomes an integer.
    store->setObject(PlatformValue(std::int64_t{7}), "replaced");
    // The key and the value hold quotes and SQL text. They must come back unchanged, and the other
    // rows must still read back afterwards.
    store->setObject(PlatformValue("k'); DROP TABLE defaults; --"), "x'); DROP TABLE defaults; --");
  }
  auto store = SqliteUserDefaults::open(file);
  EXPECT_EQ(store->object("t"), PlatformValue("text"));
  EXPECT_EQ(store->object("i"), PlatformValue(std::int64_t{-42}));
  EXPECT_EQ(store->object("r"), PlatformValue(2.5));
  EXPECT_EQ(store->object("b"), PlatformValue(true));
  EXPECT_EQ(store->object("bytes"), PlatformValue(Bytes{0, 1, 255}));
  EXPECT_EQ(store->object("date"), PlatformValue(date));
  EXPECT_EQ(store->object("replaced"), PlatformValue(std::int64_t{7}));
  EXPECT_EQ(store->object("x'); DROP TABLE defaults; --"), PlatformValue("k'); DROP TABLE defaults; --"));
  // A key that was never set gives an empty optional.
  EXPECT_FALSE(store->object("never"));
  // Text for text and numbers; nothing for other types.
  EXPECT_EQ(store->string("t"), "text");
  EXPECT_EQ(store->string("empty"), "");
  // Numbers convert to text: -42 gives "-42" and 2.5 gives "2.5".
  EXPECT_EQ(store->string("i"), "-42");
  EXPECT_EQ(store->string("r"), "2.5");
  // Booleans, bytes and dates give no text at all.
  EXPECT_FALSE(store->string("b"));
  EXPECT_FALSE(store->string("bytes"));
  EXPECT_FALSE(store->string("date"));
  store->removeObject("t");
  // Removing a key that is absent changes nothing.
  store->removeObject("never");
  EXPECT_FALSE(store->object("t"));
  // Nine distinct keys were set, since "replaced" was used twice; removing t leaves eight.
  EXPECT_EQ(store->dictionaryRepresentation().size(), 8u);
}

TEST(SqliteUserDefaults, PrefixListingMatchesFilteringTheWholeView) {
  auto store = SqliteUserDefaults::open(scratch("prefix") / "store.sqlite");
  // The keys sit on the edges of prefix matching: an empty key, a lone dot, A itself and "A." with
  // nothing after, neighbours like "A/" and "A-" that differ from "A." only in the last byte, and
  // keys holding 0xFF bytes. A prefix made only of 0xFF bytes has no larger string of the same
  // length, and the empty prefix must match every key.
  const std::vector<std::string> keys = {"A.x",    "A.B.y", "A.",       "A",     "AB.z",        "B.q", "",   ".k",
                                         "_ost_a", "_ost_", "\xff\xff", "a\xff", "a\xff\xff.b", "b",   "A/", "A-"};
  for (const auto& k : keys) store->setObject(PlatformValue("v"), k);
  // The expected list is the whole view filtered by a byte-wise starts-with. keys() is sorted
  // first so the check does not depend on the order it returns.
  for (const std::string prefix : {"A.", "A", "", ".", "_ost_", "a\xff", "\xff", "\xff\xff", "zzz", "A.B."}) {
    SCOPED_TRACE(prefix);
    std::vector<std::string> filtered;
    for (const auto& [k, v] : store->dictionaryRepresentation())
      if (k.compare(0, prefix.size(), prefix) == 0) filtered.push_back(k);
    auto listed = store->keys(prefix);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, filtered);
  }
  // Removing a prefix removes exactly what it lists, in the copy and in the
  // file (read back by a fresh connection).
  auto file = scratch("prefix-remove") / "store.sqlite";
  // Each prefix gets a freshly filled file, so one removal cannot hide a fault in the next.
  for (const std::string prefix : {"A.", "A", "", "a\xff", "\xff\xff", "zzz"}) {
    SCOPED_TRACE(prefix);
    std::filesystem::remove(file);
    auto copy = SqliteUserDefaults::open(file);
    for (const auto& k : keys) copy->setObject(PlatformValue("v"), k);
    auto before = copy->dictionaryRepresentation();
    auto gone = copy->keys(prefix);
    // The expected view is the earlier view minus exactly what keys(prefix) listed for that
    // prefix.
    copy->removeObjects(prefix);
    for (const auto& k : gone) before.erase(k);
    EXPECT_EQ(copy->dictionaryRepresentation(), before);
    // A second open reads through a new connection, so this checks the file, not the copy in
    // memory.
    EXPECT_EQ(SqliteUserDefaults::open(file)->dictionaryRepresentation(), before);
  }
}

TEST(SqliteUserDefaults, ADamagedStoreIsMovedAsideAndTheAppStartsEmpty) {
  auto dir = scratch("corrupt");
  auto file = dir / "store.sqlite";
  // Text that SQLite cannot read as a database.
  std::ofstream(file) << "this is not a database, but somebody's data all the same";
  std::vector<std::string> logged;
  // Collects log lines during open only. The sink is cleared straight after, so later code logs
  // normally.
  Log::setSink([&](LogChannel, const std::string& text) { logged.push_back(text); });
  auto store = SqliteUserDefaults::open(file);
  Log::setSink(nullptr);
  EXPECT_TRUE(store->dictionaryRepresentation().empty());
  store->setObject(PlatformValue("fresh"), "k");
  std::vector<std::filesystem::path> aside;
  // The damaged file is renamed aside with a .corrupt- marker next to the new store. There must be
  // exactly one such file, and it must hold the original bytes unchanged.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".corrupt-") != std::string::npos) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0]);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "this is not a database, but somebody's data all the same");
  // One log line, naming both the original path and the path it was moved to.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(file.string()), std::string::npos);
  EXPECT_NE(logged[0].find(aside[0].string()), std::string::npos);
  EXPECT_NE(logged[0].find("docs/plugins/preferences.md"), std::string::npos);

  // Damaged again: the first copy moved aside is not overwritten.
  store.reset();
  std::ofstream(file, std::ios::trunc) << "garbage again";
  // The first store's sidecar files are removed, so the new garbage is all that open finds.
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  // This open logs too; the sink discards it.
  Log::setSink([](LogChannel, const std::string&) {});
  SqliteUserDefaults::open(file);
  Log::setSink(nullptr);
  int copies = 0;
  // Sidecar files may also carry the marker, so they are not counted. Two copies mean the second
  // move did not reuse the first name.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    bool sidecar = name.ends_with("-wal") || name.ends_with("-shm");
    copies += name.find(".corrupt-") != std::string::npos && !sidecar;
  }
  EXPECT_EQ(copies, 2);
}

TEST(SqliteUserDefaults, AHealthyStoreThatCannotBeOpenedIsNeverSetAside) {
  auto dir = scratch("locked");
  auto file = dir / "store.sqlite";
  SqliteUserDefaults::open(file)->setObject(PlatformValue("kept"), "k");
  // Another process holds the store in an exclusive lock, as a second app
  // instance writing at that moment would.
  sqlite3* other = nullptr;
  // A separate raw connection takes an exclusive lock and keeps it until the COMMIT below.
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::vector<std::string> logged;
  Log::setSink([&](LogChannel, const std::string& text) { logged.push_back(text); });
  // openForApp, not open, because the fallback to a store in memory is its behaviour.
  auto store = SqliteUserDefaults::openForApp(file);
  Log::setSink(nullptr);
  // An empty store in memory for this run; its writes go nowhere near the file.
  EXPECT_EQ(std::dynamic_pointer_cast<SqliteUserDefaults>(store), nullptr);
  EXPECT_TRUE(store->dictionaryRepresentation().empty());
  // The write reports success but reaches only memory. The file still holds "kept" afterwards.
  EXPECT_TRUE(store->setObject(PlatformValue("lost"), "k"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("empty store in memory"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("it was left as it was"), std::string::npos) << logged[0];
  // The log line must not say that the file was moved.
  EXPECT_EQ(logged[0].find("moved"), std::string::npos) << logged[0];
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // No .corrupt- file appears: a locked store is not treated as damaged.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
  // The next run finds the store as it was.
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("k"), std::optional<PlatformValue>(PlatformValue("kept")));
}

TEST(SqliteUserDefaults, AStoreOnAReadOnlyFileSystemIsLeftAsItWas) {
  // As root (CI), a real read-only file system: a small tmpfs remounted
  // read-only; otherwise, a directory and file without write permission.
  auto dir = scratch("readonly");
  const bool root = ::geteuid() == 0;
  // Runs a shell command with its error output discarded, and returns true when the exit status is
  // 0.
  auto sh = [](const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; };
  // Mounting needs root. If the mount fails, the test is skipped rather than failed.
  if (root && !sh("mount -t tmpfs -o size=4m tmpfs '" + dir.string() + "'"))
    GTEST_SKIP() << "cannot mount a file system here";
  auto file = dir / "store.sqlite";
  SqliteUserDefaults::open(file)->setObject(PlatformValue("kept"), "k");
  // Sidecars are removed so that only the main file is left for the read-only open.
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  namespace fs = std::filesystem;
  if (root) {
    ASSERT_TRUE(sh("mount -o remount,ro '" + dir.string() + "'"));
  } else {
    // Without root, the file loses write permission and the directory keeps only read and search,
    // so nothing new can be created beside the file.
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  std::vector<std::string> logged;
  Log::setSink([&](LogChannel, const std::string& text) { logged.push_back(text); });
  auto store = SqliteUserDefaults::openForApp(file);
  Log::setSink(nullptr);
  // Write access is restored before any assertion, so an early failure cannot leave the directory
  // unwritable for the scratch cleanup of a later run.
  if (root) {
    sh("mount -o remount,rw '" + dir.string() + "'");
  } else {
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(std::dynamic_pointer_cast<SqliteUserDefaults>(store), nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("empty store in memory"), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].find("moved"), std::string::npos) << logged[0];
  // The value written before the file became read-only is still there.
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("k"), std::optional<PlatformValue>(PlatformValue("kept")));
  if (root) sh("umount '" + dir.string() + "'");
}

TEST(SqliteUserDefaults, SafeFromManyThreads) {
  auto store = SqliteUserDefaults::open(scratch("threads") / "store.sqlite");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        auto key = std::to_string(t) + "." + std::to_string(i);
        store->setObject(PlatformValue(std::int64_t{i}), key);
        EXPECT_EQ(store->object(key), PlatformValue(std::int64_t{i}));
        if (i % 10 == 0) store->keys(std::to_string(t) + ".");
      }
    });
  for (auto& th : threads) th.join();
  // 4 × 200 = 800 distinct keys.
  EXPECT_EQ(store->dictionaryRepresentation().size(), 800u);
}

// Starts the defaults writer on `file` with `args`; its standard output comes
// back through `out`.
pid_t startWriter(const std::filesystem::path& file, const std::vector<std::string>& args, FILE*& out) {
  // The pipe carries the child's standard output to the parent.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  pid_t child = ::fork();
  // In the child, standard output becomes the pipe's write end. execv replaces the process, so
  // _exit(127) runs only if exec failed.
  if (child == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    // The argument list is the program path, then the store file, then the extra args, ending with
    // a null.
    std::vector<char*> argv{const_cast<char*>(OSTREL_DEFAULTS_WRITER), const_cast<char*>(file.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(OSTREL_DEFAULTS_WRITER, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end just before this. So once the child dies and the pipe is
  // empty, fscanf reaches end of file instead of blocking.
  out = ::fdopen(pipeFds[0], "r");
  return child;
}

// A writer process is killed at random moments; every set it had reported as
// returned must be in the store afterwards.
TEST(SqliteUserDefaults, NoAcknowledgedWriteIsLostWhenTheProcessIsKilled) {
  auto file = scratch("kill") / "store.sqlite";
  // A fixed seed gives the same kill points on every run.
  std::mt19937 random(12345);
  std::set<int> acknowledged;
  int next = 0;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    FILE* in = nullptr;
    // Each round passes next to the writer. Each number it prints is taken as an acknowledged key
    // "k" followed by that number.
    pid_t child = startWriter(file, {std::to_string(next)}, in);
    ASSERT_GT(child, 0);
    // Kill after a random number of acknowledgements, while it keeps writing.
    int wanted = std::uniform_int_distribution<int>(1, 300)(random);
    int seen = 0, value = 0;
    while (seen < wanted && std::fscanf(in, "%d", &value) == 1) {
      acknowledged.insert(value);
      ++seen;
    }
    ::kill(child, SIGKILL);
    // Numbers already in the pipe were acknowledged too.
    while (std::fscanf(in, "%d", &value) == 1) acknowledged.insert(value);
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The writer must be killed, not exit on its own; a clean exit would not test an interrupted
    // write.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
    // The next writer starts just past the highest number acknowledged so far. For example, if 57
    // is the highest, the next round passes 58.
    next = *acknowledged.rbegin() + 1;
  }
  auto store = SqliteUserDefaults::open(file);
  auto all = store->dictionaryRepresentation();
  std::size_t missing = 0;
  // Counts acknowledged numbers whose key is not in the reopened store.
  for (int key : acknowledged) missing += all.count("k" + std::to_string(key)) == 0;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
  // Each round waits for at least one acknowledgement before killing.
  EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kRounds));
}

// A batch is all or nothing: a process that dies half-way through clearing
// a group leaves every entry of it in place.
TEST(SqliteUserDefaults, ABatchCutShortByAKillLeavesTheStoreAsItWas) {
  auto file = scratch("batch-kill") / "store.sqlite";
  {
    auto store = SqliteUserDefaults::open(file);
    // A thousand entries under "g." written in one batch, plus one key outside that group.
    store->performBatch([&] {
      for (int i = 0; i < 1000; ++i) store->setObject(PlatformValue(std::to_string(i)), "g.k" + std::to_string(i));
    });
    store->setObject(PlatformValue(std::string("kept")), "other");
  }
  FILE* in = nullptr;
  // The writer clears "g." in a batch and prints "half" part-way through, and it is killed at that
  // point.
  pid_t child = startWriter(file, {"--die-in-batch", "g."}, in);
  ASSERT_GT(child, 0);
  // %15s fits the 16-byte buffer with its terminator.
  char word[16] = {};
  ASSERT_EQ(std::fscanf(in, "%15s", word), 1);
  EXPECT_STREQ(word, "half");
  ::kill(child, SIGKILL);
  std::fclose(in);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto store = SqliteUserDefaults::open(file);
  // All 1000 "g." keys are still present, and the other key is untouched.
  EXPECT_EQ(store->keys("g.").size(), 1000u);
  EXPECT_EQ(store->string("other"), "kept");
}

// Two connections on one file, as two app instances on one data directory:
// each read sees what the other committed; a connection's own writes and
// unchanged files cost no reload of its copy.
TEST(SqliteUserDefaults, TheInMemoryCopyFollowsAnotherConnection) {
  auto file = scratch("two") / "store.sqlite";
  auto a = SqliteUserDefaults::open(file);
  auto b = SqliteUserDefaults::open(file);
  // reloads() counts how often a's copy in memory has been refreshed from the file.
  long aReloads = a->reloads();
  a->setObject(PlatformValue(std::string("1")), "k");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a->string("k"), "1");
  // a's own write updates its copy directly, so five reads cost no reload.
  EXPECT_EQ(a->reloads(), aReloads);  // its own write, read from the copy
  EXPECT_EQ(b->string("k"), "1");
  b->setObject(PlatformValue(std::string("2")), "k");
  EXPECT_EQ(a->string("k"), "2");
  // b's commit makes a reload exactly once, on a's next read.
  EXPECT_EQ(a->reloads(), aReloads + 1);
  // b's batch removes k and adds n0 to n2; a sees the whole change on its next read.
  b->performBatch([&] {
    b->removeObject("k");
    for (int i = 0; i < 3; ++i) b->setObject(PlatformValue(std::int64_t{i}), "n" + std::to_string(i));
  });
  EXPECT_FALSE(a->object("k"));
  EXPECT_EQ(a->keys("n"), (std::vector<std::string>{"n0", "n1", "n2"}));
  EXPECT_EQ(a->dictionaryRepresentation().size(), 3u);
  // An interleaving of writes from both keeps both copies whole.
  for (int i = 0; i < 20; ++i) {
    (i % 2 ? a : b)->setObject(PlatformValue(std::int64_t{i}), "x" + std::to_string(i));
    // Writes alternate between the two connections, and each one is read at once by the other.
    EXPECT_EQ((i % 2 ? b : a)->object("x" + std::to_string(i)), PlatformValue(std::int64_t{i}));
  }
  // After the interleaving, both copies hold the same entries.
  EXPECT_EQ(a->dictionaryRepresentation(), b->dictionaryRepresentation());
}

}  // namespace
}  // namespace ostrel::platform

namespace ostrel::platform {
namespace {

// A list whose second item is text that is not valid UTF-8 must be stored and read back as a
// two-item list. Only the first, valid item's content is checked.
TEST(SqliteUserDefaults, AListWithTextThatIsNotUtf8IsStoredNotACrash) {
  auto store = SqliteUserDefaults::open(scratch("utf8") / "store.sqlite");
  store->setObject(
      PlatformValue(PlatformArray{PlatformValue(std::string("ok")), PlatformValue(std::string("\x84\xff"))}), "list");
  auto back = store->object("list");
  ASSERT_TRUE(back && back->array());
  EXPECT_EQ(back->array()->size(), 2u);
  EXPECT_EQ(*back->array()->at(0).string(), "ok");
}

}  // namespace
}  // namespace ostrel::platform
