#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/Bridge.h"
#include "hosts/core/AppSession.h"
#include "platform/foundation/Result.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/UIApplication.h"

namespace ostrel::sim {

struct SimOptions {
  std::filesystem::path appDir;
  std::string device = "phone";
  std::optional<std::filesystem::path> dataDir;
  bool realClock = false;
  std::optional<std::string> launchURL;
  std::optional<std::filesystem::path> script;
  bool autostartNetwork = true;
  // The reachability service refuses to start the network monitor at load.
  bool networkMonitorFails = false;
  // "sim": the device's own flags, set by the network action; "linux":
  // this machine's routes and links through netlink.
  std::string network = "sim";
  // False for an embedding (tests) that feeds lines through handleLine.
  bool readInput = true;

  // The options, or a message for a bad command line.
  static platform::Result<SimOptions> parse(int argc, char** argv);
  static const char* usage();
};

// ostrel-sim: runs the app session on the simulated device and carries JSON
// lines in and out. Tests drive the same object through handleLine.
class SimHost final : public platform::ApplicationHost {
 public:
  using Output = std::function<void(const std::string& line)>;

  SimHost(SimOptions options, Output output);
  ~SimHost() override;

  // Opens the bundle, the configuration and the data directory. Throws
  // std::runtime_error with a message naming the file at fault.
  void prepare();

  // ApplicationHost: start, then read lines until quit or end of input.
  int runApplication(platform::UIApplication& application) override;
  // The start sequence; prints "ready".
  void start(platform::UIApplication& application);
  // One input line; false after "quit".
  bool handleLine(std::string_view line);
  // Tears the app down so that another host can start in this process.
  void stop();

  // The plug-ins to load; the app's own list unless replaced before start.
  void setPlugins(std::vector<PluginRegistration> plugins) { session_->setPlugins(std::move(plugins)); }

  const InstanceConfiguration& configuration() const { return session_->configuration(); }
  platform::SimDevice& device() { return session_->device(); }
  std::shared_ptr<Bridge> bridge() const { return session_->bridge(); }
  void emit(const platform::Json& line);

 private:
  void runInput(int fd);

  SimOptions options_;
  Output output_;
  std::mutex outputMutex_;
  std::unique_ptr<host::AppSession> session_;
  std::filesystem::path dataDir_;
  bool removeDataDir_ = false;
};

}  // namespace ostrel::sim
