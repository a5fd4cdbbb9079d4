/*
 * Parses URL text into the whole string plus its scheme, builds file URLs and extracts decoded
 * paths. path() strips parts by position, so it relies on scheme_ being the prefix of text_ before
 * a colon, as make and fileURL set it.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>

namespace ostrel::platform {

std::optional<URL> URL::make(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  URL url;
  url.text_ = std::string(text);
  // A colon in the first segment (before any "/", "?" or "#") ends a scheme;
  // without one the text is a relative reference.
  auto firstSegment = text.substr(0, text.find_first_of("/?#"));
  auto colon = firstSegment.find(':');
  // For example "notes/a:b" has the first segment "notes", so it is relative, while "mailto:x"
  // gets the scheme "mailto".
  if (colon == std::string_view::npos) return url;
  auto scheme = text.substr(0, colon);
  // A scheme must start with a letter, so "1a:x" gives none.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  url.scheme_ = std::string(scheme);
  return url;
}

std::optional<URL> URL::makeAbsolute(std::string_view text) {
  auto url = make(text);
  if (!url || url->scheme_.empty()) return std::nullopt;
  return url;
}

URL URL::fileURL(std::string_view path) {
  URL url;
  url.scheme_ = "file";
  url.text_ = "file://" + percentEncodePath(path);
  return url;
}

bool URL::isFileURL() const {
  std::string lower = scheme_;
  // The scheme is compared without regard to case, so "FILE:" counts.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "file";
}

std::string URL::path() const {
  std::string_view rest(text_);
  if (!scheme_.empty()) rest.remove_prefix(scheme_.size() + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return percentDecode(rest);
}

std::string percentEncodePath(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Letters, digits, "/" and "-_.~" stay; every other byte becomes %XX in uppercase hex, so a
    // space gives %20.
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a % followed by two hex digits is decoded, so "%zz", or "%4" at the end, stays as
    // written. Decoded bytes are not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && val(text[i + 1]) >= 0 && val(text[i + 2]) >= 0) {
      out += static_cast<char>(val(text[i + 1]) * 16 + val(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ostrel::platform
