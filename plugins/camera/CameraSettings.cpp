/*
 * Converts camera options between enum values and the texts the JS side uses, builds the message
 * for a missing usage-description key, maps authorization statuses to permission states, and gives
 * ProcessedImage its EXIF view, orientation rewrite and JPEG encoding. Every parse function tries
 * each enum value through fromText and compares it with text(), so parsing and printing share one
 * spelling per value. generateJPEG writes whatever metadata the record holds at that moment, so an
 * orientation rewritten beforehand is the one that ends up in the file.
 */
#include "plugins/camera/CameraSettings.h"

#include <memory>

#include "platform/services/ImageIO.h"

namespace ostrel::plugins {

using platform::PlatformDictionary;
using platform::PlatformValue;

const char* text(CameraSource v) {
  switch (v) {
    case CameraSource::prompt: return "PROMPT";
    case CameraSource::camera: return "CAMERA";
    case CameraSource::photos: return "PHOTOS";
  }
  // Reached only for a value outside the enum, which then prints the same as prompt.
  return "PROMPT";
}
const char* text(CameraDirection v) { return v == CameraDirection::front ? "FRONT" : "REAR"; }
const char* text(CameraResultType v) {
  switch (v) {
    case CameraResultType::base64: return "base64";
    case CameraResultType::uri: return "uri";
    // The text is "dataUrl", so parsing "dataURL" gives nothing.
    case CameraResultType::dataURL: return "dataUrl";
  }
  return "base64";
}
const char* text(CameraPermissionType v) { return v == CameraPermissionType::camera ? "camera" : "photos"; }

namespace {
// Matching is exact and case-sensitive: "CAMERA" parses to CameraSource::camera, but "camera" or
// an empty string gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromText(const std::string& t, const E (&all)[N]) {
  for (E e : all)
    if (t == text(e)) return e;
  return std::nullopt;
}
}  // namespace

std::optional<CameraSource> cameraSource(const std::string& t) {
  const CameraSource all[] = {CameraSource::prompt, CameraSource::camera, CameraSource::photos};
  return fromText(t, all);
}
std::optional<CameraDirection> cameraDirection(const std::string& t) {
  const CameraDirection all[] = {CameraDirection::rear, CameraDirection::front};
  return fromText(t, all);
}
std::optional<CameraResultType> cameraResultType(const std::string& t) {
  const CameraResultType all[] = {CameraResultType::base64, CameraResultType::uri, CameraResultType::dataURL};
  return fromText(t, all);
}
std::optional<CameraPermissionType> cameraPermissionType(const std::string& t) {
  return fromText(t, kAllCameraPermissionTypes);
}

CameraPromptText::CameraPromptText(const std::optional<std::string>& t, const std::optional<std::string>& p,
                                   const std::optional<std::string>& c, const std::optional<std::string>& x) {
  // A text is replaced only when given; an absent one keeps the member's default.
  if (t) title = *t;
  if (p) photoAction = *p;
  if (c) cameraAction = *c;
  if (x) cancelAction = *x;
}

// ---- property-list keys ----

const char* key(CameraPropertyListKeys k) {
  switch (k) {
    case CameraPropertyListKeys::photoLibraryAddUsage: return "NSPhotoLibraryAddUsageDescription";
    case CameraPropertyListKeys::photoLibraryUsage: return "NSPhotoLibraryUsageDescription";
    case CameraPropertyListKeys::cameraUsage: return "NSCameraUsageDescription";
  }
  return "";
}

// Each key's section of the camera page: what the key is for here and what to
// put in it.
const char* link(CameraPropertyListKeys k) {
  switch (k) {
    case CameraPropertyListKeys::photoLibraryAddUsage:
      return "docs/plugins/camera.md#nsphotolibraryaddusagedescription";
    case CameraPropertyListKeys::photoLibraryUsage: return "docs/plugins/camera.md#nsphotolibraryusagedescription";
    case CameraPropertyListKeys::cameraUsage: return "docs/plugins/camera.md#nscamerausagedescription";
  }
  return "";
}

