/*
 * Checks parsing of the instance configuration file. It covers top-level settings and their
 * defaults, and per-plugin sections read through typed getters. A getter returns the given default
 * when the key is missing or its value has the wrong type. Text that is not a usable JSON object
 * raises a ConfigError.
 */
#include "bridge/PluginConfig.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(PluginConfig, WrongTypesAndMissingKeysGiveTheDefault) {
  auto config = InstanceConfiguration::parse(R"({
    "appId": "a.b", "scrollingEnabled": false,
    "plugins": {"Thing": {"name": "x", "flag": true, "count": 3.7, "list": [1], "wrongFlag": "yes", "wrongCount": "3"}}
  })",
                                             "test.json");
  EXPECT_EQ(config.appId, "a.b");
  EXPECT_FALSE(config.scrollingEnabled);
  auto thing = config.pluginConfiguration("Thing");
  EXPECT_EQ(thing.getString("name", "d"), "x");
  EXPECT_TRUE(thing.getBoolean("flag", false));
  // 3.7 reads as 3 for getInt, while the text "3" is not a number and gives the default.
  EXPECT_EQ(thing.getInt("count", 0), 3);
  EXPECT_EQ(thing.getArray("list"), JSValue::array({1}));
  EXPECT_TRUE(thing.getBoolean("wrongFlag", true));
  EXPECT_EQ(thing.getInt("wrongCount", 9), 9);
  EXPECT_EQ(thing.getString("missing", "dflt"), "dflt");
  EXPECT_FALSE(thing.getString("count"));
  EXPECT_EQ(thing.getArray("name", JSValue::array({"d"})), JSValue::array({"d"}));
  // A plug-in without a section reads every default.
  EXPECT_TRUE(config.pluginConfiguration("Other").isEmpty());
  EXPECT_EQ(config.pluginConfiguration("Other").getInt("count", 4), 4);
}

TEST(PluginConfig, FileDefaultsAndErrors) {
  auto defaults = InstanceConfiguration::parse("{}", "x.json");
  EXPECT_TRUE(defaults.scrollingEnabled);
  EXPECT_EQ(defaults.webDir, "public");
  // A plugins value that is not an object yields no plugin sections rather than an error.
  EXPECT_TRUE(InstanceConfiguration::parse(R"({"plugins": 3})", "x.json").plugins.empty());
  // A missing file gives the defaults, not an error.
  EXPECT_TRUE(InstanceConfiguration::load("/definitely/not/here.json").scrollingEnabled);
  // 200000 nested brackets are too deep to accept. For each bad input, the error text must include
  // the file name passed to parse.
  const std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  for (const char* bad : {"{", "[1,2]", "\"text\"", "", deep.c_str()}) {
    SCOPED_TRACE(bad);
    try {
      InstanceConfiguration::parse(bad, "ostrel.config.json");
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find("ostrel.config.json"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ostrel
