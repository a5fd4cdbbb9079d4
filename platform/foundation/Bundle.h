#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An application bundle: a directory with an Info.plist. `main()` is the one
// the host opened at start.
class Bundle {
 public:
  // Throws BundleError naming the file when Info.plist is missing or unreadable.
  static std::shared_ptr<Bundle> open(const std::filesystem::path& directory);
  static std::shared_ptr<Bundle> main();
  static void setMain(std::shared_ptr<Bundle> bundle);

  const std::filesystem::path& bundlePath() const { return path_; }
  // None when the bundle has no information dictionary.
  const std::optional<PlatformDictionary>& infoDictionary() const { return info_; }
  std::optional<PlatformValue> object(const std::string& infoDictionaryKey) const;
  std::optional<std::string> bundleIdentifier() const;
  // The bundle's localisations that match the user's languages, in the
  // user's order; the development region when none matches.
  std::vector<std::string> preferredLocalizations() const;
  // A file in the bundle, if it exists.
  std::optional<std::filesystem::path> path(const std::string& resource, const std::string& extension) const;

  Bundle(std::filesystem::path path, std::optional<PlatformDictionary> info);

 private:
  std::filesystem::path path_;
  std::optional<PlatformDictionary> info_;
};

// Reads an XML or binary property list. Throws BundleError naming the file.
PlatformValue readPropertyList(const std::filesystem::path& file);
PlatformValue parsePropertyList(const std::string& bytes);

}  // namespace ostrel::platform
