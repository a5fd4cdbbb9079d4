#include "platform/ui/UIImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/image/ImageMetadata.h"

namespace ostrel::platform {

ExifOrientation exifOrientation(UIImageOrientation o) {
  switch (o) {
    case UIImageOrientation::up: return ExifOrientation::up;
    case UIImageOrientation::down: return ExifOrientation::down;
    case UIImageOrientation::left: return ExifOrientation::left;
    case UIImageOrientation::right: return ExifOrientation::right;
    case UIImageOrientation::upMirrored: return ExifOrientation::upMirrored;
    case UIImageOrientation::downMirrored: return ExifOrientation::downMirrored;
    case UIImageOrientation::leftMirrored: return ExifOrientation::leftMirrored;
    case UIImageOrientation::rightMirrored: return ExifOrientation::rightMirrored;
  }
  return ExifOrientation::up;
}

UIImageOrientation imageOrientation(ExifOrientation o) {
  switch (o) {
    case ExifOrientation::up: return UIImageOrientation::up;
    case ExifOrientation::down: return UIImageOrientation::down;
    case ExifOrientation::left: return UIImageOrientation::left;
    case ExifOrientation::right: return UIImageOrientation::right;
    case ExifOrientation::upMirrored: return UIImageOrientation::upMirrored;
    case ExifOrientation::downMirrored: return UIImageOrientation::downMirrored;
    case ExifOrientation::leftMirrored: return UIImageOrientation::leftMirrored;
    case ExifOrientation::rightMirrored: return UIImageOrientation::rightMirrored;
  }
  return UIImageOrientation::up;
}

ExifOrientation exifOrientationFromValue(long value) {
  return value >= 1 && value <= 8 ? static_cast<ExifOrientation>(value) : ExifOrientation::up;
}

// ---- UIImage ----

std::shared_ptr<UIImage> UIImage::withData(std::shared_ptr<const Bytes> data) {
  if (!data) return nullptr;
  auto header = readImageHeader(data->data(), data->size());
  if (!header) return nullptr;
  std::shared_ptr<UIImage> image(new UIImage());
  image->data_ = std::move(data);
  image->format_ = header->format;
  image->storedWidth_ = header->width;
  image->storedHeight_ = header->height;
  if (header->format == ImageFormat::jpeg) {
    auto properties = readImageProperties(image->data_->data(), image->data_->size());
    if (properties) {
      auto it = properties->find(kCGImagePropertyOrientation);
      if (it != properties->end())
        if (auto v = std::get_if<std::int64_t>(&it->second.value))
          image->orientation_ = platform::imageOrientation(exifOrientationFromValue(static_cast<long>(*v)));
    }
  }
  return image;
}

std::shared_ptr<UIImage> UIImage::withBitmap(std::shared_ptr<Bitmap> bitmap, double scale,
                                             UIImageOrientation orientation) {
  if (!bitmap) return nullptr;
  std::shared_ptr<UIImage> image(new UIImage());
  image->storedWidth_ = bitmap->width();
  image->storedHeight_ = bitmap->height();
  image->bitmap_ = std::move(bitmap);
  image->scale_ = scale > 0 ? scale : 1.0;
  image->orientation_ = orientation;
  return image;
}

CGSize UIImage::size() const {
  double w = storedWidth_ / scale_, h = storedHeight_ / scale_;
  if (swapsAxes(exifOrientation(orientation_))) std::swap(w, h);
  return {w, h};
}

namespace {

// Decoded pixels, upright, at least (width, height) where the format allows
// decoding at a reduced size.
std::shared_ptr<Bitmap> decodeUpright(const Bytes& data, ImageFormat format, ExifOrientation o, int storedW,
                                      int storedH, int width, int height) {
  if (format == ImageFormat::jpeg) {
    ImageHeader header{format, storedW, storedH};
    int needW = swapsAxes(o) ? height : width, needH = swapsAxes(o) ? width : height;
    return decodeJpeg(data.data(), data.size(), jpegScaleFor(header, needW, needH), o);
  }
  auto decoded = decodePng(data.data(), data.size());
  if (!decoded || o == ExifOrientation::up) return decoded;
  return orientBitmap(*decoded, o);
}

// Half the size, each pixel the average of the four it covers.
std::shared_ptr<Bitmap> halved(const Bitmap& source) {
  const int w = std::max(1, source.width() / 2), h = std::max(1, source.height() / 2);
  auto out = Bitmap::make(w, h);
  if (!out) return nullptr;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* a = source.row(std::min(2 * y, source.height() - 1));
    const std::uint8_t* b = source.row(std::min(2 * y + 1, source.height() - 1));
    std::uint8_t* d = out->row(y);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::min(2 * x, source.width() - 1) * 4, x1 = std::min(2 * x + 1, source.width() - 1) * 4;
      for (int c = 0; c < 4; ++c)
        d[x * 4 + c] = static_cast<std::uint8_t>((a[x0 + c] + a[x1 + c] + b[x0 + c] + b[x1 + c] + 2) / 4);
    }
  }
  out->markDirty();
  return out;
}

