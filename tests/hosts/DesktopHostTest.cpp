// Runs the real ostrel-desktop binary in a display (Xvfb in CI) on a probe
// page, and checks what the page got back and what the window shows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/ui/UIImage.h"
#include "tests/support/HostProcess.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again. For example, replacing 'a' with 'aa' in 'a' gives 'aa'.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

using Rgb = std::array<int, 3>;

// A screenshot's pixels, upright.
std::shared_ptr<ostrel::platform::Bitmap> screenshotPixels(const Json& shot) {
  // The screenshot line carries a file path. Its bytes are decoded and turned upright, and the
  // result is null when they are not an image.
  auto bytes = readAll(shot["path"].get<std::string>());
  auto image = ostrel::platform::UIImage::withData(ostrel::platform::Bytes(bytes.begin(), bytes.end()));
  return image ? image->uprightBitmap() : nullptr;
}
Rgb rgbAt(const ostrel::platform::Bitmap& bitmap, int x, int y) {
  const auto* p = bitmap.row(y) + x * 4;  // BGRA in memory
  // Reordered to red, green, blue, so the result compares directly with Rgb literals.
  return {p[2], p[1], p[0]};
}
// Every channel must be within the tolerance. For example, {250,3,0} is near {255,0,0} at the
// default of 8.
bool near(Rgb a, Rgb b, int tolerance = 8) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// The desktop host as a child process.
class Desktop : public ostrel::test::HostProcess {
 public:
  // OSTREL_DESKTOP_BINARY is a macro naming the host executable to start.
  explicit Desktop(std::vector<std::string> args) : HostProcess(OSTREL_DESKTOP_BINARY, std::move(args)) {}
};

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without an X or Wayland display the host cannot open its window, so the test is skipped
    // rather than failed.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    // The process id keeps concurrent test processes apart. remove_all clears anything left by an
    // earlier run with the same id.
    root_ = fs::temp_directory_path() / ("ostrel-desktop-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    app_ = root_ / "app";
    data_ = root_ / "data";
    shots_ = root_ / "shots";
    fs::create_directories(shots_);
    // Each test runs a fresh copy of the demo app, so tests that rewrite index.html never touch
    // the source tree.
    fs::copy(std::string(OSTREL_SOURCE_DIR) + "/examples/demo", app_, fs::copy_options::recursive);
    fs::create_directories(data_ / "Library");
    // The file the probe page reads back through the __DATA_FILE__ placeholder.
    std::ofstream(data_ / "Library" / "hello.txt") << "hello from the data directory";
  }
  void TearDown() override {
    // root_ stays empty when SetUp skipped before setting it, and then nothing is removed.
    if (!root_.empty()) fs::remove_all(root_);
  }
  void usePage(const std::string& fixture) {
    auto page = readAll(std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/desktop/" + fixture);
    // Fixture pages name the data file and directory by placeholders, which are filled with this
    // test's paths before the page replaces the app's index.html.
    replaceAll(page, "__DATA_FILE__", (data_ / "Library" / "hello.txt").string());
    replaceAll(page, "__DATA_DIR__", data_.string());
    std::ofstream(app_ / "public" / "index.html") << page;
  }
  std::vector<std::string> args() const {
    // Every host in this suite runs with automation and the screenshot directory, which the send
    // and waitFor calls below rely on.
    return {"--app", app_.string(), "--data-dir", data_.string(), "--automation", shots_.string()};
  }

  fs::path root_, app_, data_, shots_;
};

TEST_F(DesktopHostTest, PageCallsPluginsAndTheWindowShowsTheLayout) {
  usePage("probe.html");
  Desktop host(args());
  // ready comes first. report is the probe page's summary, and its value field holds one entry per
  // check.
  auto ready = host.waitFor("ready");
  ASSERT_TRUE(ready) << "the host did not start";
  auto report = host.waitFor("report");
  ASSERT_TRUE(report) << "the page reported nothing";
  const Json& r = (*report)["value"];

  // Each plugin call is recorded under the probe's name for it: as ok with the resolved data, or
  // as error with the rejection.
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
  // registrationError holds 'none' until the event arrives, and the event must mention the missing
  // push service.
  EXPECT_NE(r["registrationError"], "none") << "no registrationError event";
  EXPECT_NE(r["registrationError"].dump().find("no push service"), std::string::npos) << r["registrationError"];

  // Only the app's own directories are served under the file prefix.
  EXPECT_EQ(r["ownFile"], 200);
  // Files outside the app's own directories, whether named directly or reached by climbing out,
  // get 404 just like missing ones.
  EXPECT_EQ(r["passwd"], 404);
  EXPECT_EQ(r["escape"], 404);
  EXPECT_EQ(r["bundleEscape"], 404);

  // The layout screenshot is taken without a request from the test, so the predicate picks it out
  // by name among the screenshot lines.
  auto shot = host.waitFor("screenshot", [](const Json& l) { return l["name"] == "layout"; });
  ASSERT_TRUE(shot && shot->contains("path")) << "no screenshot: " << (shot ? shot->dump() : "");
  auto bitmap = screenshotPixels(*shot);
  ASSERT_TRUE(bitmap);
  // The phone profile: 390 x 844 points, a 47-point status-bar strip.
  EXPECT_EQ(bitmap->width(), 390);
  EXPECT_EQ(bitmap->height(), 844);
  auto pixel = [&](int x, int y) { return rgbAt(*bitmap, x, y); };
  // The strip has the colour the page set, away from the clock and icons.
  EXPECT_TRUE(near(pixel(195, 4), {255, 0, 0})) << "strip " << pixel(195, 4)[0] << "," << pixel(195, 4)[1];
  // y 4 and y 44 lie inside the 47-point strip, near its top and bottom edges.
  EXPECT_TRUE(near(pixel(195, 44), {255, 0, 0}));
  // The page starts right below the strip and fills the rest of the window.
  EXPECT_TRUE(near(pixel(195, 49), {0, 255, 0})) << pixel(195, 49)[0] << "," << pixel(195, 49)[1];
  // Points near the left edge and the bottom right corner show that the page reaches the window's
  // sides and bottom.
  EXPECT_TRUE(near(pixel(5, 500), {0, 255, 0}));
  EXPECT_TRUE(near(pixel(385, 840), {0, 255, 0}));

  // A clean stop must end with exit status 0.
  EXPECT_EQ(host.stop(), 0);
}

