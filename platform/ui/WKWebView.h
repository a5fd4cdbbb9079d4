#pragma once

#include <functional>
#include <memory>
#include <string>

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

  // What the focused field would show: the form accessory bar and the
  // keyboard appearance. Plain defaults until something replaces them.
  bool accessoryBarShown() const { return accessoryBarShown_; }
  void setAccessoryBarShown(bool shown) { accessoryBarShown_ = shown; }
  std::string keyboardAppearance() const { return keyboardAppearance_; }
  void setKeyboardAppearance(std::string appearance) { keyboardAppearance_ = std::move(appearance); }

  Json snapshot() const;

 private:
  std::shared_ptr<UIScrollView> scrollView_;
  ScriptSink scriptSink_;
  bool focusedField_ = false;
  bool accessoryBarShown_ = true;
  std::string keyboardAppearance_ = "default";
};

}  // namespace ostrel::platform
