#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIView.h"

namespace ostrel::platform {

// The web view of the UI model. Scripts it is asked to evaluate go to the
// host's page through the script sink; its scroll view carries the insets and
// offsets the plug-ins adjust.
class WKWebView : public UIView {
 public:
  static constexpr const char* kClassName = "WKWebView";
  explicit WKWebView(CGRect frame = {});
  std::string className() const override { return kClassName; }

  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

  using ScriptSink = std::function<void(const std::string& js)>;
  void setScriptSink(ScriptSink sink) { scriptSink_ = std::move(sink); }
  void evaluateJavaScript(const std::string& js);

  bool endEditing(bool force) override;
  // A text field in the page has focus (the host tells the model).
  bool hasFocusedField() const { return focusedField_; }
  void setFocusedField(bool focused) { focusedField_ = focused; }

  // What the focused field shows, asked of the web view's inner classes
  // through the runtime (so replacing their methods takes effect): whether
  // there is a form accessory bar, and the keyboard appearance ("default",
  // "dark", "light").
  bool accessoryBarShown() const;
  std::string keyboardAppearance() const;

  // The web view's own keyboard handling: it insets its content by the
  // keyboard's height, for as long as it observes the keyboard
  // notifications; stopObservingKeyboard(name) ends that for one of them.
  void observeKeyboard();
  void stopObservingKeyboard(NotificationName<> name);

  // Class names of the web view's inner views, as the runtime knows them.
  static constexpr const char* kContentViewClass = "WKContentView";
  static constexpr const char* kDocumentViewClass = "UIWebBrowserView";
  static constexpr const char* kTextInputTraitsClass = "UITextInputTraits";
  // Declares those classes with their default methods (process start).
  static void installRuntimeClasses();

  Json snapshot() const;

 private:
  std::shared_ptr<UIScrollView> scrollView_;
  ScriptSink scriptSink_;
  bool focusedField_ = false;
  std::map<std::string, ObserverToken> keyboardObservers_;
};

}  // namespace ostrel::platform
