// Every plug-in the app registers is documented and typed: its docs page,
// its TypeScript declarations and its module export name each method.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/AllPlugins.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "PushNotifications" -> "push-notifications": the name of its files.
std::string fileName(const std::string& jsName) {
  std::string out;
  for (char c : jsName) {
    if (std::isupper(static_cast<unsigned char>(c)) && !out.empty()) out += '-';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

TEST(PluginDocs, EveryRegisteredPluginHasItsPageAndTypesNamingEachMethod) {
  const fs::path source = OSTREL_SOURCE_DIR;
  const auto index = readText(source / "web/types/index.d.ts");
  const auto moduleTypes = readText(source / "web/index.d.ts");
  const auto module = readText(source / "web/index.js");
  const auto docsIndex = readText(source / "docs/README.md");
  for (const auto& plugin : plugins::allPlugins()) {
    SCOPED_TRACE(plugin.jsName);
    const auto name = fileName(plugin.jsName);
    const auto page = source / "docs/plugins" / (name + ".md");
    const auto types = source / "web/types" / (name + ".d.ts");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    ASSERT_TRUE(fs::is_regular_file(types)) << types;
    const auto pageText = readText(page);
    const auto typesText = readText(types);
    for (const auto& method : plugin.pluginMethods) {
      const bool named = pageText.find("`" + method.name + "`") != std::string::npos ||
                         pageText.find("`" + method.name + "(") != std::string::npos;
      EXPECT_TRUE(named) << method.name << " in " << page;
      EXPECT_NE(typesText.find(method.name + "("), std::string::npos) << method.name << " in " << types;
    }
    EXPECT_NE(index.find("  " + plugin.jsName + ": "), std::string::npos) << "OstrelPlugins in web/types/index.d.ts";
    EXPECT_NE(moduleTypes.find("export declare const " + plugin.jsName + ": "), std::string::npos) << "web/index.d.ts";
    EXPECT_NE(module.find("export const " + plugin.jsName + " = "), std::string::npos) << "web/index.js";
    EXPECT_NE(docsIndex.find("(plugins/" + name + ".md)"), std::string::npos) << "docs/README.md";
  }
}

}  // namespace
}  // namespace ostrel::test
