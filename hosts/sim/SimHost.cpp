#include "hosts/sim/SimHost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/AppDelegate.h"
#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Runtime.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/linux/NetlinkReachability.h"
#include "platform/linux/SqliteUserDefaults.h"
#include "plugins/AllPlugins.h"
#include "plugins/network/NetworkPlugin.h"

namespace ostrel::sim {

using platform::Json;
using platform::SimDevice;
using platform::SimError;

const char* SimOptions::usage() {
  return "usage: ostrel-sim --app DIR [--device phone|pad] [--data-dir DIR] [--clock virtual|real]\n"
         "                  [--launch-url URL] [--script FILE] [--no-autostart-network] [--network sim|linux]\n"
         "                  [--network-monitor-fails]";
}

std::variant<SimOptions, std::string> SimOptions::parse(int argc, char** argv) {
  SimOptions o;
  bool haveApp = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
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
    if (arg == "--help" || arg == "-h") return std::string(usage());
    if (arg != "--app" && arg != "--device" && arg != "--data-dir" && arg != "--clock" && arg != "--launch-url" &&
        arg != "--script" && arg != "--network")
      return "unknown option \"" + arg + "\"";
    auto v = value(arg.c_str());
    if (!v) return arg + " needs a value";
    if (arg == "--app") {
      o.appDir = *v;
      haveApp = true;
    } else if (arg == "--device") {
      if (!platform::DeviceProfile::named(*v)) return "--device must be phone or pad, not \"" + *v + "\"";
      o.device = *v;
    } else if (arg == "--data-dir") {
      o.dataDir = *v;
    } else if (arg == "--clock") {
      if (*v != "virtual" && *v != "real") return "--clock must be virtual or real, not \"" + *v + "\"";
      o.realClock = *v == "real";
    } else if (arg == "--launch-url") {
      if (!platform::URL::makeAbsolute(*v)) return "--launch-url is not an absolute URL: \"" + *v + "\"";
      o.launchURL = *v;
    } else if (arg == "--script") {
      o.script = *v;
    } else if (arg == "--network") {
      if (*v != "sim" && *v != "linux") return "--network must be sim or linux, not \"" + *v + "\"";
      o.network = *v;
    }
  }
  if (!haveApp) return std::string("--app DIR is required");
  return o;
}

class SimHost::Transport final : public BridgeTransport {
 public:
  explicit Transport(SimHost* host) : host_(host) {}
  void send(const JSObject& message) override { host_->emit(message); }

 private:
  SimHost* host_;  // the host owns the bridge that owns this transport
};

SimHost::SimHost(SimOptions options, Output output) : options_(std::move(options)), output_(std::move(output)) {}

SimHost::~SimHost() { stop(); }

