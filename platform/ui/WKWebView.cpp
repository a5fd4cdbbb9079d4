#include "platform/ui/WKWebView.h"

namespace ostrel::platform {

WKWebView::WKWebView(CGRect frame) : UIView(frame), scrollView_(std::make_shared<UIScrollView>(frame)) {}

void WKWebView::evaluateJavaScript(const std::string& js) {
  if (scriptSink_) scriptSink_(js);
}

bool WKWebView::endEditing(bool force) {
  bool had = focusedField_;
  focusedField_ = false;
  return UIView::endEditing(force) || had;
}

Json WKWebView::snapshot() const {
  return Json{{"frame", toJson(frame())},
              {"scrollEnabled", scrollView_->isScrollEnabled()},
              {"contentInset", toJson(scrollView_->contentInset())},
              {"contentOffset", toJson(scrollView_->contentOffset())},
              {"accessoryBarShown", accessoryBarShown_},
              {"keyboardAppearance", keyboardAppearance_}};
}

}  // namespace ostrel::platform
