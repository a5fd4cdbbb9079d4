/*
 * Shows the simulated device's topmost presented screen as a modal GTK window, or a native file
 * chooser, over the host's window. update() compares the device's top screen with the weakly held
 * shown_ and rebuilds the dialog when they differ. Buttons never close anything themselves. They
 * send an action through act to host_.perform, and the model's change comes back through update(),
 * which closes the dialog. closeAction_ and closeFields_ hold what closing the window means for
 * the current screen. describe, press and chooseFiles let automation read the dialog and drive it
 * as a person would.
 */
#include "hosts/desktop/Presenter.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "hosts/desktop/DesktopHost.h"
#include "hosts/desktop/GtkCallback.h"
#include "platform/foundation/FileManager.h"
#include "platform/image/Codecs.h"
#include "platform/services/PhotosUI.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/SFSafariViewController.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIImagePickerController.h"

namespace ostrel::desktop {

using platform::Json;

namespace {

// One line per item, in order; a URL item contributes its absolute string and every other item
// must hold a std::string.
std::string sharedText(const platform::UIActivityViewController& sheet) {
  std::string text;
  for (const auto& item : sheet.activityItems()) {
    if (!text.empty()) text += "\n";
    if (auto* url = std::get_if<platform::URL>(&item))
      text += url->absoluteString();
    else
      text += std::get<std::string>(item);
  }
  return text;
}

std::optional<std::string> firstURL(const platform::UIActivityViewController& sheet) {
  for (const auto& item : sheet.activityItems())
    if (auto* url = std::get_if<platform::URL>(&item)) return url->absoluteString();
  return std::nullopt;
}

// The button is unparented and handed to the caller, who places it.
GtkWidget* button(const std::string& label, GCallback onClick, gpointer data) {
  GtkWidget* b = gtk_button_new_with_label(label.c_str());
  g_signal_connect(b, "clicked", onClick, data);
  return b;
}

}  // namespace

Presenter::Presenter(DesktopHost& host) : host_(host) {}

Presenter::~Presenter() { close(); }

void Presenter::update() {
  auto top = host_.session_.device().topPresented();
  // The same screen still on top keeps its dialog. shown_.lock() is also null when the shown
  // screen was released, so an open window with nothing on top still falls through and is closed.
  // The host hears of each change.
  if (top == shown_.lock() && (top || !window_)) return;
  close();
  if (top) show(top);
  host_.presentedChanged(describe());
}

void Presenter::close() {
  if (chooser_) {
    // Handlers are cut before destroying, so no response or close-request calls back into the
    // presenter during teardown; the unref gives back the chooser's creation reference.
    g_signal_handlers_disconnect_by_data(chooser_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_));
    g_object_unref(chooser_);
    chooser_ = nullptr;
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
  }
  // Clearing closeAction_ keeps a later close-request from sending the old screen's action.
  shown_.reset();
  closeAction_.clear();
}

void Presenter::act(const std::string& action, Json fields) {
  // The action name is also copied into the fields under "action" before perform gets both.
  fields["action"] = action;
  host_.perform(action, fields);
}

GtkWidget* Presenter::dialog(const std::string& title, int width, int height) {
  window_ = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(host_.window()));
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  // Returning TRUE keeps the window open. A screen with no close action does nothing on close.
  g_signal_connect(window_, "close-request", callback([](GtkWindow*, gpointer data) -> gboolean {
                     auto* self = static_cast<Presenter*>(data);
                     if (!self->closeAction_.empty()) self->act(self->closeAction_, self->closeFields_);
                     // The model decides; update() closes the window when the screen is gone.
                     return TRUE;
                   }),
                   this);
  return window_;
}

