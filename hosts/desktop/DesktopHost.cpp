#include "hosts/desktop/DesktopHost.h"
#include "hosts/desktop/GtkCallback.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "hosts/desktop/DevTools.h"
#include "hosts/desktop/PageRuntime.h"
#include "hosts/desktop/Presenter.h"
#include "hosts/desktop/Renderer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/Haptics.h"
#include "platform/sim/SimDevice.h"

namespace ostrel::desktop {

namespace fs = std::filesystem;
using platform::Json;

const char* DesktopOptions::usage() {
  return "usage: ostrel-desktop --app DIR [--device phone|pad] [--data-dir DIR] [--open-url URL]\n"
         "                      [--dev-url URL | --watch] [--inspect] [--automation DIR]\n"
         "\n"
         "  --dev-url URL   load the page from a dev server on this machine (http://localhost:PORT/);\n"
         "                  the bundle still gives Info.plist, the config and the splash\n"
         "  --watch         reload the page when a file under the bundle's web folder changes\n"
         "  --inspect       open the web inspector with the window\n"
         "\n"
         "The Device menu (and Ctrl+Shift shortcuts) sends what a desktop cannot do by itself.\n"
         "See docs/desktop.md.";
}

platform::Result<DesktopOptions> DesktopOptions::parse(int argc, char** argv) {
  DesktopOptions o;
  bool haveApp = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return platform::Failure{usage()};
    if (arg == "--inspect" || arg == "--watch") {
      (arg == "--inspect" ? o.inspect : o.watch) = true;
      continue;
    }
    if (arg != "--app" && arg != "--device" && arg != "--data-dir" && arg != "--open-url" && arg != "--automation" &&
        arg != "--dev-url")
      return platform::Failure{"unknown option \"" + arg + "\""};
    if (i + 1 >= argc) return platform::Failure{arg + " needs a value"};
    std::string v = argv[++i];
    if (arg == "--app") {
      o.appDir = v;
      haveApp = true;
    } else if (arg == "--device") {
      if (!platform::DeviceProfile::named(v))
        return platform::Failure{"--device must be phone or pad, not \"" + v + "\""};
      o.device = v;
    } else if (arg == "--data-dir") {
      o.dataDir = v;
    } else if (arg == "--open-url") {
      if (!platform::URL::makeAbsolute(v)) return platform::Failure{"--open-url is not an absolute URL: \"" + v + "\""};
      o.openURL = v;
    } else if (arg == "--automation") {
      o.automationDir = v;
    } else if (arg == "--dev-url") {
      // The page gets the native bridge: only a server on this machine may serve it.
      if (!isLoopbackURL(v))
        return platform::Failure{
            "--dev-url must be an http(s) address on this machine's loopback interface (localhost, 127.0.0.1 "
            "or [::1]), not \"" +
            v + "\": the page it loads gets the native bridge"};
      o.devURL = v;
    }
  }
  if (!haveApp) return platform::Failure{"--app DIR is required"};
  if (o.devURL && o.watch)
    return platform::Failure{"--watch reloads the bundle's own files; with --dev-url the dev server reloads the page"};
  return o;
}

namespace {

// Real time that starts when the window's first frame is painted: the launch
// splash, and every timer the app sets while it starts, count from what the
// person first sees, not from how long the window took to appear.
class FirstFrameClock final : public platform::Clock {
 public:
  platform::Duration now() const override {
    auto start = start_.load(std::memory_order_acquire);
    return start < 0 ? platform::Duration{0} : platform::Duration{steadyNow() - start};
  }
  bool isVirtual() const override { return false; }
  // True the first time.
  bool begin() {
    platform::Duration::rep unset = -1;
    return start_.compare_exchange_strong(unset, steadyNow());
  }

