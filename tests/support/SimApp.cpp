#include "tests/support/SimApp.h"

#include "app/AppMain.h"

#ifndef OSTREL_SOURCE_DIR
#error "OSTREL_SOURCE_DIR must be defined"
#endif

namespace ostrel::test {

std::string SimApp::demoAppDir() { return std::string(OSTREL_SOURCE_DIR) + "/examples/demo"; }

SimApp::SimApp() : SimApp(Config{}) {}

SimApp::SimApp(Config config) {
  sim::SimOptions options;
  options.appDir = config.appDir.empty() ? demoAppDir() : config.appDir;
  options.device = config.device;
  options.launchURL = config.launchURL;
  if (config.dataDir) options.dataDir = *config.dataDir;
  options.readInput = false;
  host_ = std::make_unique<sim::SimHost>(options, [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(Json::parse(line));
  });
  host_->prepare();
  if (config.plugins) host_->setPlugins(*config.plugins);
  platform::UIApplication::setHost(host_.get());
  char arg0[] = "ostrel-test";
  char* argv[] = {arg0, nullptr};
  app::main(1, argv);
  platform::UIApplication::setHost(nullptr);
}

SimApp::~SimApp() { host_->stop(); }

bool SimApp::send(const Json& line) { return host_->handleLine(line.dump()); }
bool SimApp::sendText(const std::string& line) { return host_->handleLine(line); }

std::optional<Json> SimApp::call(const std::string& pluginId, const std::string& method, const Json& options) {
  std::string id = "t" + std::to_string(nextCallback_++);
  send(Json{{"op", "call"}, {"callbackId", id}, {"pluginId", pluginId}, {"methodName", method}, {"options", options}});
  return resultFor(id);
}

std::string SimApp::addListener(const std::string& pluginId, const std::string& eventName) {
  std::string id = "l" + std::to_string(nextCallback_++);
  send(Json{{"op", "addListener"}, {"callbackId", id}, {"pluginId", pluginId}, {"eventName", eventName}});
  return id;
}

void SimApp::advance(double ms) { send(Json{{"op", "advance"}, {"ms", ms}}); }

void SimApp::device(const std::string& action, Json fields) {
  fields["op"] = "device";
  fields["action"] = action;
  send(fields);
}

Json SimApp::inspect(const std::string& what) {
  send(Json{{"op", "inspect"}, {"what", what}});
  auto found = ofType("inspect");
  return found.empty() ? Json() : found.back()["value"];
}

std::vector<Json> SimApp::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<Json> SimApp::take() {
  std::lock_guard lock(mutex_);
  auto out = std::move(lines_);
  lines_.clear();
  return out;
}

std::vector<Json> SimApp::ofType(const std::string& type) const {
  std::vector<Json> out;
  for (const auto& l : lines())
    if (l.value("type", "") == type) out.push_back(l);
  return out;
}

std::optional<Json> SimApp::resultFor(const std::string& callbackId) const {
  for (const auto& l : lines())
    if (l.value("type", "") == "result" && l["callbackId"] == callbackId) return l;
  return std::nullopt;
}

std::vector<Json> SimApp::eventsFor(const std::string& callbackId) const {
  std::vector<Json> out;
  for (const auto& l : lines())
    if (l.value("type", "") == "event" && l["callbackId"] == callbackId) out.push_back(l);
  return out;
}

}  // namespace ostrel::test
