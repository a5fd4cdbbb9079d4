/*
 * Tests the platform layer's file handling: reading Info.plist bundles and parsing XML and binary
 * property lists into typed PlatformValues, how FileManager sets up and writes into its data
 * directories, and how URL parses text and file paths. Several tests build inputs by hand, such as
 * broken or missing files, lists nested far too deeply, and binary lists assembled byte by byte,
 * to check that bad input ends in a BundleError rather than a crash. scratch gives each test a
 * fresh directory of its own under the system temp directory.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"

namespace ostrel::platform {
namespace {

// Deletes any directory left over from an earlier run, so each test starts from an empty
// directory.
std::filesystem::path scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-bundle-test-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(Bundle, ReadsTheDemoInfoPlist) {
  auto bundle = Bundle::open(std::string(OSTREL_SOURCE_DIR) + "/examples/demo");
  EXPECT_EQ(bundle->bundleIdentifier(), "dev.ostrel.demo");
  EXPECT_EQ(*bundle->object("CFBundleDisplayName")->string(), "Ostrel Demo");
  EXPECT_EQ(*bundle->object("UILaunchStoryboardName")->string(), "LaunchScreen");
  EXPECT_TRUE(bundle->object("UISupportedInterfaceOrientations")->array());
  EXPECT_FALSE(bundle->object("NoSuchKey"));
  EXPECT_EQ(bundle->preferredLocalizations(), std::vector<std::string>{"en"});
}

TEST(Bundle, TypedValuesOfAPropertyList) {
  auto value = parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>int</key><integer>-5</integer>
  <key>real</key><real>2.5</real>
  <key>yes</key><true/>
  <key>data</key><data>AQID</data>
  <key>date</key><date>2001-01-01T00:00:10Z</date>
</dict></plist>)");
  auto& d = *value.dictionary();
  EXPECT_EQ(d.at("int"), PlatformValue(std::int64_t{-5}));
  EXPECT_EQ(d.at("real"), PlatformValue(2.5));
  EXPECT_EQ(d.at("yes"), PlatformValue(true));
  // data elements hold base64, so AQID gives the three bytes 1, 2, 3.
  EXPECT_EQ(d.at("data"), PlatformValue(Bytes{1, 2, 3}));
  // The plist time lies ten seconds after the epoch that property lists count from, and that epoch
  // is 978307200 Unix seconds, so the result is 978307210.
  EXPECT_EQ(d.at("date"), PlatformValue(Date(std::chrono::seconds(978307210))));
}

TEST(Bundle, MissingOrBrokenFilesAreNamedInTheError) {
  auto missing = scratch("missing");
  auto broken = scratch("broken");
  std::ofstream(broken / "Info.plist") << "<plist><dict><key>a</key>";
  auto notDict = scratch("array");
  std::ofstream(notDict / "Info.plist") << R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)";
  // missing / "nope" is a path beneath a directory with no plist, so it does not exist at all.
  // Each failure must name its own path in the message.
  for (const auto& dir : {missing, broken, notDict, missing / "nope"}) {
    SCOPED_TRACE(dir.string());
    try {
      Bundle::open(dir);
      ADD_FAILURE() << "opened";
    } catch (const BundleError& e) {
      EXPECT_NE(std::string(e.what()).find(dir.string()), std::string::npos) << e.what();
    }
  }
}

TEST(FileManager, PrivateTemporaryDirectoryAndSafeCreation) {
  auto dir = scratch("files");
  FileManager files;
  files.configure(dir / "data");
  auto tmp = files.temporaryDirectory();
  // The temporary directory must be owner-only, mode 0700, whatever the umask would give.
  EXPECT_EQ(std::filesystem::status(tmp).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // createFile returns an error code, which is empty (false) on success.
  EXPECT_FALSE(files.createFile(tmp / "a.jpg", "x", 1));
  // Never replaces an existing file, never follows a link.
  EXPECT_EQ(files.createFile(tmp / "a.jpg", "y", 1), std::errc::file_exists);
  std::filesystem::create_symlink(dir / "elsewhere", tmp / "link.jpg");
  // Creating over a symlink fails instead of writing through it, which the next line confirms by
  // checking that the link's target was never made.
  EXPECT_TRUE(files.createFile(tmp / "link.jpg", "z", 1));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  // The dangling link is still listed, since contentsOfDirectory shows entries and does not follow
  // them.
  EXPECT_EQ(files.contentsOfDirectory(tmp), (std::vector<std::string>{"a.jpg", "link.jpg"}));
}

TEST(FileManager, ASharedDataDirectoryKeepsItsModeAndItsPrivatePartsArePrivate) {
  auto dir = scratch("shared") / "data";
  std::filesystem::create_directories(dir);
  // As /tmp is: anyone may write, only owners may remove.
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  FileManager files;
  files.configure(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  for (const char* own : {"tmp", "Library"}) {
    ASSERT_EQ(::stat((dir / own).c_str(), &st), 0) << own;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << own;
  }
}

TEST(URL, ParsingAndFilePaths) {
  EXPECT_FALSE(URL::make("no scheme"));
  EXPECT_FALSE(URL::make(":x"));
  EXPECT_FALSE(URL::make("1http://x"));
  EXPECT_FALSE(URL::make("http://a b"));
  auto web = URL::make("HTTPS://example.com/a?b#c");
  ASSERT_TRUE(web);
  // The scheme keeps its case as written.
  EXPECT_EQ(web->scheme(), "HTTPS");
  EXPECT_FALSE(web->isFileURL());
  EXPECT_EQ(web->path(), "/a");
  auto file = URL::fileURL("/tmp/a b/ü.jpg");
  EXPECT_TRUE(file.isFileURL());
  // The space and the two UTF-8 bytes of ü are percent-encoded in the string form, and path()
  // gives them back decoded.
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b/%C3%BC.jpg");
  EXPECT_EQ(file.path(), "/tmp/a b/ü.jpg");
  EXPECT_EQ(URL::make("file:/x/%2")->path(), "/x/%2");  // a broken escape stays as it is
  // Text without a scheme is a relative URL; only an absolute one has a scheme.
  for (const char* relative : {"www.example.com", "notes/a.txt", "a/b:c", "?q=1", "#top"}) {
    SCOPED_TRACE(relative);
    auto url = URL::make(relative);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "");
    // make accepts these as relative URLs, while makeAbsolute needs a scheme and refuses each of
    // them.
    EXPECT_FALSE(URL::makeAbsolute(relative));
  }
  EXPECT_EQ(URL::make("notes/a%20b.txt")->path(), "notes/a b.txt");
  EXPECT_FALSE(URL::make(""));
}

TEST(Bundle, APropertyListNestedTooDeeplyIsRefusedNotACrash) {
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 0; i < 200000; ++i) deep += "<array>";
  for (int i = 0; i < 200000; ++i) deep += "</array>";
  deep += "</dict></plist>";
  EXPECT_THROW(parsePropertyList(deep), BundleError);
  // Empty arrays and dicts written as one tag do not count as nesting.
  std::string flat = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
  // 100 rounds of two self-closing tags give 200 empty elements in the top array.
  for (int i = 0; i < 100; ++i) flat += "<array/><dict/>";
  flat += "</array></plist>";
  EXPECT_EQ(parsePropertyList(flat).array()->size(), 200u);

  // Binary lists (what a built app carries): arrays each holding the next,
  // and an array that holds itself.
  auto binary = [](int arrays, bool loop) {
    std::string out = "bplist00";
    // Writes v big-endian in width bytes.
    auto put = [&out](std::uint64_t v, int width) {
      for (int s = (width - 1) * 8; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
    };
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < arrays; ++i) {
      offsets.push_back(out.size());
      out += static_cast<char>(0xA1);  // an array of one
      // Each array refers to the next object. The last one therefore refers to the string "x" that
      // follows. With loop, every array refers to object 0, the first array.
      put(loop ? 0 : i + 1, 4);
    }
    offsets.push_back(out.size());
    out += "\x51x";  // the string "x"
    const std::uint64_t table = out.size();
    for (auto o : offsets) put(o, 4);
    // The trailer: the two width bytes match the 4-byte offsets and references that put writes,
    // followed by the object count, the top object (0) and where the offset table starts.
    out += std::string(6, '\0');
    out += '\x04';
    out += '\x04';
    put(offsets.size(), 8);
    put(0, 8);
    put(table, 8);
    return out;
  };
  // Three arrays nest to depth three, within the limit, and the top array holds its single child.
  EXPECT_EQ(parsePropertyList(binary(3, false)).array()->size(), 1u);
  EXPECT_THROW(parsePropertyList(binary(200000, false)), BundleError);
  // One array that contains itself would recurse forever if followed, so it must be refused.
  EXPECT_THROW(parsePropertyList(binary(1, true)), BundleError);
}

}  // namespace
}  // namespace ostrel::platform

namespace ostrel::platform {
namespace {

TEST(Bundle, TextWithAnEmbeddedNulIsReadNotAnAbort) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a";
  xml += '\0';
  xml += "b</string></dict></plist>";
  // Either outcome passes: the NUL kept inside a string value, or a BundleError. Only an abort
  // fails the test.
  try {
    auto value = parsePropertyList(xml);
    if (auto d = value.dictionary(); d && d->count("k")) {
      EXPECT_TRUE(d->at("k").string());
    }
  } catch (const BundleError&) {
    // Refusing the file is fine too; what matters is that the process goes on.
  }

  // A binary dict of one entry whose key is the given string object.
  auto binaryDict = [](const std::string& keyObject) {
    std::string out = "bplist00";
    std::vector<char> offsets;
    // Offsets are single bytes, so the whole list has to stay under 256 bytes.
    offsets.push_back(static_cast<char>(out.size()));
    out += "\xD1\x01\x02";  // a dict of one: key object 1, value object 2
    offsets.push_back(static_cast<char>(out.size()));
    out += keyObject;
    offsets.push_back(static_cast<char>(out.size()));
    out += "\x51v";
    const auto table = static_cast<char>(out.size());
    out.append(offsets.begin(), offsets.end());
    // The trailer uses one-byte widths to match those offsets, lists three objects with object 0
    // on top, and gives the table position last.
    out += std::string(6, '\0') + "\x01\x01";
    out += std::string(7, '\0') + '\x03' + std::string(8, '\0') + std::string(7, '\0') + table;
    return out;
  };
  EXPECT_EQ(*parsePropertyList(binaryDict("\x52"
                                          "ab"))
                 .dictionary()
                 ->at("ab")
                 .string(),
            "v");
  // Both keys contain zero bytes, and each dictionary is refused with a BundleError.
  for (const auto& key : {std::string("\x53"
                                      "a\0b",
                                      4),
                          std::string("\x62\0a\0\0", 5)}) {
    SCOPED_TRACE(key.size());
    EXPECT_THROW(parsePropertyList(binaryDict(key)), BundleError);
  }
}

}  // namespace
}  // namespace ostrel::platform
