/*
 * Runs one app the way a host does. prepare opens the bundle and its configuration, and it swaps
 * process-wide state (the main bundle, run loop, reachability backend, log sink, user defaults and
 * delegate proxy) into a scope that puts the earlier state back when the session ends; it then
 * builds the simulated device and registers its actions. start launches the app through its
 * delegate, builds the window and web view, creates the bridge and loads the plug-ins. Page
 * messages come in through pageText or pageMessage, and the bridge's replies go out through
 * Transport to the toPage event. stop shuts the bridge down, settles the device and unwinds the
 * scope.
 */
#include "hosts/core/AppSession.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>

#include "bridge/ApplicationDelegateProxy.h"
#include "bridge/NotificationNames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Runtime.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/linux/NetlinkReachability.h"
#include "platform/linux/SqliteUserDefaults.h"
#include "platform/sim/SimDevice.h"
#include "plugins/AllPlugins.h"
#include "plugins/network/NetworkPlugin.h"

namespace ostrel::host {

using platform::Json;
using platform::SimDevice;
using platform::SimError;

namespace {

// OSTREL_TRACE=bridge: every message between the page and the plug-ins, one
// line each on standard error (what a person reads; the simulator's standard
// output stays its protocol).
bool tracingBridge() {
  // The variable is read once per process, so changing OSTREL_TRACE later has no effect. Any value
  // that contains "bridge", for example "net,bridge", turns tracing on.
  static const bool on = [] {
    const char* value = std::getenv("OSTREL_TRACE");
    return value && std::string_view(value).find("bridge") != std::string_view::npos;
  }();
  return on;
}

void trace(const char* direction, const Json& message) {
  // Long messages are cut to 480 bytes and tagged with their full size; for example, a 2000-byte
  // dump prints its first 480 bytes and then "… (2000 bytes)".
  constexpr std::size_t kShown = 480;
  auto text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kShown) text = text.substr(0, kShown) + "… (" + std::to_string(text.size()) + " bytes)";
  // The mutex keeps lines written from different threads from interleaving on standard error.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "[bridge] " << direction << " " << text << "\n";
}

}  // namespace

class AppSession::Transport final : public BridgeTransport {
 public:
  explicit Transport(AppSession* session) : session_(session) {}
  void send(const JSObject& message) override {
    if (tracingBridge()) trace("native → page", message);
    // With no toPage event, the message is dropped after it is traced.
    if (session_->events_.toPage) session_->events_.toPage(message);
  }

 private:
  AppSession* session_;  // the session owns the bridge that owns this transport
};

AppSession::AppSession(SessionOptions options, SessionEvents events)
    : options_(std::move(options)), events_(std::move(events)) {}

// Destroying the session stops it, so the saved global state is put back even when the owner never
// calls stop.
AppSession::~AppSession() { stop(); }