// A report of the flows page carrying this key.
auto reportOf(const std::string& key) {
  // Matches report lines whose value is an object holding the key. On the flows page each settle
  // reports under its own name.
  return [key](const Json& line) { return line["value"].is_object() && line["value"].contains(key); };
}
// A shown screen of this kind.
auto presented(const std::string& kind) {
  // Matches presented lines whose value has the given kind; a null value there means nothing is
  // presented.
  return [kind](const Json& line) { return line["value"].is_object() && line["value"].value("kind", "") == kind; };
}
std::vector<std::string> labels(const Json& screen) {
  std::vector<std::string> out;
  // The button labels, in the order the host lists them.
  for (const auto& b : screen["value"]["buttons"]) out.push_back(b["label"]);
  return out;
}

TEST_F(DesktopHostTest, SheetsPickersAndTheBrowserAnswerThroughGtk) {
  usePage("flows.html");
  Desktop host(args());
  ASSERT_TRUE(host.waitFor("report", reportOf("loaded")));

  // The source prompt as a dialog of buttons, cancel last; choosing photos
  // opens the file dialog, filtered to images, one photo.
  host.send({{"eval", "settle('photo', Ostrel.Plugins.Camera.getPhoto({resultType: 'uri', width: 100}))"}});
  auto sheet = host.waitFor("presented", presented("alert"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(labels(*sheet), (std::vector<std::string>{"From Photos", "Take Picture", "Cancel"}));
  host.send({{"press", "From Photos"}});
  auto picker = host.waitFor("presented", presented("photoPicker"));
  ASSERT_TRUE(picker);
  EXPECT_EQ((*picker)["value"]["selectionLimit"], 1);
  EXPECT_EQ((*picker)["value"]["filter"], "images");
  EXPECT_EQ((*picker)["value"]["fileDialog"], true);
  // chooseFiles answers the open file dialog as if the user had picked these paths.
  host.send({{"chooseFiles", {std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/photo-small-o3.jpg"}}});
  auto photo = host.waitFor("report", reportOf("photo"));
  ASSERT_TRUE(photo);
  const Json& result = (*photo)["value"]["photo"]["ok"];
  ASSERT_TRUE(result.is_object()) << photo->dump();
  EXPECT_EQ(result["format"], "jpeg");
  std::string webPath = result["webPath"];
  // rfind from position 0 tests that the path starts with the host's file prefix.
  EXPECT_EQ(webPath.rfind("ostrel://localhost/_ostrel_file_/", 0), 0u) << webPath;
  // The page can load the photo it was given.
  host.send({{"eval", "fetch('" + webPath + "').then(r => report({photoStatus: r.status}))"}});
  auto status = host.waitFor("report", reportOf("photoStatus"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["value"]["photoStatus"], 200);

  // A desktop has no camera: the documented rejection.
  host.send({{"eval", "settle('camera', Ostrel.Plugins.Camera.getPhoto({source: 'CAMERA'}))"}});
  auto camera = host.waitFor("report", reportOf("camera"));
  ASSERT_TRUE(camera);
  EXPECT_EQ((*camera)["value"]["camera"]["error"]["message"], "Camera not available while running in Simulator");

  // The share sheet: copy reports its own activity type; open is only for links.
  host.send({{"eval", "settle('share', Ostrel.Plugins.Share.share({text: 'hello', title: 'Greeting'}))"}});
  auto share = host.waitFor("presented", presented("share"));
  ASSERT_TRUE(share);
  EXPECT_EQ(labels(*share), (std::vector<std::string>{"Copy", "Save to File…", "Open", "Cancel"}));
  // Index 2 is Open, which is disabled because the shared item has text but no link.
  EXPECT_EQ((*share)["value"]["buttons"][2]["enabled"], false);
  host.send({{"press", "Copy"}});
  auto shared = host.waitFor("report", reportOf("share"));
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)["value"]["share"]["ok"]["activityType"], "com.apple.UIKit.activity.CopyToPasteboard");

  // Save to a file writes the shared text there.
  auto saved = root_ / "saved.txt";
  host.send({{"eval", "settle('save', Ostrel.Plugins.Share.share({text: 'kept text'}))"}});
  ASSERT_TRUE(host.waitFor("presented", presented("share")));
  host.send({{"press", "Save to File…"}});
  // The save dialog is answered with the target path, the same way the photo picker was.
  host.send({{"chooseFiles", {saved.string()}}});
  auto save = host.waitFor("report", reportOf("save"));
  ASSERT_TRUE(save);
  EXPECT_EQ((*save)["value"]["save"]["ok"]["activityType"], "dev.ostrel.desktop.activity.SaveToFile");
  // The file holds exactly the shared text, with nothing added.
  EXPECT_EQ(readAll(saved), "kept text");

  // The in-app browser: a second web view with Done, at the popover size asked for.
  host.send({{"eval",
              "Ostrel.Plugins.Browser.addListener('browserFinished', () => report({finished: true}));"
              "settle('browser', Ostrel.Plugins.Browser.open({url: 'https://example.invalid/', "
              "presentationStyle: 'popover', width: 500, height: 400}))"}});
  auto browser = host.waitFor("presented", presented("browser"));
  ASSERT_TRUE(browser);
  EXPECT_EQ((*browser)["value"]["url"], "https://example.invalid/");
  // The popover size the page asked for is reported back unchanged.
  EXPECT_EQ((*browser)["value"]["size"], Json({{"width", 500}, {"height", 400}}));
  // The open call settles once the browser is shown, before Done is pressed.
  ASSERT_TRUE(host.waitFor("report", reportOf("browser")));
  host.send({{"press", "Done"}});
  // Done fires browserFinished, after which nothing is presented.
  EXPECT_TRUE(host.waitFor("report", reportOf("finished")));
  EXPECT_TRUE(host.waitFor("presented", [](const Json& l) { return l["value"].is_null(); }));

  // A notification arriving in the foreground is shown as the app's
  // configuration says (alert, badge, sound), with its texts.
  host.send({{"device",
              {{"action", "notificationPresent"},
               {"request", {{"id", "n1"}, {"title", "Order shipped"}, {"body", "On its way"}}}}}});
  auto shownNotification = host.waitFor("presentation");
  ASSERT_TRUE(shownNotification);
  // These options come from the demo app's configuration; the test does not set them.
  EXPECT_EQ((*shownNotification)["options"], Json::array({"alert", "badge", "sound"}));
  EXPECT_EQ((*shownNotification)["notification"]["title"], "Order shipped");

  EXPECT_EQ(host.stop(), 0);
}

TEST_F(DesktopHostTest, AutomationWithNoInputStillRunsThePage) {
  // Standard input at its end (a script started with < /dev/null) must not
  // keep the main loop busy.
  usePage("flows.html");
  Desktop host(args());
  // closeInput ends the host's standard input, the case described above. The page must still load
  // and the host must still stop cleanly.
  host.closeInput();
  EXPECT_TRUE(host.waitFor("report", reportOf("loaded")));
  EXPECT_EQ(host.stop(), 0);
}

TEST_F(DesktopHostTest, AMissingWebFolderIsNamedAtStart) {
  // Renaming rather than deleting leaves the rest of the app whole, so only the missing web folder
  // can cause the error.
  fs::rename(app_ / "public", app_ / "elsewhere");
  // The quit line on standard input ends the run, and 2>&1 lets the pipe read the error stream
  // too.
  std::string cmd = "echo '{\"quit\":true}' | " + std::string(OSTREL_DESKTOP_BINARY) + " --app '" + app_.string() +
                    "' --data-dir '" + data_.string() + "' --automation '" + shots_.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    // The missing folder is reported but not treated as a failure of the run: the exit status
    // stays 0.
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  }
  EXPECT_NE(output.find("the web app's folder " + (app_ / "public").string() + " does not exist"), std::string::npos)
      << output;
}

TEST_F(DesktopHostTest, BadCommandLinesAreRefused) {
  // In this table, malformed or refused arguments expect 2, an app directory that does not exist
  // expects 1, and --help expects 0.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"--app"}, 2},
      {{"--app", "x", "--device", "watch"}, 2},
      {{"--app", "x", "--open-url", "not a url"}, 2},
      {{"--app", "/nonexistent/bundle"}, 1},
      // Only a server on this machine may serve a page that gets the bridge.
      {{"--app", "x", "--dev-url", "http://example.com:5173/"}, 2},
      {{"--app", "x", "--dev-url", "http://10.0.0.1/"}, 2},
      {{"--app", "x", "--dev-url", "file:///etc/passwd"}, 2},
      {{"--app", "x", "--dev-url", "http://localhost:5173/", "--watch"}, 2},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    std::string cmd = OSTREL_DESKTOP_BINARY;
    // Each argument is single-quoted so the shell passes it whole, spaces included.
    for (const auto& a : c.args) cmd += " '" + a + "'";
    // Output is discarded; only the exit status, unpacked with WEXITSTATUS, is compared.
    int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << cmd;
  }
  // A window that cannot be opened is a failure, whatever the main loop made of it.
  std::string noDisplay = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + OSTREL_DESKTOP_BINARY + " --app '" +
                          OSTREL_SOURCE_DIR + "/examples/demo' >/dev/null 2>&1";
  // env -u clears both display variables so the host finds no display; any nonzero status passes.
  EXPECT_NE(WEXITSTATUS(std::system(noDisplay.c_str())), 0);
}

}  // namespace

// A person's clicks, through the X server to the window (xdotool), at points
// of the window in its own coordinates.
class Pointer {
 public:
  // command -v exits 0 only when xdotool is found on the PATH.
  static bool available() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }
  // `content`: the host's answer to {"where":"content"}, where the app's
  // content starts in the window (below the header bar).
  Pointer(pid_t pid, const std::optional<Json>& content) : Pointer(pid) {
    if (content) {
      // The content origin is added to every click, so callers give points in the app's own
      // coordinates.
      dx_ = (*content).value("x", 0.0);
      dy_ = (*content).value("y", 0.0);
    }
  }
  explicit Pointer(pid_t pid) {
    // --sync waits until this process has a visible window; the first line printed is that
    // window's id.
    std::string cmd = "xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
      char line[64];
      // strtoull reads the leading decimal id. A line that is not a number becomes 0, which
      // found() treats as no window.
      if (std::fgets(line, sizeof line, pipe)) window_ = std::to_string(std::strtoull(line, nullptr, 10));
      ::pclose(pipe);
    }
  }
  // window_ is empty when xdotool printed nothing or could not be run.
  bool found() const { return !window_.empty() && window_ != "0"; }
  bool click(double x, double y) const {
    // Points are rounded to whole pixels after the content offset is added. For example, x 195.4
    // with an offset of 46 moves to 241.
    std::string cmd = "xdotool mousemove --window " + window_ + " " + std::to_string(std::lround(x + dx_)) + " " +
                      std::to_string(std::lround(y + dy_)) + " click 1";
    return std::system(cmd.c_str()) == 0;
  }
  // Keys pressed with the window focused, as xdotool names them ("ctrl+shift+t").
  bool keys(const std::string& keys) const {
    // windowactivate --sync waits for focus first, and --clearmodifiers keeps modifiers held
    // elsewhere from changing the combination.
    std::string cmd = "xdotool windowactivate --sync " + window_ + " key --clearmodifiers " + keys;
    return std::system(cmd.c_str()) == 0;
  }

 private:
  std::string window_;
  // Offsets of the content area in the window; they stay zero when the host's answer is absent.
  double dx_ = 0, dy_ = 0;
};