 private:
  static platform::Duration::rep steadyNow() {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  std::atomic<platform::Duration::rep> start_{-1};
};

host::SessionOptions sessionOptions(const DesktopOptions& o) {
  host::SessionOptions s;
  s.clock = std::make_shared<FirstFrameClock>();
  s.appDir = o.appDir;
  s.device = o.device;
  s.launchURL = o.openURL;
  s.network = "linux";
  s.networkSwitchable = true;
  return s;
}

// Answers larger than this reach the page as a body it fetches from the app
// scheme: evaluating megabytes of script text costs far more than loading them.
// A page from a dev server is of another origin, which the scheme does not
// answer; there every answer travels as script.
constexpr std::size_t kLargeAnswerBytes = 64 * 1024;
constexpr std::string_view kLargeAnswerPath = "/_ostrel_answer/";
// How long the main thread watches for the answer to a call it handed on.
constexpr auto kQuickAnswerWait = std::chrono::microseconds(60);

fs::path defaultDataDir(const std::string& bundleId) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "ostrel" / bundleId;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "ostrel" / bundleId;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The main queue as a GLib source: it is ready when something on the main
// run loop is due, and its timeout is the wait until the next due item.
struct MainQueueSource {
  GSource base;
  DesktopHost* host;
};

gboolean mainQueuePrepare(GSource*, gint* timeout) {
  auto& loop = platform::RunLoop::main();
  auto next = loop.nextDueTime();
  if (!next) {
    *timeout = -1;
    return FALSE;
  }
  auto wait = *next - loop.now();
  if (wait <= platform::Duration{0}) {
    *timeout = 0;
    return TRUE;
  }
  *timeout = static_cast<gint>(std::ceil(platform::toMilliseconds(wait)));
  return FALSE;
}

gboolean mainQueueCheck(GSource*) { return platform::RunLoop::main().hasDue(); }

gboolean mainQueueDispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<MainQueueSource*>(source);
  if (platform::RunLoop::main().runDue() > 0) self->host->modelChanged();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs mainQueueFuncs = {mainQueuePrepare, mainQueueCheck, mainQueueDispatch, nullptr, nullptr, nullptr};

using GskRenderNodePtr = GOwned<GskRenderNode, &gsk_render_node_unref>;

std::string messageText(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  GCharPtr text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

}  // namespace

DesktopHost::DesktopHost(DesktopOptions options)
    : options_(std::move(options)),
      session_(sessionOptions(options_), sessionEvents()),
      largeAnswerBytes_(options_.devURL ? SIZE_MAX : kLargeAnswerBytes) {
  if (options_.devURL) isLoopbackURL(*options_.devURL, &devOrigin_);
}

host::SessionEvents DesktopHost::sessionEvents() {
  host::SessionEvents events;
  events.toPage = [this](const Json& message) { toPage(message); };
  events.log = [this](platform::LogChannel channel, const std::string& text) {
    std::lock_guard lock(stdoutMutex_);
    std::cerr << "[" << platform::toString(channel) << "] " << text << "\n";
  };
  events.presentNotification = [this](const Json& notification, const std::vector<std::string>& ways) {
    showNotification(notification, ways);
  };
  events.delegateAnswered = [this](const std::string& operation, bool returned) {
    if (options_.automationDir)
      printAutomation(Json{{"type", "delegate"}, {"operation", operation}, {"returned", returned}});
  };
  return events;
}

DesktopHost::~DesktopHost() {
  shutdown();
  if (gapp_) g_object_unref(gapp_);
  if (dataLock_ >= 0) ::close(dataLock_);
}

void DesktopHost::prepare() {
  auto bundle = platform::Bundle::open(options_.appDir);
  bundleId_ = bundle->bundleIdentifier().value_or("app");
  dataDir_ = options_.dataDir ? *options_.dataDir : defaultDataDir(bundleId_);
  // A directory made here holds only this app's data and is private; one
  // that exists (a shared temporary directory) keeps its mode, and the
  // private parts live in private subdirectories.
  std::error_code ec;
  if (!fs::exists(dataDir_, ec)) {
    fs::create_directories(dataDir_.parent_path(), ec);
    if (::mkdir(dataDir_.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create the data directory " + dataDir_.string() + ": " +
                               std::generic_category().message(errno));
  }
  // One running app per data directory; a second one only hands over its
  // URL (forwardToRunningInstance).
  auto lockPath = dataDir_ / ".ostrel-desktop.lock";
  dataLock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  dataInUse_ = dataLock_ >= 0 && ::flock(dataLock_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  session_.setDataDir(dataDir_);
  session_.prepare();
  const auto& config = session_.configuration();
  // The window is titled as the app's icon is: its display name first.
  appName_.clear();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    auto value = bundle->object(key);
    if (value && value->string() && !value->string()->empty()) {
      appName_ = *value->string();
      break;
    }
  }
  if (appName_.empty()) appName_ = config.appName.empty() ? bundleId_ : config.appName;

  // What a desktop has and lacks.
  session_.perform("setDevice", Json{{"cameraAvailable", false}});
  platform::HapticHardware::shared().setObserver([](const Json& feedback) {
    platform::Log::write(platform::LogChannel::ostlog,
                         "Haptics: " + feedback.dump() + " (this desktop has no haptic motor; nothing is felt)");
  });

  auto& files = platform::FileManager::defaultManager();
  auto webDir = config.webDir.empty() ? std::string("public") : config.webDir;
  if (std::error_code missing; !fs::is_directory(bundle->bundlePath() / webDir, missing))
    std::cerr << "ostrel-desktop: the web app's folder " << (bundle->bundlePath() / webDir).string()
              << " does not exist (\"webDir\" in ostrel.config.json is \"" << webDir
              << "\"); the window will show \"Not found\". See docs/desktop.md\n";
  files_ = std::make_unique<WebFiles>(bundle->bundlePath() / webDir,
                                      std::vector<fs::path>{files.temporaryDirectory(), files.dataDirectory()});

  std::string id = bundleId_;
  if (!g_application_id_is_valid(id.c_str())) id = "dev.ostrel.desktop.App";
  // Automated runs stand alone, so that several can run at once.
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                              (options_.automationDir ? G_APPLICATION_NON_UNIQUE : 0));
  gapp_ = gtk_application_new(id.c_str(), flags);
  g_signal_connect_swapped(gapp_, "activate", callback([](DesktopHost* self) { self->activate(); }), this);
  g_signal_connect(gapp_, "open", callback([](GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
                     auto* self = static_cast<DesktopHost*>(data);
                     self->activate();
                     for (gint i = 0; i < count; ++i) {
                       GCharPtr uri(g_file_get_uri(files[i]));
                       if (uri) self->openURL(uri.get());
                     }
                   }),
                   this);
}

bool DesktopHost::forwardToRunningInstance() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, &error)) {
    std::cerr << "ostrel-desktop: " << (error ? error->message : "cannot register the application") << "\n";
    g_clear_error(&error);
    return false;
  }
  if (!g_application_get_is_remote(G_APPLICATION(gapp_))) {
    if (dataInUse_)
      throw std::runtime_error("another ostrel-desktop is running this app on " + dataDir_.string() +
                               ", and with no session bus this one cannot hand " +
                               (options_.openURL ? "it " + *options_.openURL : std::string("it over")) +
                               "; nothing was started (two would share one store). See docs/desktop.md");
    return false;
  }
  if (options_.openURL) {
    GFile* file = g_file_new_for_uri(options_.openURL->c_str());
    GObjectPtr<GFile> owned(file);
    g_application_open(G_APPLICATION(gapp_), &file, 1, "");
  } else {
    g_application_activate(G_APPLICATION(gapp_));
  }
  return true;
}