void SimHost::emit(const Json& line) {
  std::lock_guard lock(outputMutex_);
  if (output_) output_(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void SimHost::prepare() {
  auto bundle = platform::Bundle::open(options_.appDir);
  config_ = InstanceConfiguration::load((bundle->bundlePath() / "ostrel.config.json").string());
  if (options_.dataDir) {
    dataDir_ = *options_.dataDir;
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data directory");
    dataDir_ = pattern;
    removeDataDir_ = true;
  }
  platform::FileManager::defaultManager().configure(dataDir_);
  platform::Bundle::setMain(bundle);
  platform::Locale::setPreferredLanguages({"en"});
  // The platform's classes as a new process has them.
  platform::Runtime::shared().resetMethods();
  platform::WKWebView::installRuntimeClasses();

  clock_ = options_.realClock ? std::shared_ptr<platform::Clock>(std::make_shared<platform::SteadyClock>())
                              : std::shared_ptr<platform::Clock>(std::make_shared<platform::VirtualClock>());
  auto& loop = platform::RunLoop::main();
  loop.reset();
  loop.setClock(clock_);
  loop.bindToCurrentThread();
  device_ = std::make_unique<SimDevice>(*platform::DeviceProfile::named(options_.device), clock_);
  device_->setOutput([this](const Json& line) { emit(line); });
  if (options_.network == "linux")
    platform::ReachabilityService::shared().setBackend(platform::NetlinkReachabilityBackend::make());
  plugins::NetworkPlugin::setAutostart(options_.autostartNetwork);
  if (options_.networkMonitorFails)
    platform::ReachabilityService::shared().failNext(platform::ReachabilityService::Operation::setDispatchQueue);
  platform::Log::setSink([this](platform::LogChannel channel, const std::string& text) {
    emit(Json{{"type", "log"}, {"channel", std::string(platform::toString(channel))}, {"text", text}});
  });
  // Opened after the log sink is in place: a damaged store is reported there.
  auto bundleId = bundle->bundleIdentifier().value_or("app");
  platform::UserDefaults::setStandardUserDefaults(
      platform::SqliteUserDefaults::open(dataDir_ / "Library" / "Preferences" / (bundleId + ".sqlite")));
  ApplicationDelegateProxy::setShared(nullptr);
  registerHostActions();
}

int SimHost::runApplication(platform::UIApplication& application) {
  start(application);
  if (!options_.readInput) return 0;
  int fd = 0;
  if (options_.script) {
    fd = ::open(options_.script->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::cerr << "ostrel-sim: " << options_.script->string() << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  runInput(fd);
  if (fd != 0) ::close(fd);
  return 0;
}

void SimHost::start(platform::UIApplication& app) {
  std::optional<platform::PlatformDictionary> launchOptions;
  std::optional<platform::URL> launchURL;
  if (options_.launchURL) {
    launchURL = platform::URL::make(*options_.launchURL);
    launchOptions = platform::PlatformDictionary{{platform::UIApplicationLaunchOptionsURLKey, *options_.launchURL}};
  }
  auto delegate = app.delegate();
  if (delegate) delegate->didFinishLaunchingWithOptions(app, launchOptions);
  // The launch URL is known from the launch options before the plug-ins
  // load; the open itself reaches the delegate after they have loaded, as on
  // a device, so the App plug-in holds its event for the first listener.
  if (launchURL) ApplicationDelegateProxy::shared()->setLastURL(launchURL);

  auto webView = std::make_shared<platform::WKWebView>();
  auto root = std::make_shared<platform::UIViewController>();
  root->setView(webView);
  auto window = device_->buildWindow(app, root);
  webView->scrollView()->setScrollEnabled(config_.scrollingEnabled);
  webView->observeKeyboard();
  if (delegate) delegate->setWindow(window);

  auto& files = platform::FileManager::defaultManager();
  bridge_ = Bridge::create(Bridge::Setup{
      config_, std::make_shared<Transport>(this), root, webView, {files.temporaryDirectory(), files.dataDirectory()}});
  bridge_->registerPlugins(plugins_ ? *plugins_ : plugins::allPlugins());
  if (delegate && launchURL) delegate->openURL(app, *launchURL, {});
  window->makeKeyAndVisible();
  platform::NotificationCenter::defaultCenter()->post(ostrelViewDidAppear);
  app.transition(platform::UIApplicationState::active);
  device_->settle();
  started_ = true;
  emit(Json{{"type", "ready"}, {"plugins", bridge_->describePlugins()}});
}

void SimHost::registerHostActions() {
  auto& d = *device_;
  d.registerAction("openURL", [this](const Json& fields) {
    auto text = SimDevice::requireString(fields, "url");
    auto url = platform::URL::makeAbsolute(text);
    if (!url) throw SimError("field \"url\" is not an absolute URL");
    platform::PlatformDictionary options;
    if (auto it = fields.find("options"); it != fields.end() && !it->is_null()) {
      if (!it->is_object()) throw SimError("field \"options\" must be an object");
      options = *platform::PlatformValue::fromJson(*it).dictionary();
    }
    auto& app = platform::UIApplication::shared();
    bool returned = app.delegate() && app.delegate()->openURL(app, *url, options);
    emit(Json{{"type", "delegate"}, {"operation", "openURL"}, {"returned", returned}});
  });
  d.registerAction("continueUserActivity", [this](const Json& fields) {
    auto text = SimDevice::requireString(fields, "url");
    auto url = platform::URL::makeAbsolute(text);
    if (!url) throw SimError("field \"url\" is not an absolute URL");
    auto& app = platform::UIApplication::shared();
    platform::NSUserActivity activity{platform::NSUserActivityTypeBrowsingWeb, url};
    bool returned = app.delegate() && app.delegate()->continueUserActivity(app, activity, [](auto) {});
    emit(Json{{"type", "delegate"}, {"operation", "continueUserActivity"}, {"returned", returned}});
  });
  d.registerAction("viewDidAppear",
                   [](const Json&) { platform::NotificationCenter::defaultCenter()->post(ostrelViewDidAppear); });
  d.registerAction("statusBarTap",
                   [](const Json&) { platform::NotificationCenter::defaultCenter()->post(ostrelStatusBarTapped); });
  d.registerAction("rotate", [this](const Json&) {
    device_->rotate();
    platform::NotificationCenter::defaultCenter()->post(ostrelViewWillTransition);
  });
  // New safe-area insets (a different device, a call bar): the window takes
  // them and the bridge's view lays out again, as after a rotation.
  d.registerAction("safeArea", [this](const Json& fields) {
    auto window = device_->window();
    if (!window) throw SimError("the app has no window yet");
    auto insets = window->windowSafeAreaInsets();
    std::pair<const char*, double*> sides[] = {
        {"top", &insets.top}, {"left", &insets.left}, {"bottom", &insets.bottom}, {"right", &insets.right}};
    for (auto [name, side] : sides) {
      auto value = SimDevice::optionalNumber(fields, name);
      if (value && *value < 0) throw SimError(std::string("field \"") + name + "\" must not be negative");
      if (value) *side = *value;
    }
    window->setWindowSafeAreaInsets(insets);
    platform::NotificationCenter::defaultCenter()->post(ostrelViewWillTransition);
  });

  d.registerAction("setRemoteRegistration", [](const Json& fields) {
    // How the app's next remote registrations end. A token and an error go
    // through the application delegate, as on a device; a token as text or
    // any other object is posted as the delegate would post it, to exercise
    // what the plug-in makes of it.
    std::vector<std::string> given;
    for (const char* key : {"token", "tokenText", "error", "object"})
      if (fields.contains(key)) given.push_back(key);
    if (given.size() != 1) throw SimError("give exactly one of token, tokenText, error, object");
    const auto kind = given[0];
    std::function<void(platform::UIApplication&)> outcome;
    if (kind == "token") {
      auto hex = SimDevice::requireString(fields, "token");
      platform::Bytes bytes;
      auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
      if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), digit))
        throw SimError("field \"token\" must be hexadecimal bytes");
      for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      outcome = [bytes](platform::UIApplication& app) {
        app.setRegisteredForRemoteNotifications(true);
        if (auto d = app.delegate()) d->didRegisterForRemoteNotificationsWithDeviceToken(app, bytes);
      };
    } else if (kind == "error") {
      platform::NSError error{"NSCocoaErrorDomain", 3000, SimDevice::requireString(fields, "error")};
      outcome = [error](platform::UIApplication& app) {
        if (auto d = app.delegate()) d->didFailToRegisterForRemoteNotificationsWithError(app, error);
      };
    } else if (kind == "tokenText") {
      auto text = SimDevice::requireString(fields, "tokenText");
      outcome = [text](platform::UIApplication& app) {
        app.setRegisteredForRemoteNotifications(true);
        platform::NotificationCenter::defaultCenter()->post(ostrelDidRegisterForRemoteNotifications, text);
      };
    } else {
      Json object = fields["object"];
      outcome = [object](platform::UIApplication&) {
        platform::NotificationCenter::defaultCenter()->post(ostrelDidRegisterForRemoteNotifications, object);
      };
    }
    platform::UIApplication::shared().setRemoteRegistrationHandler([outcome](platform::UIApplication& app) {
      // The system answers a registration later, on the main queue.
      platform::DispatchQueue::main()->async([outcome, &app] { outcome(app); });
    });
  });

  d.registerSnapshot("app", [] {
    auto last = ApplicationDelegateProxy::shared()->lastURL();
    return Json{{"state", platform::toString(platform::UIApplication::shared().applicationState())},
                {"lastURL", last ? Json(last->absoluteString()) : Json(nullptr)}};
  });
  d.registerSnapshot("statusBar", [this] {
    Json frame = nullptr;
    if (auto scene = device_->scene()) frame = platform::toJson(scene->statusBarManager().statusBarFrame());
    return Json{{"style", toString(bridge_->statusBarStyle())},
                {"visible", bridge_->statusBarVisible()},
                {"animation", toString(bridge_->statusBarAnimation())},
                {"frame", frame}};
  });
  d.registerSnapshot("webView", [this] {
    auto web = bridge_ ? bridge_->webView() : nullptr;
    return web ? web->snapshot() : Json(nullptr);
  });
}

bool SimHost::handleLine(std::string_view line) {
  auto start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return true;  // blank lines are allowed
  if (line[start] == '#') {
    std::cerr << line.substr(start) << "\n";  // comments narrate a script for the person reading it
    return true;
  }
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
    if (op == "call" || op == "addListener" || op == "removeListener") {
      if (auto problem = bridge_->handleMessage(parsed)) error(*problem);
    } else if (parsed.tooDeep) {
      error(platform::nestedTooDeeply("the line"));
    } else if (op == "advance") {
      double ms = SimDevice::requireNumber(json, "ms");
      if (ms < 0) throw SimError("field \"ms\" must not be negative");
      device_->advance(platform::milliseconds(ms));
    } else if (op == "settle") {
      device_->settle();
      emit(Json{{"type", "settled"}, {"now", platform::jsonNumber(platform::toMilliseconds(device_->now()))}});
    } else if (op == "device") {
      device_->perform(SimDevice::requireString(json, "action"), json);
    } else if (op == "inspect") {
      auto what = SimDevice::requireString(json, "what");
      auto value = device_->inspect(what);
      emit(Json{{"type", "inspect"}, {"what", what}, {"value", std::move(value)}});
    } else if (op == "quit") {
      keepGoing = false;
    } else {
      error("unknown op \"" + op + "\"");
    }
  } catch (const SimError& e) {
    error(op == "device" ? "device: " + std::string(e.what()) : std::string(e.what()));
  }
  device_->settle();
  return keepGoing;
}

