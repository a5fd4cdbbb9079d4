#include "tools/ostrel/Commands.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/foundation/Bundle.h"

namespace ostrel::tool {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Place {
  int line = 1, column = 1;
};

Place placeOf(const std::string& text, std::size_t offset) {
  Place place;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else {
      ++place.column;
    }
  }
  return place;
}

// An element's place is that of its "<" (the parser keeps its name's).
Place elementPlace(const std::string& text, const pugi::xml_node& node) {
  const auto offset = static_cast<std::size_t>(node.offset_debug());
  return placeOf(text, offset > 0 ? offset - 1 : 0);
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Where a JSON key is written, found from its text (the parser keeps no
// places): the first `"key"` followed by a colon at or after `from`.
std::optional<std::size_t> jsonKeyOffset(const std::string& text, const std::string& key, std::size_t from = 0) {
  const std::string quoted = "\"" + key + "\"";
  for (auto at = text.find(quoted, from); at != std::string::npos; at = text.find(quoted, at + 1)) {
    auto after = text.find_first_not_of(" \t\r\n", at + quoted.size());
    if (after != std::string::npos && text[after] == ':') return at;
  }
  return std::nullopt;
}

class Checker {
 public:
  explicit Checker(fs::path root) : root_(std::move(root)) {}

  int run() {
    if (!fs::is_directory(root_)) {
      report("", {}, "not a folder: an app bundle is a folder holding Info.plist, ostrel.config.json and the page");
      return finish();
    }
    checkInfoPlist();
    checkConfig();
    checkStoryboard();
    return finish();
  }

 private:
  void report(const std::string& file, Place place, const std::string& message) {
    const std::string path = file.empty() ? root_.string() : (root_ / file).string();
    std::cout << path << ':' << place.line << ':' << place.column << ": " << message << "\n";
    ++problems_;
  }
  int finish() {
    if (problems_ == 0)
      std::cout << root_.string() << ": no problems found\n";
    else
      std::cerr << problems_ << (problems_ == 1 ? " problem" : " problems") << " in " << root_.string() << "\n";
    return problems_ == 0 ? 0 : 1;
  }

  // The JSON in `text`; nothing, and the syntax error reported at its place,
  // when it is not JSON.
  std::optional<Json> parseJson(const std::string& file, const std::string& text) {
    try {
      return Json::parse(text);
    } catch (const Json::parse_error& e) {
      std::string message = e.what();
      if (auto cut = message.find("syntax error"); cut != std::string::npos) message = message.substr(cut);
      report(file, placeOf(text, e.byte > 0 ? e.byte - 1 : 0), "not valid JSON: " + message);
      return std::nullopt;
    }
  }

  // Info.plist ---------------------------------------------------------------

  void checkInfoPlist() {
    const std::string file = "Info.plist";
    auto text = readFile(root_ / file);
    if (!fs::exists(root_ / file)) {
      report(file, {}, "missing: every app bundle needs an Info.plist (see docs/your-first-app.md#infoplist)");
      return;
    }
    if (!text) {
      report(file, {}, "cannot be read");
      return;
    }
    // An XML list is parsed here too, for the places of its errors and keys.
    pugi::xml_document xml;
    const bool binary = text->rfind("bplist", 0) == 0;
    if (!binary) {
      auto parsed = xml.load_buffer(text->data(), text->size());
      if (!parsed) {
        report(file, placeOf(*text, static_cast<std::size_t>(parsed.offset)),
               std::string("not a readable property list: ") + parsed.description());
        return;
      }
      for (auto key : xml.child("plist").child("dict").children("key"))
        keyPlaces_[key.child_value()] = elementPlace(*text, key);
      if (auto dict = xml.child("plist").child("dict")) dictPlace_ = elementPlace(*text, dict);
    }
    std::optional<platform::PlatformValue> root;
    try {
      root = platform::parsePropertyList(*text);
    } catch (const std::exception& e) {
      report(file, {}, std::string("not a readable property list: ") + e.what());
      return;
    }
    if (!root->dictionary()) {
      report(file, dictPlace_, "the top level must be a dictionary");
      return;
    }
    info_ = *root->dictionary();
    auto requireText = [&](const char* key, const std::string& why) {
      auto it = info_.find(key);
      if (it == info_.end())
        report(file, dictPlace_, std::string("missing key ") + key + ": " + why);
      else if (!it->second.string() || it->second.string()->empty())
        report(file, placeOfKey(key), std::string(key) + " must be non-empty text: " + why);
    };
    requireText("CFBundleIdentifier", "the app's id (App.getInfo's id; the data folder is named after it)");
    if (auto id = textOf("CFBundleIdentifier"); id && !id->empty() && !isReverseDns(*id))
      report(file, placeOfKey("CFBundleIdentifier"),
             "CFBundleIdentifier \"" + *id + "\" is not a reverse-DNS id such as com.example.notes");
    requireText("CFBundleDisplayName", "the name App.getInfo gives and the desktop window shows");
    requireText("CFBundleShortVersionString", "the version App.getInfo gives");
    requireText("CFBundleVersion", "the build App.getInfo gives");
    // The camera plug-in refuses every getPhoto until all three are there.
    for (const char* key :
         {"NSCameraUsageDescription", "NSPhotoLibraryUsageDescription", "NSPhotoLibraryAddUsageDescription"})
      requireText(key, "the Camera plug-in needs it for every getPhoto (see docs/plugins/camera.md#infoplist-keys)");
    auto storyboard = info_.find("UILaunchStoryboardName");
    if (storyboard != info_.end() && !storyboard->second.string())
      report(file, placeOfKey("UILaunchStoryboardName"), "UILaunchStoryboardName must be text (the storyboard's name)");
  }

  std::optional<std::string> textOf(const std::string& key) const {
    auto it = info_.find(key);
    if (it == info_.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
  }
  Place placeOfKey(const std::string& key) const {
    auto it = keyPlaces_.find(key);
    return it == keyPlaces_.end() ? dictPlace_ : it->second;
  }

  // ostrel.config.json -------------------------------------------------------

  void checkConfig() {
    const std::string file = "ostrel.config.json";
    std::string webDir = "public";
    std::optional<Place> webDirPlace;
    if (fs::exists(root_ / file)) {
      auto text = readFile(root_ / file);
      if (!text) {
        report(file, {}, "cannot be read");
        return;
      }
      auto parsed = parseJson(file, *text);
      if (!parsed) return;
      Json config = std::move(*parsed);
      if (!config.is_object()) {
        report(file, {}, "the top level must be a JSON object");
        return;
      }
      auto at = [&](const std::string& key, std::size_t from = 0) {
        auto offset = jsonKeyOffset(*text, key, from);
        return offset ? placeOf(*text, *offset) : Place{};
      };
      for (const char* key : {"appId", "appName", "webDir"})
        if (config.contains(key) && !config[key].is_string()) report(file, at(key), std::string(key) + " must be text");
      if (config.contains("scrollingEnabled") && !config["scrollingEnabled"].is_boolean())
        report(file, at("scrollingEnabled"), "scrollingEnabled must be true or false");
      if (config.contains("webDir") && config["webDir"].is_string()) {
        webDir = config["webDir"].get<std::string>();
        webDirPlace = at("webDir");
      }
      if (config.contains("plugins")) {
        if (!config["plugins"].is_object())
          report(file, at("plugins"), "plugins must be an object, one entry per plug-in");
        else
          checkPluginOptions(*text, config["plugins"]);
      }
    }
    const fs::path web = root_ / webDir;
    const std::string where = webDirPlace ? file : std::string();
    if (!fs::is_directory(web))
      report(where.empty() ? webDir : where, webDirPlace.value_or(Place{}),
             "webDir \"" + webDir + "\" is not a folder of the bundle: the page has nowhere to load from");
    else if (!fs::is_regular_file(web / "index.html"))
      report(where.empty() ? webDir : where, webDirPlace.value_or(Place{}),
             "webDir \"" + webDir + "\" holds no index.html, the page the app opens");
  }

  // The options the built-in plug-ins read, with their JSON types; null
  // stands for the default everywhere.
  void checkPluginOptions(const std::string& text, const Json& plugins) {
    static const std::map<std::string, std::map<std::string, Json::value_t>> known{
        {"Keyboard", {{"resize", Json::value_t::string}, {"style", Json::value_t::string}}},
        {"PushNotifications", {{"presentationOptions", Json::value_t::array}}},
        {"SplashScreen",
         {{"launchShowDuration", Json::value_t::number_integer},
          {"launchAutoHide", Json::value_t::boolean},
          {"backgroundColor", Json::value_t::string},
          {"showSpinner", Json::value_t::boolean},
          {"iosSpinnerStyle", Json::value_t::string},
          {"spinnerColor", Json::value_t::string}}},
        {"StatusBar",
         {{"overlaysWebView", Json::value_t::boolean},
          {"backgroundColor", Json::value_t::string},
          {"style", Json::value_t::string}}},
    };
    const std::string file = "ostrel.config.json";
    const auto pluginsAt = jsonKeyOffset(text, "plugins").value_or(0);
    for (const auto& [name, section] : plugins.items()) {
      const auto sectionAt = jsonKeyOffset(text, name, pluginsAt).value_or(pluginsAt);
      if (!section.is_object()) {
        report(file, placeOf(text, sectionAt), "plugins." + name + " must be an object of that plug-in's options");
        continue;
      }
      auto plugin = known.find(name);
      if (plugin == known.end()) continue;  // an app's own plug-in: its options are its own
      for (const auto& [key, value] : section.items()) {
        const auto keyPlace = placeOf(text, jsonKeyOffset(text, key, sectionAt).value_or(sectionAt));
        auto option = plugin->second.find(key);
        if (option == plugin->second.end()) {
          report(file, keyPlace,
                 "plugins." + name + "." + key + " is not an option of " + name + " (see docs/plugins/)");
          continue;
        }
        if (value.is_null()) continue;
        const bool number = option->second == Json::value_t::number_integer;
        const bool fits =
            number ? value.is_number_integer() || value.is_number_unsigned() : value.type() == option->second;
        if (!fits) {
          const char* expected = number                                     ? "a whole number"
                                 : option->second == Json::value_t::boolean ? "true or false"
                                 : option->second == Json::value_t::array   ? "a list"
                                                                            : "text";
          report(file, keyPlace, "plugins." + name + "." + key + " must be " + expected + " (or null for the default)");
        } else if (name == "PushNotifications") {
          for (const auto& entry : value)
            if (!entry.is_string() || (entry != "badge" && entry != "sound" && entry != "alert"))
              report(file, keyPlace,
                     "plugins.PushNotifications.presentationOptions holds " + entry.dump() +
                         "; each entry is \"badge\", \"sound\" or \"alert\"");
        }
      }
    }
  }

  // The launch storyboard and the images it names ----------------------------

  void checkStoryboard() {
    std::string name = textOf("UILaunchStoryboardName").value_or("LaunchScreen");
    if (name.size() > 11 && name.ends_with(".storyboard")) name.resize(name.size() - 11);
    const std::string file = name + ".storyboard";
    if (name.find('/') != std::string::npos || !fs::is_regular_file(root_ / file)) {
      if (info_.count("UILaunchStoryboardName"))
        report("Info.plist", placeOfKey("UILaunchStoryboardName"),
               "UILaunchStoryboardName names \"" + name + "\", but the bundle holds no " + file);
      else
        report(file, {},
               "missing: the launch storyboard (the splash screen) is LaunchScreen.storyboard unless "
               "Info.plist's UILaunchStoryboardName names another");
      return;
    }
    auto text = readFile(root_ / file);
    if (!text) {
      report(file, {}, "cannot be read");
      return;
    }
    pugi::xml_document xml;
    auto parsed = xml.load_buffer(text->data(), text->size());
    if (!parsed) {
      report(file, placeOf(*text, static_cast<std::size_t>(parsed.offset)),
             std::string("not a readable storyboard: ") + parsed.description());
      return;
    }
    auto document = xml.child("document");
    if (!document) {
      report(file, {}, "not a storyboard: the top element must be <document>");
      return;
    }
    for (auto found : document.select_nodes("//*[@image]")) {
      auto node = found.node();
      checkImage(node.attribute("image").value(), file, elementPlace(*text, node));
    }
  }

  void checkImage(const std::string& image, const std::string& from, Place place) {
    if (image.empty()) return;
    const std::string set = "Assets.xcassets/" + image + ".imageset";
    const std::string contents = set + "/Contents.json";
    if (image.find('/') != std::string::npos || !fs::is_regular_file(root_ / contents)) {
      report(from, place, "the image \"" + image + "\" is not in the asset catalog (" + contents + " is missing)");
      return;
    }
    auto text = readFile(root_ / contents).value_or("");
    auto parsed = parseJson(contents, text);
    if (!parsed) return;
    const Json& json = *parsed;
    int named = 0;
    if (json.is_object() && json.contains("images") && json["images"].is_array()) {
      for (const auto& entry : json["images"]) {
        if (!entry.is_object() || !entry.contains("filename") || !entry["filename"].is_string()) continue;
        ++named;
        const auto filename = entry["filename"].get<std::string>();
        const auto at = text.find("\"" + filename + "\"");
        if (filename.find('/') != std::string::npos || !fs::is_regular_file(root_ / set / filename)) {
          report(contents, placeOf(text, at == std::string::npos ? 0 : at),
                 "the image file \"" + filename + "\" is missing from " + set);
        }
      }
    }
    if (named == 0)
      report(contents, {}, "names no image file, so \"" + image + "\" shows nothing (list them under \"images\")");
  }

  fs::path root_;
  int problems_ = 0;
  platform::PlatformDictionary info_;
  std::map<std::string, Place> keyPlaces_;
  Place dictPlace_;
};

}  // namespace

int check(const std::vector<std::string>& args) {
  std::string dir;
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << checkUsage() << "\n";
      return 0;
    }
    if (!arg.empty() && arg[0] == '-') return usageError("check", "unknown option " + arg, checkUsage());
    if (!dir.empty()) return usageError("check", "one folder only", checkUsage());
    dir = arg;
  }
  if (dir.empty()) return usageError("check", "DIR is required", checkUsage());
  return Checker(dir).run();
}

}  // namespace ostrel::tool