void Presenter::show(const std::shared_ptr<platform::UIViewController>& vc) {
  // browserLoaded_ is reset for each screen, and the close action defaults to a swipe dismissal
  // before the show function for the screen's type replaces it.
  shown_ = vc;
  browserLoaded_ = false;
  closeAction_ = "dismissPresented";
  closeFields_ = Json{{"how", "swipe"}};
  if (std::dynamic_pointer_cast<platform::UIAlertController>(vc)) return showAlert(vc);
  if (std::dynamic_pointer_cast<platform::PHPickerViewController>(vc)) return showPicker(vc);
  if (std::dynamic_pointer_cast<platform::SFSafariViewController>(vc)) return showBrowser(vc);
  if (std::dynamic_pointer_cast<platform::UIActivityViewController>(vc)) return showShare(vc);
  if (std::dynamic_pointer_cast<platform::UIImagePickerController>(vc))
    return showNotice("Camera", "This desktop has no camera.", "Cancel", "cameraCancel", Json::object());
  if (std::dynamic_pointer_cast<platform::PHLimitedLibraryPickerViewController>(vc))
    return showNotice("Photos", "This desktop has no photo library to choose from.", "Done", "limitedPickerFinish",
                      Json{{"selected", Json::array()}});
  // Any other kind of screen gets a notice titled with its presentation kind and a Close button
  // that dismisses it.
  showNotice(vc->presentationKind(), "", "Close", "dismissPresented", Json{{"how", "swipe"}});
}

void Presenter::showNotice(const std::string& title, const std::string& text, const std::string& label,
                           const std::string& action, Json fields) {
  // Closing the window sends the button's own action: for the camera, closing equals pressing
  // Cancel (cameraCancel).
  closeAction_ = action;
  closeFields_ = fields;
  GtkWidget* w = dialog(title, 320, -1);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 16);
  gtk_widget_set_margin_bottom(box, 16);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 16);
  if (!text.empty()) gtk_box_append(GTK_BOX(box), gtk_label_new(text.c_str()));
  gtk_box_append(GTK_BOX(box), button(label, callback([](GtkButton*, gpointer data) {
                                        auto* self = static_cast<Presenter*>(data);
                                        self->act(self->closeAction_, self->closeFields_);
                                      }),
                                      this));
  gtk_window_set_child(GTK_WINDOW(w), box);
  gtk_window_present(GTK_WINDOW(w));
}

void Presenter::showAlert(const std::shared_ptr<platform::UIViewController>& vc) {
  auto alert = std::static_pointer_cast<platform::UIAlertController>(vc);
  // With no alert title the window takes the app's name, but only a real title also gets a bold
  // label; the markup call escapes it, so < or & show as typed.
  GtkWidget* w = dialog(alert->title().value_or(host_.appName_), 320, -1);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_top(box, 16);
  gtk_widget_set_margin_bottom(box, 16);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 16);
  if (alert->title()) {
    GtkWidget* l = gtk_label_new(nullptr);
    GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", alert->title()->c_str()));
    gtk_label_set_markup(GTK_LABEL(l), markup.get());
    gtk_box_append(GTK_BOX(box), l);
  }
  if (alert->message()) gtk_box_append(GTK_BOX(box), gtk_label_new(alert->message()->c_str()));
  // Actions in order, the cancel action last and apart, as a sheet shows them.
  std::shared_ptr<platform::UIAlertAction> cancel;
  for (const auto& action : alert->actions()) {
    if (action->style() == platform::UIAlertActionStyle::cancel) {
      // If several actions have the cancel style, the last one is the one shown, and closing the
      // window taps it.
      cancel = action;
      continue;
    }
    GtkWidget* b =
        button(action->title(), callback([](GtkButton* b, gpointer data) {
                 // The model learns which action by its title, read back from the button's label.
                 static_cast<Presenter*>(data)->act("tapAlertAction", Json{{"title", gtk_button_get_label(b)}});
               }),
               this);
    if (action->style() == platform::UIAlertActionStyle::destructive) gtk_widget_add_css_class(b, "destructive-action");
    gtk_box_append(GTK_BOX(box), b);
  }
  if (cancel) {
    closeAction_ = "tapAlertAction";
    closeFields_ = Json{{"title", cancel->title()}};
    GtkWidget* b =
        button(cancel->title(), callback([](GtkButton* b, gpointer data) {
                 static_cast<Presenter*>(data)->act("tapAlertAction", Json{{"title", gtk_button_get_label(b)}});
               }),
               this);
    gtk_widget_set_margin_top(b, 8);
    gtk_box_append(GTK_BOX(box), b);
  }
  gtk_window_set_child(GTK_WINDOW(w), box);
  gtk_window_present(GTK_WINDOW(w));
}

