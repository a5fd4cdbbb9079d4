#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

// A storyboard in Interface Builder XML, read from the bundle. Only what a
// launch screen holds is understood: the initial view controller and its view
// tree (plain views and image views, frames, background colours, content
// modes, user interaction, autoresizing).
class UIStoryboard {
 public:
  // storyboardWithName:bundle:. None when the bundle has no such file or it
  // cannot be read as a storyboard.
  static std::shared_ptr<UIStoryboard> named(const std::string& name, const Bundle& bundle);
  static std::shared_ptr<UIStoryboard> parse(const std::string& xml);

  // instantiateInitialViewController: a new controller each time; none when
  // the storyboard names no initial controller.
  std::shared_ptr<UIViewController> instantiateInitialViewController() const;

 private:
  std::string xml_;
};

}  // namespace ostrel::platform
