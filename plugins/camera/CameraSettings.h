/*
 * Declares the camera plugin's value types: the option enums with their exact bridge texts, the
 * prompt labels, and the per-request settings, which start from defaults and are overwritten by a
 * call's options. ProcessedImage carries one photo, its property dictionary and its origin flags.
 * Its orientation methods rewrite that dictionary before generateJPEG embeds it, and exifData
 * builds a result's exif object from the same dictionary. The property-list and authorisation
 * helpers turn missing configuration keys and platform statuses into caller-facing messages and
 * permission texts.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PlatformValue.h"
#include "platform/services/Photos.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::plugins {

enum class CameraSource { prompt, camera, photos };
enum class CameraDirection { rear, front };
enum class CameraResultType { base64, uri, dataURL };
enum class CameraPermissionType { camera, photos };

// Texts cross the bridge exactly, case included; any other text names nothing.
const char* text(CameraSource v);
const char* text(CameraDirection v);
const char* text(CameraResultType v);
const char* text(CameraPermissionType v);
std::optional<CameraSource> cameraSource(const std::string& text);
std::optional<CameraDirection> cameraDirection(const std::string& text);
std::optional<CameraResultType> cameraResultType(const std::string& text);
std::optional<CameraPermissionType> cameraPermissionType(const std::string& text);
inline constexpr CameraPermissionType kAllCameraPermissionTypes[] = {CameraPermissionType::camera,
                                                                     CameraPermissionType::photos};

struct CameraPromptText {
  std::string title = "Photo";
  std::string photoAction = "From Photos";
  std::string cameraAction = "Take Picture";
  std::string cancelAction = "Cancel";

  CameraPromptText() = default;
  // Each absent text keeps its default label, so passing four nullopts equals the default
  // constructor. A present but empty text still replaces the default, so an empty title stays
  // empty.
  CameraPromptText(const std::optional<std::string>& title, const std::optional<std::string>& photoAction,
                   const std::optional<std::string>& cameraAction, const std::optional<std::string>& cancelAction);
  bool operator==(const CameraPromptText&) const = default;
};

struct CameraSettings {
  CameraSource source = CameraSource::prompt;
  CameraDirection direction = CameraDirection::rear;
  CameraResultType resultType = CameraResultType::base64;
  CameraPromptText userPromptText;
  // Stored as a fraction of 1, so a call's quality of 90 becomes 0.9.
  double jpegQuality = 1.0;
  // Zero means no limit on that side. A positive width or height also sets shouldResize; negative
  // values are kept but resize nothing.
  double width = 0;
  double height = 0;
  bool allowEditing = false;
  bool shouldResize = false;
  bool shouldCorrectOrientation = true;
  bool saveToGallery = false;
  platform::UIModalPresentationStyle presentationStyle = platform::UIModalPresentationStyle::fullScreen;
  bool operator==(const CameraSettings&) const = default;
};

// Bits recording where a photo came from. A photo marked gallery is not saved to the album again
// unless edited is also set.
struct PhotoFlags {
  int rawValue = 0;
  static constexpr int edited = 1;
  static constexpr int gallery = 2;
  bool contains(int flag) const { return (rawValue & flag) != 0; }
  void insert(int flag) { rawValue |= flag; }
};

// One photo ready for encoding.
struct ProcessedImage {
  std::shared_ptr<platform::UIImage> image;
  platform::PlatformDictionary metadata;
  PhotoFlags flags;

  // The "exif" object of a result: the "{Exif}" group with the top-level
  // orientation and the "{GPS}" group added.
  platform::PlatformDictionary exifData() const;
  // Sets every integer Orientation to the given value, whether top-level or nested at any depth;
  // an Orientation held as a string is left alone.
  void overwriteMetadataOrientation(std::int64_t orientation);
  static void replaceDictionaryOrientation(platform::PlatformDictionary& node, std::int64_t orientation);
  // JPEG bytes with the metadata embedded, or plain JPEG bytes when that
  // fails; nothing when the image cannot be encoded.
  std::optional<platform::Bytes> generateJPEG(double quality) const;
};

enum class CameraPropertyListKeys { photoLibraryAddUsage, photoLibraryUsage, cameraUsage };
inline constexpr CameraPropertyListKeys kAllCameraPropertyListKeys[] = {CameraPropertyListKeys::photoLibraryAddUsage,
                                                                        CameraPropertyListKeys::photoLibraryUsage,
                                                                        CameraPropertyListKeys::cameraUsage};
const char* key(CameraPropertyListKeys k);
const char* link(CameraPropertyListKeys k);
// Builds "You are missing <key> in your Info.plist file. Camera will not function without it.
// Learn more: " followed by link(k).
std::string missingMessage(CameraPropertyListKeys k);

// Platform authorisation states as permission texts.
// Raw values outside the platform's read "prompt".
std::string authorizationState(platform::AVAuthorizationStatus status);
std::string authorizationState(platform::PHAuthorizationStatus status);

}  // namespace ostrel::plugins
