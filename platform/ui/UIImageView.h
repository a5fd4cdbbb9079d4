/*
 * Declares two leaf views that keep display settings and write them into JSON through describe.
 * One is an image view with an asset name and content mode text. The other is an activity
 * indicator with a style, an optional colour and an animating flag. Both only store these
 * settings.
 */
#pragma once

#include <string>

#include "platform/ui/UIColor.h"
#include "platform/ui/UIView.h"

namespace ostrel::platform {

// An image view showing a named image of the app's asset catalogue.
class UIImageView : public UIView {
 public:
  static constexpr const char* kClassName = "UIImageView";
  using UIView::UIView;
  std::string className() const override { return kClassName; }

  const std::string& imageName() const { return imageName_; }
  void setImageName(std::string name) { imageName_ = std::move(name); }
  // The storyboard's content mode text ("scaleAspectFill", "center", ...).
  const std::string& contentMode() const { return contentMode_; }
  void setContentMode(std::string mode) { contentMode_ = std::move(mode); }

  void describe(Json& into) const override {
    into["image"] = imageName_;
    into["contentMode"] = contentMode_;
  }

 private:
  std::string imageName_;
  // The mode is stored as given and not checked against known names.
  std::string contentMode_ = "scaleToFill";
};

// These raw values are the style number that describe writes.
enum class UIActivityIndicatorViewStyle { medium = 100, large = 101 };

class UIActivityIndicatorView : public UIView {
 public:
  static constexpr const char* kClassName = "UIActivityIndicatorView";
  // Starts at the medium side of 20 points, at the origin.
  UIActivityIndicatorView() : UIView(CGRect::make(0, 0, 20, 20)) {}
  std::string className() const override { return kClassName; }

  UIActivityIndicatorViewStyle style() const { return style_; }
  void setStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    // The indicator sizes itself to its style.
    double side = style == UIActivityIndicatorViewStyle::large ? 37 : 20;
    auto f = frame();
    // The centre stays where it was: a 20-point frame at the origin becomes (-8.5, -8.5, 37, 37)
    // when set to large.
    setFrame(CGRect::make(f.midX() - side / 2, f.midY() - side / 2, side, side));
  }
  std::optional<UIColor> color() const { return color_; }
  void setColor(std::optional<UIColor> color) { color_ = color; }
  bool isAnimating() const { return animating_; }
  void startAnimating() { animating_ = true; }
  void stopAnimating() { animating_ = false; }

  void describe(Json& into) const override {
    into["style"] = static_cast<int>(style_);
    // A colour with no hex form, such as one with a NaN component, is written as null, the same as
    // no colour.
    auto hex = color_ ? color_->hexText() : std::nullopt;
    into["color"] = hex ? Json(*hex) : Json(nullptr);
    into["animating"] = animating_;
  }

 private:
  UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyle::medium;
  std::optional<UIColor> color_;
  bool animating_ = false;
};

}  // namespace ostrel::platform
