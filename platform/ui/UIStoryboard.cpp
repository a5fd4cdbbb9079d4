/*
 * Turns storyboard XML into a view controller with a view tree. named() finds a bundle file by a
 * bare name, reads it whole and hands it to parse(), which only checks that the text is XML with a
 * root "document" element and keeps the raw text. instantiateInitialViewController() parses that
 * text again on every call and finds the viewController whose id matches the document's
 * initialViewController attribute. It then builds that controller's view element recursively
 * through buildView, which reads frames, background colours, interaction and two autoresizing
 * flags.
 */
#include "platform/ui/UIStoryboard.h"

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#include "platform/ui/UIImageView.h"

namespace ostrel::platform {
namespace {

// An absent attribute gives the fallback, so a colour with no "alpha" reads as opaque.
double number(const pugi::xml_node& node, const char* name, double fallback = 0) {
  auto attr = node.attribute(name);
  return attr ? attr.as_double(fallback) : fallback;
}

// Tries RGB components, then a grey "white" level, then a systemColor name. A null node or an
// unknown name gives no colour and leaves the background unset. For example, white="0.5" with no
// alpha gives (0.5, 0.5, 0.5, 1).
std::optional<UIColor> readColor(const pugi::xml_node& color) {
  if (!color) return std::nullopt;
  if (color.attribute("red"))
    return UIColor{number(color, "red"), number(color, "green"), number(color, "blue"), number(color, "alpha", 1)};
  if (color.attribute("white")) {
    double w = number(color, "white");
    return UIColor{w, w, w, number(color, "alpha", 1)};
  }
  // Named system colours: the two a launch screen commonly uses.
  std::string name = color.attribute("systemColor").as_string();
  if (name == "systemBackgroundColor") return UIColor::white();
  if (name == "labelColor") return UIColor::black();
  return std::nullopt;
}

std::shared_ptr<UIView> buildView(const pugi::xml_node& node, int depth) {
  // A subtree deeper than 32 levels gives null, and the caller skips it, so very deep nesting is
  // cut off rather than recursing without bound.
  if (depth > 32) return nullptr;
  std::string tag = node.name();
  std::shared_ptr<UIView> view;
  // Only imageView gets its own class; any other tag becomes a plain UIView with the common
  // properties below.
  if (tag == "imageView") {
    auto image = std::make_shared<UIImageView>();
    image->setImageName(node.attribute("image").as_string());
    if (auto mode = node.attribute("contentMode")) image->setContentMode(mode.as_string());
    view = image;
  } else {
    view = std::make_shared<UIView>();
  }
  if (auto rect = node.find_child_by_attribute("rect", "key", "frame"))
    view->setFrame(CGRect::make(number(rect, "x"), number(rect, "y"), number(rect, "width"), number(rect, "height")));
  if (auto color = readColor(node.find_child_by_attribute("color", "key", "backgroundColor")))
    view->setBackgroundColor(color);
  // Any value other than "NO" enables interaction.
  if (auto interaction = node.attribute("userInteractionEnabled"))
    view->setUserInteractionEnabled(std::string(interaction.as_string()) != "NO");
  // Only widthSizable and heightSizable are read. A mask element with neither flag set still
  // writes 0.
  if (auto mask = node.find_child_by_attribute("autoresizingMask", "key", "autoresizingMask")) {
    unsigned m = 0;
    if (std::string(mask.attribute("widthSizable").as_string()) == "YES") m |= UIViewAutoresizingFlexibleWidth;
    if (std::string(mask.attribute("heightSizable").as_string()) == "YES") m |= UIViewAutoresizingFlexibleHeight;
    view->setAutoresizingMask(m);
  }
  // Child elements of "subviews" are built in document order one level deeper and appended; those
  // that come back null are left out.
  for (auto child : node.child("subviews").children())
    if (auto sub = buildView(child, depth + 1)) view->addSubview(sub);
  return view;
}

}  // namespace

std::shared_ptr<UIStoryboard> UIStoryboard::named(const std::string& name, const Bundle& bundle) {
  // Rejects empty names and names holding '/' or "..", so the lookup is always a bare file name in
  // the bundle.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return nullptr;
  auto path = bundle.path(name, "storyboard");
  if (!path) return nullptr;
  std::ifstream in(*path);
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::shared_ptr<UIStoryboard> UIStoryboard::parse(const std::string& xml) {
  pugi::xml_document doc;
  // Only validates: the parsed tree is dropped and the raw text is kept.
  if (!doc.load_string(xml.c_str()) || !doc.child("document")) return nullptr;
  auto storyboard = std::make_shared<UIStoryboard>();
  storyboard->xml_ = xml;
  return storyboard;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() const {
  pugi::xml_document doc;
  // Because it parses again, each call returns a new controller and a new view tree, never shared
  // with an earlier call.
  if (!doc.load_string(xml_.c_str())) return nullptr;
  auto document = doc.child("document");
  std::string initial = document.attribute("initialViewController").as_string();
  if (initial.empty()) return nullptr;
  // find_node searches the whole document depth-first, so a controller nested inside scenes is
  // found; the first element whose id matches wins.
  auto controllerNode = document.find_node([&](const pugi::xml_node& n) {
    return std::string(n.name()) == "viewController" && initial == n.attribute("id").as_string();
  });
  if (!controllerNode) return nullptr;
  auto controller = std::make_shared<UIViewController>();
  // Matches any direct child with key="view", whatever its tag. Without one, the controller is
  // returned with no view, and view() later makes an empty one through loadView.
  if (auto root = controllerNode.find_child_by_attribute("key", "view"))
    if (auto view = buildView(root, 0)) controller->setView(view);
  return controller;
}

}  // namespace ostrel::platform
