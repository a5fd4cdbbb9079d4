#include "hosts/desktop/Renderer.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "hosts/desktop/DesktopHost.h"
#include "hosts/desktop/GtkCallback.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/image/Bitmap.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WKWebView.h"

namespace ostrel::desktop {

using platform::Json;

namespace {

// Leaves the cairo source unchanged when the colour yields no RGBA; alpha multiplies the colour's
// own, so a half-transparent colour drawn at alpha 0.5 ends up at 0.25.
void setColour(cairo_t* cr, const platform::UIColor& colour, double alpha = 1) {
  double r = 0, g = 0, b = 0, a = 1;
  if (!colour.getRGBA(r, g, b, a)) return;
  cairo_set_source_rgba(cr, r, g, b, a * alpha);
}

// The highest-resolution file of an image set in the app's asset catalogue.
std::shared_ptr<platform::Bitmap> loadAsset(const std::string& name) {
  auto bundle = platform::Bundle::main();
  if (!bundle || name.empty()) return nullptr;
  // Reads the image set's Contents.json; JSON that does not parse gives a discarded value rather
  // than an exception, which then fails the object check below.
  auto dir = bundle->bundlePath() / "Assets.xcassets" / (name + ".imageset");
  std::ifstream in(dir / "Contents.json");
  auto contents = Json::parse(in, nullptr, false);
  if (!contents.is_object() || !contents.contains("images") || !contents["images"].is_array()) return nullptr;
  std::string best;
  int bestScale = 0;
  for (const auto& entry : contents["images"]) {
    if (!entry.is_object() || !entry.contains("filename") || !entry["filename"].is_string()) continue;
    // Scale strings such as "2x" and "3x" read as 2 and 3, an entry without one counts as 1x, and
    // on a tie the first entry listed stays chosen.
    int scale = std::atoi(entry.value("scale", "1x").c_str());
    if (scale > bestScale) {
      bestScale = scale;
      best = entry["filename"].get<std::string>();
    }
  }
  std::error_code ec;
  // A filename containing a slash is refused, so only files directly inside the image set's folder
  // are read.
  if (best.empty() || best.find('/') != std::string::npos || !std::filesystem::is_regular_file(dir / best, ec))
    return nullptr;
  std::ifstream file(dir / best, std::ios::binary);
  platform::Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto image = platform::UIImage::withData(std::move(bytes));
  // withData can give no image; then no bitmap is returned.
  return image ? image->uprightBitmap() : nullptr;
}

}  // namespace

// The layer starts untargeted so pointer events fall through to the web view under it; update()
// turns targeting on only while a covering view is shown.
Renderer::Renderer(DesktopHost& host) : host_(host), area_(gtk_drawing_area_new()) {
  gtk_widget_set_can_target(area_, FALSE);
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(area_),
      +[](GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer data) { static_cast<Renderer*>(data)->draw(cr, w, h); },
      this, nullptr);
  // Clicks on the layer (only while it takes the pointer) go nowhere.
  gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(gtk_gesture_click_new()));
  // The keyboard height feeds drawKeyboard and drawnState, so a keyboard appearing or going away
  // changes the snapshot and brings a new frame.
  auto center = platform::NotificationCenter::defaultCenter();
  keyboardShown_ = center->addObserver(
      platform::UIKeyboardWillShowNotification,
      [this](const platform::Notification<>& n) { keyboardHeight_ = platform::keyboardEndFrame(n.userInfo).height(); });
  keyboardHidden_ = center->addObserver(platform::UIKeyboardWillHideNotification,
                                        [this](const platform::Notification<>&) { keyboardHeight_ = 0; });
}

// The tick callback and the clock timer both carry this pointer, so they are removed before the
// object goes; each cached surface is destroyed here, while its bitmap, which owns the pixels, is
// released with the map afterwards.
Renderer::~Renderer() {
  if (tick_) gtk_widget_remove_tick_callback(area_, tick_);
  if (clockTimer_) g_source_remove(clockTimer_);
  for (auto& [name, entry] : images_)
    if (entry.second) cairo_surface_destroy(entry.second);
}

