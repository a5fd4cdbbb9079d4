#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// A URL as text with its parts split out. Enough of the platform's URL for
// opening links and naming files.
class URL {
 public:
  // Absolute ("scheme:rest") or relative ("www.example.com",
  // "notes/a.txt", with no scheme), as the platform reads URL text; none for
  // empty text, blanks or control characters, or a first segment with a
  // colon that does not start a valid scheme.
  static std::optional<URL> make(std::string_view text);
  // Only a URL with a scheme.
  static std::optional<URL> makeAbsolute(std::string_view text);
  static URL fileURL(std::string_view path);

  const std::string& absoluteString() const { return text_; }
  // Empty for a relative URL.
  const std::string& scheme() const { return scheme_; }
  bool isFileURL() const;
  // The decoded path of a file URL, or of the part after the authority.
  std::string path() const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::string scheme_;
};

std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);

}  // namespace ostrel::platform
