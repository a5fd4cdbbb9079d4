/*
 * Gives plug-ins their shared base behaviour. Every helper locks the weak bridge reference first.
 * When the bridge is gone, it does nothing or returns an empty config, a null view or false. The
 * file also holds the status bar enum text forms, popover anchoring, and the refusal message for a
 * screen that cannot be presented. The listener calls forward to the bridge under the plug-in's
 * own id.
 */
#include "bridge/OSTPlugin.h"

namespace ostrel {

// For example, darkContent (value 3) gives "darkContent".
std::string toString(UIStatusBarStyle style) {
  switch (style) {
    case UIStatusBarStyle::defaultStyle: return "default";
    case UIStatusBarStyle::lightContent: return "lightContent";
    case UIStatusBarStyle::darkContent: return "darkContent";
  }
  // Reached only for values outside the enumerators, which fall back to "default".
  return "default";
}

std::string toString(UIStatusBarAnimation animation) {
  switch (animation) {
    case UIStatusBarAnimation::none: return "none";
    case UIStatusBarAnimation::fade: return "fade";
    case UIStatusBarAnimation::slide: return "slide";
  }
  // Values outside the enumerators fall back to "none".
  return "none";
}

OSTPlugin::OSTPlugin(std::weak_ptr<OSTBridgeProtocol> bridge, std::string pluginId, std::string pluginName)
    : bridge_(std::move(bridge)), pluginId_(std::move(pluginId)), pluginName_(std::move(pluginName)) {}

OSTPlugin::~OSTPlugin() = default;

std::shared_ptr<platform::WKWebView> OSTPlugin::webView() const {
  auto b = bridge();
  return b ? b->webView() : nullptr;
}

// Without a bridge, an empty PluginConfig is returned.
PluginConfig OSTPlugin::getConfig() const {
  auto b = bridge();
  return b ? b->config().pluginConfiguration(pluginId_) : PluginConfig();
}

void OSTPlugin::setCenteredPopover(const std::shared_ptr<platform::UIViewController>& controller) {
  auto b = bridge();
  // The method does nothing without a bridge, a controller, a host view controller, or a popover
  // presentation controller.
  if (!b || !controller) return;
  auto host = b->viewController();
  if (!host) return;
  auto view = host->view();
  if (auto popover = controller->popoverPresentationController()) {
    auto frame = view->frame();
    // This is a zero-size rect at the frame's middle. For a frame at 0,0 sized 320×480, it sits at
    // (160,240).
    popover->setSourceRect(platform::CGRect::make(frame.midX(), frame.midY(), 0, 0));
    popover->setSourceView(view);
    // 0 permits no arrow direction.
    popover->setPermittedArrowDirections(0);
  }
}

void OSTPlugin::setCenteredPopover(const std::shared_ptr<platform::UIViewController>& controller,
                                   platform::CGSize size) {
  // The preferred size is set whenever the controller exists, even if anchoring was skipped.
  setCenteredPopover(controller);
  if (controller) controller->setPreferredContentSize(size);
}

std::string OSTPlugin::presentationRefusedMessage(const platform::UIViewController& wanted,
                                                  const platform::UIViewController& host) {
  return presentationRefusedMessage(wanted.screenName(), host);
}

std::string OSTPlugin::presentationRefusedMessage(const std::string& wantedScreenName,
                                                  const platform::UIViewController& host) {
  // Walks the presentation chain to its top. If the host presents A and A presents B, B's name is
  // used. When nothing is presented, the text reads "another screen".
  auto top = host.presentedViewController();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  std::string inTheWay = top ? top->screenName() : std::string("another screen");
  return "Unable to show " + wantedScreenName + " while " + inTheWay + " is on screen";
}

void OSTPlugin::notifyListeners(const std::string& eventName, const std::optional<JSObject>& data) {
  // By default the event is not retained until consumed.
  notifyListeners(eventName, data, false);
}

void OSTPlugin::notifyListeners(const std::string& eventName, const std::optional<JSObject>& data,
                                bool retainUntilConsumed) {
  // The event is dropped silently once the bridge is gone.
  if (auto b = bridge()) b->notifyListeners(pluginId_, eventName, data, retainUntilConsumed);
}

bool OSTPlugin::hasListeners(const std::string& eventName) const {
  auto b = bridge();
  // Returns false when the bridge is gone.
  return b && b->hasListeners(pluginId_, eventName);
}

}  // namespace ostrel
