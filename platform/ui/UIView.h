#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Runtime.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/UIColor.h"

namespace ostrel::platform {

class UIView;
class UIWindow;

class UIResponder : public NSObject {};

enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

// Animation options the model understands; others are kept but have no effect.
enum UIViewAnimationOptions : unsigned long {
  UIViewAnimationOptionCurveEaseInOut = 0,
  UIViewAnimationOptionCurveEaseIn = 1 << 16,
  UIViewAnimationOptionCurveEaseOut = 2 << 16,
  UIViewAnimationOptionCurveLinear = 3 << 16,
};

enum class LayoutAxis { centerX, centerY };

struct LayoutAnchor {
  std::weak_ptr<UIView> view;
  LayoutAxis axis;
};

// A constraint that puts one view's centre on another's, the only kind the
// plug-ins create.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  NSLayoutConstraint(LayoutAnchor first, LayoutAnchor second) : first_(std::move(first)), second_(std::move(second)) {}
  bool isActive() const { return active_; }
  void setActive(bool active);
  // Moves the first view so that its centre matches the second's.
  void apply() const;
  const LayoutAnchor& firstAnchor() const { return first_; }
  const LayoutAnchor& secondAnchor() const { return second_; }

 private:
  LayoutAnchor first_;
  LayoutAnchor second_;
  bool active_ = false;
};

std::shared_ptr<NSLayoutConstraint> constraint(const LayoutAnchor& anchor, const LayoutAnchor& equalTo);

// A view of the UI model. Main thread only, as on the platform.
class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
 public:
  static constexpr const char* kClassName = "UIView";
  explicit UIView(CGRect frame = {});
  ~UIView() override;
  std::string className() const override { return kClassName; }

  CGRect frame() const { return frame_; }
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  std::optional<UIColor> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<UIColor> color) { background_ = color; }
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesMask_ = v; }

  // The window's safe area reaching into this view (the status bar, the home
  // indicator), unless set explicitly.
  UIEdgeInsets safeAreaInsets() const;
  void overrideSafeAreaInsets(std::optional<UIEdgeInsets> insets) { safeAreaOverride_ = insets; }

  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
  void removeFromSuperview();
  virtual std::shared_ptr<UIWindow> window() const;

  // A rectangle in this view's bounds, in screen coordinates.
  CGRect convertToScreen(CGRect rect) const;

  LayoutAnchor centerXAnchor() { return {weak_from_this(), LayoutAxis::centerX}; }
  LayoutAnchor centerYAnchor() { return {weak_from_this(), LayoutAxis::centerY}; }
  void layoutSubviews();

  // Key-value observation of "frame" and "bounds": called after every set,
  // with the key. Observers are held weakly through their owner.
  using GeometryObserver = std::function<void(UIView&, const std::string& key)>;
  std::uint64_t addGeometryObserver(const std::shared_ptr<void>& owner, GeometryObserver observer);
  void removeGeometryObserver(std::uint64_t id);
  std::size_t geometryObserverCount() const;

  // Ends editing in this view's hierarchy; true when something resigned.
  virtual bool endEditing(bool force);

  // Extra fields a snapshot shows for this kind of view.
  virtual void describe(Json& into) const {}

  // The platform's block animations. The model applies the final values at
  // once; the completion runs on the main queue after the duration.
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool)> completion = nullptr);
  static void transition(const std::shared_ptr<UIView>& view, double duration, unsigned long options,
                         const std::function<void()>& animations, std::function<void(bool)> completion = nullptr);

  // The last animation started on this view (for snapshots and tests).
  struct AnimationRecord {
    double duration = 0;
    unsigned long options = 0;
    Duration startedAt{0};
  };
  const std::optional<AnimationRecord>& lastAnimation() const { return lastAnimation_; }

 private:
  friend class NSLayoutConstraint;
  void geometryChanged(const std::string& key, CGSize oldSize);
  void resizeSubviews(CGSize oldSize);

  CGRect frame_;
  CGRect bounds_;
  double alpha_ = 1;
  bool hidden_ = false;
  std::optional<UIColor> background_;
  bool userInteraction_ = true;
  unsigned autoresizingMask_ = UIViewAutoresizingNone;
  bool translatesMask_ = true;
  std::optional<UIEdgeInsets> safeAreaOverride_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  struct Observer {
    std::uint64_t id;
    std::weak_ptr<void> owner;
    GeometryObserver block;
  };
  std::vector<Observer> observers_;
  std::uint64_t nextObserver_ = 1;
  std::optional<AnimationRecord> lastAnimation_;
};

class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(class UIScrollView& scrollView) {}
};

class UIScrollView : public UIView {
 public:
  static constexpr const char* kClassName = "UIScrollView";
  using UIView::UIView;
  std::string className() const override { return kClassName; }

  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
  CGPoint contentOffset() const { return contentOffset_; }
  // Tells the delegate, as the platform does for every offset change.
  void setContentOffset(CGPoint offset);
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  UIEdgeInsets contentInset_;
  CGPoint contentOffset_;
  bool scrollEnabled_ = true;
  std::weak_ptr<UIScrollViewDelegate> delegate_;
};

Json describeViewTree(const UIView& view);

}  // namespace ostrel::platform