namespace {

// Appends the raw bytes of a double; the snapshot is only ever compared for equality, never read
// back.
void append(std::string& out, double value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

// What drawing a view shows, written out, so that a model change that shows
// nothing new costs no frame.
void describe(std::string& out, const platform::UIView& view) {
  auto f = view.frame();
  // The view's address is part of the record, so a view replaced by another at the same frame
  // still counts as a change.
  append(out, static_cast<double>(reinterpret_cast<std::uintptr_t>(&view)));
  for (double v : {f.minX(), f.minY(), f.width(), f.height(), view.alpha(), view.isHidden() ? 1.0 : 0.0})
    append(out, v);
  if (auto bg = view.backgroundColor()) {
    double r = 0, g = 0, b = 0, a = 1;
    bg->getRGBA(r, g, b, a);
    for (double v : {r, g, b, a}) append(out, v);
  }
  if (auto* iv = dynamic_cast<const platform::UIImageView*>(&view))
    out += iv->imageName() + '\0' + iv->contentMode() + '\0';
  if (auto* spinner = dynamic_cast<const platform::UIActivityIndicatorView*>(&view))
    append(out, spinner->isAnimating() ? 1.0 : 0.0);
  // Parentheses bracket each view's subviews, so A containing B and A followed by B give different
  // records.
  out += '(';
  for (const auto& sub : view.subviews()) describe(out, *sub);
  out += ')';
}

}  // namespace

// Empty when there is no window or bridge. It includes the clock's minute text, so the minute
// turning over alone makes the snapshot differ from drawn_.
std::string Renderer::drawnState() const {
  std::string out;
  auto window = host_.session_.device().window();
  auto bridge = host_.session_.bridge();
  if (!window || !bridge) return out;
  for (const auto& v : window->subviews()) describe(out, *v);
  out += bridge->statusBarVisible() ? 'v' : 'h';
  out += bridge->statusBarStyle() == UIStatusBarStyle::lightContent ? 'l' : 'd';
  if (auto scene = host_.session_.device().scene()) {
    auto f = scene->statusBarManager().statusBarFrame();
    for (double v : {f.minX(), f.minY(), f.width(), f.height()}) append(out, v);
  }
  out += clockText();
  append(out, keyboardHeight_);
  return out;
}

// Local time as hours and minutes, for example 09:05; sixteen bytes easily hold the five
// characters and the terminator.
std::string Renderer::clockText() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  return clock;
}

void Renderer::update() {
  auto window = host_.session_.device().window();
  auto bridge = host_.session_.bridge();
  if (!window || !bridge) return;
  if (auto web = bridge->webView()) {
    auto f = web->frame();
    const double k = host_.scale();
    // Model points become widget pixels by the host scale, rounded: a frame x of 10.4 at scale 1.5
    // places the widget at 16.
    std::array<int, 4> placed{static_cast<int>(std::lround(f.minX() * k)), static_cast<int>(std::lround(f.minY() * k)),
                              static_cast<int>(std::lround(f.width() * k)),
                              static_cast<int>(std::lround(f.height() * k))};
    // Moving or sizing a widget costs a layout pass even when nothing moves.
    if (placed != webViewPlaced_) {
      webViewPlaced_ = placed;
      gtk_widget_set_size_request(GTK_WIDGET(host_.webView_), placed[2], placed[3]);
      gtk_fixed_move(GTK_FIXED(host_.fixed_), GTK_WIDGET(host_.webView_), placed[0], placed[1]);
    }
  }
  // Anything above the page that covers more than the status-bar strip
  // (the splash) keeps the pointer from the page.
  bool blocking = false;
  double strip = 0;
  if (auto scene = host_.session_.device().scene()) strip = scene->statusBarManager().statusBarFrame().height();
  // Candidates are the window's own subviews and the root view's subviews; the root itself, which
  // is the web view, is skipped.
  auto root = window->rootViewController() ? window->rootViewController()->view() : nullptr;
  std::vector<std::shared_ptr<platform::UIView>> above = window->subviews();
  if (root) above.insert(above.end(), root->subviews().begin(), root->subviews().end());
  for (const auto& v : above)
    if (v != root && !v->isHidden() && v->alpha() > 0.01 && v->frame().height() > strip + 1) blocking = true;
  if (blocking != blocking_) {
    blocking_ = blocking;
    gtk_widget_set_can_target(area_, blocking);
  }
  // Most model changes (a call answered) show nothing new: no frame for them.
  auto state = drawnState();
  // While animating, a frame is queued even with an unchanged snapshot, because the spinner and
  // fades change with time alone.
  if (state != drawn_ || animating()) {
    drawn_ = std::move(state);
    gtk_widget_queue_draw(area_);
  }
  keepClockCurrent();
}

