/*
 * Gives the desktop window what a phone has and a desktop lacks, plus two developer aids.
 * DeviceMenu adds one GSimpleAction per item to the window's own action map, binds shortcuts
 * through the window's GtkApplication and builds a header bar whose Device button shows those
 * actions. Each action becomes a call to the host's perform, reloadPage or showInspector, and
 * activate runs the same actions by name. FolderWatcher keeps one directory monitor per folder
 * under a root and folds their events into one callback on a GLib timeout. isLoopbackURL parses a
 * URL with GUri and tests its host.
 */
#include "hosts/desktop/DevTools.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>

#include <iostream>

#include "hosts/desktop/DesktopHost.h"
#include "hosts/desktop/GtkCallback.h"

namespace ostrel::desktop {

namespace fs = std::filesystem;
using platform::Json;

namespace {

// One menu entry: the action name without its "win." prefix, the menu text, and a GTK accelerator
// string.
struct Item {
  const char* name;
  const char* label;
  const char* accel;
};

// Menu sections, top to bottom. Shortcuts use Ctrl+Shift so the page keeps
// its own Ctrl shortcuts (Ctrl+R excepted: reload is what a web developer expects).
const Item kNotifications[] = {
    {"notification-foreground", "A push notification arrives", "<Control><Shift>n"},
    {"notification-tapped", "The person taps a push notification", "<Control><Shift>m"},
};
const Item kDevice[] = {
    {"offline", "Offline", "<Control><Shift>o"},
    {"keyboard", "On-screen keyboard shown", "<Control><Shift>k"},
    {"status-tap", "Tap the status bar", "<Control><Shift>t"},
    {"rotate", "Rotate", "<Control><Shift>r"},
    {"background", "In the background", "<Control><Shift>b"},
};
const Item kPage[] = {
    {"reload", "Reload the page", "<Control>r"},
    {"inspect", "Web inspector", "<Control><Shift>i"},
};

// Each entry targets "win.<name>", the action the constructor adds to the window under that name.
// The caller owns the returned menu.
GMenu* section(const Item* items, std::size_t count) {
  GMenu* menu = g_menu_new();
  for (std::size_t i = 0; i < count; ++i)
    g_menu_append(menu, items[i].label, (std::string("win.") + items[i].name).c_str());
  return menu;
}

// A two-state item turns over on each click; the device hears its new state.
bool flip(GSimpleAction* action) {
  // g_action_get_state hands over a reference, which GVariantPtr gives back. The new boolean is
  // stored as the action's state, and the new value is returned.
  GVariantPtr state(g_action_get_state(G_ACTION(action)));
  const bool on = !g_variant_get_boolean(state.get());
  g_simple_action_set_state(action, g_variant_new_boolean(on));
  return on;
}

// Each item gets exactly one accelerator; GTK takes the list ending in nullptr.
void setAccels(GtkApplication* app, const Item* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const char* accels[] = {items[i].accel, nullptr};
    gtk_application_set_accels_for_action(app, (std::string("win.") + items[i].name).c_str(), accels);
  }
}

}  // namespace

