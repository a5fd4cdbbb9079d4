/*
 * Reads one plug-in's settings and the app's configuration file. PluginConfig wraps a JSON object
 * and answers each typed lookup through the shared jsvalue readers, falling back to the caller's
 * default. InstanceConfiguration::load reads the file and hands its text to parse, which checks
 * the JSON and pulls out the app-level fields. The plugins object is kept whole, so that
 * pluginConfiguration can pick one plug-in's section by its JavaScript name.
 */
#include "bridge/PluginConfig.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ostrel {

// A non-object section becomes an empty object, so isEmpty is true and every lookup gives its
// default.
PluginConfig::PluginConfig(JSObject section)
    : section_(section.is_object() ? std::move(section) : JSObject::object()) {}

std::optional<std::string> PluginConfig::getString(const std::string& key) const {
  return jsvalue::getString(section_, key);
}
std::string PluginConfig::getString(const std::string& key, const std::string& defaultValue) const {
  return getString(key).value_or(defaultValue);
}
bool PluginConfig::getBoolean(const std::string& key, bool defaultValue) const {
  return jsvalue::getBool(section_, key).value_or(defaultValue);
}
int PluginConfig::getInt(const std::string& key, int defaultValue) const {
  return jsvalue::getInt(section_, key).value_or(defaultValue);
}
std::optional<JSValue> PluginConfig::getArray(const std::string& key, std::optional<JSValue> defaultValue) const {
  auto v = jsvalue::getArray(section_, key);
  // The default is used only when the reader gives none; an array that is present is returned even
  // when it is empty.
  return v ? v : defaultValue;
}
std::optional<JSObject> PluginConfig::getObject(const std::string& key) const {
  return jsvalue::getObject(section_, key);
}

PluginConfig InstanceConfiguration::pluginConfiguration(const std::string& jsName) const {
  auto section = jsvalue::getObject(plugins, jsName);
  // A plug-in with no section of its own gets an empty config rather than an error.
  return PluginConfig(section.value_or(JSObject::object()));
}

InstanceConfiguration InstanceConfiguration::parse(const std::string& text, const std::string& name) {
  auto parsed = platform::parseJsonBounded(text);
  auto& json = parsed.value;
  // The checks run in this order: text that does not parse, then nesting deeper than the bounded
  // parser allows, then a top level that is not an object. Each message begins with the name it
  // was given.
  if (json.is_discarded()) throw ConfigError(name + ": not valid JSON");
  if (parsed.tooDeep) throw ConfigError(name + ": " + platform::nestedTooDeeply("values", "nest"));
  if (!json.is_object()) throw ConfigError(name + ": the top level must be a JSON object");
  InstanceConfiguration config;
  // Missing fields take the same defaults the struct declares; for example, a file holding only
  // {"appId":"x"} gets an empty appName, webDir "public" and scrolling on.
  config.appId = jsvalue::getString(json, "appId").value_or("");
  config.appName = jsvalue::getString(json, "appName").value_or("");
  config.webDir = jsvalue::getString(json, "webDir").value_or("public");
  config.scrollingEnabled = jsvalue::getBool(json, "scrollingEnabled").value_or(true);
  config.plugins = jsvalue::getObject(json, "plugins").value_or(JSObject::object());
  return config;
}

InstanceConfiguration InstanceConfiguration::load(const std::string& path) {
  // A missing file is not an error and gives a default-constructed configuration, while a file
  // that exists but cannot be opened throws.
  if (!std::filesystem::exists(path)) return {};
  std::ifstream in(path);
  if (!in) throw ConfigError(path + ": cannot be read");
  std::stringstream buf;
  buf << in.rdbuf();
  return parse(buf.str(), path);
}

}  // namespace ostrel