// The demo app as a person uses it, in a window a window manager manages
// (CI runs this suite under openbox): every click is answered on screen.
TEST_F(DesktopHostTest, EveryClickOnTheDemoRepaintsTheWindowWithItsAnswer) {
  // Without xdotool no click can be sent, so the test is skipped.
  if (!Pointer::available()) GTEST_SKIP() << "xdotool is not installed";
  Desktop host(args());
  // The launch splash is what the first painted frame shows: its colour
  // away from its image, where the page would be light.
  auto first = host.waitFor("screenshot", [](const Json& l) { return l["name"] == "first-frame"; });
  // first-frame is a screenshot the host takes without being asked.
  ASSERT_TRUE(first && first->contains("path")) << (first ? first->dump() : "no first frame");
  auto pixelOf = [](const Json& shot, int x, int y) {
    auto bitmap = screenshotPixels(shot);
    // A shot that fails to decode gives -1 channels, which are never near a real colour, so the
    // check fails instead of crashing.
    return bitmap ? rgbAt(*bitmap, x, y) : Rgb{-1, -1, -1};
  };
  // (30, 700) is away from the splash image. The expected colour is written as hex channels and
  // checked within 10 per channel.
  EXPECT_TRUE(near(pixelOf(*first, 30, 700), {0x1E, 0x2A, 0x38}, 10)) << pixelOf(*first, 30, 700)[0];

  // The injected script looks up page elements, so it is sent only after the page has loaded.
  ASSERT_TRUE(host.waitFor("loaded"));
  // The page tells what changed on it; the splash has faded by the report.
  host.send({{"eval", R"JS(
    window.__t = (v) => webkit.messageHandlers.ostrelAutomation.postMessage(JSON.stringify({ report: v }));
    const text = (id) => document.getElementById(id).textContent;
    new MutationObserver(() => __t({ out: text('out') })).observe(document.getElementById('out'), { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => __t({ events: text('events') })).observe(document.getElementById('events'), { childList: true, subtree: true });
    addEventListener('hashchange', () => __t({ hash: location.hash }));
    // Where an element is, in the window: the web view ends at its bottom.
    window.__at = (selector, label) => {
      const e = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim().startsWith(label));
      e.scrollIntoView({ block: 'center', behavior: 'instant' });
      const r = e.getBoundingClientRect();
      __t({ at: [r.x + r.width / 2, r.y + r.height / 2 + (844 - innerHeight)] });
    };
    window.__inset = async (want) => {
      const top = () => getComputedStyle(document.documentElement).getPropertyValue('--ostrel-safe-area-inset-top').trim();
      for (let i = 0; i < 100 && top() !== want; ++i) await new Promise((r) => requestAnimationFrame(r));
      __t({ insetTop: top() });
    };
    setTimeout(() => __t({ settled: true }), 1000);
  )JS"}});
  // The script's one-second timer sends settled; waiting for it lets the page's first changes
  // finish before anything is clicked.
  ASSERT_TRUE(host.waitFor("report", reportOf("settled")));
  // The host answers the where request with a content line giving the content area's origin, which
  // Pointer adds to each click.
  host.send({{"where", "content"}});
  Pointer pointer(host.pid(), host.waitFor("content"));
  // found() fails when xdotool saw no visible window for the host's process id.
  ASSERT_TRUE(pointer.found()) << "the window is not on the X server";

  // __at scrolls the first element that matches selector and whose text starts with label, then
  // reports its centre in window coordinates. The distance between 844 and innerHeight is added
  // because the view ends at the window's bottom: with a 797-tall view, a centre at y 100 becomes
  // 147.
  auto clickOn = [&](const std::string& selector, const std::string& label) {
    host.send({{"eval", "__at(" + Json(selector).dump() + ", " + Json(label).dump() + ")"}});
    auto at = host.waitFor("report", reportOf("at"));
    return at && pointer.click((*at)["value"]["at"][0], (*at)["value"]["at"][1]);
  };
  // Matches a report whose value under key is text containing part, for example an out report
  // containing dev.ostrel.demo.
  auto answered = [](const std::string& key, const std::string& part) {
    return [key, part](const Json& l) {
      return l["value"].is_object() && l["value"].contains(key) &&
             l["value"][key].get<std::string>().find(part) != std::string::npos;
    };
  };
  int shots = 0;
  // The names count up, so each request is matched to its own screenshot line and not an earlier
  // one.
  auto screenshot = [&] {
    std::string name = "click-" + std::to_string(++shots);
    host.send({{"screenshot", name}});
    return host.waitFor("screenshot", [name](const Json& l) { return l["name"] == name; });
  };

  // A page from the home list, a native call, and back.
  ASSERT_TRUE(clickOn("ul.plugins a", "App"));
  ASSERT_TRUE(host.waitFor("report", answered("hash", "#App")));
  auto before = screenshot();
  ASSERT_TRUE(clickOn("button", "getInfo"));
  ASSERT_TRUE(host.waitFor("report", answered("out", "dev.ostrel.demo")));
  auto after = screenshot();
  ASSERT_TRUE(before && after && before->contains("path") && after->contains("path"));
  // The screenshot files are compared byte for byte. If the answer had changed nothing painted,
  // the two files would be equal.
  EXPECT_NE(readAll((*before)["path"].get<std::string>()), readAll((*after)["path"].get<std::string>()))
      << "the answer did not reach the screen";
  ASSERT_TRUE(clickOn("#back", "‹"));
  // The hash is an empty string back on the home list. The '?' fallback keeps a report without a
  // hash from matching.
  ASSERT_TRUE(host.waitFor(
      "report", [](const Json& l) { return l["value"].is_object() && l["value"].value("hash", "?") == ""; }));

  // Native UI follows: the strip takes the colour asked for.
  ASSERT_TRUE(clickOn("ul.plugins a", "StatusBar"));
  ASSERT_TRUE(host.waitFor("report", answered("hash", "#StatusBar")));
  ASSERT_TRUE(clickOn("button", "background #FFD166"));
  ASSERT_TRUE(host.waitFor("report", answered("out", "StatusBar.background #FFD166")));
  auto yellow = screenshot();
  ASSERT_TRUE(yellow && yellow->contains("path"));
  // The strip colour is read at the same point as in the layout test, y 4, near the strip's top.
  EXPECT_TRUE(near(pixelOf(*yellow, 195, 4), {0xFF, 0xD1, 0x66}, 10)) << pixelOf(*yellow, 195, 4)[0];

  // The insets reach the page's CSS: the strip's height once the page is
  // under it, none when it is not.
  ASSERT_TRUE(clickOn("button", "overlay the page"));
  // __inset waits up to 100 animation frames for the CSS variable to reach the wanted value. It
  // then reports whatever the variable holds, so a wrong value still produces a report.
  host.send({{"eval", "__inset('47px')"}});
  auto overlaid = host.waitFor("report", reportOf("insetTop"));
  ASSERT_TRUE(overlaid);
  EXPECT_EQ((*overlaid)["value"]["insetTop"], "47px");
  ASSERT_TRUE(clickOn("button", "do not overlay"));
  host.send({{"eval", "__inset('0px')"}});
  auto below = host.waitFor("report", reportOf("insetTop"));
  ASSERT_TRUE(below);
  EXPECT_EQ((*below)["value"]["insetTop"], "0px");

  // A click on the strip is the status bar's tap, not the page's.
  ASSERT_TRUE(pointer.click(195, 20));
  EXPECT_TRUE(host.waitFor("report", answered("events", "statusTap")));
  EXPECT_EQ(host.stop(), 0);
}

// The output (both streams) and exit status of a desktop host run to its end.
std::pair<std::string, int> runToEnd(const std::string& arguments) {
  // With standard input at /dev/null the host never waits for commands, and 2>&1 brings the error
  // stream into the pipe.
  std::string cmd = std::string(OSTREL_DESKTOP_BINARY) + " " + arguments + " </dev/null 2>&1";
  std::string output;
  int status = -1;
  if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    // status stays -1 when popen fails; otherwise it is the host's exit code.
    status = WEXITSTATUS(::pclose(pipe));
  }
  return {output, status};
}

TEST_F(DesktopHostTest, ThePagesConsoleGoesToStandardError) {
  // The page itself quits the host after 200 ms, so runToEnd returns without sending any commands.
  std::ofstream(app_ / "public" / "index.html") << R"(<!doctype html><script>
    console.log('from the page', { n: 1 });
    console.warn('careful');
    Promise.reject(new Error('nobody caught this'));
    setTimeout(() => webkit.messageHandlers.ostrelAutomation.postMessage(JSON.stringify({ quit: true })), 200);
  </script>)";
  auto [output, status] = runToEnd("--app '" + app_.string() + "' --data-dir '" + data_.string() + "' --automation '" +
                                   shots_.string() + "'");
  EXPECT_EQ(status, 0);
  // The object is printed as compact JSON, and an unhandled rejection is logged at error level
  // with its message.
  for (const char* line : {"[console.log] from the page {\"n\":1}\n", "[console.warn] careful\n",
                           "[console.error] Unhandled promise rejection: nobody caught this"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\nin:\n" << output;
}

TEST_F(DesktopHostTest, ASecondAppOnTheSameDataThatCannotHandOverIsRefused) {
  Desktop first(args());
  ASSERT_TRUE(first.waitFor("ready"));
  // Automated runs never hand over (each stands alone), as a launch without
  // a session bus cannot: two apps would share one store unknowingly.
  auto [output, status] = runToEnd("--app '" + app_.string() + "' --data-dir '" + data_.string() +
                                   "' --open-url demo://again --automation '" + shots_.string() + "'");
  // Exit status 1 and no ready line show that the second host stopped before starting its app.
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("another ostrel-desktop is running this app on " + data_.string()), std::string::npos)
      << output;
  EXPECT_EQ(output.find("\"ready\""), std::string::npos) << "the second app started";
  // The first host is unaffected and still stops cleanly.
  EXPECT_EQ(first.stop(), 0);
}

TEST_F(DesktopHostTest, EveryFileThePickerOffersGetsAnAnswer) {
  usePage("flows.html");
  // The image filter offers a GIF; anything can be named .jpg.
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                               0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // Binary mode writes the bytes exactly as listed.
  std::ofstream(root_ / "dot.gif", std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
  // Text under a photo's name, so the picker offers it although it cannot be read as an image; the
  // call must still settle.
  std::ofstream(root_ / "notes.jpg") << "these are notes, not a photo";
  Desktop host(args());
  ASSERT_TRUE(host.waitFor("report", reportOf("loaded")));
  struct Case {
    std::string file;
    bool resolves;
  };
  // Each case's report key is its file name, so the two outcomes cannot be confused.
  for (const auto& c : {Case{"dot.gif", true}, Case{"notes.jpg", false}}) {
    SCOPED_TRACE(c.file);
    host.send(
        {{"eval", "settle('" + c.file + "', Ostrel.Plugins.Camera.getPhoto({source: 'PHOTOS', resultType: 'uri'}))"}});
    ASSERT_TRUE(host.waitFor("presented", presented("photoPicker")));
    host.send({{"chooseFiles", {(root_ / c.file).string()}}});
    auto answer = host.waitFor("report", reportOf(c.file));
    ASSERT_TRUE(answer) << "the call did not settle";
    const Json& outcome = (*answer)["value"][c.file];
    // Resolving is judged by the presence of an ok field, while a rejection only has to settle the
    // call.
    EXPECT_EQ(outcome.contains("ok"), c.resolves) << outcome.dump();
    if (c.resolves) {
      // The result is reported as jpeg even though the file picked was a GIF.
      EXPECT_EQ(outcome["ok"]["format"], "jpeg");
    }
    // The picker is gone either way.
    host.send({{"presented", true}});
    auto shown = host.waitFor("presented", [](const Json& l) { return l["value"].is_null(); });
    EXPECT_TRUE(shown);
  }
  EXPECT_EQ(host.stop(), 0);
}

TEST_F(DesktopHostTest, ASharedDataDirectoryKeepsItsMode) {
  std::ofstream(app_ / "public" / "index.html")
      << "<!doctype html><script>webkit.messageHandlers.ostrelAutomation.postMessage('{\"quit\":true}')</script>";
  auto shared = root_ / "shared";
  fs::create_directories(shared);
  // 01777 is world-writable with the sticky bit, the usual mode of a directory shared between
  // users.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // A two-level path that does not exist yet, so the host must create it.
  auto fresh = root_ / "made" / "here";
  for (const auto& dir : {shared, fresh}) {
    auto [output, status] = runToEnd("--app '" + app_.string() + "' --data-dir '" + dir.string() + "' --automation '" +
                                     shots_.string() + "'");
    EXPECT_EQ(status, 0) << output;
  }
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 01777u) << "a directory the host did not make keeps its mode";
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "a directory the host makes is private";
  ASSERT_EQ(::stat((shared / "Library").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the preferences live in a private subdirectory";
}

namespace {

// What the page heard, as the listeners below report it.
auto heard(const std::string& name) {
  // Matches the reports sent by kListeners through their event name; reports keyed by a settle
  // name do not match.
  return [name](const Json& l) { return l["value"].is_object() && l["value"].value("event", "") == name; };
}

// note turns undefined data into null, so every event report has a data field. The final settle
// records the network status as a baseline.
constexpr const char* kListeners = R"JS(
  const P = Ostrel.Plugins;
  const note = (event, data) => report({ event, data: data === undefined ? null : data });
  P.Network.addListener('networkStatusChange', (s) => note('network', s.connectionType));
  P.PushNotifications.addListener('pushNotificationReceived', (n) => note('received', n.title));
  P.PushNotifications.addListener('pushNotificationActionPerformed', (a) => note('tapped', a.actionId));
  P.App.addListener('appStateChange', (s) => note('state', s.isActive));
  addEventListener('statusTap', () => note('statusTap'));
  addEventListener('keyboardWillShow', (e) => note('keyboard', e.keyboardHeight));
  settle('status', P.Network.getStatus());
)JS";

}  // namespace

// The device menu's items are the device's actions: the page hears each as
// it would on a phone. Automation runs an item as a click on it does; one
// goes through its keyboard shortcut under the window manager.
TEST_F(DesktopHostTest, TheDeviceMenuSendsWhatADesktopCannotDoByItself) {
  usePage("flows.html");
  Desktop host(args());
  ASSERT_TRUE(host.waitFor("report", reportOf("loaded")));
  host.send({{"eval", kListeners}});
  // The baseline status, compared again after offline is switched back.
  auto machine = host.waitFor("report", reportOf("status"));
  ASSERT_TRUE(machine);

  host.send({{"menu", "offline"}});
  auto offline = host.waitFor("report", heard("network"));
  ASSERT_TRUE(offline);
  EXPECT_EQ((*offline)["value"]["data"], "none");
  // The offline item toggles, so a second press restores this machine's status, which must equal
  // the baseline exactly.
  host.send({{"menu", "offline"}});  // and back to this machine's network
  host.send({{"eval", "settle('back', Ostrel.Plugins.Network.getStatus())"}});
  auto back = host.waitFor("report", reportOf("back"));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["value"]["back"], (*machine)["value"]["status"]);

  host.send({{"menu", "notification-foreground"}});
  auto received = host.waitFor("report", heard("received"));
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["value"]["data"], "Test notification 1");
  host.send({{"menu", "notification-tapped"}});
  auto tapped = host.waitFor("report", heard("tapped"));
  ASSERT_TRUE(tapped);
  EXPECT_EQ((*tapped)["value"]["data"], "tap");

  host.send({{"menu", "keyboard"}});
  auto keyboard = host.waitFor("report", heard("keyboard"));
  ASSERT_TRUE(keyboard);
  // Only a positive keyboard height is required, not any particular one.
  EXPECT_GT((*keyboard)["value"]["data"].get<double>(), 0);
  // A desktop has no keyboard of its own to show: a panel stands where it is.
  host.send({{"screenshot", "keyboard"}});
  auto keyboardShot = host.waitFor("screenshot", [](const Json& l) { return l["name"] == "keyboard"; });
  ASSERT_TRUE(keyboardShot && keyboardShot->contains("path"));
  auto shown = screenshotPixels(*keyboardShot);
  ASSERT_TRUE(shown);
  // (2, 835) is near the bottom left corner, where the panel standing in for a keyboard is drawn;
  // the colour may differ by up to 6 per channel.
  EXPECT_TRUE(near(rgbAt(*shown, 2, 835), {209, 212, 219}, 6)) << rgbAt(*shown, 2, 835)[0];

  // background toggles too: the first press reports inactive, the second active.
  host.send({{"menu", "background"}});
  auto away = host.waitFor("report", heard("state"));
  ASSERT_TRUE(away);
  EXPECT_EQ((*away)["value"]["data"], false);
  host.send({{"menu", "background"}});
  auto front = host.waitFor("report", heard("state"));
  ASSERT_TRUE(front);
  EXPECT_EQ((*front)["value"]["data"], true);

  // The prompts item with the value deny makes the permission requests that follow answer denied.
  host.send({{"menu", "prompts"}, {"value", "deny"}});
  host.send({{"eval", "settle('permission', Ostrel.Plugins.PushNotifications.requestPermissions())"}});
  auto permission = host.waitFor("report", reportOf("permission"));
  ASSERT_TRUE(permission);
  EXPECT_EQ((*permission)["value"]["permission"]["ok"]["receive"], "denied");
  host.send({{"eval", "settle('camera', Ostrel.Plugins.Camera.requestPermissions())"}});
  auto camera = host.waitFor("report", reportOf("camera"));
  ASSERT_TRUE(camera);
  EXPECT_EQ((*camera)["value"]["camera"]["ok"], Json({{"camera", "denied"}, {"photos", "denied"}}));

  // Rotated, the window takes the device's other shape.
  host.send({{"menu", "rotate"}});
  host.send({{"screenshot", "rotated"}});
  auto rotated = host.waitFor("screenshot", [](const Json& l) { return l["name"] == "rotated"; });
  ASSERT_TRUE(rotated);
  // Rotating swaps the 390 by 844 profile to 844 by 390.
  EXPECT_EQ((*rotated)["width"], 844);
  EXPECT_EQ((*rotated)["height"], 390);

  host.send({{"menu", "no-such-item"}});
  // An unknown item produces an error line naming it, and the host keeps running, as the later
  // checks and the clean stop show.
  EXPECT_TRUE(host.waitFor("error", [](const Json& l) { return l["message"] == "no menu item \"no-such-item\""; }));

  // Without xdotool, the status tap is sent as a menu command instead of through its shortcut.
  if (Pointer::available()) {
    Pointer pointer(host.pid());
    ASSERT_TRUE(pointer.found());
    // ctrl+shift+t is the device menu's shortcut for the status-bar tap, pressed through the X
    // server.
    ASSERT_TRUE(pointer.keys("ctrl+shift+t"));
    EXPECT_TRUE(host.waitFor("report", heard("statusTap"))) << "the shortcut did not reach the device";
  } else {
    host.send({{"menu", "status-tap"}});
    EXPECT_TRUE(host.waitFor("report", heard("statusTap")));
  }
  EXPECT_EQ(host.stop(), 0);
}

