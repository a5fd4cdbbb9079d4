// Every plug-in the app registers is documented and typed: its page and its
// TypeScript declarations, in its folder, name each method; the page package
// gathered its declarations and exports it; the docs/ address the system
// prints for it leads to its page.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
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
  const fs::path package = OSTREL_PAGE_PACKAGE_DIR;
  const auto index = readText(package / "types/plugins.d.ts");
  const auto moduleTypes = readText(package / "plugins.d.ts");
  const auto module = readText(package / "plugins.js");
  for (const auto& plugin : plugins::allPlugins()) {
    SCOPED_TRACE(plugin.jsName);
    const auto name = fileName(plugin.jsName);
    const auto folder = source / "plugins" / name;
    const auto page = folder / "README.md";
    const auto types = folder / (name + ".d.ts");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    ASSERT_TRUE(fs::is_regular_file(types)) << types;
    // Where the system prints docs/plugins/<name>.md, that leads here.
    if (const auto link = source / "docs/plugins" / (name + ".md"); fs::exists(link)) {
      EXPECT_TRUE(fs::equivalent(link, page)) << link;
    }
    const auto pageText = readText(page);
    const auto typesText = readText(types);
    for (const auto& method : plugin.pluginMethods) {
      const bool named = pageText.find("`" + method.name + "`") != std::string::npos ||
                         pageText.find("`" + method.name + "(") != std::string::npos;
      EXPECT_TRUE(named) << method.name << " in " << page;
      EXPECT_NE(typesText.find(method.name + "("), std::string::npos) << method.name << " in " << types;
    }
    EXPECT_EQ(readText(package / "types" / (name + ".d.ts")), typesText) << "the package's copy of " << types;
    EXPECT_NE(index.find("  " + plugin.jsName + ": " + plugin.jsName + "Plugin;"), std::string::npos)
        << "BuiltInPlugins in the package's types/plugins.d.ts";
    EXPECT_NE(moduleTypes.find("export declare const " + plugin.jsName + ": "), std::string::npos)
        << "the package's plugins.d.ts";
    EXPECT_NE(module.find("export const " + plugin.jsName + " = "), std::string::npos) << "the package's plugins.js";
  }
}

// Every documentation address the sources print or mention
// ("See docs/plugins/preferences.md#...") names a page that exists.
TEST(PluginDocs, EveryDocsAddressInTheSourcesNamesAPage) {
  const fs::path source = OSTREL_SOURCE_DIR;
  const std::regex address(R"(docs/[A-Za-z0-9_/-]+\.md)");
  int seen = 0;
  for (const char* layer : {"app", "bridge", "hosts", "platform", "plugins", "tools"})
    for (const auto& entry : fs::recursive_directory_iterator(source / layer)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      const auto text = readText(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it, ++seen)
        EXPECT_TRUE(fs::is_regular_file(source / it->str())) << it->str() << " in " << entry.path();
    }
  EXPECT_GT(seen, 0) << "no docs/ address found: the pattern no longer matches the sources";
}

}  // namespace
}  // namespace ostrel::test