void AppSession::prepare() {
  bundle_ = platform::Bundle::open(options_.appDir);
  // A missing ostrel.config.json gives the defaults, while a malformed one throws ConfigError out
  // of prepare.
  config_ = InstanceConfiguration::load((bundle_->bundlePath() / "ostrel.config.json").string());
  // Each global change registered with this scope is undone when stop resets it.
  auto& scope = scope_.emplace();
  platform::FileManager::defaultManager().configure(options_.dataDir);
  scope.set(&platform::Bundle::main, &platform::Bundle::setMain, bundle_);
  platform::Locale::setPreferredLanguages({"en"});
  // The platform's classes as a new process has them.
  platform::Runtime::shared().resetMethods();
  platform::WKWebView::installRuntimeClasses();

  // An injected clock wins; otherwise realClock picks the steady clock, and the default is a
  // virtual clock.
  if (options_.clock)
    clock_ = options_.clock;
  else if (options_.realClock)
    clock_ = std::make_shared<platform::SteadyClock>();
  else
    clock_ = std::make_shared<platform::VirtualClock>();
  auto& loop = platform::RunLoop::main();
  scope.renew([&loop] { loop.reset(); });
  loop.setClock(clock_);
  loop.bindToCurrentThread();
  // The application object is the host's until the session ends.
  scope.atEnd([] { platform::UIApplication::shared().reset(); });
  auto& reachability = platform::ReachabilityService::shared();
  // The scope records the current reachability backend so it can restore it after a linux or
  // simulated backend replaces it.
  scope.set([&reachability] { return reachability.backend(); },
            [&reachability](std::shared_ptr<platform::ReachabilityBackend> backend) {
              reachability.setBackend(std::move(backend));
            },
            reachability.backend());
  // The result of DeviceProfile::named is dereferenced directly, so options_.device must name a
  // known profile.
  device_ = std::make_unique<SimDevice>(*platform::DeviceProfile::named(options_.device), clock_);
  // Plug-ins that were already set are kept; otherwise the full plug-in list is loaded.
  if (!plugins_) plugins_ = plugins::allPlugins();
  for (const auto& plugin : *plugins_)
    if (plugin.installDevicePart) plugin.installDevicePart(*device_);
  device_->setOutput([this](const Json& line) {
    // The device's one line of its own: a notification shown in the foreground.
    if (line.value("type", "") != "presentation" || !events_.presentNotification) return;
    std::vector<std::string> ways;
    // Entries in options that are not strings are skipped rather than treated as an error.
    for (const auto& w : line.value("options", Json::array()))
      if (w.is_string()) ways.push_back(w.get<std::string>());
    events_.presentNotification(line.value("notification", Json::object()), ways);
  });
  // This is set after the scope has recorded the previous backend, so that backend returns when
  // the session ends.
  if (options_.network == "linux") reachability.setBackend(platform::NetlinkReachabilityBackend::make());
  scope.set(&plugins::NetworkPlugin::autostart, &plugins::NetworkPlugin::setAutostart, options_.autostartNetwork);
  // Only the next setDispatchQueue is made to fail, so the network monitor fails to start once.
  // The scope clears any failure still pending at the end.
  if (options_.networkMonitorFails) {
    reachability.failNext(platform::ReachabilityService::Operation::setDispatchQueue);
    scope.atEnd([&reachability] { reachability.clearFailures(); });
  }
  // While the session lives, platform log lines go to the log event; with no event set they are
  // dropped.
  scope.set(&platform::Log::sink, &platform::Log::setSink,
            [this](platform::LogChannel channel, const std::string& text) {
              if (events_.log) events_.log(channel, text);
            });
  // Opened after the log sink is in place: a damaged store is reported there.
  // Putting the earlier store back closes this one's database before its
  // directory may be removed.
  auto bundleId = bundle_->bundleIdentifier().value_or("app");
  scope.set(
      &platform::UserDefaults::standardUserDefaults, &platform::UserDefaults::setStandardUserDefaults,
      platform::SqliteUserDefaults::openForApp(options_.dataDir / "Library" / "Preferences" / (bundleId + ".sqlite")));
  scope.renew([] { ApplicationDelegateProxy::setShared(nullptr); });
  // Host actions are registered last, once the device and the reachability backend are in place,
  // because registerNetworkSwitch captures the backend that is current at that moment.
  registerHostActions();
}

void AppSession::start(platform::UIApplication& app) {
  std::optional<platform::PlatformDictionary> launchOptions;
  std::optional<platform::URL> launchURL;
  // A launch URL reaches the delegate twice: first under the launch options key, and later as an
  // openURL once the plug-ins have loaded.
  if (options_.launchURL) {
    launchURL = platform::URL::make(*options_.launchURL);
    launchOptions = platform::PlatformDictionary{{platform::UIApplicationLaunchOptionsURLKey, *options_.launchURL}};
  }
  auto delegate = app.delegate();
  // The delegate hears of the launch before the window or the bridge exists.
  if (delegate) delegate->didFinishLaunchingWithOptions(app, launchOptions);
  // The launch URL is known from the launch options before the plug-ins
  // load; the open itself reaches the delegate after they have loaded, as on
  // a device, so the App plug-in holds its event for the first listener.
  if (launchURL) ApplicationDelegateProxy::shared()->setLastURL(launchURL);

  auto webView = std::make_shared<platform::WKWebView>();
  auto root = std::make_shared<platform::UIViewController>();
  root->setView(webView);
  auto window = device_->buildWindow(app, root);
  // Scrolling follows scrollingEnabled from the configuration file, which is on by default.
  webView->scrollView()->setScrollEnabled(config_.scrollingEnabled);
  webView->observeKeyboard();
  if (delegate) delegate->setWindow(window);

  auto& files = platform::FileManager::defaultManager();
  // The bridge gets the temporary and data directories from the file manager that prepare
  // configured.
  bridge_ = Bridge::create(Bridge::Setup{
      config_, std::make_shared<Transport>(this), root, webView, {files.temporaryDirectory(), files.dataDirectory()}});
  bridge_->registerPlugins(*plugins_);
  if (delegate && launchURL) delegate->openURL(app, *launchURL, {});
  window->makeKeyAndVisible();
  platform::NotificationCenter::defaultCenter()->post(ostrelViewDidAppear);
  // Becoming active and then settling lets queued launch work run before start returns and marks
  // the session started.
  app.transition(platform::UIApplicationState::active);
  device_->settle();
  started_ = true;
}

