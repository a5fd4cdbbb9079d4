/*
 * Reads typed fields from JSON objects and converts platform values into JSON. Every getter goes
 * through the private find helper and then checks the JSON type. A missing key, an input that is
 * not an object, or a value of the wrong type all come back as nullopt. coerceToJSValue and
 * coerceDictionaryToJSObject call each other to walk nested arrays and dictionaries. A value with
 * no JSON form yields nullopt and is dropped from its enclosing array or object, so the rest of
 * the conversion still succeeds.
 */
#include "bridge/JSTypes.h"

#include <cmath>
#include <limits>

namespace ostrel {
namespace jsvalue {
namespace {
// The is_object guard lets each getter take any JSON value, such as an array or null, and simply
// answer absent.
const JSValue* find(const JSObject& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer aims into `object` and is only valid while it lives, so each getter copies the
  // value out before returning.
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> getString(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> getBool(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<int> getInt(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    // The range check comes before narrowing, so 3000000000 gives nullopt instead of a wrapped
    // int.
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(i);
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(u);
  }
  // Floating values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinity
  // fail isfinite, and 1e10 fails the range test. The comparisons happen on the double, because
  // casting an out-of-range double to int is undefined behaviour.
  double d = std::trunc(v->get<double>());
  if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(d);
}

// Integers pass is_number too and are returned converted to double.
std::optional<double> getDouble(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<JSObject> getObject(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_object()) return std::nullopt;
  return *v;
}

std::optional<JSValue> getArray(const JSObject& object, const std::string& key) {
  auto v = find(object, key);
  if (!v || !v->is_array()) return std::nullopt;
  return *v;
}

bool hasType(const JSValue& value, JSType type) {
  switch (type) {
    case JSType::string: return value.is_string();
    case JSType::number: return value.is_number();
    case JSType::boolean: return value.is_boolean();
    case JSType::object: return value.is_object();
    case JSType::array: return value.is_array();
  }
  // Only reached for a JSType value outside the listed enumerators.
  return false;
}

// A single element of the wrong type makes the whole array absent. An empty array passes for any
// elementType.
std::optional<JSValue> getArray(const JSObject& object, const std::string& key, JSType elementType) {
  auto array = getArray(object, key);
  if (!array) return std::nullopt;
  for (const auto& element : *array)
    if (!hasType(element, elementType)) return std::nullopt;
  return array;
}

}  // namespace jsvalue

std::optional<JSValue> JSTypes::coerceToJSValue(const platform::PlatformValue& value, bool formattingDatesAsStrings) {
  using namespace platform;
  if (value.isNull()) return JSValue(nullptr);
  if (auto b = std::get_if<bool>(&value.value)) return JSValue(*b);
  if (auto i = std::get_if<std::int64_t>(&value.value)) return JSValue(*i);
  if (auto d = std::get_if<double>(&value.value)) {
    // NaN and infinity have no JSON number form, so they are left out rather than sent.
    if (!std::isfinite(*d)) return std::nullopt;
    return JSValue(*d);
  }
  if (auto s = value.string()) return JSValue(*s);
  if (auto date = std::get_if<Date>(&value.value)) {
    if (formattingDatesAsStrings) return JSValue(formatISO8601(*date));
    // duration_cast truncates toward zero, so a time 1.5 s after the epoch becomes 1500.
    return JSValue(std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
  }
  if (auto array = value.array()) {
    JSValue out = JSValue::array();
    for (const auto& element : *array)
      if (auto v = coerceToJSValue(element, formattingDatesAsStrings)) out.push_back(std::move(*v));
    return out;
  }
  if (auto dict = value.dictionary()) return coerceDictionaryToJSObject(*dict, formattingDatesAsStrings);
  // Any other kind of value, such as bytes, has no JSON form here.
  return std::nullopt;
}

JSObject JSTypes::coerceDictionaryToJSObject(const std::optional<platform::PlatformDictionary>& dictionary,
                                             bool formattingDatesAsStrings) {
  JSObject out = JSObject::object();
  // A missing dictionary gives an empty object, never an absent one.
  if (!dictionary) return out;
  for (const auto& [key, value] : *dictionary)
    if (auto v = coerceToJSValue(value, formattingDatesAsStrings)) out[key] = std::move(*v);
  return out;
}

}  // namespace ostrel