int DesktopHost::runApplication(platform::UIApplication& application) {
  application_ = &application;
  char arg0[] = "ostrel-desktop";
  char* argv[] = {arg0, nullptr};
  int status = g_application_run(G_APPLICATION(gapp_), 1, argv);
  shutdown();
  return status;
}

void DesktopHost::activate() {
  if (started_) {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  started_ = true;

  // The main queue runs inside the GLib main loop from now on.
  auto& loop = platform::RunLoop::main();
  loop.bindToCurrentThread();
  mainQueueSource_ = g_source_new(&mainQueueFuncs, sizeof(MainQueueSource));
  reinterpret_cast<MainQueueSource*>(mainQueueSource_)->host = this;
  g_source_set_priority(mainQueueSource_, G_PRIORITY_DEFAULT);
  g_source_attach(mainQueueSource_, nullptr);
  loop.setWakeHandler([] { g_main_context_wakeup(nullptr); });

  // A desktop has no push service: registrations end in a clear error.
  application_->setRemoteRegistrationHandler([](platform::UIApplication& app) {
    platform::DispatchQueue::main()->async([&app] {
      platform::NSError error{"OstrelDesktopErrorDomain", 3010,
                              "Remote notifications are not available on this desktop: it has no push service."};
      if (auto d = app.delegate()) d->didFailToRegisterForRemoteNotificationsWithError(app, error);
    });
  });

  // A session ending or a test stopping the host: quit cleanly, so the
  // defaults store is closed.
  for (int signal : {SIGTERM, SIGINT})
    g_unix_signal_add(
        signal,
        +[](gpointer app) -> gboolean {
          g_application_quit(G_APPLICATION(app));
          return G_SOURCE_REMOVE;
        },
        gapp_);

  if (options_.automationDir)
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        +[](gint, GIOCondition, gpointer data) -> gboolean {
          return static_cast<DesktopHost*>(data)->readAutomationInput() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this);

  buildWindow();
  // The web process starts while the native side does; the page's first
  // message is read from the main loop, after the bridge exists.
  webkit_web_view_load_uri(webView_, options_.devURL ? options_.devURL->c_str() : "ostrel://localhost/");
  if (options_.devURL) std::cerr << "ostrel-desktop: the page comes from " << *options_.devURL << "\n";
  if (options_.watch) startWatching();
  session_.start(*application_);
  auto plugins = session_.bridge()->describePlugins();
  if (options_.automationDir) {
    printAutomation(Json{{"type", "ready"}, {"plugins", plugins}});
  } else {
    std::string names;
    for (const auto& p : plugins) names += (names.empty() ? "" : ", ") + p.value("jsName", "");
    std::cerr << "ostrel-desktop: " << appName_ << " is running with " << names << " (data in " << dataDir_.string()
              << ")\n";
  }
  modelChanged();
  gtk_window_present(GTK_WINDOW(window_));
  startClockAtFirstFrame();
}

void DesktopHost::startClockAtFirstFrame() {
  if (GdkFrameClock* frames = gtk_widget_get_frame_clock(window_))
    firstFrameHandler_ = g_signal_connect_swapped(frames, "after-paint", callback([](DesktopHost* self) {
                                                    // Automated runs keep what the person saw first.
                                                    if (self->options_.automationDir)
                                                      self->writeScreenshot("first-frame");
                                                    self->beginClock();
                                                  }),
                                                  this);
  // A window that is never painted (shown on no screen) must not stop time.
  clockFallback_ = g_timeout_add_once(
      2000,
      +[](gpointer data) {
        auto* self = static_cast<DesktopHost*>(data);
        self->clockFallback_ = 0;
        self->beginClock();
      },
      this);
}

void DesktopHost::beginClock() {
  if (firstFrameHandler_) {
    if (GdkFrameClock* frames = gtk_widget_get_frame_clock(window_))
      g_signal_handler_disconnect(frames, firstFrameHandler_);
    firstFrameHandler_ = 0;
  }
  if (clockFallback_) {
    g_source_remove(clockFallback_);
    clockFallback_ = 0;
  }
  auto clock = std::static_pointer_cast<FirstFrameClock>(session_.options().clock);
  if (clock->begin()) g_main_context_wakeup(nullptr);
}

// The web view with the app scheme, the page's scripts and the policies
// that keep navigation inside the app.
void DesktopHost::makeWebView() {
  WebKitWebContext* context = webkit_web_context_get_default();
  static bool schemeRegistered = false;
  if (!schemeRegistered) {
    schemeRegistered = true;
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ostrel");
    webkit_web_context_register_uri_scheme(
        context, "ostrel",
        +[](WebKitURISchemeRequest* request, gpointer data) {
          static_cast<DesktopHost*>(data)->serveAppScheme(request);
        },
        this, nullptr);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  addPageScripts(content.get());

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Pixel-stable output and no GPU needed (Xvfb, remote desktops).
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content.get(), "settings", settings.get(), nullptr));
  // Shown smaller, the page keeps the device's width in CSS pixels.
  if (scale_ != 1) webkit_web_view_set_zoom_level(webView_, scale_);
  if (options_.inspect) webkit_web_inspector_show(webkit_web_view_get_inspector(webView_));

  // The app's pages come from its bundle (or its dev server) only; any
  // other address a page navigates to opens in the person's browser.
  g_signal_connect(webView_, "decide-policy",
                   callback([](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* self = static_cast<DesktopHost*>(data);
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri && g_str_has_prefix(uri, "ostrel://")) return FALSE;
                     if (uri && !self->devOrigin_.empty() && g_str_has_prefix(uri, self->devOrigin_.c_str()))
                       return FALSE;
                     if (uri && (g_str_has_prefix(uri, "about:") || g_str_has_prefix(uri, "data:"))) return FALSE;
                     if (uri) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(webView_, "load-changed", callback([](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<DesktopHost*>(data);
                     // A new document has a new runtime, without the insets.
                     if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
                       self->sentSafeArea_.clear();
                       self->sendSafeArea();
                     }
                     if (event == WEBKIT_LOAD_FINISHED && self->options_.automationDir)
                       self->printAutomation(Json{{"type", "loaded"}});
                   }),
                   this);
}

void DesktopHost::buildWindow() {
  auto profile = session_.device().profile();
  scale_ = fitScale();
  window_ = gtk_application_window_new(gapp_);
  gtk_window_set_title(GTK_WINDOW(window_), appName_.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(profile.screen.width * scale_)),
                              static_cast<int>(std::lround(profile.screen.height * scale_)));
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);

  makeWebView();

  fixed_ = gtk_fixed_new();
  // The content keeps the device's size whatever the page's view does (the
  // keyboard shortens it): a window without resizing takes its content's size.
  gtk_widget_set_size_request(fixed_, static_cast<int>(std::lround(profile.screen.width * scale_)),
                              static_cast<int>(std::lround(profile.screen.height * scale_)));
  gtk_fixed_put(GTK_FIXED(fixed_), GTK_WIDGET(webView_), 0, 0);
  renderer_ = std::make_unique<Renderer>(*this);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), fixed_);
  // A tap on the status-bar strip is the system's, not the page's.
  GtkGesture* statusTap = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(statusTap), GTK_PHASE_CAPTURE);
  g_signal_connect(statusTap, "pressed",
                   callback([](GtkGestureClick* gesture, gint, gdouble, gdouble y, gpointer data) {
                     auto* self = static_cast<DesktopHost*>(data);
                     if (!self->inStatusBar(y)) {
                       gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                       return;
                     }
                     gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                     self->perform("statusBarTap", Json::object());
                   }),
                   this);
  gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(statusTap));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), renderer_->widget());
  gtk_window_set_child(GTK_WINDOW(window_), overlay);
  presenter_ = std::make_unique<Presenter>(*this);
  menu_ = std::make_unique<DeviceMenu>(*this);
  gtk_window_set_titlebar(GTK_WINDOW(window_), menu_->headerBar());

  g_signal_connect(window_, "notify::is-active", callback([](GObject* w, GParamSpec*, gpointer data) {
                     static_cast<DesktopHost*>(data)->windowActiveChanged(gtk_window_is_active(GTK_WINDOW(w)));
                   }),
                   this);
  g_signal_connect(window_, "realize", callback([](GtkWidget* w, gpointer data) {
                     GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
                     g_signal_connect(
                         surface, "notify::state", callback([](GObject* s, GParamSpec*, gpointer d) {
                           auto state = gdk_toplevel_get_state(GDK_TOPLEVEL(s));
                           static_cast<DesktopHost*>(d)->minimisedChanged((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0);
                         }),
                         data);
                   }),
                   this);
}