platform::Result<void> AppSession::pageMessage(const platform::BoundedJson& message) {
  // Messages that arrive before start are refused, not queued.
  if (!bridge_) return platform::Failure{"the app has not started"};
  if (tracingBridge()) trace("page → native", message.value);
  return bridge_->handleMessage(message);
}

platform::Result<void> AppSession::pageText(std::string_view text,
                                            const std::function<void(const Json& message)>& accepted) {
  auto parsed = platform::parseJsonBounded(text);
  const auto& json = parsed.value;
  // Validation happens here so that bad text is refused with a reason, and only call, addListener
  // and removeListener reach the bridge. For example, {"op":"ping"} fails with "\"op\" is
  // \"ping\"".
  if (json.is_discarded() || !json.is_object())
    return platform::Failure{"the page sent a message that is not a JSON object"};
  auto op = json.find("op");
  if (op == json.end() || !op->is_string() || (*op != "call" && *op != "addListener" && *op != "removeListener"))
    return platform::Failure{
        "the page sent a message that is not a call or a listener's: \"op\" is " +
        (op == json.end() ? std::string("missing") : op->dump(-1, ' ', false, Json::error_handler_t::replace))};
  // accepted sees the parsed message only after it passes these checks, just before the bridge
  // handles it.
  if (accepted) accepted(json);
  return pageMessage(parsed);
}

void AppSession::perform(const std::string& action, const Json& fields) { device_->perform(action, fields); }

// A URL that is not absolute throws SimError. With no delegate the answer is false, and the answer
// goes to delegateAnswered when that event is set.
bool AppSession::openURL(const std::string& text, const platform::PlatformDictionary& options) {
  auto url = platform::URL::makeAbsolute(text);
  if (!url) throw SimError("field \"url\" is not an absolute URL");
  auto& app = platform::UIApplication::shared();
  bool returned = app.delegate() && app.delegate()->openURL(app, *url, options);
  if (events_.delegateAnswered) events_.delegateAnswered("openURL", returned);
  return returned;
}

void AppSession::registerHostActions() {
  registerLinkActions();
  registerViewActions();
  registerNetworkSwitch();
  registerRemoteRegistration();
  registerSnapshots();
}

// URLs and universal links that open the app, through its delegate.
void AppSession::registerLinkActions() {
  auto& d = *device_;
  // The URL is checked before the options are converted, so a bad URL is reported even when the
  // options are also wrong. A null options field counts as no options.
  d.registerAction("openURL", [this](const Json& fields) {
    auto text = SimDevice::requireString(fields, "url");
    if (!platform::URL::makeAbsolute(text)) throw SimError("field \"url\" is not an absolute URL");
    platform::PlatformDictionary options;
    if (auto it = fields.find("options"); it != fields.end() && !it->is_null()) {
      if (!it->is_object()) throw SimError("field \"options\" must be an object");
      options = *platform::PlatformValue::fromJson(*it).dictionary();
    }
    openURL(text, options);
  });
  d.registerAction("continueUserActivity", [this](const Json& fields) {
    auto text = SimDevice::requireString(fields, "url");
    auto url = platform::URL::makeAbsolute(text);
    if (!url) throw SimError("field \"url\" is not an absolute URL");
    auto& app = platform::UIApplication::shared();
    platform::NSUserActivity activity{platform::NSUserActivityTypeBrowsingWeb, url};
    // The restoration handler passed to the delegate does nothing, and with no delegate the answer
    // is false.
    bool returned = app.delegate() && app.delegate()->continueUserActivity(app, activity, [](auto) {});
    if (events_.delegateAnswered) events_.delegateAnswered("continueUserActivity", returned);
  });
}

// What the bridge's view hears from the system: appearing, status-bar taps,
// rotation, new safe-area insets.
void AppSession::registerViewActions() {
  auto& d = *device_;
  d.registerAction("viewDidAppear",
                   [](const Json&) { platform::NotificationCenter::defaultCenter()->post(ostrelViewDidAppear); });
  d.registerAction("statusBarTap",
                   [](const Json&) { platform::NotificationCenter::defaultCenter()->post(ostrelStatusBarTapped); });
  // A rotation posts the same transition notification that new insets do.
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
    // Only the sides given in fields change, and the rest keep the window's current insets; for
    // example, {"top": 20} changes only the top. A negative value throws before the window's
    // insets are touched.
    for (auto [name, side] : sides) {
      auto value = SimDevice::optionalNumber(fields, name);
      if (value && *value < 0) throw SimError(std::string("field \"") + name + "\" must not be negative");
      if (value) *side = *value;
    }
    window->setWindowSafeAreaInsets(insets);
    platform::NotificationCenter::defaultCenter()->post(ostrelViewWillTransition);
  });
}

