#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"

namespace ostrel {

// What crosses the bridge: JSON values, objects keeping insertion order.
using JSValue = platform::Json;
using JSObject = platform::Json;

enum class JSType { string, number, boolean, object, array };

// The typed reading rules shared by call options and plug-in configuration:
// a value of the wrong type counts as absent.
namespace jsvalue {
std::optional<std::string> getString(const JSObject& object, const std::string& key);
std::optional<bool> getBool(const JSObject& object, const std::string& key);
// Any number, a fraction truncated toward zero; out of range is absent.
std::optional<int> getInt(const JSObject& object, const std::string& key);
std::optional<double> getDouble(const JSObject& object, const std::string& key);
std::optional<JSObject> getObject(const JSObject& object, const std::string& key);
std::optional<JSValue> getArray(const JSObject& object, const std::string& key);
// Absent unless every element has the type.
std::optional<JSValue> getArray(const JSObject& object, const std::string& key, JSType elementType);
bool hasType(const JSValue& value, JSType type);
}  // namespace jsvalue

struct JSTypes {
  // Platform dictionary to JS object. Dates become ISO 8601 text when
  // `formattingDatesAsStrings`, else JavaScript time values (milliseconds
  // since 1970). Values with no JSON form (bytes) are left out.
  static JSObject coerceDictionaryToJSObject(const std::optional<platform::PlatformDictionary>& dictionary,
                                             bool formattingDatesAsStrings = false);
  static std::optional<JSValue> coerceToJSValue(const platform::PlatformValue& value, bool formattingDatesAsStrings);
};

}  // namespace ostrel
