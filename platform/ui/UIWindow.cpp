/*
 * Implements a window's root-controller, key-window and scene bookkeeping, plus the process-wide
 * main screen. A window joins a scene through setWindowScene, which keeps the scene's windows_
 * list and the window's weak scene_ in step. makeKeyAndVisible then uses that list to leave one
 * key window per scene.
 */
#include "platform/ui/UIWindow.h"

#include <algorithm>

#include "platform/foundation/ThreadCheck.h"

namespace ostrel::platform {

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  OSTREL_MAIN_THREAD_ONLY("UIWindow::setRootViewController");
  // The old root's view leaves the window before the new one is added, so this path never leaves
  // two root views as subviews.
  if (root_) root_->view()->removeFromSuperview();
  root_ = std::move(controller);
  if (root_) {
    auto v = root_->view();
    // Only a view with no size yet is stretched to the window bounds; a frame set earlier is kept.
    if (v->frame().isEmpty()) v->setFrame(bounds());
    addSubview(v);
  }
}

void UIWindow::makeKeyAndVisible() {
  OSTREL_MAIN_THREAD_ONLY("UIWindow::makeKeyAndVisible");
  if (auto scene = scene_.lock()) {
    // Every window of the scene is cleared, this one included, so afterwards it is the only key
    // window there. A window with no scene just sets its own flag.
    for (auto& w : scene->windows_) w->key_ = false;
  }
  key_ = true;
  setHidden(false);
}

void UIWindow::setWindowScene(const std::shared_ptr<UIWindowScene>& scene) {
  // Leaves the previous scene first, so the window is never listed in two scenes.
  if (auto old = scene_.lock()) std::erase_if(old->windows_, [this](const auto& w) { return w.get() == this; });
  scene_ = scene;
  if (scene) scene->windows_.push_back(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

std::shared_ptr<UIViewController> UIWindow::topViewController() const {
  auto top = root_;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

std::shared_ptr<UIWindow> UIWindowScene::keyWindow() const {
  for (const auto& w : windows_)
    if (w->isKeyWindow()) return w;
  return nullptr;
}

UIScreen& UIScreen::main() {
  static UIScreen screen;
  return screen;
}

}  // namespace ostrel::platform
