/*
 * Holds one call from the page to a plug-in: its callback id, plug-in and method names, and its
 * options, which are forced to an object so the typed getters always read from one. Each getter
 * hands the options to the shared jsvalue readers, and the defaulted forms fall back whenever the
 * reader gives none. resolve, reject and unimplemented each build a CallOutcome and pass it to
 * finish, which lets only the first one through to the finisher by flipping an atomic flag. The
 * destructor rejects a call that was never finished, unless leaveOpen was called.
 */
#include "bridge/OSTPluginCall.h"

#include "platform/foundation/Log.h"

namespace ostrel {

// Options that are not an object, such as null, an array or a number, are replaced by an empty
// object, so every getter reads an object.
OSTPluginCall::OSTPluginCall(JSValue callbackId, std::string pluginId, std::string methodName, JSObject options,
                             Finisher finisher)
    : callbackId_(std::move(callbackId)),
      pluginId_(std::move(pluginId)),
      methodName_(std::move(methodName)),
      options_(options.is_object() ? std::move(options) : JSObject::object()),
      finisher_(std::move(finisher)) {}

OSTPluginCall::~OSTPluginCall() {
  // A finished call has already answered, and a call marked by leaveOpen is meant to stay pending,
  // so neither one is rejected here.
  if (finished_.load() || leftOpen_.load()) return;
  // Nothing holds this call any more, so nothing could answer it later.
  reject("\"" + pluginId_ + "." + methodName_ + "()\" ended without an answer");
}

std::optional<std::string> OSTPluginCall::getString(const std::string& key) const {
  return jsvalue::getString(options_, key);
}
std::string OSTPluginCall::getString(const std::string& key, const std::string& defaultValue) const {
  return getString(key).value_or(defaultValue);
}
std::optional<bool> OSTPluginCall::getBool(const std::string& key) const { return jsvalue::getBool(options_, key); }
bool OSTPluginCall::getBool(const std::string& key, bool defaultValue) const {
  return getBool(key).value_or(defaultValue);
}
std::optional<int> OSTPluginCall::getInt(const std::string& key) const { return jsvalue::getInt(options_, key); }
int OSTPluginCall::getInt(const std::string& key, int defaultValue) const { return getInt(key).value_or(defaultValue); }
// Built on getDouble, so it accepts exactly the values getDouble accepts and narrows them to
// float.
std::optional<float> OSTPluginCall::getFloat(const std::string& key) const {
  auto d = getDouble(key);
  if (!d) return std::nullopt;
  return static_cast<float>(*d);
}
std::optional<double> OSTPluginCall::getDouble(const std::string& key) const {
  return jsvalue::getDouble(options_, key);
}
double OSTPluginCall::getDouble(const std::string& key, double defaultValue) const {
  return getDouble(key).value_or(defaultValue);
}
std::optional<JSObject> OSTPluginCall::getObject(const std::string& key) const {
  return jsvalue::getObject(options_, key);
}
std::optional<JSValue> OSTPluginCall::getArray(const std::string& key) const {
  return jsvalue::getArray(options_, key);
}
std::optional<JSValue> OSTPluginCall::getArray(const std::string& key, JSType elementType) const {
  return jsvalue::getArray(options_, key, elementType);
}

// A default CallOutcome is a success with no data, which the bridge encodes as resolved without
// data.
void OSTPluginCall::resolve() { finish(CallOutcome{}); }

void OSTPluginCall::resolve(const JSObject& data) {
  CallOutcome outcome;
  // Non-object data is swapped for an empty object, so resolving with data always sends an object,
  // unlike resolve() with none.
  outcome.data = data.is_object() ? data : JSObject::object();
  finish(std::move(outcome));
}

// The message is always set; code, error and data stay absent unless they are given.
void OSTPluginCall::reject(const std::string& message, std::optional<std::string> code,
                           std::optional<platform::NSError> error, std::optional<JSObject> data) {
  CallOutcome outcome;
  outcome.success = false;
  outcome.message = message;
  outcome.code = std::move(code);
  outcome.error = std::move(error);
  outcome.errorData = std::move(data);
  finish(std::move(outcome));
}

void OSTPluginCall::unimplemented() { unimplemented("not implemented"); }

// The outcome is always tagged with the code UNIMPLEMENTED, so the page can tell it apart from
// other rejections.
void OSTPluginCall::unimplemented(const std::string& message) {
  CallOutcome outcome;
  outcome.success = false;
  outcome.message = message;
  outcome.code = "UNIMPLEMENTED";
  finish(std::move(outcome));
}

void OSTPluginCall::finish(CallOutcome outcome) {
  // exchange returns the previous value, so across threads only the first caller sees false and
  // goes on. Later callers are dropped, and the drop is logged only in debug builds.
  if (finished_.exchange(true)) {
#ifndef NDEBUG
    platform::Log::write(platform::LogChannel::ostlog, "⚡️  " + pluginId_ + "." + methodName_ +
                                                           "() was already finished; a second finish is ignored");
#endif
    return;
  }
  // The finisher runs on the thread that finished the call. With no finisher the outcome is
  // discarded, but the call still counts as finished.
  if (finisher_) finisher_(*this, outcome);
}

}  // namespace ostrel
