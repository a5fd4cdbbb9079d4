#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel::platform {

// The app's file areas: a data directory chosen by the host and a private
// temporary directory inside it.
class FileManager {
 public:
  static FileManager& defaultManager();

  // Creates <dataDir> (keeping the mode of one that exists) and the private
  // <dataDir>/tmp and <dataDir>/Library (0700). Throws std::system_error.
  void configure(const std::filesystem::path& dataDirectory);
  std::filesystem::path dataDirectory() const;
  std::filesystem::path temporaryDirectory() const;

  bool fileExists(const std::filesystem::path& path) const;
  std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path) const;

  // Creates a new file without following a link and without replacing an
  // existing file; fails with the errno of the refusal.
  std::error_code createFile(const std::filesystem::path& path, const void* data, std::size_t size) const;

 private:
  mutable std::mutex mutex_;
  std::filesystem::path data_;
  std::filesystem::path tmp_;
};

// "<$XDG_DATA_HOME or ~/.local/share>/ostrel/<bundleId>"
std::filesystem::path defaultDataDirectory(const std::string& bundleIdentifier);

// Resolves `path` (links and "..") and answers whether it lies strictly inside
// one of `roots` (also resolved). Used wherever a path from outside must stay
// within the app's own areas.
bool isInside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots,
              std::filesystem::path* resolved = nullptr);

}  // namespace ostrel::platform