void Presenter::showPicker(const std::shared_ptr<platform::UIViewController>& vc) {
  auto picker = std::static_pointer_cast<platform::PHPickerViewController>(vc);
  const auto& configuration = picker->configuration();
  // A limit of 1 allows one file; any other limit allows several, and finishPicker enforces it.
  chooser_ =
      gtk_file_chooser_native_new(configuration.selectionLimit == 1 ? "Choose a photo" : "Choose photos",
                                  GTK_WINDOW(host_.window()), GTK_FILE_CHOOSER_ACTION_OPEN, "_Choose", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser_), configuration.selectionLimit != 1);
  if (configuration.imagesOnly) {
    GObjectPtr<GtkFileFilter> filter(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), "Images");
    gtk_file_filter_add_mime_type(filter.get(), "image/*");
    // The chooser keeps its own reference to the filter; GObjectPtr gives back the one from
    // creation.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser_), filter.get());
  }
  g_signal_connect(chooser_, "response", callback([](GtkNativeDialog* d, int response, gpointer data) {
                     std::vector<std::string> paths;
                     // Any response but accept, cancelling included, leaves paths empty.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GObjectPtr<GListModel> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d)));
                       for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
                         GObjectPtr<GFile> file(G_FILE(g_list_model_get_item(files.get(), i)));
                         if (GCharPtr path{g_file_get_path(file.get())}) paths.push_back(path.get());
                       }
                     }
                     static_cast<Presenter*>(data)->finishPicker(paths);
                   }),
                   this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
}

Json Presenter::pickedItem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  platform::Bytes head(64);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // The read may stop short of 64 bytes; head is cut to what was read, so a 10-byte file gives a
  // 10-byte header.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  // A format readImageHeader recognises is passed on as its own path, unconverted.
  if (platform::readImageHeader(head.data(), head.size())) return path;
  // The file dialog's image filter offers more kinds of image (GIF, WebP,
  // TIFF, ...) than the photo pipeline reads: the toolkit decodes them, and
  // the picker hands on the image as PNG, as the platform hands on an image
  // in a format the app can use.
  GError* error = nullptr;
  GObjectPtr<GdkTexture> texture(gdk_texture_new_from_filename(path.c_str(), &error));
  g_clear_error(&error);
  if (texture) {
    auto converted = platform::FileManager::defaultManager().temporaryDirectory() /
                     ("picked-" + std::to_string(++converted_) + ".png");
    if (gdk_texture_save_to_png(texture.get(), converted.c_str())) return converted.string();
  }
  // Not an image at all (a text file named .jpg): the item does not load,
  // and the call is rejected as for any photo that fails to load.
  return Json{{"broken", true}};
}

void Presenter::finishPicker(const std::vector<std::string>& paths) {
  auto picker = std::dynamic_pointer_cast<platform::PHPickerViewController>(shown_.lock());
  // A picker already gone by the time the chooser answers sends nothing.
  if (!picker) return;
  // The dialog cannot stop at the picker's limit; the first ones chosen count.
  int limit = picker->configuration().selectionLimit;
  Json items = Json::array();
  // Zero means no limit. With a limit of 2 and three chosen files, the first two are kept, broken
  // items counting toward the limit.
  for (const auto& p : paths)
    if (limit == 0 || static_cast<int>(items.size()) < limit) items.push_back(pickedItem(p));
  // Cancelling the picker finishes it with nothing chosen.
  act("pickerFinish", Json{{"items", items}});
}

void Presenter::showBrowser(const std::shared_ptr<platform::UIViewController>& vc) {
  auto browser = std::static_pointer_cast<platform::SFSafariViewController>(vc);
  closeAction_ = "browserFinish";
  closeFields_ = Json::object();
  auto profile = host_.session_.device().profile();
  // The window takes the device's screen size unless the browser is a popover with a positive
  // preferred width and height.
  int width = static_cast<int>(profile.screen.width), height = static_cast<int>(profile.screen.height);
  auto preferred = vc->preferredContentSize();
  if (vc->modalPresentationStyle() == platform::UIModalPresentationStyle::popover && preferred.width > 0 &&
      preferred.height > 0) {
    width = static_cast<int>(preferred.width);
    height = static_cast<int>(preferred.height);
  }
  GtkWidget* w = dialog(browser->url().absoluteString(), width, height);
  GtkWidget* header = gtk_header_bar_new();
  GtkWidget* done = button("Done", callback([](GtkButton*, gpointer data) {
                             static_cast<Presenter*>(data)->act("browserFinish", Json::object());
                           }),
                           this);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), done);
  gtk_window_set_titlebar(GTK_WINDOW(w), header);
  GtkWidget* web = webkit_web_view_new();
  g_signal_connect(web, "load-changed", callback([](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Presenter*>(data);
                     // A finished load fires for every navigation; browserLoaded_ lets only the
                     // first send browserLoaded.
                     if (event != WEBKIT_LOAD_FINISHED || self->browserLoaded_) return;
                     self->browserLoaded_ = true;
                     self->act("browserLoaded", Json::object());
                   }),
                   this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), browser->url().absoluteString().c_str());
  gtk_window_set_child(GTK_WINDOW(w), web);
  gtk_window_present(GTK_WINDOW(w));
}

