/*
 * Models the window hierarchy. A UIWindow is a UIView that holds a root view controller, a key
 * flag, safe-area insets and a weak link to its UIWindowScene. The scene owns its windows through
 * shared pointers and also holds a status bar manager. The two classes are friends so that each
 * can update the other's private list and scene link. UIScreen is one shared instance that holds
 * screen bounds and scale.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

class UIWindowScene;

class UIStatusBarManager {
 public:
  // Zero while the status bar is hidden, as on the platform.
  CGRect statusBarFrame() const { return hidden_ ? CGRect{} : frame_; }
  void setStatusBarFrame(CGRect frame) { frame_ = frame; }
  bool isStatusBarHidden() const { return hidden_; }
  void setStatusBarHidden(bool hidden) { hidden_ = hidden; }

 private:
  // Kept while the bar is hidden, so statusBarFrame() returns it again once hidden_ is cleared.
  CGRect frame_;
  bool hidden_ = false;
};

class UIWindow : public UIView {
 public:
  static constexpr const char* kClassName = "UIWindow";
  explicit UIWindow(CGRect frame = {}) : UIView(frame) {}
  std::string className() const override { return kClassName; }

  // A window is its own window. The casts recover the derived type from the base's
  // shared_from_this, so the window must already be held by a shared_ptr.
  std::shared_ptr<UIWindow> window() const override {
    return std::const_pointer_cast<UIWindow>(std::static_pointer_cast<const UIWindow>(shared_from_this()));
  }
  std::shared_ptr<UIViewController> rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller);
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }
  std::shared_ptr<UIWindowScene> windowScene() const { return scene_.lock(); }
  void setWindowScene(const std::shared_ptr<UIWindowScene>& scene);

  // The device's safe area (status bar, home indicator) in window coordinates.
  UIEdgeInsets windowSafeAreaInsets() const { return safeArea_; }
  void setWindowSafeAreaInsets(UIEdgeInsets insets) { safeArea_ = insets; }

  // The presented controller on top, or the root when nothing is presented.
  std::shared_ptr<UIViewController> topViewController() const;

 private:
  friend class UIWindowScene;
  std::shared_ptr<UIViewController> root_;
  bool key_ = false;
  // Weak so a window does not keep its scene alive; the scene owns its windows, and strong links
  // both ways would form a cycle.
  std::weak_ptr<UIWindowScene> scene_;
  UIEdgeInsets safeArea_;
};

class UIWindowScene : public std::enable_shared_from_this<UIWindowScene> {
 public:
  const std::vector<std::shared_ptr<UIWindow>>& windows() const { return windows_; }
  std::shared_ptr<UIWindow> keyWindow() const;
  UIStatusBarManager& statusBarManager() { return statusBar_; }
  const UIStatusBarManager& statusBarManager() const { return statusBar_; }

 private:
  friend class UIWindow;
  // The strong owners of the windows, in the order they joined, which is the order keyWindow()
  // scans.
  std::vector<std::shared_ptr<UIWindow>> windows_;
  UIStatusBarManager statusBar_;
};

class UIScreen {
 public:
  static UIScreen& main();
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds) { bounds_ = bounds; }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }

 private:
  // These defaults hold until setBounds or setScale change them; the keyboard notifications
  // measure their frames against these bounds.
  CGRect bounds_ = CGRect::make(0, 0, 390, 844);
  double scale_ = 3;
};

}  // namespace ostrel::platform
