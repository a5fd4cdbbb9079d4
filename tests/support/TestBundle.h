#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/SimApp.h"

namespace ostrel::test {

// A copy of the demo bundle (Info.plist and launch storyboard) with its own
// ostrel.config.json, removed afterwards. `editPlist` may change the
// Info.plist text; the storyboard is copied under `storyboardFile`.
class TestBundle {
 public:
  explicit TestBundle(const Json& config, const std::function<void(std::string&)>& editPlist = nullptr,
                      const std::string& storyboardFile = "LaunchScreen.storyboard") {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    std::ifstream in(SimApp::demoAppDir() + "/Info.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), {});
    if (editPlist) editPlist(plist);
    std::ofstream(dir_ / "Info.plist") << plist;
    std::filesystem::copy_file(SimApp::demoAppDir() + "/LaunchScreen.storyboard", dir_ / storyboardFile);
    std::ofstream(dir_ / "ostrel.config.json") << config.dump();
  }
  // A bundle whose configuration has only this plug-in's section.
  static Json pluginConfig(const std::string& jsName, const Json& section) {
    return Json{{"appId", "dev.ostrel.demo"}, {"plugins", {{jsName, section}}}};
  }
  ~TestBundle() { std::filesystem::remove_all(dir_); }
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  SimApp::Config config(const std::string& device = "phone") const {
    SimApp::Config c;
    c.appDir = dir_.string();
    c.device = device;
    return c;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
};

}  // namespace ostrel::test
