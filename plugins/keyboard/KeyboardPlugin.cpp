/*
 * Bridges keyboard control and keyboard events between the web page and the platform. Calls arrive
 * through the method table. `load` reads the style and resize settings, hides the form accessory
 * bar, subscribes to the four keyboard notifications and stops the web view's own keyboard
 * handling. A will-show computes a height and queues `setKeyboardHeight` after the animation. That
 * in turn runs `updateFrame`, which shrinks the web view or evaluates a script that sizes a page
 * element. The swapped method implementations, the pending will-hide timer and the cached tablet
 * offset live in one static `ProcessState` that each `load` resets, so `load` must run before the
 * accessory bar or style setters.
 */
#include "plugins/keyboard/KeyboardPlugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKeyboard.h"

namespace ostrel::plugins {

using namespace ostrel::platform;

namespace {
// Every plug-in log line goes to the oslog channel, which is the channel the tests filter on.
void osLog(const std::string& text) { Log::write(LogChannel::oslog, text); }
// Concatenates the pieces in the order given, with no separator.
std::string join(std::initializer_list<const char*> pieces) {
  std::string out;
  for (const char* p : pieces) out += p;
  return out;
}
}  // namespace

std::string toString(ResizeMode mode) {
  switch (mode) {
    case ResizeMode::none: return "none";
    case ResizeMode::native: return "native";
    case ResizeMode::body: return "body";
    case ResizeMode::orvik: return "orvik";
  }
  // Reached only for a value outside the four enumerators.
  return "none";
}

// Built once, on the first call, as a function-local static; each entry binds a JavaScript method
// name to the member function that handles it.
const std::vector<PluginMethodEntry<KeyboardPlugin>>& KeyboardPlugin::methodTable() {
  using K = KeyboardPlugin;
  static const std::vector<PluginMethodEntry<K>> table = {
      {"show", &K::show},
      {"hide", &K::hide},
      {"setAccessoryBarVisible", &K::setAccessoryBarVisible},
      {"setStyle", &K::setStyle},
      {"setResizeMode", &K::setResizeMode},
      {"getResizeMode", &K::getResizeMode},
      {"setScroll", &K::setScroll},
  };
  return table;
}

// Function-local static: a single instance shared by every KeyboardPlugin in the process, created
// on the first call.
KeyboardPlugin::ProcessState& KeyboardPlugin::processState() {
  static ProcessState state;
  return state;
}

void KeyboardPlugin::resetProcessState() {
  auto& s = processState();
  // The pending will-hide timer is invalidated before the assignment drops it, so it cannot fire
  // into the fresh state.
  if (s.hideTimer) s.hideTimer->invalidate();
  s = ProcessState{};
}

// Drops any delayed frame update that `setKeyboardHeight` queued under this object as target.
KeyboardPlugin::~KeyboardPlugin() { RunLoop::main().cancelPreviousPerformRequests(static_cast<OSTPlugin*>(this)); }

void KeyboardPlugin::load() {
  auto b = bridge();
  // Without a bridge, scrolling is not disabled. Because `disableScroll_` starts false, a
  // configuration with scrolling enabled queues no work here.
  setDisableScroll(b ? !b->config().scrollingEnabled : false);

  // One keyboard plug-in per process: it starts the shared values afresh.
  resetProcessState();
  // The inner classes have no public interface; their names are assembled.
  auto& state = processState();
  // These strings must be set before `setHideFormAccessoryBar` and `changeKeyboardStyle` below,
  // which look the classes up by them.
  state.UIClassString = join({"UI", "Web", "Browser", "View"});
  state.WKClassString = join({"WK", "Content", "View"});
  state.UITraitsClassString = join({"UI", "Text", "Input", "Traits"});

  auto style = getConfig().getString("style");
  if (style)
    std::transform(style->begin(), style->end(), style->begin(), [](unsigned char c) { return std::toupper(c); });
  changeKeyboardStyle(style);

  // Native is the fallback, so an unknown value such as "stretch" also ends up native.
  keyboardResizes_ = ResizeMode::native;
  auto resize = getConfig().getString("resize");
  if (resize == "none") {
    keyboardResizes_ = ResizeMode::none;
    osLog("KeyboardPlugin: no resize");
  } else if (resize == "orvik") {
    keyboardResizes_ = ResizeMode::orvik;
    osLog("KeyboardPlugin: resize mode - orvik");
  } else if (resize == "body") {
    keyboardResizes_ = ResizeMode::body;
    osLog("KeyboardPlugin: resize mode - body");
  }
  // The native line is written only after the branches, so exactly one resize line is logged.
  if (keyboardResizes_ == ResizeMode::native) osLog("KeyboardPlugin: resize mode - native");

  // `hideFormAccessoryBar_` starts false, so this call saves the original implementations and
  // installs the empty accessory view.
  setHideFormAccessoryBar(true);

  observe(UIKeyboardDidHideNotification, &KeyboardPlugin::onKeyboardDidHide);
  observe(UIKeyboardDidShowNotification, &KeyboardPlugin::onKeyboardDidShow);
  observe(UIKeyboardWillHideNotification, &KeyboardPlugin::onKeyboardWillHide);
  observe(UIKeyboardWillShowNotification, &KeyboardPlugin::onKeyboardWillShow);

  // The web view stops adjusting itself to the keyboard; this plug-in does it.
  if (auto web = webView()) {
    for (auto name : {UIKeyboardWillHideNotification, UIKeyboardWillShowNotification,
                      UIKeyboardWillChangeFrameNotification, UIKeyboardDidChangeFrameNotification})
      web->stopObservingKeyboard(name);
  }
}

// --- methods ---------------------------------------------------------------

void KeyboardPlugin::show(std::shared_ptr<OSTPluginCall> call) { call->unimplemented(); }

// Editing ends asynchronously on the main queue, and the call resolves at once, before the
// keyboard has gone. The weak pointer means a destroyed plug-in is simply skipped.
void KeyboardPlugin::hide(std::shared_ptr<OSTPluginCall> call) {
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock())
      if (auto web = self->webView()) web->endEditing(true);
  });
  call->resolve();
}