void Renderer::keepClockCurrent() {
  // At most one timer is armed; the timer clears clockTimer_ before calling update(), which is
  // what lets that update() arm the next one.
  if (clockTimer_) return;
  // The status bar's clock turns over on the minute, model change or not.
  std::time_t t = std::time(nullptr);
  // Seconds until the next whole minute: at 45 seconds past, the wait is 15; exactly on the minute
  // it is a full 60.
  guint wait = static_cast<guint>(60 - t % 60);
  clockTimer_ = g_timeout_add_seconds(
      wait,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Renderer*>(data);
        self->clockTimer_ = 0;
        self->update();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Renderer::keepAnimating() {
  // The tick queues a draw on every frame; draw() recomputes drewSpinner_ and fading_, and once
  // both stay false the callback removes itself and clears tick_ so a later draw can start a new
  // one.
  if (tick_ || !animating()) return;
  tick_ = gtk_widget_add_tick_callback(
      area_,
      +[](GtkWidget* w, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<Renderer*>(data);
        gtk_widget_queue_draw(w);
        if (self->animating()) return G_SOURCE_CONTINUE;
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool Renderer::animating() const { return drewSpinner_ || fading_; }

double Renderer::shownAlpha(const platform::UIView& view) {
  // Model animations take their final values at once; the fade is shown
  // here, over the duration the app asked for.
  double target = view.alpha();
  auto now = platform::RunLoop::main().now();
  // Fades are tracked by view address; a view seen for the first time starts settled at its
  // current alpha, with no fade.
  auto [it, inserted] = fades_.try_emplace(&view, Fade{target, target, now, 0});
  Fade& fade = it->second;
  // A new target restarts the fade from the value the old fade had reached, so a change mid-fade
  // does not jump, lasting as long as the view's last animation or zero if it has none. Example:
  // alpha 1 to 0 with a 0.3-second animation starts a fade from 1; 150 ms later this returns 0.5,
  // and from 300 ms on it returns 0.
  if (fade.to != target) {
    double current = fade.to;
    if (fade.duration > 0) {
      double t = platform::toMilliseconds(now - fade.start) / (fade.duration * 1000);
      current = fade.from + (fade.to - fade.from) * std::clamp(t, 0.0, 1.0);
    }
    auto& record = view.lastAnimation();
    fade = Fade{current, target, now, record ? record->duration : 0};
  }
  if (fade.duration <= 0) return target;
  double t = platform::toMilliseconds(now - fade.start) / (fade.duration * 1000);
  if (t >= 1) return target;
  // Set only while a fade is still running, so draw() keeps the tick going until it ends.
  fading_ = true;
  return fade.from + (fade.to - fade.from) * t;
}

// Surfaces are cached by asset name, and a failed load is cached as null and not retried. The
// bitmap is kept beside its surface because the surface draws straight from the bitmap's pixels.
cairo_surface_t* Renderer::image(const std::string& name) {
  auto it = images_.find(name);
  if (it == images_.end()) {
    auto bitmap = loadAsset(name);
    cairo_surface_t* surface = nullptr;
    if (bitmap)
      surface = cairo_image_surface_create_for_data(bitmap->data(), CAIRO_FORMAT_ARGB32, bitmap->width(),
                                                    bitmap->height(), bitmap->stride());
    it = images_.emplace(name, std::make_pair(bitmap, surface)).first;
  }
  return it->second.second;
}

void Renderer::draw(cairo_t* cr, int, int) {
  // Both flags are cleared before the walk; drawView and shownAlpha set them again for whatever
  // still moves.
  drewSpinner_ = false;
  fading_ = false;
  auto window = host_.session_.device().window();
  if (!window) return;
  auto root = window->rootViewController() ? window->rootViewController()->view() : nullptr;
  // The model is in device points; a device shown smaller is drawn smaller.
  cairo_scale(cr, host_.scale(), host_.scale());
  for (const auto& v : window->subviews()) drawView(cr, *v, v == root);
  drawKeyboard(cr);
  drawStatusBar(cr);
  // Fades and spinners need the next frames too.
  keepAnimating();
}

void Renderer::drawView(cairo_t* cr, const platform::UIView& view, bool isRoot) {
  if (view.isHidden()) return;
  if (isRoot) {
    // The root view is the web view itself, shown by WebKit under this
    // layer; what the app put on top of it (the splash) is drawn here.
    auto f = view.frame();
    cairo_save(cr);
    cairo_translate(cr, f.minX(), f.minY());
    for (const auto& sub : view.subviews()) drawView(cr, *sub, false);
    cairo_restore(cr);
    return;
  }
  double alpha = shownAlpha(view);
  // A view faded out is skipped together with all its subviews.
  if (alpha <= 0.001) return;
  auto f = view.frame();
  cairo_save(cr);
  cairo_translate(cr, f.minX(), f.minY());
  cairo_rectangle(cr, 0, 0, f.width(), f.height());
  cairo_clip(cr);
  // The view and its subviews are drawn into one group and composited once at the view's alpha, so
  // overlapping children do not show through each other as separate translucent layers.
  cairo_push_group(cr);
  if (auto bg = view.backgroundColor()) {
    setColour(cr, *bg);
    cairo_paint(cr);
  }
  if (auto* iv = dynamic_cast<const platform::UIImageView*>(&view)) {
    if (auto* surface = image(iv->imageName())) {
      double iw = cairo_image_surface_get_width(surface), ih = cairo_image_surface_get_height(surface);
      // For an image 100 by 50 in a 200 by 200 frame: other modes stretch it (2 by 4); aspect fit
      // takes 2, giving 200 by 100 placed 50 down; aspect fill takes 4, giving 400 by 200 shifted
      // 100 left and clipped; center draws it at 1.
      double sx = f.width() / iw, sy = f.height() / ih;
      const auto& mode = iv->contentMode();
      if (mode == "scaleAspectFit") sx = sy = std::min(sx, sy);
      if (mode == "scaleAspectFill") sx = sy = std::max(sx, sy);
      if (mode == "center") sx = sy = 1;
      cairo_save(cr);
      cairo_translate(cr, (f.width() - iw * sx) / 2, (f.height() - ih * sy) / 2);
      cairo_scale(cr, sx, sy);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  if (auto* spinner = dynamic_cast<const platform::UIActivityIndicatorView*>(&view);
      spinner && spinner->isAnimating()) {
    drewSpinner_ = true;
    double cx = f.width() / 2, cy = f.height() / 2, r = std::min(f.width(), f.height()) / 2;
    // The twelve spokes make one full turn each second: turn is the fraction of the current
    // second, step the spoke it falls on.
    double turn = std::fmod(platform::toMilliseconds(platform::RunLoop::main().now()) / 1000.0, 1.0);
    int step = static_cast<int>(turn * 12);
    for (int i = 0; i < 12; ++i) {
      double angle = i * M_PI / 6;
      // Shade runs from 0.25 on spoke step up to 1.0 on the spoke just before it, so the bright
      // end trails behind step around the circle.
      double shade = 0.25 + 0.75 * (((i - step) % 12 + 12) % 12) / 11.0;
      if (auto c = spinner->color())
        setColour(cr, *c, shade);
      else
        cairo_set_source_rgba(cr, 0.55, 0.55, 0.58, shade);
      cairo_set_line_width(cr, r * 0.18);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, cx + std::cos(angle) * r * 0.5, cy + std::sin(angle) * r * 0.5);
      cairo_line_to(cr, cx + std::cos(angle) * r * 0.9, cy + std::sin(angle) * r * 0.9);
      cairo_stroke(cr);
    }
  }
  for (const auto& sub : view.subviews()) drawView(cr, *sub, false);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// A desktop has no on-screen keyboard: while the app has one up (the
// Device menu's, or a field the app focused), a keyboard-shaped panel shows
// where it would be and how much of the screen it takes.
void Renderer::drawKeyboard(cairo_t* cr) {
  auto window = host_.session_.device().window();
  if (keyboardHeight_ <= 0 || !window) return;
  const auto bounds = window->bounds();
  const double width = bounds.width(), top = bounds.height() - keyboardHeight_;
  cairo_save(cr);
  cairo_rectangle(cr, 0, top, width, keyboardHeight_);
  cairo_set_source_rgb(cr, 0.82, 0.83, 0.86);
  cairo_fill(cr);
  // Three rows of keys and a space bar, in proportion to the panel.
  const double rowHeight = std::min(46.0, (keyboardHeight_ - 16) / 4.6), gap = 6;
  const int keysPerRow[] = {10, 9, 7};
  double y = top + 10;
  for (int keys : keysPerRow) {
    const double keyWidth = (width - gap * 11) / 10;
    double x = (width - keys * keyWidth - (keys - 1) * gap) / 2;
    for (int k = 0; k < keys; ++k, x += keyWidth + gap) {
      cairo_rectangle(cr, x, y, keyWidth, rowHeight - gap);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
    }
    y += rowHeight;
  }
  cairo_rectangle(cr, width * 0.25, y, width * 0.5, rowHeight - gap);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Renderer::drawStatusBar(cairo_t* cr) {
  auto bridge = host_.session_.bridge();
  auto scene = host_.session_.device().scene();
  if (!bridge || !scene || !bridge->statusBarVisible()) return;
  auto frame = scene->statusBarManager().statusBarFrame();
  if (frame.height() <= 0) return;
  // Light content is light text for dark backgrounds; the default is dark
  // text, as in the light appearance.
  bool light = bridge->statusBarStyle() == UIStatusBarStyle::lightContent;
  double ink = light ? 1.0 : 0.0;
  auto clockString = clockText();
  const char* clock = clockString.c_str();
  cairo_save(cr);
  cairo_set_source_rgb(cr, ink, ink, ink);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 15);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, clock, &ext);
  // The baseline is set so the text's ink height is centred in the status bar frame; the clock
  // starts 28 points in from the left.
  double baseline = frame.minY() + frame.height() / 2 + ext.height / 2;
  cairo_move_to(cr, frame.minX() + 28, baseline);
  cairo_show_text(cr, clock);
  // Signal bars and a battery at the right, as a phone shows them.
  double right = frame.minX() + frame.width() - 24;
  cairo_rectangle(cr, right - 24, baseline - 10, 22, 10);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rectangle(cr, right - 22, baseline - 8, 16, 6);
  cairo_fill(cr);
  // Four signal bars, 3 to 10.5 points tall in 2.5-point steps and 6 points apart, standing on the
  // baseline.
  for (int i = 0; i < 4; ++i) {
    double h = 3 + i * 2.5;
    cairo_rectangle(cr, right - 56 + i * 6, baseline - h, 4, h);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace ostrel::desktop
