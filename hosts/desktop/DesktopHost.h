#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hosts/core/AppSession.h"
#include "hosts/desktop/WebFiles.h"
#include "platform/foundation/Result.h"
#include "platform/ui/UIApplication.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GSource GSource;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace ostrel::desktop {

struct DesktopOptions {
  std::filesystem::path appDir;
  std::string device = "phone";
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::string> openURL;
  // Test and benchmark runs: the page may report values, ask for
  // screenshots (written here) and quit, through a second message handler.
  std::optional<std::filesystem::path> automationDir;
  // Opens the web inspector with the window.
  bool inspect = false;
  // The page comes from a dev server on this machine instead of the bundle.
  std::optional<std::string> devURL;
  // Reloads the page when a file under the bundle's web folder changes.
  bool watch = false;

  static platform::Result<DesktopOptions> parse(int argc, char** argv);
  static const char* usage();
};

class DeviceMenu;
class FolderWatcher;
class Presenter;
class Renderer;

// ostrel-desktop: the app in a GTK window with a WebKitGTK web view. The
// device model, the bridge and the plug-ins are the same as ostrel-sim's; this
// host runs them on the real clock inside the GLib main loop, shows the UI
// model, and turns what the person does into the device's actions.
class DesktopHost final : public platform::ApplicationHost {
 public:
  explicit DesktopHost(DesktopOptions options);
  ~DesktopHost() override;

  // Opens the bundle and the data directory. Throws std::runtime_error naming
  // the file at fault.
  void prepare();
  // Hands a URL to an instance of this app that is already running. True
  // when there was one (this process then has nothing more to do). Throws
  // std::runtime_error when one runs on the same data but cannot be reached
  // (no session bus): two would share one store unknowingly.
  bool forwardToRunningInstance();

  int runApplication(platform::UIApplication& application) override;

  // What the person does, as the device's actions (main thread).
  void perform(const std::string& action, const platform::Json& fields);
  host::AppSession& session() { return session_; }
  // The plug-ins to load, in order; the app's own list unless replaced before start.
  void setPlugins(std::vector<PluginRegistration> plugins) { session_.setPlugins(std::move(plugins)); }
  GtkWidget* window() const { return window_; }
  // Points on the device per pixel on this screen: a device taller than the
  // screen is shown smaller, with its logical size unchanged.
  double scale() const { return scale_; }

  void reloadPage();
  void showInspector();

  // Called after main-queue work and device actions: the UI follows the model.
  void modelChanged();
  // The screen shown over the app changed (automated runs print it).
  void presentedChanged(const platform::Json& description);

 private:
  void activate();
  void buildWindow();
  void makeWebView();
  void serveAppScheme(WebKitURISchemeRequest* request);
  void addPageScripts(WebKitUserContentManager* content);
  host::SessionEvents sessionEvents();
  // A message for the page (any thread): batched into one script per turn
  // of the main loop; a large one waits here for the page to fetch it.
  void toPage(const platform::Json& message);
  void flushToPage();
  struct PendingReply;
  static void release(const PendingReply& pending);
  // The body of a large answer, once; empty when there is none by that name.
  std::optional<std::string> takeLargeAnswer(const std::string& name);
  void showNotification(const platform::Json& notification, const std::vector<std::string>& ways);
  void sendSafeArea();
  // A message of the page. A call's answer goes back as the reply to its
  // message: the page's promise resolves without a script being compiled.
  void onScriptMessage(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context);
  // Waits briefly for the answer of the call just handed on, and sends it.
  void awaitQuickAnswer();
  void onAutomationMessage(const std::string& text);
  void onConsoleMessage(const std::string& text);
  double fitScale() const;
  // The window takes the device's size in this orientation.
  void fitWindowToDevice();
  void startWatching();
  bool inStatusBar(double y) const;
  void automationCommand(const platform::Json& command);
  // False at the end of input.
  bool readAutomationInput();
  void printAutomation(const platform::Json& line);
  void windowActiveChanged(bool active);
  void minimisedChanged(bool minimised);
  void openURL(const std::string& url);
  void takeScreenshot(const std::string& name);
  // The window as it is drawn now, to the automation directory.
  void writeScreenshot(const std::string& name);
  void shutdown();
  // The app's clock runs from the window's first painted frame.
  void startClockAtFirstFrame();
  void beginClock();

  DesktopOptions options_;
  std::filesystem::path dataDir_;
  std::string bundleId_;
  std::string appName_;
  host::AppSession session_;
  std::unique_ptr<WebFiles> files_;
  GtkApplication* gapp_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  GSource* mainQueueSource_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<DeviceMenu> menu_;
  std::unique_ptr<FolderWatcher> watcher_;
  // "scheme://host:port/" of --dev-url: pages there are the app's.
  std::string devOrigin_;
  // Answers larger than this reach the page as a body it fetches.
  std::size_t largeAnswerBytes_;
  std::pair<int, int> windowPoints_{0, 0};
  platform::UIApplication* application_ = nullptr;
  bool started_ = false;
  bool wasActive_ = false;
  bool minimised_ = false;
  bool firstPaintReported_ = false;
  double scale_ = 1;
  int dataLock_ = -1;
  bool dataInUse_ = false;
  unsigned long firstFrameHandler_ = 0;
  unsigned clockFallback_ = 0;

  std::mutex outboxMutex_;
  // A call's message waiting for its reply, and the context to make it in.
  struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
  };
  // Messages for the page, in order: scripts, or replies to calls.
  struct Outgoing {
    std::string text;
    PendingReply reply;  // a reply's; else a script
  };
  std::vector<Outgoing> outbox_;
  std::map<std::string, PendingReply> replies_;  // by the call's callbackId as JSON
  bool flushScheduled_ = false;
  bool mainAwaitsAnswer_ = false;                    // the main thread watches for an answer
  std::atomic<bool> outboxFilled_{false};            // read without the lock while it watches
  std::map<std::string, std::string> largeAnswers_;  // by name, until fetched
  unsigned long nextLargeAnswer_ = 0;
  std::string sentSafeArea_;
  std::mutex stdoutMutex_;
  std::string automationInput_;

  friend class Presenter;
  friend class Renderer;
};

}  // namespace ostrel::desktop