// The host's window has to exist already and be a GActionMap, since every action is added to it.
DeviceMenu::DeviceMenu(DesktopHost& host) : host_(host) {
  GtkWidget* window = host_.window();
  GActionMap* actions = G_ACTION_MAP(window);

  // Stateful when a starting state is given. Every handler gets this DeviceMenu as its data, so
  // the menu has to live as long as the window's actions can fire. The map keeps its own
  // reference, and GObjectPtr drops the one from creation.
  auto add = [&](const char* name, const GVariantType* parameter, GVariant* state,
                 void (*handler)(GSimpleAction*, GVariant*, gpointer)) {
    GObjectPtr<GSimpleAction> action(state ? g_simple_action_new_stateful(name, parameter, state)
                                           : g_simple_action_new(name, parameter));
    g_signal_connect(action.get(), "activate", G_CALLBACK(handler), this);
    g_action_map_add_action(actions, G_ACTION(action.get()));
  };

  add(
      "notification-foreground", nullptr, nullptr, +[](GSimpleAction*, GVariant*, gpointer data) {
        auto* self = static_cast<DeviceMenu*>(data);
        self->host_.perform("notificationPresent", Json{{"request", self->nextNotification()}});
      });
  add(
      "notification-tapped", nullptr, nullptr, +[](GSimpleAction*, GVariant*, gpointer data) {
        auto* self = static_cast<DeviceMenu*>(data);
        // The tap takes a number of its own, so after one arrival (menu-1) the tap's request is
        // menu-2.
        self->host_.perform("notificationResponse",
                            Json{{"actionIdentifier", "default"}, {"request", self->nextNotification()}});
      });
  add(
      "offline", nullptr, g_variant_new_boolean(false), +[](GSimpleAction* action, GVariant*, gpointer data) {
        static_cast<DeviceMenu*>(data)->host_.perform("network",
                                                      Json{{"connection", flip(action) ? "none" : "machine"}});
      });
  add(
      "keyboard", nullptr, g_variant_new_boolean(false), +[](GSimpleAction* action, GVariant*, gpointer data) {
        static_cast<DeviceMenu*>(data)->host_.perform("focusField", Json{{"focused", flip(action)}});
      });
  add(
      "status-tap", nullptr, nullptr, +[](GSimpleAction*, GVariant*, gpointer data) {
        static_cast<DeviceMenu*>(data)->host_.perform("statusBarTap", Json::object());
      });
  add(
      "rotate", nullptr, nullptr, +[](GSimpleAction*, GVariant*, gpointer data) {
        static_cast<DeviceMenu*>(data)->host_.perform("rotate", Json::object());
      });
  add(
      "background", nullptr, g_variant_new_boolean(false), +[](GSimpleAction* action, GVariant*, gpointer data) {
        auto& host = static_cast<DeviceMenu*>(data)->host_;
        // Leaving the background sends two actions, enterForeground and then becomeActive, in that
        // order.
        if (flip(action)) {
          host.perform("enterBackground", Json::object());
        } else {
          host.perform("enterForeground", Json::object());
          host.perform("becomeActive", Json::object());
        }
      });
  // Stateful, with a string parameter; the two menu items below target it with "allow" and "deny",
  // and its state holds the current answer.
  add(
      "prompts", G_VARIANT_TYPE_STRING, g_variant_new_string("allow"),
      +[](GSimpleAction* action, GVariant* parameter, gpointer data) {
        const std::string answer = g_variant_get_string(parameter, nullptr);
        // Any other string, as activate may pass, is ignored and leaves the state as it was.
        if (answer != "allow" && answer != "deny") return;
        g_simple_action_set_state(action, g_variant_new_string(answer.c_str()));
        const bool allow = answer == "allow";
        static_cast<DeviceMenu*>(data)->host_.perform("setPromptAnswers",
                                                      Json{{"notifications", allow ? "grant" : "deny"},
                                                           {"camera", allow ? "grant" : "deny"},
                                                           {"photos", allow ? "authorized" : "denied"}});
      });
  add(
      "reload", nullptr, nullptr,
      +[](GSimpleAction*, GVariant*, gpointer data) { static_cast<DeviceMenu*>(data)->host_.reloadPage(); });
  add(
      "inspect", nullptr, nullptr,
      +[](GSimpleAction*, GVariant*, gpointer data) { static_cast<DeviceMenu*>(data)->host_.showInspector(); });

  // A window without a GtkApplication gets the menu but no shortcuts. The prompts action has no
  // item table, so it never has a shortcut.
  if (auto* app = gtk_window_get_application(GTK_WINDOW(window))) {
    setAccels(app, kNotifications, std::size(kNotifications));
    setAccels(app, kDevice, std::size(kDevice));
    setAccels(app, kPage, std::size(kPage));
  }

  GObjectPtr<GMenu> menu(g_menu_new());
  GObjectPtr<GMenu> prompts(g_menu_new());
  // The "::" form gives the action name and its string target in one detailed action name.
  g_menu_append(prompts.get(), "Permission prompts: allow", "win.prompts::allow");
  g_menu_append(prompts.get(), "Permission prompts: deny", "win.prompts::deny");
  GObjectPtr<GMenu> parts[] = {GObjectPtr<GMenu>(section(kNotifications, std::size(kNotifications))),
                               GObjectPtr<GMenu>(section(kDevice, std::size(kDevice))), std::move(prompts),
                               GObjectPtr<GMenu>(section(kPage, std::size(kPage)))};
  for (const auto& part : parts) g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(part.get()));

  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_label(GTK_MENU_BUTTON(button), "Device");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu.get()));
  gtk_widget_set_tooltip_text(button, "What the device and the system do (Ctrl+Shift+… shortcuts)");
  headerBar_ = gtk_header_bar_new();
  gtk_header_bar_pack_end(GTK_HEADER_BAR(headerBar_), button);
}

