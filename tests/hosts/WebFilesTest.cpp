/*
 * Checks that WebFiles maps request paths to files under the bundle's public directory and under a
 * list of allowed data roots, returning status 200 with a content type, or 404. The fixture builds
 * a scratch tree with files inside and outside those roots, a sibling directory whose name starts
 * with a root's name, and symlinks pointing out of the roots. Paths carrying kFilePrefix address
 * absolute files under the data roots, and all other paths address the bundle.
 */
#include "hosts/desktop/WebFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

class WebFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ostrel-webfiles-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // tmp-evil sits beside tmp, so a plain string-prefix check against data/tmp would wrongly
    // count it as inside.
    for (auto d : {"bundle/public/js", "data/tmp", "data/Library", "data/tmp-evil"}) fs::create_directories(root_ / d);
    write("bundle/Info.plist");
    write("bundle/public/index.html");
    write("bundle/public/js/app.js");
    write("data/tmp/photo-1.jpg");
    write("data/tmp/with space.png");
    write("data/Library/kept.json");
    write("data/tmp-evil/secret.txt");
    write("outside.txt");
    fs::create_symlink("/etc/passwd", root_ / "data/tmp/link-out");
    // A link that starts in the bundle but points into data/tmp. Serving must refuse it even
    // though its target is itself servable by prefix.
    fs::create_symlink(root_ / "data/tmp/photo-1.jpg", root_ / "bundle/public/inside-link.jpg");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& rel) { std::ofstream(root_ / rel) << rel; }
  // Both data/tmp and its parent, data, are roots here, so anything under data is allowed.
  WebFiles files() const { return WebFiles(root_ / "bundle/public", {root_ / "data/tmp", root_ / "data"}); }
  // Builds the prefixed absolute-path form that resolve treats as a request for a data file.
  std::string file(const std::string& rel) const { return std::string(WebFiles::kFilePrefix) + (root_ / rel).string(); }

  fs::path root_;
};

TEST_F(WebFilesTest, ServesTheBundleAndTheAppsOwnFilesOnly) {
  struct Case {
    std::string path;
    int status;
    std::string type;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html?v=2#top", 200, "text/html; charset=utf-8"},
      {"/js/app.js", 200, "text/javascript; charset=utf-8"},
      {"/js/", 404, ""},  // no index there
      {"/missing.css", 404, ""},
      {"/../Info.plist", 404, ""},
      {"/%2e%2e/Info.plist", 404, ""},
      {"/..%2fInfo.plist", 404, ""},
      {"/index.html%00.png", 404, ""},
      {"/%zz", 404, ""},
      {"relative", 404, ""},
      // A link inside the bundle to a file outside it is not followed out.
      {"/inside-link.jpg", 404, ""},
      {"/_ostrel_file_/etc/passwd", 404, ""},
      {"/_ostrel_file_", 404, ""},
      {"/_ostrel_file_x/etc/passwd", 404, ""},
      {file("data/tmp/photo-1.jpg"), 200, "image/jpeg"},
      {file("data/Library/kept.json"), 200, "application/json"},
      {file("data/tmp"), 404, ""},  // a directory
      {file("data/tmp/../../outside.txt"), 404, ""},
      // Inside the data directory, which is a root of its own.
      {file("data/tmp-evil/secret.txt"), 200, "text/plain; charset=utf-8"},
      {file("data/tmp/link-out"), 404, ""},
  };
  auto served = files();
  for (const auto& c : cases) {
    auto r = served.resolve(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Content type is checked only for served files. A 404 carries no type worth comparing.
    if (c.status == 200) {
      EXPECT_EQ(r.contentType, c.type) << c.path;
    }
  }
}

TEST_F(WebFilesTest, ASiblingThatSharesARootsNameIsOutside) {
  // Only data/tmp is allowed here, so data/tmp-evil must not pass as inside it.
  WebFiles served(root_ / "bundle/public", {root_ / "data/tmp"});
  EXPECT_EQ(served.resolve(file("data/tmp-evil/secret.txt")).status, 404);
  EXPECT_EQ(served.resolve(file("data/tmp/photo-1.jpg")).status, 200);
  // The space is percent-encoded in the request, so resolve must decode it before looking up the
  // file.
  EXPECT_EQ(served.resolve(std::string(WebFiles::kFilePrefix) + (root_ / "data/tmp/with%20space.png").string()).status,
            200);
}

}  // namespace
}  // namespace ostrel::desktop