// The app scheme: the bundle's web folder, the app's own files under the
// file prefix, and large answers waiting for the page to fetch them.
void DesktopHost::serveAppScheme(WebKitURISchemeRequest* request) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::string body;
  WebFiles::Response response;
  if (path.substr(0, kLargeAnswerPath.size()) == kLargeAnswerPath) {
    auto answer = takeLargeAnswer(std::string(path.substr(kLargeAnswerPath.size())));
    response.status = answer ? 200 : 404;
    response.contentType = "application/json";
    if (answer) body = std::move(*answer);
  } else {
    response = files_->resolve(path);
    if (response.status == 200) body = readFile(response.file);
  }
  if (response.status != 200) {
    body = "Not found";
    response.contentType = "text/plain; charset=utf-8";
  }
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> r(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(r.get(), static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(r.get(), response.contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, r.get());
}

// What every page gets before its own scripts: the bridge runtime, the
// console carried to standard error, and the message handlers.
void DesktopHost::addPageScripts(WebKitUserContentManager* content) {
  // The runtime is built into the host, so a host built anywhere (an app's
  // own, against an installed copy) injects the runtime it was built with.
  const std::string runtime(pageRuntime());
  WebKitUserScript* script = webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The page's console and uncaught errors, to standard error.
  static const char* kConsoleScript = R"JS((function () {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ostrelConsole;
  if (!handler) return;
  const text = (v) => {
    if (typeof v === 'string') return v;
    if (v instanceof Error) return v.stack ? v.message + '\n' + v.stack : String(v);
    try { const j = JSON.stringify(v); return j === undefined ? String(v) : j; } catch (e) { return String(v); }
  };
  const send = (level, parts) => { try { handler.postMessage(level + ' ' + parts.map(text).join(' ')); } catch (e) {} };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...parts) { send(level, parts); return original.apply(this, parts); };
  }
  window.addEventListener('error', (e) => send('error', [e.message + ' (' + e.filename + ':' + e.lineno + ':' + e.colno + ')']));
  window.addEventListener('unhandledrejection', (e) => send('error', ['Unhandled promise rejection:', e.reason]));
})();)JS";
  WebKitUserScript* console = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, console);
  webkit_user_script_unref(console);
  webkit_user_content_manager_register_script_message_handler(content, "ostrelConsole", nullptr);
  g_signal_connect(content, "script-message-received::ostrelConsole",
                   callback([](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                     static_cast<DesktopHost*>(data)->onConsoleMessage(messageText(value));
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ostrel", nullptr);
  g_signal_connect(
      content, "script-message-with-reply-received::ostrel",
      callback(
          [](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            static_cast<DesktopHost*>(data)->onScriptMessage(messageText(value), reply, jsc_value_get_context(value));
            return TRUE;
          }),
      this);
  if (options_.automationDir) {
    webkit_user_content_manager_register_script_message_handler(content, "ostrelAutomation", nullptr);
    g_signal_connect(content, "script-message-received::ostrelAutomation",
                     callback([](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                       static_cast<DesktopHost*>(data)->onAutomationMessage(messageText(value));
                     }),
                     this);
  }
}

double DesktopHost::fitScale() const {
  auto screen = session_.device().profile().screen;
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
  if (!monitors || g_list_model_get_n_items(monitors) == 0) return 1;
  GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor.get(), &area);
  // Room for the title bar and a panel, whatever the window manager draws.
  constexpr double kFrameRoom = 96;
  double fit = std::min((area.height - kFrameRoom) / screen.height, (area.width - 32.0) / screen.width);
  return fit >= 1 || fit <= 0.2 ? 1 : fit;
}

bool DesktopHost::inStatusBar(double y) const {
  auto bridge = session_.bridge();
  auto scene = session_.started() ? session_.device().scene() : nullptr;
  if (!bridge || !scene || !bridge->statusBarVisible()) return false;
  auto frame = scene->statusBarManager().statusBarFrame();
  return frame.height() > 0 && y >= frame.minY() * scale_ && y < frame.maxY() * scale_;
}

void DesktopHost::onConsoleMessage(const std::string& text) {
  auto space = text.find(' ');
  std::lock_guard lock(stdoutMutex_);
  std::cerr << "[console." << text.substr(0, space) << "] "
            << (space == std::string::npos ? "" : text.substr(space + 1)) << "\n";
}

void DesktopHost::modelChanged() {
  fitWindowToDevice();
  if (renderer_) renderer_->update();
  if (presenter_) presenter_->update();
  sendSafeArea();
}

void DesktopHost::fitWindowToDevice() {
  auto window = session_.started() ? session_.device().window() : nullptr;
  if (!window_ || !window) return;
  auto bounds = window->bounds();
  std::pair<int, int> points{static_cast<int>(std::lround(bounds.size.width)),
                             static_cast<int>(std::lround(bounds.size.height))};
  if (points == windowPoints_) return;
  // Turned: the content takes the other shape, at the same scale.
  const bool first = windowPoints_.first == 0;
  windowPoints_ = points;
  if (first) return;
  const int w = static_cast<int>(std::lround(points.first * scale_)),
            h = static_cast<int>(std::lround(points.second * scale_));
  gtk_widget_set_size_request(fixed_, w, h);
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
}

void DesktopHost::reloadPage() {
  if (webView_) webkit_web_view_reload(webView_);
}

void DesktopHost::showInspector() {
  if (webView_) webkit_web_inspector_show(webkit_web_view_get_inspector(webView_));
}

void DesktopHost::startWatching() {
  auto bundle = session_.bundle();
  const auto& webDir = session_.configuration().webDir;
  const fs::path root = bundle->bundlePath() / (webDir.empty() ? std::string("public") : webDir);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  watcher_ = std::make_unique<FolderWatcher>(root, [this, root](const fs::path& changed) {
    {
      std::lock_guard lock(stdoutMutex_);
      std::cerr << "ostrel-desktop: " << fs::relative(changed, root).string() << " changed; reloading the page\n";
    }
    if (options_.automationDir) printAutomation(Json{{"type", "reloading"}, {"file", changed.string()}});
    reloadPage();
  });
  std::cerr << "ostrel-desktop: watching " << root.string() << " for changes\n";
}

void DesktopHost::sendSafeArea() {
  // The page's CSS cannot read the insets from the engine here; the runtime
  // sets them as custom properties, and only when they change.
  auto bridge = session_.bridge();
  auto web = bridge ? bridge->webView() : nullptr;
  if (!web || !webView_) return;
  auto insets = web->safeAreaInsets();
  auto text =
      Json{{"top", insets.top}, {"left", insets.left}, {"bottom", insets.bottom}, {"right", insets.right}}.dump();
  if (text == sentSafeArea_) return;
  sentSafeArea_ = text;
  toPage(Json{{"type", "eval"}, {"js", "Ostrel.__setSafeArea(" + text + ")"}});
}

void DesktopHost::perform(const std::string& action, const Json& fields) {
  try {
    session_.perform(action, fields);
  } catch (const std::exception& e) {
    std::cerr << "ostrel-desktop: " << action << ": " << e.what() << "\n";
  }
  modelChanged();
}

void DesktopHost::toPage(const Json& message) {
  auto text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  bool schedule = false;
  {
    std::lock_guard lock(outboxMutex_);
    Outgoing out;
    auto pending = replies_.end();
    if (auto type = message.find("type"); type != message.end() && *type == "result")
      if (auto id = message.find("callbackId"); id != message.end()) pending = replies_.find(id->dump());
    if (pending != replies_.end()) {
      // The answer to a call travels as its message's reply, whatever its size.
      out = Outgoing{std::move(text), pending->second};
      replies_.erase(pending);
    } else if (text.size() > largeAnswerBytes_) {
      auto name = std::to_string(++nextLargeAnswer_);
      largeAnswers_.emplace(name, std::move(text));
      out.text = "Ostrel.__fetch(\"" + std::string(kLargeAnswerPath) + name + "\")";
    } else {
      out.text = "Ostrel.__receive(" + text + ")";
    }
    outbox_.push_back(std::move(out));
    // While the main thread watches for an answer, it sends what comes.
    schedule = !flushScheduled_ && !mainAwaitsAnswer_;
    flushScheduled_ = flushScheduled_ || schedule;
    outboxFilled_.store(true, std::memory_order_release);
  }
  // Scripts are evaluated and replies sent on the main thread; a burst of
  // scripts goes to the page in one evaluation. The hand-off goes through
  // the main queue, whose lock the thread checker sees. The host outlives
  // that queue: stopping the app empties it.
  if (schedule) platform::DispatchQueue::main()->async([this] { flushToPage(); });
}

std::optional<std::string> DesktopHost::takeLargeAnswer(const std::string& name) {
  std::lock_guard lock(outboxMutex_);
  auto it = largeAnswers_.find(name);
  if (it == largeAnswers_.end()) return std::nullopt;
  auto body = std::move(it->second);
  largeAnswers_.erase(it);
  return body;
}

void DesktopHost::showNotification(const Json& n, const std::vector<std::string>& ways) {
  // A notification the app lets show in the foreground goes to the
  // desktop's notification service, where there is one.
  if (std::find(ways.begin(), ways.end(), "alert") != ways.end()) {
    std::string title = n.value("title", "");
    std::string body = n.value("body", "");
    if (auto subtitle = n.value("subtitle", ""); !subtitle.empty()) body = subtitle + (body.empty() ? "" : "\n" + body);
    std::string id = n.value("id", "");
    platform::DispatchQueue::main()->async([id, title, body] {
      auto* app = g_application_get_default();
      if (!app) return;
      // GLib's notification services all speak over the session bus; without
      // one it would only print criticals.
      if (!g_application_get_dbus_connection(app)) {
        static bool said = false;
        if (!std::exchange(said, true))
          std::cerr << "ostrel-desktop: no session bus, so notifications are not shown on the desktop\n";
        return;
      }
      GObjectPtr<GNotification> notification(g_notification_new(title.empty() ? " " : title.c_str()));
      if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
      g_application_send_notification(app, id.empty() ? nullptr : id.c_str(), notification.get());
    });
  }
  if (options_.automationDir) printAutomation(Json{{"type", "presentation"}, {"options", ways}, {"notification", n}});
}

void DesktopHost::release(const PendingReply& pending) {
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

void DesktopHost::flushToPage() {
  std::vector<Outgoing> items;
  {
    std::lock_guard lock(outboxMutex_);
    items.swap(outbox_);
    flushScheduled_ = false;
    outboxFilled_.store(false, std::memory_order_relaxed);
  }
  std::string script;
  auto evaluate = [this, &script] {
    if (script.empty()) return;
    script = "if(window.Ostrel){" + script + "}";
    if (webView_)
      webkit_web_view_evaluate_javascript(webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    script.clear();
  };
  for (auto& item : items) {
    if (!item.reply.reply) {
      (script += item.text) += ';';
      continue;
    }
    evaluate();  // what came before goes first
    GObjectPtr<JSCValue> value(jsc_value_new_string(item.reply.context, item.text.c_str()));
    webkit_script_message_reply_return_value(item.reply.reply, value.get());
    release(item.reply);
  }
  evaluate();
}

void DesktopHost::onScriptMessage(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
  // Anything but a call is answered at once (with nothing); a call's reply
  // waits for its answer.
  if (!session_.started()) return;
  bool call = false;
  auto noteCall = [&](const Json& message) {
    auto id = message.find("callbackId");
    if (message.value("op", "") != "call" || id == message.end()) return;
    call = true;
    std::lock_guard lock(outboxMutex_);
    mainAwaitsAnswer_ = true;
    auto [it, fresh] = replies_.try_emplace(id->dump(), PendingReply{reply, context});
    if (!fresh) return;  // a callback id already waiting: that answer goes by script
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
  };
  if (auto handled = session_.pageText(text, noteCall); !handled)
    std::cerr << "ostrel-desktop: " << handled.failure().message << "\n";
  if (call) awaitQuickAnswer();
}

void DesktopHost::awaitQuickAnswer() {
  // Most calls are answered by their plug-in within a few microseconds.
  // Watching for the answer that long here saves it a wake-up of the main
  // loop, two system calls and a turn, which is a fifth of a small call's
  // round trip; a slower answer is sent from the loop as any other.
  const auto until = std::chrono::steady_clock::now() + kQuickAnswerWait;
  int spins = 0;
  while (!outboxFilled_.load(std::memory_order_acquire)) {
    if ((++spins & 63) == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  bool flush;
  {
    std::lock_guard lock(outboxMutex_);
    mainAwaitsAnswer_ = false;
    flush = !outbox_.empty() && !flushScheduled_;
    flushScheduled_ = flushScheduled_ || flush;
  }
  if (flush) flushToPage();
}

void DesktopHost::printAutomation(const Json& line) {
  std::lock_guard lock(stdoutMutex_);
  std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
}

void DesktopHost::onAutomationMessage(const std::string& text) {
  auto json = Json::parse(text, nullptr, false);
  if (json.is_object()) automationCommand(json);
}

bool DesktopHost::readAutomationInput() {
  char chunk[4096];
  auto n = ::read(0, chunk, sizeof chunk);
  // At the end of input (or /dev/null) stop watching, or the loop would spin.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  if (n < 0) return true;
  automationInput_.append(chunk, static_cast<std::size_t>(n));
  for (auto nl = automationInput_.find('\n'); nl != std::string::npos; nl = automationInput_.find('\n')) {
    auto line = automationInput_.substr(0, nl);
    automationInput_.erase(0, nl + 1);
    auto json = Json::parse(line, nullptr, false);
    if (json.is_object())
      automationCommand(json);
    else if (line.find_first_not_of(" \t\r") != std::string::npos)
      printAutomation(Json{{"type", "error"}, {"message", "not a JSON object: " + line}});
  }
  return true;
}

// Commands of automated runs, from the page's automation handler or from
// standard input, one JSON object each.
void DesktopHost::automationCommand(const Json& command) {
  if (command.contains("report")) printAutomation(Json{{"type", "report"}, {"value", command["report"]}});
  if (command.contains("echo")) {
    // The bare message-handler-and-evaluate round trip, for comparison.
    std::string script = "Ostrel.__echo&&Ostrel.__echo(" + command["echo"].dump() + ")";
    webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (command.contains("eval") && command["eval"].is_string()) {
    auto script = command["eval"].get<std::string>();
    webkit_web_view_evaluate_javascript(webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  if (command.contains("device") && command["device"].is_object()) {
    const auto& fields = command["device"];
    perform(fields.value("action", ""), fields);
  }
  if (command.contains("press") && command["press"].is_string()) {
    if (!presenter_ || !presenter_->press(command["press"]))
      printAutomation(
          Json{{"type", "error"}, {"message", "no button \"" + command["press"].get<std::string>() + "\""}});
  }
  if (command.contains("chooseFiles") && command["chooseFiles"].is_array()) {
    std::vector<std::string> paths;
    for (const auto& p : command["chooseFiles"])
      if (p.is_string()) paths.push_back(p.get<std::string>());
    if (!presenter_ || !presenter_->chooseFiles(paths))
      printAutomation(Json{{"type", "error"}, {"message", "no file dialog is open"}});
  }
  if (command.contains("menu") && command["menu"].is_string()) {
    auto name = command["menu"].get<std::string>();
    if (!menu_ || !menu_->activate(name, command.value("value", "")))
      printAutomation(Json{{"type", "error"}, {"message", "no menu item \"" + name + "\""}});
  }
  // Where the content's top-left corner is in the X window: a person's
  // clicks (tests drive them with xdotool) land below the header bar.
  if (command.value("where", "") == "content" && window_) {
    graphene_point_t at = GRAPHENE_POINT_INIT(0, 0), in{};
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &dx, &dy);
    if (gtk_widget_compute_point(gtk_window_get_child(GTK_WINDOW(window_)), window_, &at, &in))
      printAutomation(Json{{"type", "content"}, {"x", in.x + dx}, {"y", in.y + dy}});
  }
  if (command.value("presented", false) && presenter_)
    printAutomation(Json{{"type", "presented"}, {"value", presenter_->describe()}});
  if (command.contains("screenshot") && command["screenshot"].is_string()) takeScreenshot(command["screenshot"]);
  if (command.value("quit", false)) g_application_quit(G_APPLICATION(gapp_));
}

void DesktopHost::presentedChanged(const Json& description) {
  if (options_.automationDir) printAutomation(Json{{"type", "presented"}, {"value", description}});
}

void DesktopHost::takeScreenshot(const std::string& name) {
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') {
      printAutomation(Json{{"type", "error"}, {"message", "screenshot names are letters, digits, - and _"}});
      return;
    }
  // Render the window right after the next frame is painted: then every
  // widget's drawing is current (a spinner redraws on every frame).
  struct Request {
    DesktopHost* host;
    std::string name;
    GdkFrameClock* clock;
    gulong handler = 0;
  };
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
  if (!clock) {
    printAutomation(Json{{"type", "error"}, {"message", "the window is not shown yet"}});
    return;
  }
  auto* request = new Request{this, name, clock};
  request->handler = g_signal_connect(clock, "after-paint", callback([](GdkFrameClock*, gpointer data) {
                                        auto* r = static_cast<Request*>(data);
                                        g_signal_handler_disconnect(r->clock, r->handler);
                                        r->host->writeScreenshot(r->name);
                                        delete r;
                                      }),
                                      request);
  gtk_widget_queue_draw(window_);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void DesktopHost::writeScreenshot(const std::string& name) {
  // The window's content, below the header bar (a paintable of the toplevel
  // itself draws nothing).
  GtkWidget* content = gtk_window_get_child(GTK_WINDOW(window_));
  int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
  GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(content));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, w, h);
  GskRenderNodePtr node(gtk_snapshot_free_to_node(snapshot));
  Json line{{"type", "screenshot"}, {"name", name}};
  if (node) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GObjectPtr<GdkTexture> texture(
        gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window_)), node.get(), &bounds));
    auto path = (*options_.automationDir / (name + ".png")).string();
    if (texture && gdk_texture_save_to_png(texture.get(), path.c_str())) {
      line["path"] = path;
      line["width"] = w;
      line["height"] = h;
    }
  }
  printAutomation(line);
}

void DesktopHost::windowActiveChanged(bool active) {
  // Without a window manager the window may never be told it has focus;
  // until it has had focus once, losing it means nothing.
  if (active) wasActive_ = true;
  if (!wasActive_ || minimised_) return;
  auto state = application_->applicationState();
  if (active && state != platform::UIApplicationState::active) perform("becomeActive", Json::object());
  if (!active && state == platform::UIApplicationState::active) perform("resignActive", Json::object());
}

void DesktopHost::minimisedChanged(bool minimised) {
  if (minimised == minimised_) return;
  minimised_ = minimised;
  if (minimised) {
    perform("enterBackground", Json::object());
  } else {
    perform("enterForeground", Json::object());
    perform("becomeActive", Json::object());
  }
}

void DesktopHost::openURL(const std::string& url) {
  if (!session_.started()) return;
  try {
    session_.openURL(url);
  } catch (const std::exception& e) {
    std::cerr << "ostrel-desktop: " << url << ": " << e.what() << "\n";
  }
  modelChanged();
}

void DesktopHost::shutdown() {
  if (!started_) return;
  started_ = false;
  presenter_.reset();
  if (clockFallback_) g_source_remove(clockFallback_);
  clockFallback_ = 0;
  platform::RunLoop::main().setWakeHandler(nullptr);
  if (mainQueueSource_) {
    g_source_destroy(mainQueueSource_);
    g_source_unref(mainQueueSource_);
    mainQueueSource_ = nullptr;
  }
  platform::HapticHardware::shared().setObserver(nullptr);
  session_.stop();
  // Calls still open as the app ends stay unanswered, as the page goes too.
  std::lock_guard lock(outboxMutex_);
  for (auto& [id, pending] : replies_) release(pending);
  replies_.clear();
  for (auto& item : outbox_)
    if (item.reply.reply) release(item.reply);
  outbox_.clear();
}

}  // namespace ostrel::desktop
