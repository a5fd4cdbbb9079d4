/*
 * Implements an image I/O service over byte buffers. A source holds the shared bytes plus a header
 * parsed once at creation, and answers type and property queries from them. A destination takes a
 * single source image with replacement properties; on finalize it rewrites that JPEG with those
 * properties into the caller's buffer. Calls run in the order create, add image, finalize.
 */
#include "platform/services/ImageIO.h"

namespace ostrel::platform {

CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<const Bytes> data, const PlatformDictionary*) {
  // Null or empty data gives no source. Unreadable bytes still give a source, but its header is
  // empty.
  if (!data || data->empty()) return nullptr;
  auto source = std::make_shared<CGImageSource>();
  source->header = readImageHeader(data->data(), data->size());
  source->data = std::move(data);
  return source;
}

std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source) {
  if (!source || !source->header) return std::nullopt;
  // Any readable header that is not JPEG is reported as PNG.
  return source->header->format == ImageFormat::jpeg ? kUTTypeJPEG : kUTTypePNG;
}

std::optional<PlatformDictionary> CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                     const PlatformDictionary*) {
  // Only index 0 exists, and the properties are parsed from the bytes again on every call.
  if (!source || !source->header || index != 0) return std::nullopt;
  return readImageProperties(source->data->data(), source->data->size());
}

CGImageDestinationRef CGImageDestinationCreateWithData(std::shared_ptr<Bytes> data, const std::string& type,
                                                       std::size_t count, const PlatformDictionary*) {
  // Only destinations for one JPEG image are created.
  if (!data || type != kUTTypeJPEG || count != 1) return nullptr;
  auto destination = std::make_shared<CGImageDestination>();
  destination->buffer = std::move(data);
  destination->type = type;
  destination->capacity = count;
  return destination;
}

void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& destination, const CGImageSourceRef& source,
                                          std::size_t index, const PlatformDictionary& properties) {
  // A second add is ignored, so the first source and its properties are the ones written.
  if (!destination || !source || index != 0 || destination->added) return;
  destination->source = source;
  destination->properties = properties;
  destination->added = true;
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
  // Finalizing before an add, or with a non-JPEG source, fails. A failed write also leaves the
  // buffer untouched.
  if (!destination || !destination->added || !destination->source->header ||
      destination->source->header->format != ImageFormat::jpeg)
    return false;
  auto written = writeJpegWithProperties(*destination->source->data, destination->properties);
  if (!written) return false;
  // A buffer that already holds bytes gets the new JPEG appended after them.
  if (destination->buffer->empty())
    destination->buffer->swap(*written);  // a photo's worth of bytes is not copied again
  else
    destination->buffer->insert(destination->buffer->end(), written->begin(), written->end());
  return true;
}

}  // namespace ostrel::platform