std::string missingMessage(CameraPropertyListKeys k) {
  // For cameraUsage this reads "You are missing NSCameraUsageDescription in your Info.plist file.
  // Camera will not function without it. Learn more: ", followed by that key's docs section.
  return std::string("You are missing ") + key(k) + " in your Info.plist file." +
         " Camera will not function without it. Learn more: " + link(k);
}

std::string authorizationState(platform::AVAuthorizationStatus status) {
  // The status is compared by its raw number: 1 and 2 both give "denied", 3 gives "granted", and
  // any other value, 0 included, gives "prompt".
  switch (static_cast<long>(status)) {
    case 1:
    case 2: return "denied";
    case 3: return "granted";
    default: return "prompt";
  }
}

std::string authorizationState(platform::PHAuthorizationStatus status) {
  // Same mapping as the camera status, plus 4 as "limited".
  switch (static_cast<long>(status)) {
    case 1:
    case 2: return "denied";
    case 3: return "granted";
    case 4: return "limited";
    default: return "prompt";
  }
}

// ---- ProcessedImage ----

PlatformDictionary ProcessedImage::exifData() const {
  auto exif = metadata.find(platform::kCGImagePropertyExifDictionary);
  // With no EXIF entry, or an entry that is not a dictionary, the result is empty even when the
  // metadata holds Orientation or GPS.
  if (exif == metadata.end() || !exif->second.dictionary()) return {};
  PlatformDictionary copy = *exif->second.dictionary();
  // Top-level values win: a name missing at the top level is erased from the copy, so a value the
  // EXIF dictionary held under that name is never reported.
  auto set = [&](const char* key, const char* from) {
    auto it = metadata.find(from);
    if (it == metadata.end())
      copy.erase(key);
    else
      copy[key] = it->second;
  };
  set("Orientation", platform::kCGImagePropertyOrientation);
  set("GPS", platform::kCGImagePropertyGPSDictionary);
  return copy;
}

void ProcessedImage::overwriteMetadataOrientation(std::int64_t orientation) {
  replaceDictionaryOrientation(metadata, orientation);
}

void ProcessedImage::replaceDictionaryOrientation(PlatformDictionary& node, std::int64_t orientation) {
  for (auto& [k, v] : node) {
    // An "Orientation" whose value is not an integer is left alone, and is descended into only if
    // it is a dictionary.
    if (k == "Orientation" && v.is<std::int64_t>()) {
      v = PlatformValue(orientation);
    } else if (auto child = v.dictionary()) {
      // Values share their dictionaries; change a copy and put it back.
      PlatformDictionary copy = *child;
      replaceDictionaryOrientation(copy, orientation);
      v = PlatformValue(std::move(copy));
    }
  }
}

std::optional<platform::Bytes> ProcessedImage::generateJPEG(double quality) const {
  // Nullopt only when there is no image or plain JPEG encoding fails; later failures still return
  // bytes.
  if (!image) return std::nullopt;
  auto plain = platform::UIImageJPEGRepresentation(*image, quality);
  if (!plain) return std::nullopt;
  auto bytes = std::make_shared<const platform::Bytes>(std::move(*plain));
  auto source = platform::CGImageSourceCreateWithData(bytes);
  auto type = platform::CGImageSourceGetType(source);
  // Re-encodes through an image source so the metadata can be attached. If the type is unknown, or
  // the destination cannot be made or finalized, the plain JPEG is returned without the metadata.
  if (source && type) {
    auto buffer = std::make_shared<platform::Bytes>();
    // The plain JPEG's size serves as the size estimate for the re-encoded output.
    buffer->reserve(bytes->size());
    if (auto destination = platform::CGImageDestinationCreateWithData(buffer, *type, 1)) {
      // Copies frame 0 unchanged, with the record's metadata as its properties.
      platform::CGImageDestinationAddImageFromSource(destination, source, 0, metadata);
      if (platform::CGImageDestinationFinalize(destination)) return std::move(*buffer);
    }
  }
  return *bytes;
}

}  // namespace ostrel::plugins
