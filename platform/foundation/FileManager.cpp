/*
 * Sets up the app's data directory with private tmp and Library subdirectories, and offers file
 * helpers around them. configure must run before dataDirectory and temporaryDirectory return
 * anything but empty paths, and each getter copies its path under the mutex. createFile makes a
 * new file exclusively, and isInside checks that a path from outside resolves strictly within
 * given roots.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ostrel::platform {

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

void FileManager::configure(const std::filesystem::path& dataDirectory) {
  std::filesystem::create_directories(dataDirectory);
  // canonical needs an existing path, so it runs after create_directories; the resolved path is
  // the one stored.
  auto data = std::filesystem::canonical(dataDirectory);
  // The data directory may be shared (a temporary directory given on the
  // command line) and keeps its mode; what is private to the app lives in
  // private subdirectories: temporary files, and the preferences under
  // Library.
  auto tmp = data / "tmp";
  for (const auto& own : {tmp, data / "Library"}) {
    // EEXIST is accepted so configure can run again; lstat then refuses a link or non-directory
    // standing in the name, and chmod tightens an existing directory to 0700.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), own.string());
    struct stat st {};
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw std::system_error(ENOTDIR, std::generic_category(), own.string() + " is not a directory");
    ::chmod(own.c_str(), 0700);
  }
  // Paths are stored only after both subdirectories pass their checks, so a throw leaves the
  // previous configuration.
  std::lock_guard lock(mutex_);
  data_ = data;
  tmp_ = tmp;
}

std::filesystem::path FileManager::dataDirectory() const {
  std::lock_guard lock(mutex_);
  return data_;
}

std::filesystem::path FileManager::temporaryDirectory() const {
  std::lock_guard lock(mutex_);
  return tmp_;
}

bool FileManager::fileExists(const std::filesystem::path& path) const {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::vector<std::string> FileManager::contentsOfDirectory(const std::filesystem::path& path) const {
  std::vector<std::string> names;
  std::error_code ec;
  // Iteration stops quietly on error, so a missing directory gives an empty list.
  for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::error_code FileManager::createFile(const std::filesystem::path& path, const void* data, std::size_t size) const {
  // O_EXCL refuses an existing file and O_NOFOLLOW a link as the final component; the process
  // umask can narrow 0600 further.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  // write may take fewer bytes than asked, so the loop advances by n until all are written; size 0
  // leaves an empty file.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      ::unlink(path.c_str());
      return ec;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    // A file whose bytes may not all have landed is not left behind.
    std::error_code ec(errno, std::generic_category());
    ::unlink(path.c_str());
    return ec;
  }
  return {};
}

std::filesystem::path defaultDataDirectory(const std::string& bundleIdentifier) {
  std::filesystem::path base;
  // Unset or empty variables fall through, so HOME=/home/u alone gives
  // /home/u/.local/share/ostrel/<bundleIdentifier>.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "ostrel" / bundleIdentifier;
}

bool isInside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots,
              std::filesystem::path* resolved) {
  std::error_code ec;
  if (!path.is_absolute()) return false;
  auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    auto realRoot = std::filesystem::weakly_canonical(root, ec);
    if (ec) continue;
    auto rel = real.lexically_relative(realRoot);
    // An empty or "." result means the path is the root itself, and a leading ".." means it lies
    // outside, so only strict descendants pass: root /data accepts /data/tmp/x but not
    // /data/../etc, which relates as ../etc.
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    if (resolved) *resolved = real;
    return true;
  }
  return false;
}

}  // namespace ostrel::platform
