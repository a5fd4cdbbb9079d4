#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::platform {

// JSON with insertion order kept: the wire form of bridge messages, and the
// form the simulated device reads its actions in.
using Json = nlohmann::ordered_json;

struct PlatformValue;
using PlatformArray = std::vector<PlatformValue>;
using PlatformDictionary = std::map<std::string, PlatformValue>;
using Date = std::chrono::system_clock::time_point;
using Bytes = std::vector<std::uint8_t>;
struct Null {
  bool operator==(const Null&) const = default;
};

// A property-list style value: what platform dictionaries (bundle information,
// notification user info, image metadata) hold. Unlike JSON it has dates and
// bytes, and integers are kept apart from reals.
struct PlatformValue {
  using Storage = std::variant<Null, bool, std::int64_t, double, std::string, Date, Bytes,
                               std::shared_ptr<PlatformArray>, std::shared_ptr<PlatformDictionary>>;
  Storage value;

  PlatformValue() = default;
  PlatformValue(Null) {}
  PlatformValue(bool b) : value(b) {}
  PlatformValue(int i) : value(std::int64_t{i}) {}
  PlatformValue(std::int64_t i) : value(i) {}
  PlatformValue(double d) : value(d) {}
  PlatformValue(const char* s) : value(std::string(s)) {}
  PlatformValue(std::string s) : value(std::move(s)) {}
  PlatformValue(Date d) : value(d) {}
  PlatformValue(Bytes b) : value(std::move(b)) {}
  PlatformValue(PlatformArray a) : value(std::make_shared<PlatformArray>(std::move(a))) {}
  PlatformValue(PlatformDictionary d) : value(std::make_shared<PlatformDictionary>(std::move(d))) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool isNull() const { return is<Null>(); }
  const std::string* string() const { return std::get_if<std::string>(&value); }
  const PlatformDictionary* dictionary() const {
    auto p = std::get_if<std::shared_ptr<PlatformDictionary>>(&value);
    return p ? p->get() : nullptr;
  }
  const PlatformArray* array() const {
    auto p = std::get_if<std::shared_ptr<PlatformArray>>(&value);
    return p ? p->get() : nullptr;
  }

  // Plain JSON conversion: dates become ISO 8601 text, bytes become arrays of
  // numbers. Used for snapshots; the bridge has its own coercion rules.
  Json toJson() const;
  static PlatformValue fromJson(const Json& json);
};

bool operator==(const PlatformValue& a, const PlatformValue& b);

// JSON text read with its arrays and objects nested at most `maxDepth` deep.
// A value nested deeper is left out, never built (copying or printing one
// would run out of stack), and `tooDeep` says so; the rest is kept, so that a
// call can still be answered. `value` is discarded when the text is not JSON.
inline constexpr int kMaxJsonDepth = 256;
struct BoundedJson {
  Json value;
  bool tooDeep = false;
};
BoundedJson parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth);
// "<what> nest(s) ... more than 256 levels deep", the one wording for
// refusing such text: `what` names it and `verb` agrees with it.
inline std::string nestedTooDeeply(const std::string& what, const std::string& verb = "nests values") {
  return what + " " + verb + " more than " + std::to_string(kMaxJsonDepth) + " levels deep";
}

// A number for output: whole values print as integers (390, not 390.0).
inline Json jsonNumber(double value) {
  // In range first: converting a double past the 64-bit range is undefined.
  if (value > -9e15 && value < 9e15 && value == static_cast<double>(static_cast<std::int64_t>(value)))
    return static_cast<std::int64_t>(value);
  return value;
}

// "2026-12-15T08:19:05.000Z"
std::string formatISO8601(Date date);

}  // namespace ostrel::platform
