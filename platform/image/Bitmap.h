#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

using Bytes = std::vector<std::uint8_t>;

// Anonymous memory on pages of its own, returned to the system when it goes:
// large buffers freed on worker threads otherwise stay in the allocator's
// per-thread pools and the process keeps growing. A photo's buffers are
// walked whole, so large ones ask for huge pages: a fraction of the page
// faults and of the address-translation misses. Empty when the memory
// cannot be had.
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(std::size_t length);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return length_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
};

// A decoded image: 32-bit premultiplied pixels in the byte order of cairo's
// ARGB32 on a little-endian machine (B, G, R, A), rows `stride` bytes apart.
// Backed by a cairo image surface so that it can be drawn with cairo.
class Bitmap {
 public:
  // A transparent bitmap; nothing when the size is zero or too large.
  // The largest bitmap there is: sides up to what the drawing surfaces take,
  // and 100 megapixels (400 MB), so that decoding a photo and redrawing it
  // stay within 1 GiB. Past either, `make` gives nothing, before allocating.
  static constexpr int kMaxSide = 32767;
  static constexpr std::int64_t kMaxPixels = 100'000'000;
  static std::shared_ptr<Bitmap> make(int width, int height);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* row(int y) { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
  const std::uint8_t* row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }

  // The cairo surface (cairo_surface_t*). Call markDirty after writing pixels
  // directly and before drawing with cairo.
  void* surface() const { return surface_; }
  void markDirty();

 private:
  Bitmap() = default;
  void* surface_ = nullptr;
  PageBuffer pixels_;
  std::uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

// Exif orientations 1 to 8: how the stored pixels must be turned to be seen
// upright.
enum class ExifOrientation : int {
  up = 1,
  upMirrored = 2,
  down = 3,
  downMirrored = 4,
  leftMirrored = 5,
  right = 6,
  rightMirrored = 7,
  left = 8
};
inline bool swapsAxes(ExifOrientation o) { return static_cast<int>(o) >= 5; }

}  // namespace ostrel::platform
