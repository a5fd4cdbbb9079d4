// Arbitrary bytes as a message the page posts, through the path the desktop
// host takes: the app session of the demo app, on the simulated device with
// its virtual clock, every plug-in loaded. Whatever the page sends, the app
// answers or refuses and goes on.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/AppMain.h"
#include "hosts/core/AppSession.h"

namespace {

class FuzzHost final : public ostrel::platform::ApplicationHost {
 public:
  explicit FuzzHost(ostrel::host::AppSession& session) : session_(session) {}
  int runApplication(ostrel::platform::UIApplication& application) override {
    session_.start(application);
    return 0;
  }

 private:
  ostrel::host::AppSession& session_;
};

ostrel::host::AppSession& session() {
  static ostrel::host::AppSession* s = [] {
    ostrel::host::SessionOptions options;
    options.appDir = std::string(OSTREL_SOURCE_DIR) + "/examples/demo";
    auto data = std::filesystem::temp_directory_path() / "ostrel-fuzz-page-message";
    std::filesystem::create_directories(data);
    options.dataDir = data;
    auto* created = new ostrel::host::AppSession(options, {});
    created->prepare();
    static FuzzHost host(*created);
    ostrel::platform::UIApplication::setHost(&host);
    char arg0[] = "fuzz_page_message";
    char* argv[] = {arg0, nullptr};
    ostrel::app::main(1, argv);
    return created;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = session();
  (void)s.pageText(std::string_view(reinterpret_cast<const char*>(data), size));
  s.device().settle();
  return 0;
}
