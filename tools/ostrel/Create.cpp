#include "tools/ostrel/Commands.h"
#include "tools/ostrel/Template.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>

namespace ostrel::tool {
namespace fs = std::filesystem;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Text for an XML element's content or a JSON string: the name is the user's.
std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}
std::string escapeJson(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Letters and digits only: the executable's name and the URL scheme.
std::string alnum(const std::string& text, bool lower) {
  std::string out;
  for (unsigned char c : text)
    if (std::isalnum(c)) out += lower ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  return out;
}

// The splash: the template's colour with a ring and the app's initial,
// drawn at each scale rather than scaled from one file, so every size is sharp.
bool writeSplash(const fs::path& file, int scale, const std::string& name) {
  const int side = kSplashPoints * scale;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, kSplashRed, kSplashGreen, kSplashBlue);
  cairo_paint(cr);
  const double centre = kSplashPoints / 2.0;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 6);
  cairo_arc(cr, centre, centre, 64, 0, 2 * 3.14159265358979);
  cairo_stroke(cr);
  std::string initial =
      name.empty() ? "O" : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  if (static_cast<unsigned char>(initial[0]) >= 0x80) initial = "O";
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 64);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, initial.c_str(), &extents);
  cairo_move_to(cr, centre - extents.width / 2 - extents.x_bearing, centre - extents.height / 2 - extents.y_bearing);
  cairo_show_text(cr, initial.c_str());
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

bool isReverseDns(const std::string& id) {
  static const std::regex pattern("[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9-]*)+");
  return id.size() <= 155 && std::regex_match(id, pattern);
}

int create(const std::vector<std::string>& args) {
  std::string dir, name, id;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << createUsage() << "\n";
      return 0;
    }
    if (arg == "--name" || arg == "--id") {
      if (i + 1 >= args.size()) return usageError("create", arg + " needs a value", createUsage());
      (arg == "--name" ? name : id) = args[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("create", "unknown option " + arg, createUsage());
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return usageError("create", "one folder only (\"" + dir + "\" and \"" + arg + "\")", createUsage());
    }
  }
  if (dir.empty() || name.empty() || id.empty())
    return usageError("create", "DIR, --name and --id are required", createUsage());
  if (!isReverseDns(id))
    return usageError("create",
                      "--id must be a reverse-DNS bundle id such as com.example.notes (letters, digits and "
                      "hyphens, in two or more parts separated by dots), not \"" +
                          id + "\"",
                      createUsage());
  std::error_code ec;
  const fs::path root(dir);
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) {
      std::cerr << "ostrel create: " << dir << " exists and is not a folder\n";
      return 1;
    }
    if (!fs::is_empty(root, ec)) {
      std::cerr << "ostrel create: " << dir << " already holds files; choose a new or empty folder\n";
      return 1;
    }
  }
  const std::string executable = alnum(name, false).empty() ? "App" : alnum(name, false);
  std::string scheme = alnum(id.substr(id.rfind('.') + 1), true);
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) scheme = "app" + scheme;
  for (const auto& file : appTemplate()) {
    const fs::path path = root / file.path;
    fs::create_directories(path.parent_path(), ec);
    const bool json = path.extension() == ".json";
    std::string text = replaceAll(file.text, "@NAME@", json ? escapeJson(name) : escapeXml(name));
    text = replaceAll(text, "@ID@", id);
    text = replaceAll(text, "@SCHEME@", scheme);
    text = replaceAll(text, "@EXECUTABLE@", executable);
    text = replaceAll(text, "@COLOR@", kSplashHex);
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::cerr << "ostrel create: " << path.string() << " could not be written\n";
      return 1;
    }
  }
  const fs::path images = root / "Assets.xcassets" / "Splash.imageset";
  std::optional<fs::path> unwritten;
  for (int scale : {1, 2, 3}) {
    const auto file = images / (scale == 1 ? std::string("splash.png") : "splash@" + std::to_string(scale) + "x.png");
    if (!unwritten && !writeSplash(file, scale, name)) unwritten = file;
  }
  // The font machinery's caches are the process's until it ends; handing
  // them back keeps leak checkers quiet about a tool that ends right after.
  cairo_debug_reset_static_data();
  FcFini();
  if (unwritten) {
    std::cerr << "ostrel create: " << unwritten->string() << " could not be written\n";
    return 1;
  }
  std::cout << "Created " << name << " (" << id << ") in " << dir << ".\n"
            << "Next: ostrel check " << dir << ", then ostrel run " << dir << ". The page is in "
            << (root / "public").string() << "; see docs/your-first-app.md.\n";
  return 0;
}

}  // namespace ostrel::tool
