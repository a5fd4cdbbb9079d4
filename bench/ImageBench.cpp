// The camera's image pipeline on a 12 MP photo stored turned (orientation 6)
// with full Exif, GPS and TIFF groups, each beside a floor measured in the
// same run with the same chroma subsampling:
//  (a) upright redraw + JPEG at quality 1.0 + metadata, beside a bare
//      libturbojpeg decode + 90-degree rotation + encode at quality 100;
//  (b) fit into 1000 wide, beside a libturbojpeg decode at 1/2 scale +
//      bilinear resize-and-rotate + encode.
// Peak memory of each, whole process, is measured in child processes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "hosts/sim/SimHost.h"
#include "platform/image/ImageMetadata.h"
#include "plugins/camera/CameraPlugin.h"

namespace {

using ostrel::platform::Bytes;
using namespace ostrel::plugins;

const char* fixturePath() {
  static std::string path = std::string(OSTREL_SOURCE_DIR) + "/bench/fixtures/photo-12mp-o6.jpg";
  return path.c_str();
}

Bytes load() {
  std::ifstream in(fixturePath(), std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", fixturePath());
    std::exit(1);
  }
  return data;
}

// ---- ours ----

std::shared_ptr<CameraPlugin> plugin(double width) {
  auto p = std::make_shared<CameraPlugin>(std::weak_ptr<ostrel::OSTBridgeProtocol>{}, "OSTCameraPlugin", "Camera");
  CameraSettings s;
  s.width = width;
  s.shouldResize = width > 0;
  p->setSettings(s);
  return p;
}

// Both sides start from the photo's bytes already in memory, as the picker
// and the camera hand them over.
std::size_t runOurs(const std::shared_ptr<const Bytes>& data, CameraPlugin& camera) {
  auto image = ostrel::platform::UIImage::withData(data);
  auto metadata = ostrel::platform::readImageProperties(data->data(), data->size());
  auto record = camera.processedImage(image, metadata);
  auto jpeg = record.generateJPEG(camera.settings().jpegQuality);
  if (!jpeg) std::abort();
  return jpeg->size();
}

// ---- floors ----
// Each floor runs two ways: with fresh buffers for every photo, as a program
// that handles one photo does (and as the pipeline makes its bitmaps), and
// with its buffers kept from one run to the next, so that it pays for no
// fresh memory at all. Faulting in fresh pages is costly on this machine.

bool warm = false;

std::vector<unsigned char>& buffer(int which, std::size_t size) {
  static std::vector<unsigned char> buffers[2];
  if (!warm) std::vector<unsigned char>().swap(buffers[which]);
  buffers[which].resize(size);
  return buffers[which];
}

std::size_t encode(tjhandle tj, const unsigned char* rgb, int w, int h) {
  // The output buffer is libturbojpeg's own, so untouched pages cost nothing.
  static unsigned char* kept = nullptr;
  static unsigned long keptCapacity = 0;
  const unsigned long capacity = tjBufSize(w, h, TJSAMP_444);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int flags = 0;
  if (warm) {
    if (keptCapacity < capacity) {
      tjFree(kept);
      kept = tjAlloc(static_cast<int>(capacity));
      keptCapacity = capacity;
    }
    out = kept;
    size = keptCapacity;
    flags = TJFLAG_NOREALLOC;
  }
  if (tjCompress2(tj, rgb, w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 100, flags) != 0) std::abort();
  if (!warm) tjFree(out);
  return size;
}

std::size_t runFloorUpright(const Bytes& file) {
  tjhandle d = tjInitDecompress(), c = tjInitCompress();
  int w = 0, h = 0, ss = 0, cs = 0;
  tjDecompressHeader3(d, file.data(), file.size(), &w, &h, &ss, &cs);
  auto& a = buffer(0, static_cast<std::size_t>(w) * h * 3);
  if (tjDecompress2(d, file.data(), file.size(), a.data(), w, 0, h, TJPF_RGB, 0) != 0) std::abort();
  // Orientation 6: a quarter turn clockwise into a second buffer, in
  // 32 x 32 tiles so that neither side walks the whole image per pixel.
  auto& b = buffer(1, a.size());
  const int W = h, H = w;
  constexpr int kTile = 32;
  for (int ty = 0; ty < h; ty += kTile)
    for (int tx = 0; tx < w; tx += kTile)
      for (int y = ty; y < std::min(ty + kTile, h); ++y)
        for (int x = tx; x < std::min(tx + kTile, w); ++x)
          std::memcpy(&b[(static_cast<std::size_t>(x) * W + (W - 1 - y)) * 3],
                      &a[(static_cast<std::size_t>(y) * w + x) * 3], 3);
  auto size = encode(c, b.data(), W, H);
  tjDestroy(d);
  tjDestroy(c);
  return size;
}

std::size_t runFloorFit(const Bytes& file) {
  tjhandle d = tjInitDecompress(), c = tjInitCompress();
  int w = 0, h = 0, ss = 0, cs = 0;
  tjDecompressHeader3(d, file.data(), file.size(), &w, &h, &ss, &cs);
  const int sw = (w + 1) / 2, sh = (h + 1) / 2;
  auto& a = buffer(0, static_cast<std::size_t>(sw) * sh * 3);
  if (tjDecompress2(d, file.data(), file.size(), a.data(), sw, 0, sh, TJPF_RGB, 0) != 0) std::abort();
  // Upright is sh x sw; fit into 1000 wide.
  const int W = 1000, H = static_cast<int>(std::lround(1000.0 * sw / sh));
  auto& b = buffer(1, static_cast<std::size_t>(W) * H * 3);
  const double fx = double(sh) / W, fy = double(sw) / H;
  for (int v = 0; v < H; ++v) {
    for (int u = 0; u < W; ++u) {
      // Upright (u, v) is stored (x = v, y = sh - 1 - u) for a clockwise turn.
      double x = (v + 0.5) * fy - 0.5, y = sh - 1 - ((u + 0.5) * fx - 0.5);
      int x0 = std::clamp(static_cast<int>(x), 0, sw - 2), y0 = std::clamp(static_cast<int>(y), 0, sh - 2);
      double ax = std::clamp(x - x0, 0.0, 1.0), ay = std::clamp(y - y0, 0.0, 1.0);
      const unsigned char* p = &a[(static_cast<std::size_t>(y0) * sw + x0) * 3];
      unsigned char* q = &b[(static_cast<std::size_t>(v) * W + u) * 3];
      for (int k = 0; k < 3; ++k) {
        double top = p[k] * (1 - ax) + p[3 + k] * ax;
        double bottom = p[sw * 3 + k] * (1 - ax) + p[sw * 3 + 3 + k] * ax;
        q[k] = static_cast<unsigned char>(top * (1 - ay) + bottom * ay + 0.5);
      }
    }
  }
  auto size = encode(c, b.data(), W, H);
  tjDestroy(d);
  tjDestroy(c);
  return size;
}

const Bytes& file() {
  static Bytes data = load();
  return data;
}
const std::shared_ptr<const Bytes>& shared() {
  static auto data = std::make_shared<const Bytes>(file());
  return data;
}

void BM_Floor_Upright(benchmark::State& state) {
  warm = false;
  for (auto _ : state) benchmark::DoNotOptimize(runFloorUpright(file()));
}
void BM_WarmFloor_Upright(benchmark::State& state) {
  warm = true;
  for (auto _ : state) benchmark::DoNotOptimize(runFloorUpright(file()));
}
void BM_Ours_Upright(benchmark::State& state) {
  auto camera = plugin(0);
  for (auto _ : state) benchmark::DoNotOptimize(runOurs(shared(), *camera));
}
void BM_Floor_Fit1000(benchmark::State& state) {
  warm = false;
  for (auto _ : state) benchmark::DoNotOptimize(runFloorFit(file()));
}
void BM_WarmFloor_Fit1000(benchmark::State& state) {
  warm = true;
  for (auto _ : state) benchmark::DoNotOptimize(runFloorFit(file()));
}
void BM_Ours_Fit1000(benchmark::State& state) {
  auto camera = plugin(1000);
  for (auto _ : state) benchmark::DoNotOptimize(runOurs(shared(), *camera));
}
BENCHMARK(BM_Floor_Upright)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WarmFloor_Upright)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Ours_Upright)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Floor_Fit1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WarmFloor_Fit1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Ours_Fit1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// getLimitedLibraryPhotos over 20 photos of 12 MP through the simulated
// device, in this process; gives the wall time in milliseconds.
double runLimitedLibrary() {
  ostrel::sim::SimOptions options;
  options.appDir = std::string(OSTREL_SOURCE_DIR) + "/examples/demo";
  options.readInput = false;
  bool resolved = false;
  ostrel::sim::SimHost host(options, [&](const std::string& line) {
    if (line.find("\"callbackId\":\"lib\"") != std::string::npos && line.find("\"success\":true") != std::string::npos)
      resolved = true;
  });
  host.prepare();
  ostrel::platform::UIApplication::setHost(&host);
  char arg0[] = "image_bench";
  char* argv[] = {arg0, nullptr};
  ostrel::app::main(1, argv);
  ostrel::platform::UIApplication::setHost(nullptr);
  ostrel::platform::Json assets = ostrel::platform::Json::array();
  for (int i = 0; i < 20; ++i)
    assets.push_back({{"id", "p" + std::to_string(i)}, {"path", fixturePath()}, {"limited", true}});
  host.handleLine(ostrel::platform::Json{{"op", "device"}, {"action", "addAssets"}, {"assets", assets}}.dump());
  host.handleLine(R"({"op":"device","action":"setAuthorization","photos":"limited"})");
  auto start = std::chrono::steady_clock::now();
  host.handleLine(R"({"op":"call","callbackId":"lib","pluginId":"Camera","methodName":"getLimitedLibraryPhotos"})");
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  host.stop();
  if (!resolved) {
    std::fprintf(stderr, "getLimitedLibraryPhotos did not resolve\n");
    std::exit(1);
  }
  return ms;
}