// One counter for both notification items, starting at 1: the third gives id "menu-3" and title
// "Test notification 3".
Json DeviceMenu::nextNotification() {
  const int n = ++notifications_;
  return Json{{"id", "menu-" + std::to_string(n)},
              {"title", "Test notification " + std::to_string(n)},
              {"body", "Sent from the device menu"},
              {"userInfo", {{"source", "device menu"}}}};
}

bool DeviceMenu::activate(const std::string& name, const std::string& value) {
  GActionGroup* group = G_ACTION_GROUP(host_.window());
  if (!g_action_group_has_action(group, name.c_str())) return false;
  const GVariantType* type = g_action_group_get_action_parameter_type(group, name.c_str());
  // An action with a parameter gets the value as a string (activate("prompts", "deny")). An action
  // without one runs whatever the value is (activate("reload")). A parameter with no value returns
  // false.
  if (type && !value.empty())
    g_action_group_activate_action(group, name.c_str(), g_variant_new_string(value.c_str()));
  else if (!type)
    g_action_group_activate_action(group, name.c_str(), nullptr);
  else
    return false;
  return true;
}

// --- FolderWatcher -----------------------------------------------------------

FolderWatcher::FolderWatcher(fs::path root, std::function<void(const fs::path&)> changed)
    : root_(std::move(root)), changed_(std::move(changed)) {
  watch(root_);
  std::error_code ec;
  // The error_code forms end the walk at the first error instead of throwing, and folders without
  // permission are skipped.
  for (fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) watch(it->path());
}

FolderWatcher::~FolderWatcher() {
  // A pending timeout is removed first, so it cannot call into a destroyed watcher. Handlers are
  // cut before each monitor is cancelled and its reference given back.
  if (pending_) g_source_remove(pending_);
  for (auto& [folder, monitor] : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
}

void FolderWatcher::watch(const fs::path& folder) {
  // A folder seen twice, at start and again in a created event, keeps its first monitor.
  if (monitors_.count(folder)) return;
  GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
  // WATCH_MOVES reports a rename as one move event rather than a delete and a create. A folder
  // that cannot be monitored stays unwatched, with no error.
  GFileMonitor* monitor = g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (!monitor) return;
  monitors_[folder] = monitor;
  g_signal_connect(monitor, "changed",
                   callback([](GFileMonitor*, GFile* changed, GFile*, GFileMonitorEvent event, gpointer data) {
                     if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
                     GCharPtr path(g_file_get_path(changed));
                     if (!path) return;
                     fs::path file(path.get());
                     std::error_code ec;
                     // Only a created event for what is now a directory makes onEvent watch it;
                     // every other event only reports its path.
                     static_cast<FolderWatcher*>(data)->onEvent(
                         file, event == G_FILE_MONITOR_EVENT_CREATED && fs::is_directory(file, ec));
                   }),
                   this);
}

void FolderWatcher::onEvent(const fs::path& file, bool createdFolder) {
  if (createdFolder) watch(file);
  lastChanged_ = file;
  // One reload for a burst: an editor writes a temporary file, renames it, ...
  if (pending_) g_source_remove(pending_);
  // Each event restarts a 150 ms one-shot timer. A temporary write at 0 ms and its rename at 40 ms
  // give one call at about 190 ms, with the rename's path.
  pending_ = g_timeout_add_once(
      150,
      +[](gpointer data) {
        auto* self = static_cast<FolderWatcher*>(data);
        // A one-shot source is gone once it runs, so pending_ is zeroed before the callback.
        // Neither the destructor nor the next event then removes it again.
        self->pending_ = 0;
        self->changed_(self->lastChanged_);
      },
      this);
}

bool isLoopbackURL(const std::string& url, std::string* origin) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  // An unparseable URL or a scheme other than http or https gives false and leaves origin
  // untouched.
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  // g_uri_get_port gives -1 when the URL names no port, and the origin then has none.
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https") return false;
  for (auto& c : host) c = static_cast<char>(g_ascii_tolower(c));
  in_addr v4{};
  in6_addr v6{};
  bool loopback = host == "localhost";
  if (!loopback && inet_pton(AF_INET, host.c_str(), &v4) == 1) loopback = (ntohl(v4.s_addr) >> 24) == 127;
  if (!loopback && inet_pton(AF_INET6, host.c_str(), &v6) == 1) loopback = IN6_IS_ADDR_LOOPBACK(&v6);
  if (loopback && origin) {
    const bool v6host = host.find(':') != std::string::npos;
    *origin = scheme + "://" + (v6host ? "[" + host + "]" : host) + (port > 0 ? ":" + std::to_string(port) : "") + "/";
  }
  return loopback;
}

}  // namespace ostrel::desktop
