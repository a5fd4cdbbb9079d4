#include "platform/image/Bitmap.h"

#include <cairo.h>

namespace ostrel::platform {

std::shared_ptr<Bitmap> Bitmap::make(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  std::shared_ptr<Bitmap> bitmap(new Bitmap());
  bitmap->surface_ = surface;
  bitmap->data_ = cairo_image_surface_get_data(surface);
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->stride_ = cairo_image_surface_get_stride(surface);
  return bitmap;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

void Bitmap::markDirty() { cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(surface_)); }

}  // namespace ostrel::platform
