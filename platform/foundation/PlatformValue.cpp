#include "platform/foundation/PlatformValue.h"

#include <cstdio>
#include <ctime>

namespace ostrel::platform {

std::string formatISO8601(Date date) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(date.time_since_epoch()).count();
  // Floor division keeps millis in 0..999 before the epoch: ms = -1500 gives secs = -2 and millis
  // = 500, which prints as 1969-12-31T23:59:58.500Z.
  auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

namespace {

int hexValue(std::string_view text, std::size_t at) {
  // Returns -1 when the four digits run past the end or one is not hex; -1 lies outside both
  // surrogate ranges, so the caller copies such an escape unchanged.
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// JavaScript strings may hold half of a surrogate pair (an emoji cut by
// slice), which JSON.stringify writes as a lone \uD8xx escape that no UTF-8
// parser accepts. Each becomes U+FFFD, as a browser's text decoder makes it.
std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
  std::string out;
  bool changed = false, inString = false;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only escapes inside string literals are examined; everything outside strings is copied
    // through.
    if (!inString) {
      inString = c == '"';
      out += c;
      continue;
    }
    // An escaped quote is consumed together with its backslash below, so a quote reaching here
    // ends the string.
    if (c == '"') inString = false;
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    // Any other escape is copied as a pair, so its second character is never read as a quote or a
    // new escape.
    if (text[i + 1] != 'u') {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    int v = hexValue(text, i + 2);
    bool high = v >= 0xD800 && v <= 0xDBFF, low = v >= 0xDC00 && v <= 0xDFFF;
    if (high && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      int next = hexValue(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\ufffd";
      changed = true;
      i += 5;
      continue;
    }
    out += c;
  }
  // nullopt means nothing was replaced, so a second parse would fail the same way.
  if (!changed) return std::nullopt;
  return out;
}

BoundedJson parseAsIs(std::string_view text, int maxDepth) {
  BoundedJson out;
  // The parser keeps its own stack on the heap; values past the limit are
  // dropped as they start, so nothing under them is built.
  Json::parser_callback_t limit = [&out, maxDepth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      out.tooDeep = true;
      // Returning false discards this container and everything inside it; tooDeep records that
      // something was left out.
      return false;
    }
    return true;
  };
  // With exceptions off, invalid text yields a discarded value instead of throwing.
  out.value = Json::parse(text.begin(), text.end(), limit, false);
  return out;
}

}  // namespace

BoundedJson parseJsonBounded(std::string_view text, int maxDepth) {
  if (text.find("\\u") != std::string_view::npos) {
    // Only text with an escape can hold a lone surrogate; the common case
    // is not copied.
    auto first = parseAsIs(text, maxDepth);
    if (!first.value.is_discarded()) return first;
    if (auto repaired = replaceLoneSurrogates(text)) return parseAsIs(*repaired, maxDepth);
    // With nothing to repair, the first failed result is returned.
    return first;
  }
  return parseAsIs(text, maxDepth);
}

Json PlatformValue::toJson() const {
  struct Visitor {
    Json operator()(Null) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(Date d) const { return formatISO8601(d); }
    Json operator()(const Bytes& b) const {
      Json out = Json::array();
      for (auto byte : b) out.push_back(byte);
      return out;
    }
    Json operator()(const std::shared_ptr<PlatformArray>& a) const {
      Json out = Json::array();
      for (const auto& v : *a) out.push_back(v.toJson());
      return out;
    }
    Json operator()(const std::shared_ptr<PlatformDictionary>& d) const {
      Json out = Json::object();
      for (const auto& [k, v] : *d) out[k] = v.toJson();
      return out;
    }
  };
  return std::visit(Visitor{}, value);
}

PlatformValue PlatformValue::fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      // Values above INT64_MAX have no int64 form and become doubles, which may round them; 2^64-1
      // is one such value.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::array: {
      PlatformArray out;
      for (const auto& v : json) out.push_back(fromJson(v));
      return out;
    }
    case Json::value_t::object: {
      PlatformDictionary out;
      for (const auto& [k, v] : json.items()) out[k] = fromJson(v);
      return out;
    }
    // null, and any other type the switch does not name, become Null.
    default: return Null{};
  }
}

bool operator==(const PlatformValue& a, const PlatformValue& b) {
  // Different alternatives never compare equal, so an integer 1 and a real 1.0 differ.
  if (a.value.index() != b.value.index()) return false;
  // Arrays and dictionaries compare by contents rather than by the shared pointers the variant
  // holds.
  if (auto x = a.array()) return *x == *b.array();
  if (auto x = a.dictionary()) return *x == *b.dictionary();
  return a.value == b.value;
}

}  // namespace ostrel::platform