void SimHost::runInput(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    auto newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!handleLine(line)) return;
      continue;
    }
    if (options_.realClock) {
      // Keep timers running while waiting for the next line.
      auto next = platform::RunLoop::main().nextDueTime();
      int timeout = -1;
      if (next) {
        auto wait = *next - device_->now();
        timeout = wait <= platform::Duration{0} ? 0 : static_cast<int>(platform::toMilliseconds(wait)) + 1;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, timeout) == 0) {
        device_->settle();
        continue;
      }
    }
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!buffer.empty()) handleLine(buffer);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void SimHost::stop() {
  if (bridge_) {
    bridge_->shutdown();
    device_->settle();
    bridge_.reset();
  }
  if (device_) {
    device_->settle();
    device_->setOutput(nullptr);
  }
  if (started_ || device_) {
    platform::UIApplication::shared().reset();
    platform::Log::setSink(nullptr);
    platform::RunLoop::main().reset();
    ApplicationDelegateProxy::setShared(nullptr);
    platform::Bundle::setMain(nullptr);
    // Closes the store's database before its directory may be removed.
    platform::UserDefaults::setStandardUserDefaults(std::make_shared<platform::InMemoryUserDefaults>());
    platform::ReachabilityService::shared().setBackend(nullptr);
    platform::ReachabilityService::shared().clearFailures();
    plugins::NetworkPlugin::setAutostart(true);
  }
  device_.reset();
  started_ = false;
  if (removeDataDir_) {
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
    removeDataDir_ = false;
  }
}

}  // namespace ostrel::sim
