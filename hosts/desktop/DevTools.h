#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/foundation/PlatformValue.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GFileMonitor GFileMonitor;

namespace ostrel::desktop {

class DesktopHost;

// The device menu: what a desktop cannot do by itself (a push notification
// arriving, going offline, the on-screen keyboard, rotating, ...), in the
// window's header bar and on keyboard shortcuts. Each item is one of the
// device's actions, as the simulator has them.
class DeviceMenu {
 public:
  explicit DeviceMenu(DesktopHost& host);
  // The header bar holding the menu; the window's title bar.
  GtkWidget* headerBar() const { return headerBar_; }
  // Runs an item as a click on it would (automation). `value` chooses among
  // the answers of an item that has several. False for an unknown item.
  bool activate(const std::string& name, const std::string& value = {});

 private:
  // A numbered test notification's request, as the device's actions take it.
  platform::Json nextNotification();

  DesktopHost& host_;
  GtkWidget* headerBar_ = nullptr;
  int notifications_ = 0;
};

// Watches a folder and everything under it; calls back once per burst of
// changes (an editor's save is several), on the main loop.
class FolderWatcher {
 public:
  FolderWatcher(std::filesystem::path root, std::function<void(const std::filesystem::path& changed)> changed);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

 private:
  void watch(const std::filesystem::path& folder);
  void onEvent(const std::filesystem::path& file, bool createdFolder);

  std::filesystem::path root_;
  std::function<void(const std::filesystem::path&)> changed_;
  std::map<std::filesystem::path, GFileMonitor*> monitors_;
  std::filesystem::path lastChanged_;
  unsigned pending_ = 0;
};

// True for an http(s) URL whose host is this machine's loopback interface
// (localhost, 127.0.0.0/8, ::1); `origin` then gets "scheme://host:port/".
bool isLoopbackURL(const std::string& url, std::string* origin = nullptr);

}  // namespace ostrel::desktop