namespace {

// A dev server on the loopback interface: every request gets `page`.
class LoopbackServer {
 public:
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads back.
  explicit LoopbackServer(std::string page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // If any step fails, the constructor returns with no thread started and port_ left at 0.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        // accept fails once the destructor shuts the socket down, and that ends the thread.
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char request[4096];
        // The request is read once and its content ignored; a non-empty read counts as one
        // request.
        auto got = ::recv(client, request, sizeof request, 0);
        if (got > 0) requests_.fetch_add(1);
        // Content-Length together with Connection: close tells the client where the page ends and
        // that the socket will close.
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
        (void)!::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~LoopbackServer() {
    // shutdown wakes the accept blocked in the thread so the join can finish. Closing only after
    // the join keeps the descriptor from being reused while the thread still holds it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_.load(); }

 private:
  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the server thread counts while the test thread reads.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace

TEST_F(DesktopHostTest, APageFromALoopbackDevServerGetsTheBridge) {
  LoopbackServer server(R"(<!doctype html><script>
    const report = (v) => webkit.messageHandlers.ostrelAutomation.postMessage(JSON.stringify({ report: v }));
    Ostrel.Plugins.App.getInfo().then((info) => report({ dev: { id: info.id, origin: location.origin } }),
                                      (e) => report({ dev: { error: e.message } }));
  </script>)");
  auto arguments = args();
  // The loopback address passes the check that refuses a dev server on any other host.
  arguments.insert(arguments.end(), {"--dev-url", server.url()});
  Desktop host(arguments);
  auto dev = host.waitFor("report", reportOf("dev"));
  ASSERT_TRUE(dev) << "the page from the dev server did not answer";
  EXPECT_EQ((*dev)["value"]["dev"]["id"], "dev.ostrel.demo");
  // location.origin has no trailing slash, so it equals the URL minus its last character.
  EXPECT_EQ((*dev)["value"]["dev"]["origin"], server.url().substr(0, server.url().size() - 1));
  // At least one request shows the page really came from this server.
  EXPECT_GE(server.requests(), 1);
  EXPECT_EQ(host.stop(), 0);
}

TEST_F(DesktopHostTest, WatchReloadsThePageWhenAFileOfItChanges) {
  auto page = [](int version) {
    return "<!doctype html><script src=\"v.js\"></script><script>"
           "webkit.messageHandlers.ostrelAutomation.postMessage(JSON.stringify({ report: { version: " +
           std::to_string(version) + ", script: window.scriptVersion } }));</script>";
  };
  std::ofstream(app_ / "public" / "index.html") << page(1);
  // v.js sets scriptVersion before the inline script reports it, so the report shows the script
  // file was loaded too.
  std::ofstream(app_ / "public" / "v.js") << "window.scriptVersion = 'a';";
  auto arguments = args();
  arguments.push_back("--watch");
  Desktop host(arguments);
  auto first = host.waitFor("report", reportOf("version"));
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["value"]["version"], 1);
  EXPECT_EQ((*first)["value"]["script"], "a");

  // Rewriting index.html must produce a reloading line and then a report of the new version.
  std::ofstream(app_ / "public" / "index.html") << page(2);
  EXPECT_TRUE(host.waitFor("reloading"));
  auto second = host.waitFor("report", reportOf("version"));
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["value"]["version"], 2);

  // A file in a folder made after the start counts too.
  fs::create_directories(app_ / "public" / "later");
  // Creating the folder is itself a change that reloads. Waiting for that reload and its report
  // keeps it apart from the reload the new file causes.
  ASSERT_TRUE(host.waitFor("reloading"));
  ASSERT_TRUE(host.waitFor("report", reportOf("version")));
  std::ofstream(app_ / "public" / "later" / "x.css") << "body{}";
  // The reloading line names the changed file, which shows the new folder is being watched.
  EXPECT_TRUE(host.waitFor("reloading",
                           [](const Json& l) { return l.value("file", "").find("later/x.css") != std::string::npos; }));
  EXPECT_EQ(host.stop(), 0);
}
