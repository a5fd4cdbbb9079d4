/*
 * Drives an app session on the simulated device from JSON lines and writes each session event back
 * as one JSON line. SimOptions::parse turns the command line into options, and the constructor
 * routes the session's events through emit. prepare picks or creates the data directory and must
 * run before start. runApplication then starts the session and feeds standard input or the script
 * through runInput, which splits the bytes into lines for handleLine. After every handled line the
 * device settles, and stop removes any data directory that prepare created.
 */
#include "hosts/sim/SimHost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/foundation/RunLoop.h"

namespace ostrel::sim {

using platform::Json;
using platform::SimDevice;
using platform::SimError;

const char* SimOptions::usage() {
  return "usage: ostrel-sim --app DIR [--device phone|pad] [--data-dir DIR] [--clock virtual|real]\n"
         "                  [--launch-url URL] [--script FILE] [--no-autostart-network] [--network sim|linux]\n"
         "                  [--network-monitor-fails]";
}

// Options without a value are matched first, and every other known option takes the next argument
// as its value. A repeated option keeps its last value: "--app a --clock real --app b" gives
// appDir b and a real clock.
platform::Result<SimOptions> SimOptions::parse(int argc, char** argv) {
  SimOptions o;
  bool haveApp = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value it returns, so the loop does not read that value again as an option;
    // gives nullopt when the option is the last argument.
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--no-autostart-network") {
      o.autostartNetwork = false;
      continue;
    }
    if (arg == "--network-monitor-fails") {
      o.networkMonitorFails = true;
      continue;
    }
    // Help comes back as a failure whose message is the usage text.
    if (arg == "--help" || arg == "-h") return platform::Failure{usage()};
    // This check runs before value(), so an unknown option is reported by name instead of taking
    // its neighbour as a value.
    if (arg != "--app" && arg != "--device" && arg != "--data-dir" && arg != "--clock" && arg != "--launch-url" &&
        arg != "--script" && arg != "--network")
      return platform::Failure{"unknown option \"" + arg + "\""};
    auto v = value(arg.c_str());
    if (!v) return platform::Failure{arg + " needs a value"};
    if (arg == "--app") {
      o.appDir = *v;
      haveApp = true;
    } else if (arg == "--device") {
      if (!platform::DeviceProfile::named(*v))
        return platform::Failure{"--device must be phone or pad, not \"" + *v + "\""};
      o.device = *v;
    } else if (arg == "--data-dir") {
      o.dataDir = *v;
    } else if (arg == "--clock") {
      if (*v != "virtual" && *v != "real")
        return platform::Failure{"--clock must be virtual or real, not \"" + *v + "\""};
      // Only real and virtual get past the check above, so the flag is true exactly for real.
      o.realClock = *v == "real";
    } else if (arg == "--launch-url") {
      if (!platform::URL::makeAbsolute(*v))
        return platform::Failure{"--launch-url is not an absolute URL: \"" + *v + "\""};
      o.launchURL = *v;
    } else if (arg == "--script") {
      o.script = *v;
    } else if (arg == "--network") {
      if (*v != "sim" && *v != "linux") return platform::Failure{"--network must be sim or linux, not \"" + *v + "\""};
      o.network = *v;
    }
  }
  // Checked after the loop, so --app may appear anywhere on the command line.
  if (!haveApp) return platform::Failure{"--app DIR is required"};
  return o;
}

namespace {

// Copies the options the session uses; dataDir, script and readInput stay with the host, which
// applies them itself.
host::SessionOptions sessionOptions(const SimOptions& o) {
  host::SessionOptions s;
  s.appDir = o.appDir;
  s.device = o.device;
  s.realClock = o.realClock;
  s.launchURL = o.launchURL;
  s.autostartNetwork = o.autostartNetwork;
  s.networkMonitorFails = o.networkMonitorFails;
  s.network = o.network;
  return s;
}

}  // namespace

