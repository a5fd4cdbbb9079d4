#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GFile GFile;

namespace ostrel::platform {
class UIViewController;
}

namespace ostrel::desktop {

class DesktopHost;

// Shows the screen presented on top of the UI model as native GTK UI: the
// action sheet as a dialog of buttons, the photo picker as a file dialog, the
// in-app browser as a second web view with a Done button, the share sheet with
// copy, save and open. What the person does there reaches the plug-ins as the
// platform's own callbacks, through the device's actions.
class Presenter {
 public:
  // Activity types the desktop's share sheet reports.
  static constexpr const char* kCopyActivity = "com.apple.UIKit.activity.CopyToPasteboard";
  static constexpr const char* kSaveActivity = "dev.ostrel.desktop.activity.SaveToFile";
  static constexpr const char* kOpenActivity = "dev.ostrel.desktop.activity.OpenWithDefaultApp";

  explicit Presenter(DesktopHost& host);
  ~Presenter();
  void update();

  // For automated runs: what is shown, a button pressed by its label, and
  // the open file dialog answered with these files (none: cancelled).
  platform::Json describe() const;
  bool press(const std::string& label);
  bool chooseFiles(const std::vector<std::string>& paths);

 private:
  void show(const std::shared_ptr<platform::UIViewController>& vc);
  void close();
  GtkWidget* dialog(const std::string& title, int width, int height);
  void act(const std::string& action, platform::Json fields);
  void showAlert(const std::shared_ptr<platform::UIViewController>& vc);
  void showPicker(const std::shared_ptr<platform::UIViewController>& vc);
  void showBrowser(const std::shared_ptr<platform::UIViewController>& vc);
  void showShare(const std::shared_ptr<platform::UIViewController>& vc);
  void showNotice(const std::string& title, const std::string& text, const std::string& button,
                  const std::string& action, platform::Json fields);
  void saveShared();
  void finishPicker(const std::vector<std::string>& paths);
  // What the picker hands on for a chosen file: its path, the path of a PNG
  // made from an image in another format, or an item that does not load.
  platform::Json pickedItem(const std::string& path);
  void finishSave(GFile* target);

  DesktopHost& host_;
  std::weak_ptr<platform::UIViewController> shown_;
  GtkWidget* window_ = nullptr;
  GtkFileChooserNative* chooser_ = nullptr;
  // What closing the window by its title bar means for the shown screen.
  std::string closeAction_;
  platform::Json closeFields_;
  bool browserLoaded_ = false;
  unsigned converted_ = 0;
};

}  // namespace ostrel::desktop