void Presenter::showShare(const std::shared_ptr<platform::UIViewController>& vc) {
  auto sheet = std::static_pointer_cast<platform::UIActivityViewController>(vc);
  closeAction_ = "shareFinish";
  // Closing the sheet's window counts as cancelling: no activity, not completed.
  closeFields_ = Json{{"activityType", nullptr}, {"completed", false}};
  GtkWidget* w = dialog(sheet->value("subject").value_or("Share"), 360, -1);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_top(box, 16);
  gtk_widget_set_margin_bottom(box, 16);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 16);
  GtkWidget* preview = gtk_label_new(sharedText(*sheet).c_str());
  gtk_label_set_wrap(GTK_LABEL(preview), TRUE);
  gtk_label_set_selectable(GTK_LABEL(preview), TRUE);
  gtk_box_append(GTK_BOX(box), preview);
  gtk_box_append(GTK_BOX(box),
                 button("Copy", callback([](GtkButton*, gpointer data) {
                          auto* self = static_cast<Presenter*>(data);
                          // The screen may have gone since the sheet was built, so each button
                          // fetches it again through shown_ and does nothing if it has.
                          auto sheet =
                              std::dynamic_pointer_cast<platform::UIActivityViewController>(self->shown_.lock());
                          if (!sheet) return;
                          gdk_clipboard_set_text(gtk_widget_get_clipboard(self->window_), sharedText(*sheet).c_str());
                          // kCopyActivity, kOpenActivity and kSaveActivity are the activity types
                          // reported for the three ways of finishing.
                          self->act("shareFinish", Json{{"activityType", kCopyActivity}, {"completed", true}});
                        }),
                        this));
  gtk_box_append(
      GTK_BOX(box),
      button("Save to File…", callback([](GtkButton*, gpointer data) { static_cast<Presenter*>(data)->saveShared(); }),
             this));
  GtkWidget* open = button("Open", callback([](GtkButton*, gpointer data) {
                             auto* self = static_cast<Presenter*>(data);
                             auto sheet =
                                 std::dynamic_pointer_cast<platform::UIActivityViewController>(self->shown_.lock());
                             auto url = sheet ? firstURL(*sheet) : std::nullopt;
                             if (!url) return;
                             GError* error = nullptr;
                             // Launches the system's default handler for the first URL item; a
                             // failure reports not completed, with GLib's message or a fallback.
                             bool opened = g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error);
                             Json fields{{"activityType", kOpenActivity}, {"completed", opened}};
                             if (!opened) fields["error"] = error ? error->message : "cannot open " + *url;
                             g_clear_error(&error);
                             self->act("shareFinish", fields);
                           }),
                           this);
  // Open is greyed out when no item is a URL, so press("Open") then finds nothing to click.
  gtk_widget_set_sensitive(open, firstURL(*sheet).has_value());
  gtk_box_append(GTK_BOX(box), open);
  GtkWidget* cancel =
      button("Cancel", callback([](GtkButton*, gpointer data) {
               static_cast<Presenter*>(data)->act("shareFinish", Json{{"activityType", nullptr}, {"completed", false}});
             }),
             this);
  gtk_widget_set_margin_top(cancel, 8);
  gtk_box_append(GTK_BOX(box), cancel);
  gtk_window_set_child(GTK_WINDOW(w), box);
  gtk_window_present(GTK_WINDOW(w));
}