// The event handlers capture this, so the session built here is owned through session_ and does
// not outlive the host.
SimHost::SimHost(SimOptions options, Output output) : options_(std::move(options)), output_(std::move(output)) {
  // Every event of the app is one line of output.
  host::SessionEvents events;
  events.toPage = [this](const Json& message) { emit(message); };
  events.log = [this](platform::LogChannel channel, const std::string& text) {
    emit(Json{{"type", "log"}, {"channel", std::string(platform::toString(channel))}, {"text", text}});
  };
  events.presentNotification = [this](const Json& notification, const std::vector<std::string>& ways) {
    emit(Json{{"type", "presentation"}, {"options", ways}, {"notification", notification}});
  };
  events.delegateAnswered = [this](const std::string& operation, bool returned) {
    emit(Json{{"type", "delegate"}, {"operation", operation}, {"returned", returned}});
  };
  session_ = std::make_unique<host::AppSession>(sessionOptions(options_), std::move(events));
}

SimHost::~SimHost() { stop(); }

void SimHost::emit(const Json& line) {
  // The lock keeps lines from concurrent callers from interleaving.
  std::lock_guard lock(outputMutex_);
  // With no indentation each message stays on a single line, and invalid UTF-8 in a string is
  // replaced instead of making dump throw, so one bad byte cannot end the output.
  if (output_) output_(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void SimHost::prepare() {
  // A directory given on the command line is used as it is and is never removed.
  if (options_.dataDir) {
    dataDir_ = *options_.dataDir;
  } else {
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the
    // directory, so pattern then holds its path.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data directory");
    dataDir_ = pattern;
    // Marks the directory for removal by stop, so each run without --data-dir starts empty and
    // leaves nothing behind.
    removeDataDir_ = true;
  }
  session_->setDataDir(dataDir_);
  session_->prepare();
}

int SimHost::runApplication(platform::UIApplication& application) {
  start(application);
  // An embedding that feeds handleLine itself stops here with the app started.
  if (!options_.readInput) return 0;
  // Descriptor 0 is standard input, which is read when no script is given.
  int fd = 0;
  if (options_.script) {
    fd = ::open(options_.script->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::cerr << "ostrel-sim: " << options_.script->string() << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  runInput(fd);
  // Standard input is left open; only the script's descriptor is closed.
  if (fd != 0) ::close(fd);
  return 0;
}

void SimHost::start(platform::UIApplication& app) {
  session_->start(app);
  // The ready line comes only after the session has started, so a driver can wait for it before it
  // sends lines.
  emit(Json{{"type", "ready"}, {"plugins", session_->bridge()->describePlugins()}});
}

// Each line produces at most an error line and never stops the loop; only quit returns false. A
// malformed line such as "{oops" gets an error that quotes up to its first 200 characters.
bool SimHost::handleLine(std::string_view line) {
  auto start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return true;  // blank lines are allowed
  if (line[start] == '#') {
    std::cerr << line.substr(start) << "\n";  // comments narrate a script for the person reading it
    return true;
  }
  // parseJsonBounded reports excessive nesting in tooDeep next to the value, so the page-message
  // ops below get the whole result and the other ops refuse it.
  auto parsed = platform::parseJsonBounded(line);
  const auto& json = parsed.value;
  auto error = [this](const std::string& message) { emit(codec::error(message)); };
  if (json.is_discarded() || !json.is_object()) {
    error("not a JSON object: " + std::string(line.substr(0, 200)));
    return true;
  }
  auto opIt = json.find("op");
  if (opIt == json.end() || !opIt->is_string()) {
    error("missing field \"op\"");
    return true;
  }
  const auto op = opIt->get<std::string>();
  bool keepGoing = true;
  try {
    // Page messages go to the session with the whole parse result, before the depth check that the
    // remaining ops get.
    if (op == "call" || op == "addListener" || op == "removeListener") {
      if (auto handled = session_->pageMessage(parsed); !handled) error(handled.failure().message);
    } else if (parsed.tooDeep) {
      error(platform::nestedTooDeeply("the line"));
    } else if (op == "advance") {
      double ms = SimDevice::requireNumber(json, "ms");
      if (ms < 0) throw SimError("field \"ms\" must not be negative");
      // The clock counts nanoseconds in 64 bits, and timers set on it may
      // lie up to the longest delay ahead: it ends about 130 years in.
      constexpr double kClockEndMs = 4.1e12;
      // The 64-bit nanosecond range ends near 9.2e18 and the longest delay is 4.6e18 ns, so a
      // clock end of 4.1e12 ms, which is 4.1e18 ns, leaves room for any timer: 4.1e18 + 4.6e18 =
      // 8.7e18 still fits.
      if (platform::toMilliseconds(session_->device().now()) + ms > kClockEndMs)
        throw SimError("field \"ms\" would move the clock past its end (about 130 years from the start)");
      session_->device().advance(platform::milliseconds(ms));
    } else if (op == "settle") {
      session_->device().settle();
      // The settled line gives the clock in milliseconds after all due work has run.
      emit(
          Json{{"type", "settled"}, {"now", platform::jsonNumber(platform::toMilliseconds(session_->device().now()))}});
    } else if (op == "device") {
      session_->device().perform(SimDevice::requireString(json, "action"), json);
    } else if (op == "inspect") {
      auto what = SimDevice::requireString(json, "what");
      auto value = session_->device().inspect(what);
      emit(Json{{"type", "inspect"}, {"what", what}, {"value", std::move(value)}});
    } else if (op == "quit") {
      keepGoing = false;
    } else {
      error("unknown op \"" + op + "\"");
    }
  } catch (const SimError& e) {
    // Errors raised by a device action get a "device:" prefix, so a script shows which op failed.
    error(op == "device" ? "device: " + std::string(e.what()) : std::string(e.what()));
  } catch (const std::exception& e) {
    // Whatever a line asks, the device goes on: a failure the device did not
    // foresee is still an error line, not the end of the process.
    error(op + ": " + e.what());
  }
  // Every line ends with a settle, including quit and lines that failed, so work the line started
  // and timers it made due run before the next line is read.
  session_->device().settle();
  return keepGoing;
}

// Reads fd in chunks and hands each complete line to handleLine in order. It returns on quit, at
// end of input or on a read error, after first passing on an unterminated last line.
void SimHost::runInput(int fd) {
  std::string buffer;
  // Where the search for the next newline resumes: a long line arrives in
  // many reads, and searching it again from its start after each one would
  // take time quadratic in its length.
  std::size_t scanned = 0;
  std::size_t begin = 0;  // the start of the next line in the buffer
  char chunk[65536];
  for (;;) {
    auto newline = buffer.find('\n', scanned);
    if (newline != std::string::npos) {
      std::string line = buffer.substr(begin, newline - begin);
      // Consumed lines stay in the buffer until no complete line is left, so the buffer is
      // compacted once per read and not once per line.
      begin = scanned = newline + 1;
      if (!handleLine(line)) return;
      continue;
    }
    buffer.erase(0, begin);
    begin = 0;
    // Everything left has already been searched, so the next search starts at the first new byte.
    scanned = buffer.size();
    // With the virtual clock the read below simply blocks, since time then moves only through
    // advance lines.
    if (options_.realClock) {
      // Keep timers running while waiting for the next line.
      auto& device = session_->device();
      auto next = platform::RunLoop::main().nextDueTime();
      int timeout = -1;
      if (next) {
        auto wait = *next - device.now();
        // The +1 makes up for truncation: a timer due in 2.4 ms gives 2 + 1 = 3 ms, so poll does
        // not wake just before the timer is due. With no timer at all the wait has no limit.
        timeout = wait <= platform::Duration{0} ? 0 : static_cast<int>(platform::toMilliseconds(wait)) + 1;
      }
      pollfd p{fd, POLLIN, 0};
      // A timeout means no input arrived; settle runs the timers that came due, then the wait
      // starts over.
      if (::poll(&p, 1, timeout) == 0) {
        device.settle();
        continue;
      }
    }
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read is retried and not taken as end of input.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without a newline is still handled; whether it was quit no longer matters
      // because input has ended.
      if (!buffer.empty()) handleLine(buffer);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void SimHost::stop() {
  session_->stop();
  // removeDataDir_ is cleared after the first removal, so the destructor's call after an explicit
  // stop does not remove the directory again.
  if (removeDataDir_) {
    // The error code keeps a failed removal from throwing, which matters because the destructor
    // calls stop.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
    removeDataDir_ = false;
  }
}

}  // namespace ostrel::sim
