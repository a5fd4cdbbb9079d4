#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/PlatformValue.h"

namespace ostrel::platform {

// The property dictionary of an image as the platform's image I/O service
// names it: top-level "Orientation", "PixelWidth", "PixelHeight", and the
// groups "{TIFF}", "{Exif}" and "{GPS}" keyed by their property names
// ("FNumber", "LensModel", "Latitude", ...). Rationals read as reals; GPS
// coordinates as unsigned decimal degrees with their reference letters.
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kCGImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kCGImagePropertyGPSDictionary = "{GPS}";

// Reads the properties of a JPEG or PNG. Nothing when the bytes are not an
// image this reader knows; damaged metadata is left out rather than failing.
std::optional<PlatformDictionary> readImageProperties(const std::uint8_t* data, std::size_t size);

// A copy of `jpeg` with its metadata replaced by Exif built from
// `properties` (no XMP, no thumbnail). Nothing when the JPEG cannot be
// rewritten.
std::optional<Bytes> writeJpegWithProperties(const Bytes& jpeg, const PlatformDictionary& properties);

// The closest fraction with a denominator up to `maxDenominator`.
std::pair<std::int64_t, std::int64_t> approximateRational(double value, std::int64_t maxDenominator = 1000000);

}  // namespace ostrel::platform