void Presenter::saveShared() {
  auto sheet = std::dynamic_pointer_cast<platform::UIActivityViewController>(shown_.lock());
  // A second click while the save dialog is open does nothing.
  if (!sheet || chooser_) return;
  chooser_ = gtk_file_chooser_native_new("Save", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
  std::string suggested = "shared.txt";
  for (const auto& item : sheet->activityItems())
    if (auto* url = std::get_if<platform::URL>(&item); url && url->isFileURL()) {
      suggested = std::filesystem::path(url->path()).filename().string();
      break;
    }
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser_), suggested.c_str());
  g_signal_connect(chooser_, "response", callback([](GtkNativeDialog* d, int response, gpointer data) {
                     GObjectPtr<GFile> target(
                         response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d)) : nullptr);
                     static_cast<Presenter*>(data)->finishSave(target.get());
                   }),
                   this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
}

void Presenter::finishSave(GFile* target) {
  // Dropped on a later turn: this may run inside the chooser's own handler.
  if (chooser_) {
    g_signal_handlers_disconnect_by_data(chooser_, this);
    g_idle_add_once(
        +[](gpointer c) { g_object_unref(c); }, chooser_);
    chooser_ = nullptr;
  }
  auto sheet = std::dynamic_pointer_cast<platform::UIActivityViewController>(shown_.lock());
  // With no target, the sheet stays open and nothing is reported.
  if (!sheet || !target) return;  // back to the sheet
  GError* error = nullptr;
  bool saved = false;
  std::optional<platform::URL> file;
  for (const auto& item : sheet->activityItems())
    if (auto* url = std::get_if<platform::URL>(&item); url && url->isFileURL()) {
      file = *url;
      break;
    }
  if (file) {
    GObjectPtr<GFile> source(g_file_new_for_path(file->path().c_str()));
    // A file item is copied as is, overwriting the target; otherwise the shared text is written.
    // Either way, the result and any error are reported as the save activity.
    saved = g_file_copy(source.get(), target, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, &error);
  } else {
    auto text = sharedText(*sheet);
    saved = g_file_replace_contents(target, text.data(), text.size(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr,
                                    nullptr, &error);
  }
  Json fields{{"activityType", kSaveActivity}, {"completed", saved}};
  if (!saved) fields["error"] = error ? error->message : "the file could not be saved";
  g_clear_error(&error);
  act("shareFinish", fields);
}

namespace {

void collectButtons(GtkWidget* widget, std::vector<GtkWidget*>& into) {
  if (!widget) return;
  // Depth first in widget order; only buttons with a text label are collected, so describe and
  // press both see them top to bottom.
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) into.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    collectButtons(c, into);
}

}  // namespace

Json Presenter::describe() const {
  auto vc = shown_.lock();
  // Nothing shown gives a JSON null, which presentedChanged then receives.
  if (!vc) return nullptr;
  Json out{{"kind", vc->presentationKind()}};
  // The screen adds its own fields first, then the window's title, default size and buttons.
  vc->describe(out);
  if (window_) {
    out["title"] = gtk_window_get_title(GTK_WINDOW(window_)) ? gtk_window_get_title(GTK_WINDOW(window_)) : "";
    int w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(window_), &w, &h);
    out["size"] = Json{{"width", w}, {"height", h}};
    std::vector<GtkWidget*> buttons;
    collectButtons(window_, buttons);
    Json labels = Json::array();
    for (auto* b : buttons)
      labels.push_back(
          Json{{"label", gtk_button_get_label(GTK_BUTTON(b))}, {"enabled", gtk_widget_get_sensitive(b) != 0}});
    out["buttons"] = labels;
  }
  out["fileDialog"] = chooser_ != nullptr;
  return out;
}

bool Presenter::press(const std::string& label) {
  std::vector<GtkWidget*> buttons;
  collectButtons(window_, buttons);
  for (auto* b : buttons)
    if (label == gtk_button_get_label(GTK_BUTTON(b)) && gtk_widget_get_sensitive(b)) {
      g_signal_emit_by_name(b, "clicked");
      return true;
    }
  return false;
}

bool Presenter::chooseFiles(const std::vector<std::string>& paths) {
  if (!chooser_) return false;
  // Stands for the person's choice in the open chooser. For a picker, the chooser stays until
  // update() closes it.
  if (std::dynamic_pointer_cast<platform::PHPickerViewController>(shown_.lock())) {
    finishPicker(paths);
    return true;
  }
  // For the save dialog only the first path is used; no paths is a cancel, and the sheet stays
  // open.
  GObjectPtr<GFile> target(paths.empty() ? nullptr : g_file_new_for_path(paths.front().c_str()));
  finishSave(target.get());
  return true;
}

}  // namespace ostrel::desktop