void KeyboardPlugin::setAccessoryBarVisible(std::shared_ptr<OSTPluginCall> call) {
  // A missing `isVisible` counts as false, so an empty options object hides the bar.
  bool visible = call->getBool("isVisible", false);
  osLog("Accessory bar visible change " + std::to_string(visible ? 1 : 0));
  setHideFormAccessoryBar(!visible);
  call->resolve();
}

void KeyboardPlugin::setStyle(std::shared_ptr<OSTPluginCall> call) {
  // Defaults to "LIGHT". Unlike the value read at load, this one is not upper-cased, so "dark"
  // yields the default appearance.
  auto style = call->getString("style", "LIGHT");
  {
    std::lock_guard lock(mutex_);
    keyboardStyle_ = style;
  }
  changeKeyboardStyle(style);
  call->resolve();
}

void KeyboardPlugin::setResizeMode(std::shared_ptr<OSTPluginCall> call) {
  // An unknown or missing mode gives none here, whereas at load it gives native.
  auto mode = call->getString("mode", "none");
  keyboardResizes_ = mode == "orvik"    ? ResizeMode::orvik
                     : mode == "body"   ? ResizeMode::body
                     : mode == "native" ? ResizeMode::native
                                        : ResizeMode::none;
  call->resolve();
}

void KeyboardPlugin::getResizeMode(std::shared_ptr<OSTPluginCall> call) {
  call->resolve(JSObject{{"mode", toString(keyboardResizes_.load())}});
}

void KeyboardPlugin::setScroll(std::shared_ptr<OSTPluginCall> call) {
  // A missing `isDisabled` counts as false, which enables scrolling.
  setDisableScroll(call->getBool("isDisabled", false));
  call->resolve();
}

// --- properties ------------------------------------------------------------

void KeyboardPlugin::setDisableScroll(bool disable) {
  // `exchange` returns the previous value; when nothing changes, no work is queued.
  if (disableScroll_.exchange(disable) == disable) return;
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  DispatchQueue::main()->async([weak, disable] {
    auto self = std::static_pointer_cast<KeyboardPlugin>(weak.lock());
    auto web = self ? self->webView() : nullptr;
    if (!web) return;
    auto scroll = web->scrollView();
    // While scrolling is disabled, the plug-in is the scroll view's delegate, so
    // `scrollViewDidScroll` snaps every offset back to the origin; enabling scrolling removes the
    // delegate.
    scroll->setScrollEnabled(!disable);
    if (disable)
      scroll->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(self));
    else
      scroll->setDelegate({});
  });
}

bool KeyboardPlugin::hideFormAccessoryBar() const {
  std::lock_guard lock(mutex_);
  return hideFormAccessoryBar_;
}

