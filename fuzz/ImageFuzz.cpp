// Arbitrary bytes as a photo: the header, the metadata reader, decoding
// (full size and reduced, every orientation the bytes claim), and writing the
// metadata that was read back into a JPEG.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image/Codecs.h"
#include "platform/image/ImageMetadata.h"
#include "plugins/camera/CameraPlugin.h"

namespace {
const ostrel::platform::Bytes& tinyJpeg() {
  static const auto bytes = [] {
    auto bitmap = ostrel::platform::Bitmap::make(8, 8);
    return *ostrel::platform::encodeJpeg(*bitmap, 0.5);
  }();
  return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::platform;
  auto header = readImageHeader(data, size);
  auto properties = readImageProperties(data, size);
  if (properties) (void)writeJpegWithProperties(tinyJpeg(), *properties);
  if (!header) return 0;
  // Keep the decoded size within what a fuzzing run may allocate.
  if (static_cast<std::int64_t>(header->width) * header->height > (std::int64_t{1} << 22)) return 0;
  auto image = UIImage::withData(Bytes(data, data + size));
  if (!image) return 0;
  (void)image->uprightBitmap();
  auto small = ostrel::plugins::reformat(image, CGSize{16, 0});
  if (small) (void)UIImageJPEGRepresentation(*small, 0.3);
  return 0;
}
