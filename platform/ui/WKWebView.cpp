/*
 * Implements the web view model and a process-wide software keyboard. SoftwareKeyboard keeps one
 * shown flag and one height. Each show or hide posts a will-notification at once and a
 * did-notification after the animation duration on the main queue, with an end frame computed
 * against the main screen. Web views that observe those notifications set their scroll view's
 * bottom inset from that frame. The accessory bar and keyboard appearance are read through the
 * runtime, so replaced methods take effect.
 */
#include "platform/ui/WKWebView.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Runtime.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"

namespace ostrel::platform {

WKWebView::WKWebView(CGRect frame) : UIView(frame), scrollView_(std::make_shared<UIScrollView>(frame)) {}

void WKWebView::evaluateJavaScript(const std::string& js) {
  if (scriptSink_) scriptSink_(js);
}

bool WKWebView::endEditing(bool force) {
  // Focus is cleared before the base call. The result is true when either the page field or a
  // native subview gave up editing.
  bool had = focusedField_;
  focusedField_ = false;
  // The field the keyboard served has lost focus, so the keyboard goes.
  if (had && SoftwareKeyboard::isShown()) SoftwareKeyboard::hide();
  return UIView::endEditing(force) || had;
}

namespace {
struct KeyboardState {
  bool shown = false;
  double height = 0;
};
// A function-local static, shared by every web view and created on first use.
KeyboardState& keyboardState() {
  static KeyboardState state;
  return state;
}
}  // namespace

void postKeyboardNotification(NotificationName<> name, double height, double duration) {
  auto screen = UIScreen::main().bounds();
  // Showing, the keyboard ends at the bottom of the screen; hiding, below it.
  bool hiding = name.name == UIKeyboardWillHideNotification || name.name == UIKeyboardDidHideNotification;
  // Example with the default 390 by 844 screen and a 300-point keyboard: showing gives y = 544 and
  // hiding gives y = 844, both 390 wide and 300 high.
  CGRect end = CGRect::make(0, hiding ? screen.height() : screen.height() - height, screen.width(), height);
  NotificationCenter::defaultCenter()->post(name, {}, keyboardUserInfo(end, duration));
}

void SoftwareKeyboard::show(double height, double duration) {
  auto& state = keyboardState();
  // A second show while the keyboard is shown posts nothing and keeps the first height.
  if (state.shown) return;
  state = {true, height};
  postKeyboardNotification(UIKeyboardWillShowNotification, height, duration);
  // The duration is in seconds, so 0.25 schedules the did-show notification 250 ms later.
  DispatchQueue::main()->asyncAfter(milliseconds(duration * 1000), [height, duration] {
    postKeyboardNotification(UIKeyboardDidShowNotification, height, duration);
  });
}

void SoftwareKeyboard::hide(double duration) {
  auto& state = keyboardState();
  if (!state.shown) return;
  // The hide notifications reuse the stored height, so their frame matches the one that was shown.
  // State is cleared before posting, so isShown() is already false when observers run.
  double height = state.height;
  state = {};
  postKeyboardNotification(UIKeyboardWillHideNotification, height, duration);
  DispatchQueue::main()->asyncAfter(milliseconds(duration * 1000), [height, duration] {
    postKeyboardNotification(UIKeyboardDidHideNotification, height, duration);
  });
}

bool SoftwareKeyboard::isShown() { return keyboardState().shown; }
// Forgets the keyboard without posting anything. A did-notification that is already scheduled
// still arrives.
void SoftwareKeyboard::reset() { keyboardState() = {}; }

// The frame goes in as a nested dictionary keyed x, y, width and height, which is the shape
// keyboardEndFrame reads back.
PlatformDictionary keyboardUserInfo(CGRect endFrame, double duration) {
  return PlatformDictionary{
      {UIKeyboardFrameEndUserInfoKey,
       PlatformDictionary{
           {"x", endFrame.minX()}, {"y", endFrame.minY()}, {"width", endFrame.width()}, {"height", endFrame.height()}}},
      {UIKeyboardAnimationDurationUserInfoKey, duration}};
}

namespace {
double numberIn(const PlatformDictionary& d, const std::string& key) {
  auto it = d.find(key);
  // A missing key reads as 0, and so does a value that is neither a double nor an int64.
  if (it == d.end()) return 0;
  if (auto v = std::get_if<double>(&it->second.value)) return *v;
  if (auto v = std::get_if<std::int64_t>(&it->second.value)) return static_cast<double>(*v);
  return 0;
}
}  // namespace

CGRect keyboardEndFrame(const PlatformDictionary& userInfo) {
  auto it = userInfo.find(UIKeyboardFrameEndUserInfoKey);
  // Without the key, or when its value is not a dictionary, the frame is empty.
  if (it == userInfo.end() || !it->second.dictionary()) return {};
  const auto& f = *it->second.dictionary();
  return CGRect::make(numberIn(f, "x"), numberIn(f, "y"), numberIn(f, "width"), numberIn(f, "height"));
}

double keyboardAnimationDuration(const PlatformDictionary& userInfo) {
  return numberIn(userInfo, UIKeyboardAnimationDurationUserInfoKey);
}

void WKWebView::installRuntimeClasses() {
  auto& runtime = Runtime::shared();
  // The form accessory bar that the focused field shows above the keyboard.
  static const auto bar = std::make_shared<UIView>(CGRect::make(0, 0, 0, 44));
  // Every call returns the same static bar view, 44 high and zero wide, so both classes hand out
  // one and the same bar.
  auto accessory = Runtime::makeIMP([] { return std::any(std::shared_ptr<UIView>(bar)); });
  // Both inner view classes get the same accessory method.
  for (const char* cls : {kContentViewClass, kDocumentViewClass}) {
    runtime.declareClass(cls);
    runtime.addMethod(cls, "inputAccessoryView", accessory, "@@:");
  }
  runtime.declareClass(kTextInputTraitsClass);
  // The default 0 maps to "default" in keyboardAppearance(). It is boxed as long, the type that
  // method unpacks.
  runtime.addMethod(kTextInputTraitsClass, "keyboardAppearance", Runtime::makeIMP([] { return std::any(0L); }), "l@:");
}

bool WKWebView::accessoryBarShown() const {
  auto view = Runtime::shared().call(kContentViewClass, "inputAccessoryView");
  if (!view) return false;
  // Only a non-null shared_ptr<UIView> counts. A missing method, a value of another type or a null
  // pointer all mean no bar.
  auto* p = std::any_cast<std::shared_ptr<UIView>>(&*view);
  return p && *p;
}

std::string WKWebView::keyboardAppearance() const {
  auto& runtime = Runtime::shared();
  auto value = runtime.call(kContentViewClass, "keyboardAppearance");
  // The content view's own method wins; the traits class answers only when the content view has
  // none.
  if (!value) value = runtime.call(kTextInputTraitsClass, "keyboardAppearance");
  long appearance = 0;
  if (value)
    if (auto* l = std::any_cast<long>(&*value)) appearance = *l;
  // Any other value gives "default", and so does a value not stored as long.
  return appearance == 1 ? "dark" : appearance == 2 ? "light" : "default";
}

void WKWebView::observeKeyboard() {
  auto center = NotificationCenter::defaultCenter();
  // shared_from_this requires the web view to be owned by a shared_ptr already. The observers hold
  // it weakly so they do not keep it alive.
  std::weak_ptr<WKWebView> weak = std::static_pointer_cast<WKWebView>(shared_from_this());
  auto inset = [weak](const Notification<>& n) {
    auto self = weak.lock();
    if (!self) return;
    auto insets = self->scrollView_->contentInset();
    // Will-hide sets the bottom inset to 0. The other notifications set it to the end frame's
    // height, for example 300, and leave the other edges unchanged.
    insets.bottom = n.name == UIKeyboardWillHideNotification ? 0 : keyboardEndFrame(n.userInfo).height();
    self->scrollView_->setContentInset(insets);
  };
  for (auto name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification,
                    UIKeyboardWillChangeFrameNotification, UIKeyboardDidChangeFrameNotification})
    keyboardObservers_[name.name] = center->addObserver(name, inset);
}

void WKWebView::stopObservingKeyboard(NotificationName<> name) { keyboardObservers_.erase(name.name); }

Json WKWebView::snapshot() const {
  // keyboardShown reports the process-wide keyboard state, not anything this view holds.
  return Json{{"frame", toJson(frame())},
              {"scrollEnabled", scrollView_->isScrollEnabled()},
              {"contentInset", toJson(scrollView_->contentInset())},
              {"contentOffset", toJson(scrollView_->contentOffset())},
              {"safeAreaInsets", toJson(safeAreaInsets())},
              {"focusedField", focusedField_},
              {"keyboardShown", SoftwareKeyboard::isShown()},
              {"accessoryBarShown", accessoryBarShown()},
              {"keyboardAppearance", keyboardAppearance()}};
}

}  // namespace ostrel::platform
