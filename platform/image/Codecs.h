#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/image/Bitmap.h"

namespace ostrel::platform {

enum class ImageFormat { jpeg, png };

struct ImageHeader {
  ImageFormat format;
  int width;  // stored pixels, before any orientation
  int height;
};

// Reads the format and stored size; nothing for bytes that are neither a
// JPEG nor a PNG, or whose header is damaged.
std::optional<ImageHeader> readImageHeader(const std::uint8_t* data, std::size_t size);

// The stored size of a JPEG decoded at scale num/8 (1 to 8).
int jpegScaledLength(int length, int scaleNum);
// The smallest decoding scale num/8 whose stored size is at least
// (width, height); 8 when only the full size is enough.
int jpegScaleFor(const ImageHeader& header, int width, int height);

// Decodes a JPEG at scale num/8 and turns it by `orientation` on the way, one
// strip of rows at a time, so that no second full-size buffer is needed.
// Nothing for damaged or unsupported data.
std::shared_ptr<Bitmap> decodeJpeg(const std::uint8_t* data, std::size_t size, int scaleNum = 8,
                                   ExifOrientation orientation = ExifOrientation::up);
// The same into `target`, which must already have the turned, scaled size.
std::shared_ptr<Bitmap> decodeJpegInto(const std::uint8_t* data, std::size_t size, int scaleNum,
                                       ExifOrientation orientation, std::shared_ptr<Bitmap> target);
// A copy turned by `orientation`.
std::shared_ptr<Bitmap> orientBitmap(const Bitmap& source, ExifOrientation orientation);
// Decodes a PNG (any bit depth and colour type); nothing for damaged data.
std::shared_ptr<Bitmap> decodePng(const std::uint8_t* data, std::size_t size);

// JPEG at a quality from 0.0 to 1.0. Chroma is kept at full resolution from
// quality 0.9 up, halved in both directions below. Nothing on failure.
std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality);

}  // namespace ostrel::platform
