#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/Bridge.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformValue.h"
#include "platform/foundation/ProcessScope.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::host {

struct SessionOptions {
  std::filesystem::path appDir;
  std::string device = "phone";
  // Where the app keeps its files and defaults; the host chooses it.
  std::filesystem::path dataDir;
  bool realClock = false;
  // A clock of the host's own, in place of either of those.
  std::shared_ptr<platform::Clock> clock;
  // The URL the app is launched with, if any.
  std::optional<std::string> launchURL;
  bool autostartNetwork = true;
  // The reachability service refuses to start the network monitor at load.
  bool networkMonitorFails = false;
  // "sim": the device's own flags, set by the network action; "linux":
  // this machine's routes and links through netlink.
  std::string network = "sim";
  // With the machine's network: the network action may still take it away
  // (a person's "offline" in the desktop's device menu), giving the device
  // flags of its own until `{"connection": "machine"}` gives it back.
  bool networkSwitchable = false;
};

// What the running app tells its host. Every callback may come from any
// thread (plug-ins answer on their own queues); hosts hand work on to their
// own threads as they need.
struct SessionEvents {
  // A message for the page: a call's result, an event, or a script to run.
  std::function<void(const platform::Json& message)> toPage;
  std::function<void(platform::LogChannel channel, const std::string& text)> log;
  // A notification the app lets show while it is in the foreground, with
  // the ways to show it ("alert", "sound", "badge", ...).
  std::function<void(const platform::Json& notification, const std::vector<std::string>& options)> presentNotification;
  // The app delegate's answer to an opened URL or a continued activity.
  std::function<void(const std::string& operation, bool returned)> delegateAnswered;
};

// One running app: the platform state, the device model, the bridge and the
// plug-ins. Both hosts drive the same session; they differ only in how they
// carry its events to a person or a program.
class AppSession {
 public:
  AppSession(SessionOptions options, SessionEvents events);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // Opens the bundle, the configuration and the data directory, and sets up
  // the platform as a new process has it. Throws std::runtime_error with a
  // message naming the file at fault.
  void prepare();
  // The launch sequence: the delegate, the window with its web view, the
  // bridge and the plug-ins; the app ends active.
  void start(platform::UIApplication& application);
  // Tears the app down so that another session can start in this process.
  void stop();

  // A message from the page (a call, or a listener added or removed). A
  // message that is not one is answered by the returned failure.
  platform::Result<void> pageMessage(const platform::BoundedJson& message);
  // The same from the text a web view hands over. The page speaks only the
  // bridge's messages (calls, listeners added and removed); the device's own
  // actions are for the host and the person using it.
  // `accepted` sees the message once it is known to be one, before it is
  // carried out (a host that answers calls by its own route notes the call).
  platform::Result<void> pageText(std::string_view text,
                                  const std::function<void(const platform::Json& message)>& accepted = {});

  // What the person or the system does to the device; throws
  // platform::SimError for an unknown action or bad fields.
  void perform(const std::string& action, const platform::Json& fields);
  // Hands a URL to the app as the system would (the delegate's openURL).
  bool openURL(const std::string& url, const platform::PlatformDictionary& options = {});

  // Set before prepare when the host chooses the directory only then.
  void setDataDir(std::filesystem::path dir) { options_.dataDir = std::move(dir); }
  // The plug-ins to load; the app's own list unless replaced before start.
  void setPlugins(std::vector<PluginRegistration> plugins) { plugins_ = std::move(plugins); }

  const SessionOptions& options() const { return options_; }
  const InstanceConfiguration& configuration() const { return config_; }
  std::shared_ptr<platform::Bundle> bundle() const { return bundle_; }
  platform::SimDevice& device() { return *device_; }
  const platform::SimDevice& device() const { return *device_; }
  bool started() const { return started_; }
  std::shared_ptr<Bridge> bridge() const { return bridge_; }

 private:
  class Transport;
  void registerHostActions();
  void registerLinkActions();
  void registerViewActions();
  void registerNetworkSwitch();
  void registerRemoteRegistration();
  void registerSnapshots();

  SessionOptions options_;
  SessionEvents events_;
  std::shared_ptr<platform::Bundle> bundle_;
  std::shared_ptr<platform::Clock> clock_;
  std::unique_ptr<platform::SimDevice> device_;
  std::shared_ptr<Bridge> bridge_;
  InstanceConfiguration config_;
  std::optional<std::vector<PluginRegistration>> plugins_;
  bool started_ = false;
  // Everything process-wide the session changed, put back by stop().
  std::optional<platform::ProcessScope> scope_;
};

}  // namespace ostrel::host
