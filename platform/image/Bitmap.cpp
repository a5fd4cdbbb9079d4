/*
 * Allocates pixel memory as anonymous mapped pages and wraps it in a cairo ARGB32 image surface.
 * PageBuffer owns the mapping and moves like a unique handle. Bitmap holds both the buffer and a
 * surface that draws straight into it, so the surface must be destroyed before the pages.
 */
#include "platform/image/Bitmap.h"

#include <cairo.h>
#include <sys/mman.h>

#include <utility>

namespace ostrel::platform {

PageBuffer::PageBuffer(std::size_t length) {
  // A zero length or a failed mmap leaves the buffer without pages, which make treats as failure.
  if (length == 0) return;
  void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Huge pages are only advised for 4 MiB or more, and the result of the advice is ignored.
  if (length >= 2 * kHugePage) madvise(pages, length, MADV_HUGEPAGE);
  data_ = static_cast<std::uint8_t*>(pages);
  length_ = length;
}

PageBuffer::~PageBuffer() {
  if (data_) munmap(data_, length_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    // The old mapping is released before the other's is taken; a self-move changes nothing.
    if (data_) munmap(data_, length_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

std::shared_ptr<Bitmap> Bitmap::make(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  // The product is taken in 64 bits, so two allowed sides cannot overflow int.
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return nullptr;
  // Cairo picks the row length; for ARGB32 it is at least 4 bytes per pixel.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  PageBuffer pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  if (!pixels) return nullptr;
  auto* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  std::shared_ptr<Bitmap> bitmap(new Bitmap());
  bitmap->surface_ = surface;
  // The pointer is taken before the move, and the move keeps the same mapping.
  bitmap->data_ = pixels.data();
  bitmap->pixels_ = std::move(pixels);
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->stride_ = cairo_image_surface_get_stride(surface);
  return bitmap;
}

Bitmap::~Bitmap() {
  // The surface goes first: it points into the pixels.
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

// Tells cairo that the pixels were changed outside cairo, which it needs before it uses the
// surface again.
void Bitmap::markDirty() { cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(surface_)); }

}  // namespace ostrel::platform
