#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/JSTypes.h"
#include "bridge/OSTPluginCall.h"

namespace ostrel {

// Messages from the page, as JSON objects with an "op":
//   {"op":"call","callbackId","pluginId","methodName","options"?}
//   {"op":"addListener","callbackId","pluginId","eventName"}
//   {"op":"removeListener","callbackId"}
struct CallMessage {
  JSValue callbackId;
  std::string pluginId;
  std::string methodName;
  JSObject options = JSObject::object();
};
struct AddListenerMessage {
  JSValue callbackId;
  std::string pluginId;
  std::string eventName;
};
struct RemoveListenerMessage {
  JSValue callbackId;
};
using BridgeMessage = std::variant<CallMessage, AddListenerMessage, RemoveListenerMessage>;

struct DecodedMessage {
  std::optional<BridgeMessage> message;
  std::string error;  // set when message is empty
  // A call that names itself fully but cannot be made (its options are not
  // an object): answered through its callback with `error`, as the page
  // waits for that answer.
  std::optional<CallMessage> refusedCall;
};

namespace codec {
DecodedMessage decode(const JSObject& json);
DecodedMessage decode(std::string_view text);

// Messages to the page.
JSObject result(const JSValue& callbackId, const std::string& pluginId, const std::string& methodName,
                const CallOutcome& outcome);
JSObject event(const JSValue& callbackId, const std::string& pluginId, const std::string& eventName,
               const std::optional<JSObject>& data);
JSObject windowEvent(const std::string& eventName, const std::optional<std::string>& data);
JSObject jsEvent(const std::string& eventName, const std::string& target);
JSObject eval(const std::string& js);
JSObject error(const std::string& message);
}  // namespace codec

}  // namespace ostrel
