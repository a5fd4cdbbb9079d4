#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hosts/desktop/WebFiles.h"
#include "hosts/sim/SimHost.h"
#include "platform/ui/UIApplication.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GSource GSource;

namespace ostrel::desktop {

struct DesktopOptions {
  std::filesystem::path appDir;
  std::string device = "phone";
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::string> openURL;
  // Test and benchmark runs: the page may report values, ask for
  // screenshots (written here) and quit, through a second message handler.
  std::optional<std::filesystem::path> automationDir;

  static std::variant<DesktopOptions, std::string> parse(int argc, char** argv);
  static const char* usage();
};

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
  // when there was one (this process then has nothing more to do).
  bool forwardToRunningInstance();

  int runApplication(platform::UIApplication& application) override;

  // What the person does, as the device's actions (main thread).
  void perform(const std::string& action, const platform::Json& fields);
  sim::SimHost& core() { return core_; }
  GtkWidget* window() const { return window_; }

  // Called after main-queue work and device actions: the UI follows the model.
  void modelChanged();
  // The screen shown over the app changed (automated runs print it).
  void presentedChanged(const platform::Json& description);

 private:
  void activate();
  void buildWindow();
  void onOutput(const std::string& line);
  void flushToPage();
  void showNotification(const platform::Json& presentation);
  void onScriptMessage(const std::string& text);
  void onAutomationMessage(const std::string& text);
  void automationCommand(const platform::Json& command);
  // False at the end of input.
  bool readAutomationInput();
  void printAutomation(const platform::Json& line);
  void windowActiveChanged(bool active);
  void minimisedChanged(bool minimised);
  void openURL(const std::string& url);
  void takeScreenshot(const std::string& name);
  void shutdown();

  DesktopOptions options_;
  std::filesystem::path dataDir_;
  std::string bundleId_;
  std::string appName_;
  sim::SimHost core_;
  std::unique_ptr<WebFiles> files_;
  GtkApplication* gapp_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  GSource* mainQueueSource_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<Presenter> presenter_;
  platform::UIApplication* application_ = nullptr;
  bool started_ = false;
  bool wasActive_ = false;
  bool minimised_ = false;
  bool firstPaintReported_ = false;

  std::mutex outboxMutex_;
  std::vector<std::string> outbox_;  // messages for the page, in order
  bool flushScheduled_ = false;
  std::mutex stdoutMutex_;
  std::string automationInput_;

  friend class Presenter;
  friend class Renderer;
};

}  // namespace ostrel::desktop
