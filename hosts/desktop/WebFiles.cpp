/*
 * Maps a request's URL path to a file to serve and its content type. resolve() strips any query or
 * fragment, percent-decodes the rest, and sends paths under kFilePrefix to the file roots and all
 * others to the web root. A file is served only if its real path is an existing regular file
 * inside one of the allowed roots; every other case gives a default Response.
 */
#include "hosts/desktop/WebFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace ostrel::desktop {

namespace fs = std::filesystem;

namespace {

// Escapes decode in either letter case, so %2F gives a slash; a '%' without two hex digits after
// it, as in "%4" at the end or "%zz", fails the whole path, and '+' is left as it is.
std::optional<std::string> percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return std::nullopt;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        h = static_cast<char>(std::tolower(static_cast<unsigned char>(h)));
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        return -1;
      };
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // A NUL would cut the path short in the system's calls.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The real path of an existing file, links resolved; none when it does not exist.
std::optional<fs::path> realPath(const fs::path& p) {
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// Compares as strings with a slash appended to the root, so root /srv/www matches /srv/www/a but
// not /srv/www2/a.
bool isInside(const fs::path& file, const fs::path& root) {
  auto r = root.native();
  if (!r.empty() && r.back() != '/') r.push_back('/');
  return file.native().compare(0, r.size(), r) == 0;
}

bool isRegularFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

WebFiles::WebFiles(fs::path webRoot, std::vector<fs::path> fileRoots) {
  // Roots are compared by their real paths, so a link in a root's own path
  // (/tmp on some systems) does not hide files that are inside it.
  webRoot_ = realPath(webRoot).value_or(webRoot);
  // A web root that does not resolve is kept as given; file roots that do not resolve are dropped.
  for (auto& r : fileRoots)
    if (auto real = realPath(r)) fileRoots_.push_back(*real);
}

WebFiles::Response WebFiles::resolve(std::string_view urlPath) const {
  Response notFound;
  auto query = urlPath.find_first_of("?#");
  if (query != std::string_view::npos) urlPath = urlPath.substr(0, query);
  auto decoded = percentDecode(urlPath);
  if (!decoded || decoded->empty() || decoded->front() != '/') return notFound;

  std::optional<fs::path> candidate;
  const std::vector<fs::path>* roots = nullptr;
  std::vector<fs::path> web{webRoot_};
  std::string_view path = *decoded;
  // Only the prefix alone or the prefix followed by a slash selects the file roots; the prefix
  // with anything else appended is looked up under the web root, and the prefix alone leaves an
  // empty path that does not resolve.
  if (path == kFilePrefix || (path.substr(0, kFilePrefix.size()) == kFilePrefix && path[kFilePrefix.size()] == '/')) {
    candidate = fs::path(std::string(path.substr(kFilePrefix.size())));
    roots = &fileRoots_;
  } else {
    std::string rel(path.substr(1));
    // A directory path serves its index: / gives index.html, /docs/ gives docs/index.html.
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    candidate = webRoot_ / rel;
    roots = &web;
  }
  // Checking the resolved path, not the requested one, keeps ../ segments and links that lead out
  // of a root from being served.
  auto real = realPath(*candidate);
  if (!real || !isRegularFile(*real)) return notFound;
  bool allowed = std::any_of(roots->begin(), roots->end(), [&](const fs::path& r) { return isInside(*real, r); });
  if (!allowed) return notFound;
  return Response{200, *real, contentTypeFor(*real)};
}

std::string WebFiles::contentTypeFor(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  };
  // The extension is lowercased, so .PNG matches .png; no extension, or an unknown one, gives
  // application/octet-stream.
  auto ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace ostrel::desktop