void AppSession::registerNetworkSwitch() {
  auto& d = *device_;
  // The switch is registered only with the linux backend and networkSwitchable set; otherwise
  // there is no network action.
  if (options_.network == "linux" && options_.networkSwitchable) {
    // machine is the backend that was current when the action was registered, so "machine"
    // restores it and publishes its current flags at once.
    d.registerAction("network", [machine = platform::ReachabilityService::shared().backend()](const Json& fields) {
      auto& service = platform::ReachabilityService::shared();
      if (SimDevice::optionalString(fields, "connection") == "machine") {
        service.setBackend(machine);
        std::int32_t error = 0;
        // When the machine backend gives no flags, nothing is published.
        if (auto flags = machine->currentFlags(error)) service.publish(*flags);
        return;
      }
      const auto flags = platform::networkFlags(fields);
      // A simulated backend is created once and then reused; later calls only change its flags.
      auto own = std::dynamic_pointer_cast<platform::SimReachabilityBackend>(service.backend());
      if (!own) {
        own = std::make_shared<platform::SimReachabilityBackend>(flags);
        service.setBackend(own);
      }
      own->setFlags(flags);
    });
  }
}

void AppSession::registerRemoteRegistration() {
  auto& d = *device_;
  d.registerAction("setRemoteRegistration", [](const Json& fields) {
    // How the app's next remote registrations end. A token and an error go
    // through the application delegate, as on a device; a token as text or
    // any other object is posted as the delegate would post it, to exercise
    // what the plug-in makes of it.
    std::vector<std::string> given;
    // Exactly one of the four keys must be present; for example, giving both token and error
    // throws.
    for (const char* key : {"token", "tokenText", "error", "object"})
      if (fields.contains(key)) given.push_back(key);
    if (given.size() != 1) throw SimError("give exactly one of token, tokenText, error, object");
    const auto kind = given[0];
    std::function<void(platform::UIApplication&)> outcome;
    if (kind == "token") {
      auto hex = SimDevice::requireString(fields, "token");
      platform::Bytes bytes;
      auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
      // An odd length or a non-hex character throws; for example, "0aff" gives the bytes 0x0a and
      // 0xff.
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
        platform::NotificationCenter::defaultCenter()->post(ostrelDidRegisterForRemoteNotifications, DeviceToken{text});
      };
    } else {
      // Any JSON value is accepted here, and it is posted as its dump inside an unreadable token.
      const Json& object = fields.at("object");
      outcome = [object](platform::UIApplication&) {
        platform::NotificationCenter::defaultCenter()->post(ostrelDidRegisterForRemoteNotifications,
                                                            DeviceToken{UnreadableToken{object.dump()}});
      };
    }
    // Each setRemoteRegistration installs a new handler, which carries only the outcome chosen
    // here.
    platform::UIApplication::shared().setRemoteRegistrationHandler([outcome](platform::UIApplication& app) {
      // The system answers a registration later, on the main queue.
      platform::DispatchQueue::main()->async([outcome, &app] { outcome(app); });
    });
  });
}

void AppSession::registerSnapshots() {
  auto& d = *device_;
  d.registerSnapshot("app", [] {
    // lastURL is null in the snapshot when no URL has opened the app.
    auto last = ApplicationDelegateProxy::shared()->lastURL();
    return Json{{"state", platform::toString(platform::UIApplication::shared().applicationState())},
                {"lastURL", last ? Json(last->absoluteString()) : Json(nullptr)}};
  });
  // This snapshot assumes start has created the bridge; frame stays null while the device has no
  // scene.
  d.registerSnapshot("statusBar", [this] {
    Json frame = nullptr;
    if (auto scene = device_->scene()) frame = platform::toJson(scene->statusBarManager().statusBarFrame());
    return Json{{"style", toString(bridge_->statusBarStyle())},
                {"visible", bridge_->statusBarVisible()},
                {"animation", toString(bridge_->statusBarAnimation())},
                {"frame", frame}};
  });
  d.registerSnapshot("webView", [this] {
    // Before start or after stop, the webView snapshot is null.
    auto web = bridge_ ? bridge_->webView() : nullptr;
    return web ? web->snapshot() : Json(nullptr);
  });
}

// The bridge shuts down and the device settles first, so work the bridge queued runs while the
// bridge still exists. The output callback, which captures this, is cleared before the scope puts
// the globals back and the device is destroyed. Each step checks or resets its own state, so
// calling stop again does no harm.
void AppSession::stop() {
  if (bridge_) {
    bridge_->shutdown();
    device_->settle();
    bridge_.reset();
  }
  if (device_) {
    device_->settle();
    device_->setOutput(nullptr);
  }
  scope_.reset();
  device_.reset();
  started_ = false;
}

}  // namespace ostrel::host
