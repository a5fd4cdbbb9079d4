// Runs the real ostrel-desktop binary in a display (Xvfb in CI) on a probe
// page, and checks what the page got back and what the window shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/ui/UIImage.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The host as a child process, its standard output read line by line.
class Desktop {
 public:
  explicit Desktop(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      std::string binary = OSTREL_DESKTOP_BINARY;
      argv.push_back(binary.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::setenv("GTK_A11Y", "none", 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Desktop() { stop(); }

  // The next line of the given type; none when the host ends or the guard
  // (a hang, not a timing check) runs out.
  std::optional<Json> waitFor(const std::string& type) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        auto line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        auto json = Json::parse(line, nullptr, false);
        if (json.is_object() && json.value("type", "") == type) return json;
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      auto n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Ends the host as a session manager would; returns its exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    root_ = fs::temp_directory_path() / ("ostrel-desktop-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    app_ = root_ / "app";
    data_ = root_ / "data";
    shots_ = root_ / "shots";
    fs::create_directories(shots_);
    fs::copy(std::string(OSTREL_SOURCE_DIR) + "/examples/demo", app_, fs::copy_options::recursive);
    fs::create_directories(data_ / "Library");
    std::ofstream(data_ / "Library" / "hello.txt") << "hello from the data directory";
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  void usePage(const std::string& fixture) {
    auto page = readAll(std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/desktop/" + fixture);
    replaceAll(page, "__DATA_FILE__", (data_ / "Library" / "hello.txt").string());
    replaceAll(page, "__DATA_DIR__", data_.string());
    std::ofstream(app_ / "public" / "index.html") << page;
  }
  std::vector<std::string> args() const {
    return {"--app", app_.string(), "--data-dir", data_.string(), "--automation", shots_.string()};
  }

  fs::path root_, app_, data_, shots_;
};

TEST_F(DesktopHostTest, PageCallsPluginsAndTheWindowShowsTheLayout) {
  usePage("probe.html");
  Desktop host(args());
  auto ready = host.waitFor("ready");
  ASSERT_TRUE(ready) << "the host did not start";
  auto report = host.waitFor("report");
  ASSERT_TRUE(report) << "the page reported nothing";
  const Json& r = (*report)["value"];

  EXPECT_EQ(r["set"], Json({{"ok", nullptr}})) << r.dump(2);
  EXPECT_EQ(r["get"]["ok"], Json({{"value", "hello desktop"}}));
  EXPECT_EQ(r["keys"]["ok"]["keys"], Json::array({"greeting"}));
  EXPECT_EQ(r["getWithoutKey"]["error"]["message"], "Must provide a key");
  EXPECT_EQ(r["info"]["ok"]["id"], "dev.ostrel.demo");
  EXPECT_EQ(r["state"]["ok"], Json({{"isActive", true}}));
  EXPECT_EQ(r["launchUrl"]["ok"], nullptr);
  EXPECT_EQ(r["statusBar"]["ok"]["color"], "#FF0000");
  EXPECT_EQ(r["statusBar"]["ok"]["style"], "LIGHT");
  EXPECT_EQ(r["statusBar"]["ok"]["visible"], true);
  EXPECT_TRUE(r["splashHide"].contains("ok"));
  // This machine's own network, read through netlink.
  EXPECT_TRUE(r["network"]["ok"].contains("connected"));
  EXPECT_TRUE(r["network"]["ok"].contains("connectionType"));
  EXPECT_EQ(r["unknownPlugin"]["error"]["code"], "UNIMPLEMENTED");
  EXPECT_EQ(r["listenerHandle"], "function");
  EXPECT_NE(r["registrationError"], "none") << "no registrationError event";
  EXPECT_NE(r["registrationError"].dump().find("no push service"), std::string::npos) << r["registrationError"];

  // Only the app's own directories are served under the file prefix.
  EXPECT_EQ(r["ownFile"], 200);
  EXPECT_EQ(r["passwd"], 404);
  EXPECT_EQ(r["escape"], 404);
  EXPECT_EQ(r["bundleEscape"], 404);

  auto shot = host.waitFor("screenshot");
  ASSERT_TRUE(shot && shot->contains("path")) << "no screenshot: " << (shot ? shot->dump() : "");
  auto bytes = readAll((*shot)["path"].get<std::string>());
  auto image = ostrel::platform::UIImage::withData(ostrel::platform::Bytes(bytes.begin(), bytes.end()));
  ASSERT_TRUE(image);
  auto bitmap = image->uprightBitmap();
  ASSERT_TRUE(bitmap);
  // The phone profile: 390 x 844 points, a 47-point status-bar strip.
  EXPECT_EQ(bitmap->width(), 390);
  EXPECT_EQ(bitmap->height(), 844);
  auto pixel = [&](int x, int y) {
    const auto* p = bitmap->row(y) + x * 4;  // BGRA in memory
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 8) return false;
    return true;
  };
  // The strip has the colour the page set, away from the clock and icons.
  EXPECT_TRUE(near(pixel(195, 4), {255, 0, 0})) << "strip " << pixel(195, 4)[0] << "," << pixel(195, 4)[1];
  EXPECT_TRUE(near(pixel(195, 44), {255, 0, 0}));
  // The page starts right below the strip and fills the rest of the window.
  EXPECT_TRUE(near(pixel(195, 49), {0, 255, 0})) << pixel(195, 49)[0] << "," << pixel(195, 49)[1];
  EXPECT_TRUE(near(pixel(5, 500), {0, 255, 0}));
  EXPECT_TRUE(near(pixel(385, 840), {0, 255, 0}));

  EXPECT_EQ(host.stop(), 0);
}

TEST_F(DesktopHostTest, BadCommandLinesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"--app"}, 2},
      {{"--app", "x", "--device", "watch"}, 2},
      {{"--app", "x", "--open-url", "not a url"}, 2},
      {{"--app", "/nonexistent/bundle"}, 1},
  };
  for (const auto& c : cases) {
    std::string cmd = OSTREL_DESKTOP_BINARY;
    for (const auto& a : c.args) cmd += " '" + a + "'";
    int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << cmd;
  }
}

}  // namespace
