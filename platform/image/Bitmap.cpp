#include "platform/image/Bitmap.h"

#include <cairo.h>
#include <sys/mman.h>

namespace ostrel::platform {

std::shared_ptr<Bitmap> Bitmap::make(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  // Pixels get pages of their own, returned to the system when the bitmap
  // goes: large buffers freed on worker threads otherwise stay in the
  // allocator's per-thread pools and the process keeps growing. A photo's
  // pixels are walked whole, so large bitmaps ask for huge pages: a fraction
  // of the page faults and of the address-translation misses.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const std::size_t length = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  void* pixels = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pixels == MAP_FAILED) return nullptr;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (length >= 2 * kHugePage) madvise(pixels, length, MADV_HUGEPAGE);
  auto* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width,
                                                      height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    munmap(pixels, length);
    return nullptr;
  }
  std::shared_ptr<Bitmap> bitmap(new Bitmap());
  bitmap->surface_ = surface;
  bitmap->length_ = length;
  bitmap->data_ = static_cast<std::uint8_t*>(pixels);
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->stride_ = cairo_image_surface_get_stride(surface);
  return bitmap;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  if (data_) munmap(data_, length_);
}

void Bitmap::markDirty() { cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(surface_)); }

}  // namespace ostrel::platform
