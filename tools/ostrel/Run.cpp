#include "tools/ostrel/Commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace ostrel::tool {
namespace fs = std::filesystem;

namespace {

bool executable(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// A host program: beside this one (an installed copy), where the build put
// it (a build tree), else on PATH.
std::optional<fs::path> findHost(const std::string& name, const std::string& self, const char* built) {
  std::error_code ec;
  auto here = fs::read_symlink("/proc/self/exe", ec);
  if (ec) here = fs::path(self);
  if (executable(here.parent_path() / name)) return here.parent_path() / name;
  if (built && *built && executable(built)) return fs::path(built);
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    for (std::size_t start = 0; start <= list.size();) {
      auto end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      fs::path candidate = fs::path(list.substr(start, end - start)) / name;
      if (end > start && executable(candidate)) return candidate;
      start = end + 1;
    }
  }
  return std::nullopt;
}

bool haveDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(variable); value && *value) return true;
  return false;
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& self) {
  std::string dir;
  bool sim = false;
  std::vector<std::string> passed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << runUsage() << "\n";
      return 0;
    }
    if (arg == "--sim")
      sim = true;
    else if (arg == "--app")
      return usageError("run", "give the app's folder as DIR, not with --app", runUsage());
    else if (dir.empty() && (arg.empty() || arg[0] != '-'))
      dir = arg;
    else
      passed.push_back(arg);
  }
  if (dir.empty()) return usageError("run", "DIR is required", runUsage());
  std::optional<fs::path> host;
  if (!sim) {
    if (!haveDisplay()) {
      std::cerr << "ostrel run: no display (DISPLAY and WAYLAND_DISPLAY are unset); running on the simulated device\n";
      sim = true;
    } else if (!(host = findHost("ostrel-desktop", self, OSTREL_BUILT_DESKTOP))) {
      std::cerr << "ostrel run: ostrel-desktop is not installed; running on the simulated device\n";
      sim = true;
    }
  }
  if (sim) host = findHost("ostrel-sim", self, OSTREL_BUILT_SIM);
  if (!host) {
    std::cerr << "ostrel run: ostrel-sim was found neither beside ostrel nor on PATH\n";
    return 1;
  }
  std::vector<std::string> command{host->string(), "--app", dir};
  command.insert(command.end(), passed.begin(), passed.end());
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::cout.flush();
  ::execv(argv[0], argv.data());
  std::cerr << "ostrel run: " << command[0] << " could not be started: " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace ostrel::tool
