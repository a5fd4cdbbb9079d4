#pragma once

#include <cairo.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

typedef struct _GtkWidget GtkWidget;

namespace ostrel::platform {
class Bitmap;
class UIView;
}  // namespace ostrel::platform

namespace ostrel::desktop {

class DesktopHost;

// Shows the UI model around the real web view: the web view is placed at its
// model frame; every other view of the window (the status-bar background,
// the launch splash with its image and spinner) is drawn on a layer above it,
// with the status bar's clock in the style the app asked for. While a
// full-screen overlay such as the splash is up, that layer takes the pointer,
// so the page cannot be used behind it.
class Renderer {
 public:
  explicit Renderer(DesktopHost& host);
  ~Renderer();
  GtkWidget* widget() const { return area_; }
  // The model may have changed: lay out and redraw.
  void update();

 private:
  struct Fade {
    double from = 1, to = 1;
    platform::Duration start{0};
    double duration = 0;
  };
  void draw(cairo_t* cr, int width, int height);
  void drawView(cairo_t* cr, const platform::UIView& view, bool isRoot);
  void drawStatusBar(cairo_t* cr);
  void drawKeyboard(cairo_t* cr);
  double shownAlpha(const platform::UIView& view);
  cairo_surface_t* image(const std::string& name);
  bool animating() const;
  void keepAnimating();
  std::string drawnState() const;
  static std::string clockText();
  void keepClockCurrent();

  DesktopHost& host_;
  GtkWidget* area_;
  std::map<std::string, std::pair<std::shared_ptr<platform::Bitmap>, cairo_surface_t*>> images_;
  std::map<const platform::UIView*, Fade> fades_;
  unsigned tick_ = 0;
  unsigned clockTimer_ = 0;
  std::array<int, 4> webViewPlaced_{-1, -1, -1, -1};
  bool blocking_ = false;
  std::string drawn_;
  bool drewSpinner_ = false;
  bool fading_ = false;
  // The on-screen keyboard's height while it is up (main thread), from the
  // platform's keyboard notifications.
  double keyboardHeight_ = 0;
  platform::ObserverToken keyboardShown_, keyboardHidden_;
};

}  // namespace ostrel::desktop
