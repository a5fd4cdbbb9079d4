// The bridge in the real web view: Preferences.get from page script to native
// and back, beside the bare message-handler-and-evaluate round trip measured
// in the same page, and beside the same call through ostrel-sim's pipes.
// Also cold start to first web paint. Needs a display: run it under
// xvfb-run -a -s "-screen 0 1280x1024x24" build/default/bench/desktop_bench
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/HostProcess.h"

namespace {

namespace fs = std::filesystem;
using ostrel::test::HostJson;
using ostrel::test::HostProcess;
using Clock = std::chrono::steady_clock;

// Takes the vector by value so that sorting leaves the caller's samples in run order; with an even
// count it picks the upper middle, for example index 2 of four values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A private copy of the demo app with the bench page in place of its index, made under the
// temporary directory and deleted again when the bundle goes out of scope.
struct Bundle {
  fs::path root;
  Bundle() {
    root = fs::temp_directory_path() / ("ostrel-desktop-bench-" + std::to_string(::getpid()));
    // Clears anything left at this path by an earlier process that had the same pid, so the copy
    // below starts from an empty directory.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(std::string(OSTREL_SOURCE_DIR) + "/examples/demo", root / "app", fs::copy_options::recursive);
    // overwrite_existing lets the bench page replace any index.html that came with the demo copy.
    fs::copy_file(std::string(OSTREL_SOURCE_DIR) + "/bench/fixtures/desktop-bench.html", root / "app/public/index.html",
                  fs::copy_options::overwrite_existing);
    // Given to the host as its --automation directory by args().
    fs::create_directories(root / "shots");
    // 4 MiB of base64 text, as a photo's answer carries it.
    std::string large;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed makes every run write the same file: each step of this linear congruential
    // generator keeps its top 6 bits (seed >> 26, 0 to 63), which index the 64-character alphabet,
    // and 4u << 20 gives 4194304 characters.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < 4u << 20; ++i) {
      seed = seed * 1664525u + 1013904223u;
      large += alphabet[seed >> 26];
    }
    std::ofstream(root / "app/public/large.txt", std::ios::binary) << large;
  }
  ~Bundle() { fs::remove_all(root); }
  // Each run gets its own data directory (data-0 up to data-4), so no stored state passes from one
  // cold start to the next; the shots directory is shared.
  std::vector<std::string> args(int run) const {
    return {"--app",        (root / "app").string(),  "--data-dir", (root / ("data-" + std::to_string(run))).string(),
            "--automation", (root / "shots").string()};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "desktop_bench needs a display; run it under xvfb-run\n");
    return 2;
  }
  // With no argument there are 3000 timed calls; an argument that is not a number gives 0 from
  // atoi.
  const int calls = argc > 1 ? std::atoi(argv[1]) : 3000;
  ::setenv("GTK_A11Y", "none", 1);
  Bundle bundle;

  // Cold start: process start to the second animation frame after load.
  std::vector<double> coldStart, pageClock, toReady, toLoaded;
  HostJson result, large;
  // Each of the five runs starts a fresh host process, and the round-trip and large-answer runs
  // happen only in the last one, after its cold start has been timed.
  for (int run = 0; run < 5; ++run) {
    auto t0 = Clock::now();
    HostProcess host(OSTREL_DESKTOP_BINARY, bundle.args(run));
    auto since = [&t0] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    // These times are kept only when the line arrives, so toReady and toLoaded may hold fewer than
    // five samples.
    if (host.waitFor("ready")) toReady.push_back(since());
    if (host.waitFor("loaded")) toLoaded.push_back(since());
    auto painted = host.waitFor("report", [](const HostJson& l) { return l["value"].contains("painted"); });
    if (!painted) {
      std::fprintf(stderr, "the page did not paint\n");
      return 1;
    }
    // Wall time taken when the bench reads the painted report, while pageClock keeps the page's
    // own figure for the same moment.
    coldStart.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    pageClock.push_back((*painted)["value"]["painted"]);
    if (run == 4) {
      host.send({{"eval", "runBench(" + std::to_string(calls) + ")"}});
      auto r = host.waitFor("report", [](const HostJson& l) { return l["value"].contains("getPerSecond"); });
      if (!r) {
        std::fprintf(stderr, "the round-trip run did not finish\n");
        return 1;
      }
      result = (*r)["value"];
      // The catch turns a rejection into a largeError report, so the wait below ends on failure as
      // well as on success.
      host.send({{"eval", "runLarge(9).catch((e) => report({ largeError: String(e) }))"}});
      auto l = host.waitFor("report", [](const HostJson& line) {
        return line["value"].contains("largeMs") || line["value"].contains("largeError");
      });
      if (!l || (*l)["value"].contains("largeError")) {
        std::fprintf(stderr, "the large-answer run failed: %s\n", l ? (*l)["value"].dump().c_str() : "no report");
        return 1;
      }
      large = (*l)["value"];
    }
  }

  // The floor of the cold start: a bare web view loading the same page.
  std::vector<double> bareStart;
  for (int run = 0; run < 5; ++run) {
    auto t0 = Clock::now();
    // The bare program prints the page's reports in the host's format, so the same painted test
    // applies to it.
    HostProcess bare(OSTREL_BARE_WEBVIEW_BINARY, {"file://" + (bundle.root / "app/public/index.html").string()});
    if (!bare.waitFor("report", [](const HostJson& l) { return l["value"].contains("painted"); })) {
      std::fprintf(stderr, "the bare web view did not paint\n");
      return 1;
    }
    bareStart.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }

  // The same call through ostrel-sim: a JSON line in, the result line out.
  double simPerSecond = 0;
  {
    HostProcess sim(OSTREL_SIM_BINARY, {"--app", std::string(OSTREL_SOURCE_DIR) + "/examples/demo"});
    sim.waitFor("ready");
    auto call = [&](int id) {
      sim.send({{"op", "call"},
                {"callbackId", id},
                {"pluginId", "Preferences"},
                {"methodName", "get"},
                {"options", {{"key", "bench"}}}});
      // Each call waits for the next result line before the following one is sent, so calls are
      // awaited one at a time.
      return sim.waitFor("result").has_value();
    };
    // The first 200 calls are a warm-up and are left out of the timing.
    for (int i = 0; i < 200; ++i) call(i);
    auto t = Clock::now();
    for (int i = 0; i < calls; ++i)
      if (!call(i)) return 1;
    // For example, 3000 calls in 1.5 s give 2000 calls/s.
    simPerSecond = calls / std::chrono::duration<double>(Clock::now() - t).count();
  }

  // Both rates come from the page's own report of runBench.
  double get = result["getPerSecond"], floor = result["floorPerSecond"];
  std::printf(
      "Preferences.get round trip, %d calls awaited one at a time, in 7 rounds beside the floor's\n"
      "(medians of the rounds' rates):\n",
      calls);
  std::printf("  real web view (ostrel-desktop) %9.0f calls/s\n", get);
  std::printf("  bare handler + evaluate floor  %9.0f calls/s\n", floor);
  std::printf("  small calls ratio %.2f (ours / floor; bar >= 0.8); rounds:", get / floor);
  for (const auto& r : result["ratios"]) std::printf(" %.2f", r.get<double>());
  std::printf("\n");
  std::printf("  ostrel-sim over pipes          %9.0f calls/s\n", simPerSecond);
  double largeMs = large["largeMs"], largeFloorMs = large["largeFloorMs"];
  std::printf("A %.1f MiB answer to a page-visible string, median of 9:\n",
              large["largeBytes"].get<double>() / (1 << 20));
  std::printf("  ours %.1f ms, bare fetch from the app scheme %.1f ms\n", largeMs, largeFloorMs);
  std::printf("  %.0f MiB answer ratio %.2f (ours / floor; bar <= 2)\n", large["largeBytes"].get<double>() / (1 << 20),
              largeMs / largeFloorMs);
  // Each bar is only printed: main returns 0 whatever the ratios are; for example, 600 ms against
  // 500 ms gives 1.20, which is still within the bar.
  double ours = median(coldStart), bare = median(bareStart);
  std::printf("Cold start to the page's first painted frame, median of 5, from process start:\n");
  std::printf("  ostrel-desktop %.0f ms (page clock %.0f ms; native side ready %.0f ms, page loaded %.0f ms)\n", ours,
              median(pageClock), median(toReady), median(toLoaded));
  std::printf("  bare WebKitGTK window %.0f ms\n", bare);
  std::printf("  cold start ratio %.2f (ours / floor; bar <= 1.2)\n", ours / bare);
  return 0;
}