// Paints `source` scaled into the pixel rectangle (x, y, w, h) of `target`
// with a filter that averages when it shrinks, so fine detail does not alias.
void paintScaled(const Bitmap& source, Bitmap& target, double x, double y, double w, double h, bool fresh) {
  // The same size at the origin of a fresh (transparent) target is a copy. The drawing library works in
  // 16.16 fixed point and paints nothing from sides past 16,384 pixels, so
  // a wider source is copied, or halved first (no detail is lost that the
  // smaller target could show).
  if (fresh && x == 0 && y == 0 && w == source.width() && h == source.height() && w <= target.width() &&
      h <= target.height()) {
    for (int r = 0; r < source.height(); ++r) std::memcpy(target.row(r), source.row(r), source.width() * 4u);
    target.markDirty();
    return;
  }
  constexpr int kWidestSource = 16384;
  if (source.width() > kWidestSource || source.height() > kWidestSource) {
    if (auto half = halved(source)) return paintScaled(*half, target, x, y, w, h, fresh);
    return;
  }
  cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(target.surface()));
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / source.width(), h / source.height());
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(source.surface()), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(static_cast<cairo_surface_t*>(target.surface()));
}

struct ImageContext {
  std::shared_ptr<Bitmap> bitmap;
  double scale = 1;
  bool drawnInto = false;
};
thread_local std::vector<ImageContext> tlsContexts;

}  // namespace

std::shared_ptr<Bitmap> UIImage::uprightBitmap() const {
  auto o = exifOrientation(orientation_);
  if (data_) return decodeUpright(*data_, format_, o, storedWidth_, storedHeight_, 1 << 30, 1 << 30);
  if (o == ExifOrientation::up) return bitmap_;
  return orientBitmap(*bitmap_, o);
}

std::shared_ptr<Bitmap> UIImage::storedBitmap() const {
  if (!data_) return bitmap_;
  return format_ == ImageFormat::jpeg ? decodeJpeg(data_->data(), data_->size())
                                      : decodePng(data_->data(), data_->size());
}

bool UIImage::drawInRect(const CGRect& rect) const {
  if (tlsContexts.empty()) return false;
  auto& context = tlsContexts.back();
  if (!context.bitmap) return false;
  Bitmap& target = *context.bitmap;
  const double x = rect.origin.x * context.scale, y = rect.origin.y * context.scale;
  double w = rect.size.width * context.scale, h = rect.size.height * context.scale;
  if (!(w > 0) || !(h > 0)) return true;
  // A rectangle that covers the context up to its last partial pixel fills
  // it, so a fractional size does not leave a transparent edge.
  if (x == 0 && y == 0 && std::ceil(w) == target.width() && std::ceil(h) == target.height()) {
    w = target.width();
    h = target.height();
  }
  const auto o = exifOrientation(orientation_);
  const int uprightW = swapsAxes(o) ? storedHeight_ : storedWidth_;
  const int uprightH = swapsAxes(o) ? storedWidth_ : storedHeight_;
  const bool exact = x == 0 && y == 0 && w == uprightW && h == uprightH && w == target.width() && h == target.height();
  // Redrawing a whole JPEG upright at its own size into a fresh context:
  // decode straight into the context, turning strip by strip.
  if (exact && data_ && format_ == ImageFormat::jpeg && !context.drawnInto) {
    if (!decodeJpegInto(data_->data(), data_->size(), 8, o, context.bitmap)) return false;
    context.drawnInto = true;
    return true;
  }
  std::shared_ptr<Bitmap> source = data_ ? decodeUpright(*data_, format_, o, storedWidth_, storedHeight_,
                                                         static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)))
                                         : (o == ExifOrientation::up ? bitmap_ : orientBitmap(*bitmap_, o));
  if (!source) return false;
  paintScaled(*source, target, x, y, w, h, !context.drawnInto);
  context.drawnInto = true;
  return true;
}

// ---- image contexts ----

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool, double scale) {
  // The pixel size is the point size times the scale, rounded up; scale 0
  // means the screen's, which is 1 here for bitmaps.
  if (!(scale > 0)) scale = 1;
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  ImageContext context;
  context.scale = scale;
  if (pw >= 1 && ph >= 1 && pw <= Bitmap::kMaxSide && ph <= Bitmap::kMaxSide)
    context.bitmap = Bitmap::make(static_cast<int>(pw), static_cast<int>(ph));
  tlsContexts.push_back(std::move(context));
}

std::shared_ptr<Bitmap> UIGraphicsCurrentContextBitmap() {
  return tlsContexts.empty() ? nullptr : tlsContexts.back().bitmap;
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  if (tlsContexts.empty() || !tlsContexts.back().bitmap) return nullptr;
  return UIImage::withBitmap(tlsContexts.back().bitmap, tlsContexts.back().scale);
}

void UIGraphicsEndImageContext() {
  if (!tlsContexts.empty()) tlsContexts.pop_back();
}

std::optional<Bytes> UIImageJPEGRepresentation(const UIImage& image, double quality) {
  // The stored pixels, with the orientation recorded beside them, as the
  // platform does: turning them here would make an untouched orientation
  // tag turn the picture twice.
  auto bitmap = image.storedBitmap();
  if (!bitmap) return std::nullopt;
  auto bytes = encodeJpeg(*bitmap, quality);
  if (!bytes || image.imageOrientation() == UIImageOrientation::up) return bytes;
  auto value = static_cast<std::int64_t>(exifOrientation(image.imageOrientation()));
  if (auto tagged = writeJpegWithProperties(*bytes, {{kCGImagePropertyOrientation, value}})) return tagged;
  return bytes;
}

}  // namespace ostrel::platform
