// The floor for the desktop host's cold start: a bare GTK window with a
// WebKitGTK web view loading a page, nothing else. It prints the page's
// reports as the host's automation channel does, so the benchmark reads
// both the same way. Usage: bare_webview URI
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>

namespace {

void onReport(WebKitUserContentManager*, JSCValue* value, gpointer) {
  char* text = jsc_value_to_string(value);
  // The page sends {"report": value}; the host prints {"type":"report","value":value}.
  if (text && std::strncmp(text, "{\"report\":", 10) == 0)
    std::printf("{\"type\":\"report\",\"value\":%.*s}\n", static_cast<int>(std::strlen(text) - 11), text + 10);
  std::fflush(stdout);
  g_free(text);
}

void activate(GtkApplication* app, gpointer uri) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ostrelAutomation", nullptr);
  g_signal_connect(content, "script-message-received::ostrelAutomation", G_CALLBACK(onReport), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), static_cast<const char*>(uri));
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  // Quit when standard input closes, as the host does in automated runs.
  g_unix_fd_add(
      0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      +[](gint fd, GIOCondition, gpointer a) -> gboolean {
        char buffer[256];
        if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
        g_application_quit(G_APPLICATION(a));
        return G_SOURCE_REMOVE;
      },
      app);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webview URI\n");
    return 2;
  }
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), argv[1]);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