// Peak resident memory of a fresh process that does one pass.
int resultPipe[2] = {-1, -1};

double peakMiB(int which) {
  pid_t pid = fork();
  if (pid == 0) {
    Bytes data = load();
    switch (which) {
      case 0: runOurs(std::make_shared<const Bytes>(std::move(data)), *plugin(0)); break;
      case 1: runFloorUpright(data); break;
      case 2: runOurs(std::make_shared<const Bytes>(std::move(data)), *plugin(1000)); break;
      case 3: runFloorFit(data); break;
      case 4: {
        double ms = runLimitedLibrary();
        [[maybe_unused]] auto n = write(resultPipe[1], &ms, sizeof ms);
        break;
      }
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss / 1024.0;
}

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double get(const std::string& prefix) const {
    for (const auto& [name, value] : ms)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0;
  }
  std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  // Measured first, while this process is still small: children start from it.
  double peaks[5];
  if (pipe(resultPipe) != 0) return 1;
  for (int i = 0; i < 5; ++i) peaks[i] = peakMiB(i);
  double limitedMs = 0;
  [[maybe_unused]] auto got = read(resultPipe[0], &limitedMs, sizeof limitedMs);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  double a = collector.get("BM_Ours_Upright"), fa = collector.get("BM_Floor_Upright");
  double b = collector.get("BM_Ours_Fit1000"), fb = collector.get("BM_Floor_Fit1000");
  std::printf("\nImage pipeline figures (this run, 12 MP, orientation 6, 4:4:4 at quality 1.0):\n");
  double wa = collector.get("BM_WarmFloor_Upright"), wb = collector.get("BM_WarmFloor_Fit1000");
  if (a > 0 && fa > 0)
    std::printf(
        "  (a) upright + JPEG + metadata: %.1f ms   floor %.1f ms   ratio %.2fx (bar 1.0x) %s   "
        "[floor with warm buffers %.1f ms, %.2fx]\n",
        a, fa, a / fa, a <= fa ? "ok" : "OVER THE BAR", wa, wa > 0 ? a / wa : 0.0);
  if (b > 0 && fb > 0)
    std::printf(
        "  (b) fit into 1000 wide:        %.1f ms   floor %.1f ms   ratio %.2fx (bar 1.5x) %s   "
        "[floor with warm buffers %.1f ms, %.2fx]\n",
        b, fb, b / fb, b <= 1.5 * fb ? "ok" : "OVER THE BAR", wb, wb > 0 ? b / wb : 0.0);
  std::printf(
      "  peak memory, whole process: (a) %.1f MiB (floor %.1f, bar 100) %s   (b) %.1f MiB (floor %.1f, bar 40) %s\n",
      peaks[0], peaks[1], peaks[0] < 100 ? "ok" : "OVER THE BAR", peaks[2], peaks[3],
      peaks[2] < 40 ? "ok" : "OVER THE BAR");
  if (a > 0)
    std::printf(
        "  getLimitedLibraryPhotos, 20 photos of 12 MP: %.0f ms (20 x the single-photo pipeline: %.0f ms, "
        "ratio %.2fx), peak memory %.0f MiB (bar 500) %s\n",
        limitedMs, 20 * a, limitedMs / (20 * a), peaks[4], peaks[4] < 500 ? "ok" : "OVER THE BAR");
  benchmark::Shutdown();
  return 0;
}
