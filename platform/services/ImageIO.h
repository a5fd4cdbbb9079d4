#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlatformValue.h"
#include "platform/image/Codecs.h"
#include "platform/image/ImageMetadata.h"

namespace ostrel::platform {

// The image I/O service: image sources read an image's properties,
// destinations write an image of a source again with new properties.
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypePNG = "public.png";

struct CGImageSource {
  std::shared_ptr<const Bytes> data;
  std::optional<ImageHeader> header;
};
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

// Nothing for empty data; a source of unreadable bytes has no type.
CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<const Bytes> data,
                                             const PlatformDictionary* options = nullptr);
std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source);
std::optional<PlatformDictionary> CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                                     const PlatformDictionary* options = nullptr);

struct CGImageDestination {
  std::shared_ptr<Bytes> buffer;
  std::string type;
  std::size_t capacity = 0;
  CGImageSourceRef source;
  PlatformDictionary properties;
  bool added = false;
};
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// Only JPEG destinations are written; nothing for other types.
CGImageDestinationRef CGImageDestinationCreateWithData(std::shared_ptr<Bytes> data, const std::string& type,
                                                       std::size_t count, const PlatformDictionary* options = nullptr);
void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& destination, const CGImageSourceRef& source,
                                          std::size_t index, const PlatformDictionary& properties);
bool CGImageDestinationFinalize(const CGImageDestinationRef& destination);

}  // namespace ostrel::platform