void KeyboardPlugin::setHideFormAccessoryBar(bool hide) {
  std::lock_guard lock(mutex_);
  // Held under `mutex_` for the whole save or restore. The early return keeps a second hide from
  // saving the empty implementation as the "original".
  if (hide == hideFormAccessoryBar_) return;
  auto& runtime = Runtime::shared();
  auto& state = processState();
  if (hide) {
    // A class without `inputAccessoryView` yields an empty IMP and is then left untouched.
    state.UIOriginalImp = runtime.instanceMethod(state.UIClassString, "inputAccessoryView");
    state.WKOriginalImp = runtime.instanceMethod(state.WKClassString, "inputAccessoryView");
    // The replacement returns an empty view pointer, so no accessory bar is shown.
    auto none = Runtime::makeIMP([] { return std::any(std::shared_ptr<UIView>()); });
    if (state.UIOriginalImp) runtime.setImplementation(state.UIClassString, "inputAccessoryView", none);
    if (state.WKOriginalImp) runtime.setImplementation(state.WKClassString, "inputAccessoryView", none);
  } else {
    if (state.UIOriginalImp) runtime.setImplementation(state.UIClassString, "inputAccessoryView", state.UIOriginalImp);
    if (state.WKOriginalImp) runtime.setImplementation(state.WKClassString, "inputAccessoryView", state.WKOriginalImp);
  }
  hideFormAccessoryBar_ = hide;
}

std::string KeyboardPlugin::keyboardStyle() const {
  std::lock_guard lock(mutex_);
  return keyboardStyle_;
}

void KeyboardPlugin::changeKeyboardStyle(const std::optional<std::string>& style) {
  // An exact, case-sensitive match: DARK gives 1, LIGHT gives 2, and anything else, including no
  // value, gives 0.
  long appearance = style == "DARK" ? 1 : style == "LIGHT" ? 2 : 0;
  auto imp = Runtime::makeIMP([appearance] { return std::any(appearance); });
  auto& runtime = Runtime::shared();
  const auto& state = processState();
  // Each class gets the fixed value: an existing `keyboardAppearance` is replaced, otherwise the
  // method is added with a signature that returns a long.
  for (const auto& cls : {state.WKClassString, state.UITraitsClassString}) {
    if (runtime.instanceMethod(cls, "keyboardAppearance"))
      runtime.setImplementation(cls, "keyboardAppearance", imp);
    else
      runtime.addMethod(cls, "keyboardAppearance", imp, "l@:");
  }
  std::lock_guard lock(mutex_);
  // An absent style is stored as an empty string.
  keyboardStyle_ = style.value_or("");
}

void KeyboardPlugin::scrollViewDidScroll(UIScrollView& scrollView) {
  // Writes only when the offset is away from the origin.
  if (scrollView.contentOffset() != CGPoint{}) scrollView.setContentOffset(CGPoint{});
}

// --- keyboard notifications (main thread) -----------------------------------

void KeyboardPlugin::onKeyboardWillShow(const Notification<>& n) {
  auto& state = processState();
  // Cancelling the queued will-hide means a hide followed by a show within one run-loop turn
  // reports no keyboardWillHide.
  if (state.hideTimer) {
    state.hideTimer->invalidate();
    state.hideTimer.reset();
  }
  double height = keyboardEndFrame(n.userInfo).height();
  // On a tablet the height is how far the keyboard reaches into the web view, and it is cached
  // until did-hide. Example: the web view's bottom is at 1080 on a 1180-point screen and the
  // keyboard is 300 tall, so its top is at 880 and the height is 1080 - 880 = 200. A negative
  // result is clamped to 0, and a cached 0 is recomputed next time.
  if (UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad) {
    if (state.stageManagerOffset > 0) {
      height = state.stageManagerOffset;
    } else if (auto web = webView()) {
      CGRect onScreen = web->convertToScreen(web->bounds());
      double bottom = onScreen.minY() + onScreen.height();
      height = bottom - (UIScreen::main().bounds().height() - height);
      if (height < 0) height = 0;
      state.stageManagerOffset = height;
    }
  }
  // The frame changes after the animation plus 0.2 s; for example, 0.25 s gives a delay of 0.45 s.
  double delay = keyboardAnimationDuration(n.userInfo) + 0.2;
  // The value is truncated toward zero, so 336.6 becomes 336.
  setKeyboardHeight(static_cast<int>(height), delay);
  resetScrollView();
  // The event still carries the untruncated height.
  fireEvent("keyboardWillShow", height);
}

void KeyboardPlugin::onKeyboardDidShow(const Notification<>& n) {
  // Did-show only reports and resets the inset; it leaves the frame alone.
  double height = keyboardEndFrame(n.userInfo).height();
  resetScrollView();
  fireEvent("keyboardDidShow", height);
}

