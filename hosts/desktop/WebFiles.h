#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::desktop {

// What the app's custom scheme serves for one request path: the bundle's web
// files, and under /_ostrel_file_/ only files inside the app's own
// directories (temporary and data). Everything else is "not found", so a page
// can never read arbitrary files of the machine.
class WebFiles {
 public:
  static constexpr std::string_view kFilePrefix = "/_ostrel_file_";

  struct Response {
    int status = 404;
    std::filesystem::path file;  // resolved, inside an allowed root (status 200)
    std::string contentType;
  };

  WebFiles(std::filesystem::path webRoot, std::vector<std::filesystem::path> fileRoots);

  // `urlPath` is the request's path as it appears in the URL (percent-encoded).
  Response resolve(std::string_view urlPath) const;

  static std::string contentTypeFor(const std::filesystem::path& file);

 private:
  std::filesystem::path webRoot_;
  std::vector<std::filesystem::path> fileRoots_;
};

}  // namespace ostrel::desktop
