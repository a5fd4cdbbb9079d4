#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/OSTPlugin.h"
#include "platform/foundation/DispatchQueue.h"

namespace ostrel::test {

// A plug-in for exercising the bridge: each method shows one way of finishing.
class TestPlugin final : public BridgedPlugin<TestPlugin> {
 public:
  static constexpr const char* kIdentifier = "TestPlugin";
  static constexpr const char* kJsName = "Test";
  using BridgedPlugin::BridgedPlugin;

  static const std::vector<PluginMethodEntry<TestPlugin>>& methodTable() {
    static const std::vector<PluginMethodEntry<TestPlugin>> table = {
        {"echo", &TestPlugin::echo},
        {"resolveEmpty", &TestPlugin::resolveEmpty},
        {"resolveObject", &TestPlugin::resolveObject},
        {"finishTwice", &TestPlugin::finishTwice},
        {"fail", &TestPlugin::fail},
        {"notImplemented", &TestPlugin::notImplemented},
        {"emit", &TestPlugin::emit},
        {"later", &TestPlugin::later},
        {"where", &TestPlugin::where},
    };
    return table;
  }

  void load() override { loaded = true; }

  void echo(std::shared_ptr<OSTPluginCall> call) { call->resolve(call->options()); }
  void resolveEmpty(std::shared_ptr<OSTPluginCall> call) { call->resolve(); }
  void resolveObject(std::shared_ptr<OSTPluginCall> call) { call->resolve(JSObject::object()); }
  void finishTwice(std::shared_ptr<OSTPluginCall> call) {
    call->resolve(JSObject{{"first", true}});
    call->reject("second");
  }
  void fail(std::shared_ptr<OSTPluginCall> call) {
    auto code = call->getString("code");
    call->reject(call->getString("message", "failed"), code);
  }
  void notImplemented(std::shared_ptr<OSTPluginCall> call) { call->unimplemented(); }
  // Sends event "name" with "data" (absent when not given), retained if "retain".
  void emit(std::shared_ptr<OSTPluginCall> call) {
    auto data = call->getObject("data");
    notifyListeners(call->getString("name", "tick"), data, call->getBool("retain", false));
    call->resolve();
  }
  // Resolves from the main queue after "ms" of virtual time.
  void later(std::shared_ptr<OSTPluginCall> call) {
    auto ms = call->getDouble("ms", 0);
    platform::DispatchQueue::main()->asyncAfter(platform::milliseconds(ms), [call] {
      call->resolve(JSObject{{"done", true}});
    });
  }
  // Answers whether the method ran on the main thread.
  void where(std::shared_ptr<OSTPluginCall> call) {
    call->resolve(JSObject{{"main", platform::DispatchQueue::main()->isCurrent()}});
  }

  std::atomic<bool> loaded{false};
};

}  // namespace ostrel::test
