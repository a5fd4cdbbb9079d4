// The bridge's round trip: decode a call message, hop to the plug-in's queue,
// resolve, encode the result. Each figure is printed beside its floor,
// measured in the same run.
//
// The awaited call's floor is the sum of its two unavoidable parts, each
// measured alone: one wake-up of another thread and one back (a condition-
// variable ping-pong with nothing else to do), and the JSON work of one call
// (parse the call, build and print the result) on one thread. Every figure
// is the median of several repetitions, so that one disturbed second does
// not move it.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/Bridge.h"
#include "platform/foundation/RunLoop.h"

namespace ostrel::bench {
namespace {

// Bench-only: answers every call with its own options.
class EchoPlugin final : public BridgedPlugin<EchoPlugin> {
 public:
  static constexpr const char* kIdentifier = "EchoPlugin";
  static constexpr const char* kJsName = "Echo";
  using BridgedPlugin::BridgedPlugin;
  static const std::vector<PluginMethodEntry<EchoPlugin>>& methodTable() {
    static const std::vector<PluginMethodEntry<EchoPlugin>> table = {{"echo", &EchoPlugin::echo}};
    return table;
  }
  void echo(std::shared_ptr<OSTPluginCall> call) { call->resolve(call->options()); }
};

// Encodes every message to text, as a host would before handing it to the page.
class CountingTransport final : public BridgeTransport {
 public:
  void send(const JSObject& message) override {
    auto text = message.dump();
    benchmark::DoNotOptimize(text.data());
    bool reached;
    {
      std::lock_guard lock(mutex_);
      reached = ++received_ == target_;
    }
    // Wakes the waiter once, when its last answer is in, as a host's loop would.
    if (reached) cv_.notify_one();
  }
  void waitFor(long total) {
    std::unique_lock lock(mutex_);
    target_ = total;
    cv_.wait(lock, [&] { return received_ >= total; });
  }
  long received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long received_ = 0;
  long target_ = -1;
};

const std::string kMessage =
    R"({"op":"call","callbackId":"12345","pluginId":"Echo","methodName":"echo","options":{"key":"greeting","value":"hello"}})";

struct Fixture {
  Fixture() {
    platform::RunLoop::main().setClock(std::make_shared<platform::SteadyClock>());
    transport = std::make_shared<CountingTransport>();
    bridge = Bridge::create(Bridge::Setup{InstanceConfiguration{}, transport, nullptr, nullptr, {}});
    bridge->registerPlugins({PluginRegistration::of<EchoPlugin>()});
  }
  std::shared_ptr<CountingTransport> transport;
  std::shared_ptr<Bridge> bridge;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The JSON work of one call: parse the call, build and print the result.
void codecWork(const std::string& message) {
  auto call = JSObject::parse(message);
  JSObject result{{"type", "result"},
                  {"callbackId", call["callbackId"]},
                  {"pluginId", call["pluginId"]},
                  {"methodName", call["methodName"]},
                  {"success", true},
                  {"data", call["options"]}};
  auto text = result.dump();
  benchmark::DoNotOptimize(text.data());
}

// A condition-variable ping-pong between two threads; the peer does `work`
// before it answers.
template <class Work>
void pingPong(benchmark::State& state, Work work) {
  std::mutex m;
  std::condition_variable cv;
  bool request = false, reply = false, stop = false;
  std::thread peer([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return request || stop; });
      if (stop) return;
      request = false;
      work();
      reply = true;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(m);
    request = true;
    cv.notify_all();
    cv.wait(lock, [&] { return reply; });
    reply = false;
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  peer.join();
}

// The two parts of the floor together, in one ping-pong.
void BM_Floor_PingPongWithCodec(benchmark::State& state) {
  pingPong(state, [] { codecWork(kMessage); });
}
BENCHMARK(BM_Floor_PingPongWithCodec)->UseRealTime()->MinTime(0.5)->Repetitions(5);

// Floor, part one: the wake-up there and back alone.
void BM_Floor_PingPong(benchmark::State& state) {
  pingPong(state, [] {});
}
BENCHMARK(BM_Floor_PingPong)->UseRealTime()->MinTime(0.5)->Repetitions(5);

// Floor, part two: the JSON work of one call on one thread.
void BM_Floor_Codec(benchmark::State& state) {
  for (auto _ : state) codecWork(kMessage);
}
BENCHMARK(BM_Floor_Codec)->MinTime(0.5)->Repetitions(5);

// One call at a time, each awaited before the next is sent.
void BM_Bridge_AwaitedCall(benchmark::State& state) {
  auto& f = fixture();
  long expected = f.transport->received();
  for (auto _ : state) {
    (void)f.bridge->handleMessage(std::string_view(kMessage));
    f.transport->waitFor(++expected);
  }
}
BENCHMARK(BM_Bridge_AwaitedCall)->UseRealTime()->MinTime(0.5)->Repetitions(5);

// Many calls in flight: a page that fires calls without awaiting each.
void BM_Bridge_CallsInFlight(benchmark::State& state) {
  auto& f = fixture();
  const long batch = state.range(0);
  long expected = f.transport->received();
  for (auto _ : state) {
    for (long i = 0; i < batch; ++i) (void)f.bridge->handleMessage(std::string_view(kMessage));
    expected += batch;
    f.transport->waitFor(expected);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_Bridge_CallsInFlight)->Arg(1000)->UseRealTime()->MinTime(1.0);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto name = run.benchmark_name();
      // Repeated benchmarks count by their median; the others by their run.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      if (median) name = run.run_name.str();
      seconds[name] = run.GetAdjustedRealTime();  // in the run's time unit (ns by default)
      if (run.counters.count("items_per_second")) rates[name] = run.counters.at("items_per_second");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> rates;
};

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ostrel::bench::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto figure = [](const std::map<std::string, double>& values, const std::string& prefix) {
    for (const auto& [name, value] : values)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0.0;
  };
  double combinedNs = figure(collector.seconds, "BM_Floor_PingPongWithCodec");
  double hopNs = figure(collector.seconds, "BM_Floor_PingPong/");
  double codecNs = figure(collector.seconds, "BM_Floor_Codec");
  double floorNs = hopNs + codecNs;
  double awaitedNs = figure(collector.seconds, "BM_Bridge_AwaitedCall");
  double rate = figure(collector.rates, "BM_Bridge_CallsInFlight");
  std::printf("\nBridge figures (this run):\n");
  if (rate > 0)
    std::printf("  calls in flight: %.0f calls/s   floor: 100000 calls/s   %s\n", rate,
                rate >= 100000 ? "ok" : "BELOW THE FLOOR");
  if (hopNs > 0 && codecNs > 0 && awaitedNs > 0) {
    std::printf(
        "  awaited call:    %.1f us        floor: %.1f us (wake-up there and back %.1f us + codec %.1f us, "
        "each alone, medians of 5)   ratio %.2fx (bar 1.5x) %s\n",
        awaitedNs / 1000, floorNs / 1000, hopNs / 1000, codecNs / 1000, awaitedNs / floorNs,
        awaitedNs <= 1.5 * floorNs ? "ok" : "OVER THE BAR");
    std::printf("                   (the two together in one ping-pong: %.1f us)\n", combinedNs / 1000);
  }
  benchmark::Shutdown();
  return 0;
}
