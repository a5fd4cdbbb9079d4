#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/JSTypes.h"
#include "platform/ui/UIApplication.h"

namespace ostrel {

struct OSTPluginMethod {
  std::string name;
  std::string returnType;
  // initWithName:returnType:
  OSTPluginMethod(std::string name, std::string returnType)
      : name(std::move(name)), returnType(std::move(returnType)) {}
  bool operator==(const OSTPluginMethod&) const = default;
};

inline constexpr const char* OSTPluginReturnPromise = "promise";

// How a call ended, as the bridge encodes it.
struct CallOutcome {
  bool success = true;
  std::optional<JSObject> data;  // resolve: absent means "resolved without data"
  std::string message;           // reject / unimplemented
  std::optional<std::string> code;
  std::optional<platform::NSError> error;
  std::optional<JSObject> errorData;
};

// One JavaScript call. Getters read the options with the shared typed rules;
// the call is finished at most once, from any thread.
class OSTPluginCall {
 public:
  using Finisher = std::function<void(const OSTPluginCall&, const CallOutcome&)>;

  OSTPluginCall(JSValue callbackId, std::string pluginId, std::string methodName, JSObject options, Finisher finisher);
  ~OSTPluginCall();

  const JSValue& callbackId() const { return callbackId_; }
  const std::string& pluginId() const { return pluginId_; }
  const std::string& methodName() const { return methodName_; }
  const JSObject& options() const { return options_; }

  std::optional<std::string> getString(const std::string& key) const;
  std::string getString(const std::string& key, const std::string& defaultValue) const;
  std::optional<bool> getBool(const std::string& key) const;
  bool getBool(const std::string& key, bool defaultValue) const;
  std::optional<int> getInt(const std::string& key) const;
  int getInt(const std::string& key, int defaultValue) const;
  std::optional<float> getFloat(const std::string& key) const;
  std::optional<double> getDouble(const std::string& key) const;
  double getDouble(const std::string& key, double defaultValue) const;
  std::optional<JSObject> getObject(const std::string& key) const;
  std::optional<JSValue> getArray(const std::string& key) const;
  std::optional<JSValue> getArray(const std::string& key, JSType elementType) const;

  void resolve();
  void resolve(const JSObject& data);
  void reject(const std::string& message, std::optional<std::string> code = std::nullopt,
              std::optional<platform::NSError> error = std::nullopt, std::optional<JSObject> data = std::nullopt);
  void unimplemented();
  void unimplemented(const std::string& message);

  bool isFinished() const { return finished_.load(); }

  // This call is meant to stay without an answer when it is released: a
  // listener's callback, or a path on which the plug-in deliberately leaves
  // the promise pending. Any other call released unanswered is rejected
  // ("\"Share.share()\" ended without an answer"), so that no page waits
  // for ever on a call that nothing holds any more.
  void leaveOpen() { leftOpen_ = true; }

 private:
  void finish(CallOutcome outcome);

  JSValue callbackId_;
  std::string pluginId_;
  std::string methodName_;
  JSObject options_;
  Finisher finisher_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> leftOpen_{false};
};

}  // namespace ostrel
