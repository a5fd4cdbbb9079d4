/*
 * Exposes the status bar controller to the page: each table entry maps a method name to a handler
 * that reads the call's options, hands the change to the main queue through onMain and resolves
 * the call. load builds the StatusBar controller from the plug-in configuration only when a bridge
 * exists; without one, statusBar_ stays null and onMain skips all queued work. show, hide and
 * setOverlaysWebView then notify listeners with the state read back through getInfo after the
 * change, converted to a page object by toDict.
 */
#include "plugins/status-bar/StatusBarPlugin.h"

#include <algorithm>
#include <cctype>

#include "bridge/UIColorOstrel.h"
#include "platform/foundation/DispatchQueue.h"

namespace ostrel::plugins {

// The function-local static builds the table once, on first use; the bridge advertises these six
// names and dispatches calls to them by name.
const std::vector<PluginMethodEntry<StatusBarPlugin>>& StatusBarPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<StatusBarPlugin>> table = {
      {"setStyle", &StatusBarPlugin::setStyle}, {"setBackgroundColor", &StatusBarPlugin::setBackgroundColor},
      {"show", &StatusBarPlugin::show},         {"hide", &StatusBarPlugin::hide},
      {"getInfo", &StatusBarPlugin::getInfo},   {"setOverlaysWebView", &StatusBarPlugin::setOverlaysWebView},
  };
  return table;
}

UIStatusBarStyle StatusBarPlugin::style(const std::string& text) {
  std::string lower = text;
  // Lower-casing first makes the match case-insensitive, so "DarkContent" and "darkcontent" pick
  // the same style.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "dark" || lower == "lightcontent") return UIStatusBarStyle::lightContent;
  if (lower == "light" || lower == "darkcontent") return UIStatusBarStyle::darkContent;
  return UIStatusBarStyle::defaultStyle;
}

// Absent fields get fixed fallbacks: not visible, "DEFAULT", a null color, no overlay and a height
// of 0.
JSObject StatusBarPlugin::toDict(const StatusBarInfo& info) {
  return JSObject{{"visible", info.visible.value_or(false)},
                  {"style", info.style.value_or("DEFAULT")},
                  {"color", info.color ? JSValue(*info.color) : JSValue(nullptr)},
                  {"overlays", info.overlays.value_or(false)},
                  {"height", platform::jsonNumber(info.height.value_or(0))}};
}

StatusBarConfig StatusBarPlugin::statusBarConfig() const {
  auto config = getConfig();
  StatusBarConfig out;
  out.overlaysWebView = config.getBoolean("overlaysWebView", true);
  // A background color string that fails to parse leaves the black default in place instead of
  // failing the load.
  if (auto text = config.getString("backgroundColor"))
    if (auto color = UIColorOstrel::color(*text)) out.backgroundColor = *color;
  if (auto text = config.getString("style")) out.style = style(*text);
  return out;
}

void StatusBarPlugin::load() {
  // The controller holds the bridge strongly; the bridge lets its plug-ins go
  // when it shuts down, which ends that cycle.
  if (auto b = bridge()) statusBar_ = StatusBar::create(b, statusBarConfig());
}

void StatusBarPlugin::onMain(std::function<void(StatusBarPlugin&, StatusBar&)> work) {
  // Holds the plug-in weakly, so queued work neither keeps it alive nor runs after it is gone; the
  // lock and the check on statusBar_ happen on the main queue, when the work runs.
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  platform::DispatchQueue::main()->async([weak, work = std::move(work)] {
    auto self = std::static_pointer_cast<StatusBarPlugin>(weak.lock());
    if (self && self->statusBar_) work(*self, *self->statusBar_);
  });
}

void StatusBarPlugin::setStyle(std::shared_ptr<OSTPluginCall> call) {
  // Runs on the calling queue, not main; a missing or non-string style, or a missing controller,
  // changes nothing, and the call still resolves with an empty object.
  if (auto text = call->getString("style"); text && statusBar_) statusBar_->setStyle(style(*text));
  call->resolve(JSObject::object());
}

void StatusBarPlugin::setBackgroundColor(std::shared_ptr<OSTPluginCall> call) {
  auto text = call->getString("color");
  auto color = text ? UIColorOstrel::color(*text) : std::nullopt;
  if (!color) return call->reject("Must provide a valid color");
  onMain([color = *color](StatusBarPlugin&, StatusBar& bar) { bar.setBackgroundColor(color); });
  // Resolves at once, before the queued change runs, so the page's promise does not wait for the
  // color to be applied.
  call->resolve();
}

void StatusBarPlugin::show(std::shared_ptr<OSTPluginCall> call) {
  // FADE applies only when the option is absent; any other text reaches StatusBar::show as given.
  auto animation = call->getString("animation", "FADE");
  onMain([animation](StatusBarPlugin& self, StatusBar& bar) {
    bar.show(animation);
    // The event carries the state read back after the change, so a repeated hide still reports
    // visible false.
    self.notifyListeners(statusBarVisibilityChanged, toDict(bar.getInfo()));
  });
  call->resolve();
}

void StatusBarPlugin::hide(std::shared_ptr<OSTPluginCall> call) {
  auto animation = call->getString("animation", "FADE");
  onMain([animation](StatusBarPlugin& self, StatusBar& bar) {
    bar.hide(animation);
    self.notifyListeners(statusBarVisibilityChanged, toDict(bar.getInfo()));
  });
  call->resolve();
}

void StatusBarPlugin::getInfo(std::shared_ptr<OSTPluginCall> call) {
  // Only getInfo checks for the controller up front, because its answer is made inside the queued
  // work; without a controller that work would be skipped and the call never settled.
  if (!statusBar_) return call->reject("Unable to get Status Bar info");
  onMain([call](StatusBarPlugin&, StatusBar& bar) { call->resolve(toDict(bar.getInfo())); });
}

void StatusBarPlugin::setOverlaysWebView(std::shared_ptr<OSTPluginCall> call) {
  auto overlay = call->getBool("overlay");
  // Only a real boolean passes this check; the string "false" is rejected like a missing value.
  if (!overlay) return call->reject("Must provide a boolean overlay");
  onMain([overlay = *overlay](StatusBarPlugin& self, StatusBar& bar) {
    bar.setOverlaysWebView(overlay);
    self.notifyListeners(statusBarOverlayChanged, toDict(bar.getInfo()));
  });
  call->resolve();
}

}  // namespace ostrel::plugins
