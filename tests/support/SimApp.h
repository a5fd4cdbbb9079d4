#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosts/sim/SimHost.h"

namespace ostrel::test {

using platform::Json;

// The whole app on a simulated device with a virtual clock: the shell (via the
// process entry), the bridge, the plug-ins and the device, with every output
// line captured. Plug-in tests build on it.
class SimApp {
 public:
  struct Config {
    std::string appDir;  // defaults to the demo bundle
    std::string device = "phone";
    std::optional<std::string> launchURL;
    std::optional<std::string> dataDir;  // default: a fresh one, removed afterwards
    // Plug-ins to load instead of the app's own list.
    std::optional<std::vector<PluginRegistration>> plugins;
  };

  SimApp();
  explicit SimApp(Config config);
  ~SimApp();
  SimApp(const SimApp&) = delete;
  SimApp& operator=(const SimApp&) = delete;

  // Sends one input line (settles afterwards, as the host does).
  bool send(const Json& line);
  bool sendText(const std::string& line);

  // A call with a fresh callback id; the result line once it came, if it did.
  std::optional<Json> call(const std::string& pluginId, const std::string& method,
                           const Json& options = Json::object());
  std::string addListener(const std::string& pluginId, const std::string& eventName);
  void advance(double ms);
  void device(const std::string& action, Json fields = Json::object());
  Json inspect(const std::string& what);

  // Output lines so far; take() also forgets them.
  std::vector<Json> lines() const;
  std::vector<Json> take();
  std::vector<Json> ofType(const std::string& type) const;
  std::optional<Json> resultFor(const std::string& callbackId) const;
  std::vector<Json> eventsFor(const std::string& callbackId) const;

  sim::SimHost& host() { return *host_; }
  std::shared_ptr<Bridge> bridge() { return host_->bridge(); }
  platform::SimDevice& simDevice() { return host_->device(); }

  static std::string demoAppDir();

 private:
  mutable std::mutex mutex_;
  std::vector<Json> lines_;
  std::unique_ptr<sim::SimHost> host_;
  int nextCallback_ = 1;
};

}  // namespace ostrel::test
