#pragma once

#include <memory>
#include <optional>

#include "platform/image/Bitmap.h"
#include "platform/image/Codecs.h"
#include "platform/ui/Geometry.h"

namespace ostrel::platform {

enum class UIImageOrientation { up, down, left, right, upMirrored, downMirrored, leftMirrored, rightMirrored };

ExifOrientation exifOrientation(UIImageOrientation o);
UIImageOrientation imageOrientation(ExifOrientation o);
// 1 to 8; anything else is up.
ExifOrientation exifOrientationFromValue(long value);

// An image: pixels, how they are turned to be seen upright, and a scale.
// An image made from encoded bytes keeps the bytes and decodes them when it
// is drawn, at no more than the resolution the drawing needs.
class UIImage {
 public:
  // A JPEG or PNG; its Exif orientation gives the image's orientation.
  // Nothing when the bytes are not a readable image.
  static std::shared_ptr<UIImage> withData(std::shared_ptr<const Bytes> data);
  static std::shared_ptr<UIImage> withData(Bytes data) {
    return withData(std::make_shared<const Bytes>(std::move(data)));
  }
  static std::shared_ptr<UIImage> withBitmap(std::shared_ptr<Bitmap> bitmap, double scale = 1.0,
                                             UIImageOrientation orientation = UIImageOrientation::up);

  // In points, as the image is shown (width and height swap for images
  // turned a quarter).
  CGSize size() const;
  double scale() const { return scale_; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  // Stored pixels, before the orientation is applied.
  int pixelWidth() const { return storedWidth_; }
  int pixelHeight() const { return storedHeight_; }
  const std::shared_ptr<const Bytes>& data() const { return data_; }

  // The decoded pixels, upright, at full size. Nothing when decoding fails.
  std::shared_ptr<Bitmap> uprightBitmap() const;
  // The decoded pixels as stored, before the orientation.
  std::shared_ptr<Bitmap> storedBitmap() const;

  // Draws the image upright into `rect` of the current image context,
  // scaled to fill it. False when there is no context or decoding fails.
  bool drawInRect(const CGRect& rect) const;

 private:
  UIImage() = default;
  std::shared_ptr<const Bytes> data_;
  ImageFormat format_ = ImageFormat::jpeg;
  std::shared_ptr<Bitmap> bitmap_;
  int storedWidth_ = 0;
  int storedHeight_ = 0;
  double scale_ = 1.0;
  UIImageOrientation orientation_ = UIImageOrientation::up;
};

// Bitmap image contexts, one stack per thread as on the platform.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
// The current context's bitmap, for drawing; nothing outside a context.
std::shared_ptr<Bitmap> UIGraphicsCurrentContextBitmap();

// JPEG bytes at a quality from 0.0 to 1.0; nothing when the image cannot be
// decoded or encoded.
std::optional<Bytes> UIImageJPEGRepresentation(const UIImage& image, double quality);

}  // namespace ostrel::platform
