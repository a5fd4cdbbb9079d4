// The bridge in the real web view: Preferences.get from page script to native
// and back, beside the bare message-handler-and-evaluate round trip measured
// in the same page, and beside the same call through ostrel-sim's pipes.
// Also cold start to first web paint. Needs a display: run it under
// xvfb-run -a -s "-screen 0 1280x1024x24" build/default/bench/desktop_bench
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Bundle {
  fs::path root;
  Bundle() {
    root = fs::temp_directory_path() / ("ostrel-desktop-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(std::string(OSTREL_SOURCE_DIR) + "/examples/demo", root / "app", fs::copy_options::recursive);
    fs::copy_file(std::string(OSTREL_SOURCE_DIR) + "/bench/fixtures/desktop-bench.html", root / "app/public/index.html",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(root / "shots");
  }
  ~Bundle() { fs::remove_all(root); }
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
  const int calls = argc > 1 ? std::atoi(argv[1]) : 3000;
  ::setenv("GTK_A11Y", "none", 1);
  Bundle bundle;

  // Cold start: process start to the second animation frame after load.
  std::vector<double> coldStart, pageClock, toReady, toLoaded;
  HostJson result;
  for (int run = 0; run < 5; ++run) {
    auto t0 = Clock::now();
    HostProcess host(OSTREL_DESKTOP_BINARY, bundle.args(run));
    auto since = [&t0] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    if (host.waitFor("ready")) toReady.push_back(since());
    if (host.waitFor("loaded")) toLoaded.push_back(since());
    auto painted = host.waitFor("report", [](const HostJson& l) { return l["value"].contains("painted"); });
    if (!painted) {
      std::fprintf(stderr, "the page did not paint\n");
      return 1;
    }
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
    }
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
      return sim.waitFor("result").has_value();
    };
    for (int i = 0; i < 200; ++i) call(i);
    auto t = Clock::now();
    for (int i = 0; i < calls; ++i)
      if (!call(i)) return 1;
    simPerSecond = calls / std::chrono::duration<double>(Clock::now() - t).count();
  }

  double get = result["getPerSecond"], floor = result["floorPerSecond"];
  std::printf("Preferences.get round trip, %d calls awaited one at a time:\n", calls);
  std::printf("  real web view (ostrel-desktop) %9.0f calls/s\n", get);
  std::printf("  bare handler + evaluate floor  %9.0f calls/s   (ours at %.2fx of the floor's rate)\n", floor,
              get / floor);
  std::printf("  ostrel-sim over pipes          %9.0f calls/s\n", simPerSecond);
  std::printf("Cold start to first web paint, median of %zu: %.0f ms from process start (page clock %.0f ms)\n",
              coldStart.size(), median(coldStart), median(pageClock));
  std::printf("  of which: native side ready %.0f ms, page loaded %.0f ms\n", median(toReady), median(toLoaded));
  return 0;
}
