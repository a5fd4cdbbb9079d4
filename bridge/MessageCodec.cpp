/*
 * Turns messages from the page into typed BridgeMessage values and builds the JSON objects sent
 * back to it. decode(text) parses with a depth limit and then hands over to decode(json).
 * decode(json) dispatches on "op" and checks each required field in a fixed order. It stops at the
 * first failure and leaves its description in `error`. The outbound builders each produce an
 * object tagged by "type" and add optional members only when they hold a value.
 */
#include "bridge/MessageCodec.h"

namespace ostrel::codec {
namespace {

// Accepts strings, including an empty one, and integers. For example, 7 and "a1" pass, while 7.5,
// true and null fail.
bool validCallbackId(const JSValue& v) { return v.is_string() || v.is_number_integer() || v.is_number_unsigned(); }

// Reads a required text field, or says what is wrong with it.
std::optional<std::string> requireText(const JSObject& json, const char* key, const std::string& op,
                                       std::string& error) {
  // A missing key and a present but invalid value produce different messages.
  auto it = json.find(key);
  if (it == json.end()) {
    error = "\"" + op + "\" needs \"" + key + "\"";
    return std::nullopt;
  }
  // An empty string counts as invalid: "pluginId": "" yields "\"pluginId\" must be a non-empty
  // string".
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    error = "\"" + std::string(key) + "\" must be a non-empty string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<JSValue> requireCallbackId(const JSObject& json, const std::string& op, std::string& error) {
  auto it = json.find("callbackId");
  if (it == json.end()) {
    error = "\"" + op + "\" needs \"callbackId\"";
    return std::nullopt;
  }
  if (!validCallbackId(*it)) {
    error = "\"callbackId\" must be a string or an integer";
    return std::nullopt;
  }
  // The id is returned as it stands, so replies can echo it with the same JSON type the page sent.
  return *it;
}

}  // namespace

DecodedMessage decode(const JSObject& json) {
  DecodedMessage out;
  if (!json.is_object()) {
    out.error = "a message must be a JSON object";
    return out;
  }
  auto opIt = json.find("op");
  if (opIt == json.end() || !opIt->is_string()) {
    out.error = "a message needs an \"op\" string";
    return out;
  }
  // This reference aims into `json`, which outlives `out`. It is also quoted in the error texts.
  const auto& op = opIt->get_ref<const std::string&>();
  std::string& error = out.error;
  // Fields are checked as callbackId, then pluginId, then methodName, so the error always names
  // the first one that fails.
  if (op == "call") {
    auto id = requireCallbackId(json, op, error);
    if (!id) return out;
    auto plugin = requireText(json, "pluginId", op, error);
    if (!plugin) return out;
    auto method = requireText(json, "methodName", op, error);
    if (!method) return out;
    JSObject options = JSObject::object();
    // Absent or null options both leave the empty object.
    if (auto it = json.find("options"); it != json.end() && !it->is_null()) {
      if (!it->is_object()) {
        error = "\"options\" must be an object";
        // Here `message` stays empty while `refusedCall` carries the id, plug-in and method, so
        // the caller can still answer the waiting callback. The bad options are replaced by an
        // empty object.
        out.refusedCall = CallMessage{std::move(*id), std::move(*plugin), std::move(*method), JSObject::object()};
        return out;
      }
      options = *it;
    }
    out.message = CallMessage{std::move(*id), std::move(*plugin), std::move(*method), std::move(options)};
  } else if (op == "addListener") {
    auto id = requireCallbackId(json, op, error);
    if (!id) return out;
    auto plugin = requireText(json, "pluginId", op, error);
    if (!plugin) return out;
    auto name = requireText(json, "eventName", op, error);
    if (!name) return out;
    out.message = AddListenerMessage{std::move(*id), std::move(*plugin), std::move(*name)};
  } else if (op == "removeListener") {
    auto id = requireCallbackId(json, op, error);
    if (!id) return out;
    out.message = RemoveListenerMessage{std::move(*id)};
  } else {
    // No refusedCall is set here, because no callbackId has been checked.
    error = "unknown op \"" + op + "\"";
  }
  return out;
}

DecodedMessage decode(std::string_view text) {
  auto parsed = platform::parseJsonBounded(text);
  // A parse failure is reported before depth, so text that is both unparseable and deep is
  // reported as unparseable.
  if (parsed.value.is_discarded())
    return DecodedMessage{std::nullopt, "not a JSON object: could not parse the line", std::nullopt};
  if (parsed.tooDeep) return DecodedMessage{std::nullopt, platform::nestedTooDeeply("the message"), std::nullopt};
  return decode(parsed.value);
}

JSObject result(const JSValue& callbackId, const std::string& pluginId, const std::string& methodName,
                const CallOutcome& outcome) {
  // "success" is always present. A success adds "data" only when there is some. A failure adds an
  // "error" object holding "message" and, when set, "code", "data" and "cause".
  JSObject out{{"type", "result"},
               {"callbackId", callbackId},
               {"pluginId", pluginId},
               {"methodName", methodName},
               {"success", outcome.success}};
  if (outcome.success) {
    if (outcome.data) out["data"] = *outcome.data;
  } else {
    JSObject err{{"message", outcome.message}};
    if (outcome.code) err["code"] = *outcome.code;
    if (outcome.errorData) err["data"] = *outcome.errorData;
    // "cause" carries only the underlying error's localized description text.
    if (outcome.error) err["cause"] = outcome.error->localizedDescription;
    out["error"] = std::move(err);
  }
  return out;
}

JSObject event(const JSValue& callbackId, const std::string& pluginId, const std::string& eventName,
               const std::optional<JSObject>& data) {
  JSObject out{{"type", "event"}, {"callbackId", callbackId}, {"pluginId", pluginId}, {"eventName", eventName}};
  if (data) out["data"] = *data;
  return out;
}

// Unlike `event`, the data here is a string, not an object.
JSObject windowEvent(const std::string& eventName, const std::optional<std::string>& data) {
  JSObject out{{"type", "windowEvent"}, {"eventName", eventName}};
  if (data) out["data"] = *data;
  return out;
}

JSObject jsEvent(const std::string& eventName, const std::string& target) {
  return JSObject{{"type", "jsEvent"}, {"eventName", eventName}, {"target", target}};
}

JSObject eval(const std::string& js) { return JSObject{{"type", "eval"}, {"js", js}}; }

JSObject error(const std::string& message) { return JSObject{{"type", "error"}, {"message", message}}; }

}  // namespace ostrel::codec