void KeyboardPlugin::onKeyboardWillHide(const Notification<>&) {
  // The short nonzero delay sends this through the delayed path, which cancels a show update that
  // is still pending.
  setKeyboardHeight(0, 0.01);
  resetScrollView();
  std::weak_ptr<OSTPlugin> weak = weak_from_this();
  // Reported on a later turn of the run loop; a will-show that comes first
  // cancels it.
  processState().hideTimer = Timer::scheduledTimer(Duration{0}, false, [weak](Timer&) {
    if (auto self = std::static_pointer_cast<KeyboardPlugin>(weak.lock()))
      self->fireEvent("keyboardWillHide", std::nullopt);
  });
}

void KeyboardPlugin::onKeyboardDidHide(const Notification<>&) {
  fireEvent("keyboardDidHide", std::nullopt);
  resetScrollView();
  // Clearing the cache makes the next tablet will-show measure again.
  processState().stageManagerOffset = 0;
}

// Nothing is sent without a bridge. The window event always goes out before the listener event.
void KeyboardPlugin::fireEvent(const std::string& name, std::optional<double> height) {
  auto b = bridge();
  if (!b) return;
  if (height) {
    char data[64];
    // The window data uses the integer part (336.6 gives 336), while listeners receive the full
    // number.
    std::snprintf(data, sizeof data, "{ 'keyboardHeight': %d }", static_cast<int>(*height));
    b->triggerWindowJSEvent(name, data);
    notifyListeners(name, JSObject{{"keyboardHeight", jsonNumber(*height)}});
  } else {
    b->triggerWindowJSEvent(name);
    notifyListeners(name, std::nullopt);
  }
}

void KeyboardPlugin::setKeyboardHeight(int height, double delay) {
  // Equal heights return early, so a repeated will-show leaves the first scheduled update in
  // place. The new value is stored before the update reads it.
  if (paddingBottom_ == height) return;
  paddingBottom_ = height;
  auto& loop = RunLoop::main();
  const void* target = static_cast<OSTPlugin*>(this);
  // Only the latest queued update survives, so a will-hide cancels a pending show resize.
  loop.cancelPreviousPerformRequests(target);
  // A zero delay updates at once, synchronously.
  if (delay != 0) {
    std::weak_ptr<OSTPlugin> weak = weak_from_this();
    loop.performAfterDelay(target, seconds(delay), [weak] {
      if (auto self = std::static_pointer_cast<KeyboardPlugin>(weak.lock())) self->updateFrame();
    });
  } else {
    updateFrame();
  }
}

// Uses the app delegate's window if it has one, otherwise the first connected scene's key window;
// with neither, the bounds are zero.
void KeyboardPlugin::updateFrame() {
  std::shared_ptr<UIWindow> window;
  auto& app = UIApplication::shared();
  if (auto delegate = app.delegate())
    if (auto w = delegate->window(); w && *w) window = *w;
  if (!window && !app.connectedScenes().empty()) window = app.connectedScenes().front()->keyWindow();
  CGRect bounds = window ? window->bounds() : CGRect{};
  auto web = webView();
  CGRect frame = web ? web->frame() : CGRect{};
  switch (keyboardResizes_.load()) {
    case ResizeMode::native:
      if (web)
        web->setFrame(CGRect::make(frame.minX(), frame.minY(), bounds.width() - frame.minX(),
                                   bounds.height() - frame.minY() - paddingBottom_));
      break;
    // Body and orvik size an element through script and leave the web view's frame untouched.
    case ResizeMode::body: resizeElement("document.body", static_cast<int>(bounds.height())); break;
    case ResizeMode::orvik:
      resizeElement("document.querySelector('orv-app')", static_cast<int>(bounds.height()));
      break;
    // Returns early, but the inset is reset on every path.
    case ResizeMode::none: resetScrollView(); return;
  }
  resetScrollView();
}

void KeyboardPlugin::resizeElement(const std::string& expression, int screenHeight) {
  int height = -1;
  // A padding of 0 keeps -1, which makes the script clear the inline height. Otherwise the height
  // is, for example, 844 - 300 = 544.
  if (paddingBottom_ > 0) height = screenHeight - paddingBottom_;
  std::string script = kResizeScript;
  // Replaces only the first "%@" and then the first "%d" in the template.
  script.replace(script.find("%@"), 2, expression);
  script.replace(script.find("%d"), 2, std::to_string(height));
  if (auto b = bridge()) b->evalWithJs(script);
}

void KeyboardPlugin::resetScrollView() {
  // Zeroes whatever inset the web view set for itself.
  if (auto web = webView()) web->scrollView()->setContentInset(UIEdgeInsets{});
}

}  // namespace ostrel::plugins
