// Arbitrary bytes as a message from the page: decoding, then every typed
// getter and the colour reader on whatever options came through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/MessageCodec.h"
#include "bridge/OSTPluginCall.h"
#include "bridge/PluginConfig.h"
#include "bridge/UIColorOstrel.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = codec::decode(text);
  // The colour reader gets the raw bytes too, whether or not they decode to a message.
  UIColorOstrel::color(text);
  // Only call messages go on to build an OSTPluginCall; listener messages and failed decodes stop
  // here.
  if (!decoded.message) return 0;
  auto* call = std::get_if<CallMessage>(&*decoded.message);
  if (!call) return 0;
  // The finisher encodes each outcome with codec::result and dumps it with bad UTF-8 replaced, so
  // the encoder sees whatever options arrived.
  OSTPluginCall c(call->callbackId, call->pluginId, call->methodName, call->options,
                  [](const OSTPluginCall& c, const CallOutcome& o) {
                    auto out = codec::result(c.callbackId(), c.pluginId(), c.methodName(), o)
                                   .dump(-1, ' ', false, JSObject::error_handler_t::replace);
                    (void)out;
                  });
  // The same options also go through PluginConfig's lookups.
  PluginConfig config(call->options);
  for (const auto& [key, value] : call->options.items()) {
    (void)c.getString(key);
    (void)c.getBool(key);
    (void)c.getInt(key);
    (void)c.getFloat(key);
    (void)c.getDouble(key);
    (void)c.getObject(key);
    // Every element type is tried, so the typed array filter meets each kind of mismatch.
    for (auto type : {JSType::string, JSType::number, JSType::boolean, JSType::object, JSType::array})
      (void)c.getArray(key, type);
    (void)config.getInt(key, 0);
    (void)config.getBoolean(key, false);
    if (auto s = c.getString(key)) UIColorOstrel::color(*s);
  }
  c.resolve(call->options);
  // This second finish has to be ignored. Because the call is already finished, the destructor
  // then skips its own rejection.
  c.reject("again");
  return 0;
}
