#pragma once

#include <optional>
#include <string>

#include "bridge/JSTypes.h"

namespace ostrel {

// One plug-in's section of the app configuration. A missing key or a key of
// the wrong type gives the default.
class PluginConfig {
 public:
  explicit PluginConfig(JSObject section = JSObject::object());

  std::optional<std::string> getString(const std::string& key) const;
  std::string getString(const std::string& key, const std::string& defaultValue) const;
  bool getBoolean(const std::string& key, bool defaultValue) const;
  int getInt(const std::string& key, int defaultValue) const;
  std::optional<JSValue> getArray(const std::string& key, std::optional<JSValue> defaultValue = std::nullopt) const;
  std::optional<JSObject> getObject(const std::string& key) const;
  bool isEmpty() const { return section_.empty(); }
  const JSObject& getConfigJSON() const { return section_; }

 private:
  JSObject section_;
};

// The app's configuration file, ostrel.config.json.
struct InstanceConfiguration {
  std::string appId;
  std::string appName;
  std::string webDir = "public";
  bool scrollingEnabled = true;
  JSObject plugins = JSObject::object();

  PluginConfig pluginConfiguration(const std::string& jsName) const;

  // A missing file gives the defaults; a file that is not a JSON object throws
  // ConfigError naming the file.
  static InstanceConfiguration load(const std::string& path);
  static InstanceConfiguration parse(const std::string& text, const std::string& nameForErrors);
};

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ostrel
