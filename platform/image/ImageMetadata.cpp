/*
 * Reads an image's Exif metadata through exiv2 into platform property dictionaries, and writes
 * such dictionaries back into a JPEG. On reading, readImageHeader supplies the stored size; each
 * Exif datum that sits directly under one of three group prefixes is turned into a platform value
 * by toPlatform and named by propertyName. Writing runs the other way: each group property is
 * named by tagName, turned into exiv2's text form by exifText, and parsed as the tag's default
 * type. The result is encoded little-endian and put into the JPEG by spliceExif as its only APP1
 * segment. Both entry points call initialiseExiv2 before touching exiv2.
 */
#include "platform/image/ImageMetadata.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/image/Codecs.h"

namespace ostrel::platform {
namespace {

// call_once runs the set-up exactly once, even when both entry points start on several threads
// together.
void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Its XMP parser must be set up once before images are read on
    // several threads.
    Exiv2::XmpParser::initialize();
  });
}

struct Group {
  const char* dictionary;  // "{Exif}"
  const char* prefix;      // "Exif.Photo."
  const char* namePrefix;  // stripped from exiv2's tag names ("GPS")
};
// readImageProperties indexes its three result dictionaries by position in this table, so its
// order and count of three must stay in step with that code.
const Group kGroups[] = {
    {kCGImagePropertyTIFFDictionary, "Exif.Image.", ""},
    {kCGImagePropertyExifDictionary, "Exif.Photo.", ""},
    {kCGImagePropertyGPSDictionary, "Exif.GPSInfo.", "GPS"},
};

// Where the platform's property names differ from the tag names.
struct Rename {
  const char* group;
  const char* tag;       // exiv2 tag name
  const char* property;  // platform property name
};
// Looked up in both directions, by propertyName on reading and by tagName on writing, so each pair
// must map one-to-one.
const Rename kRenames[] = {
    {"{Exif}", "FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"}, {"{Exif}", "SubSecTime", "SubsecTime"},
    {"{Exif}", "SubSecTimeOriginal", "SubsecTimeOriginal"},    {"{Exif}", "SubSecTimeDigitized", "SubsecTimeDigitized"},
    {"{Exif}", "FlashpixVersion", "FlashPixVersion"},          {"{GPS}", "GPSVersionID", "GPSVersion"},
};

// Renames win over prefix stripping. For example, "GPSVersionID" becomes "GPSVersion" rather than
// "VersionID", while "GPSLatitude" loses its prefix and becomes "Latitude".
std::string propertyName(const Group& g, const std::string& tag) {
  for (const auto& r : kRenames)
    if (g.dictionary == std::string(r.group) && tag == r.tag) return r.property;
  std::string prefix = g.namePrefix;
  if (!prefix.empty() && tag.rfind(prefix, 0) == 0) return tag.substr(prefix.size());
  return tag;
}

// The inverse of propertyName: outside the renames, namePrefix is always put back, so "Latitude"
// in the GPS group becomes "GPSLatitude".
std::string tagName(const Group& g, const std::string& property) {
  for (const auto& r : kRenames)
    if (g.dictionary == std::string(r.group) && property == r.property) return r.tag;
  return g.namePrefix + property;
}

// Undefined bytes are counted with the integers, so they are read and written as lists of numbers.
bool isIntegerType(Exiv2::TypeId type) {
  switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
    case Exiv2::undefined: return true;
    default: return false;
  }
}

bool isVersionTag(const std::string& tag) { return tag == "ExifVersion" || tag == "FlashpixVersion"; }
// Tags the platform's property dictionaries always give as arrays, even
// holding one value.
bool isAlwaysArray(const std::string& tag) {
  return tag == "ISOSpeedRatings" || tag == "SubjectArea" || tag == "LensSpecification" ||
         tag == "ComponentsConfiguration" || isVersionTag(tag);
}
bool isCoordinate(const std::string& tag) {
  return tag == "GPSLatitude" || tag == "GPSLongitude" || tag == "GPSDestLatitude" || tag == "GPSDestLongitude";
}

// A zero denominator gives 0 rather than an infinity or NaN.
double rationalValue(const Exiv2::Rational& r) { return r.second == 0 ? 0.0 : double(r.first) / double(r.second); }

// One Exif value as a platform value; nothing for what has no useful form.
std::optional<PlatformValue> toPlatform(const Exiv2::Exifdatum& d) {
  const std::string tag = d.tagName();
  const auto type = d.typeId();
  const long count = d.count();
  if (count <= 0) return std::nullopt;
  // Offsets inside the file, not properties of the photo.
  if (tag == "ExifTag" || tag == "GPSTag" || tag == "InteroperabilityTag") return std::nullopt;
  if (tag == "MakerNote" || tag.rfind("0x", 0) == 0) return std::nullopt;
  if (isVersionTag(tag)) {
    // "0232" becomes [2, 3, 2], as the platform gives it.
    PlatformArray digits;
    std::string text;
    // Each element is one character code; an all-zero version loses every digit and gives an empty
    // array.
    for (long i = 0; i < count; ++i) text += static_cast<char>(d.toLong(i));
    // "0232" is [2, 3, 2] and "0100" is [1, 0]: the leading zero goes, and
    // trailing zeros beyond the minor version.
    while (!text.empty() && text[0] == '0') text.erase(0, 1);
    while (text.size() > 2 && text.back() == '0') text.pop_back();
    for (char c : text)
      if (c >= '0' && c <= '9') digits.emplace_back(std::int64_t{c - '0'});
    return PlatformValue(std::move(digits));
  }
  // Degrees, minutes and seconds are folded into one non-negative number, for example 52/1 30/1
  // 36/1 gives 52 + 0.5 + 0.01 = 52.51. No sign is applied here.
  if (isCoordinate(tag) && count == 3 && (type == Exiv2::unsignedRational)) {
    return PlatformValue(rationalValue(d.toRational(0)) + rationalValue(d.toRational(1)) / 60.0 +
                         rationalValue(d.toRational(2)) / 3600.0);
  }
  // Hours and minutes are truncated to whole numbers and seconds keep two decimals, for example
  // 14/1 5/1 9/2 gives "14:05:04.50".
  if (tag == "GPSTimeStamp" && count == 3) {
    char text[32];
    double s = rationalValue(d.toRational(2));
    std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", static_cast<int>(rationalValue(d.toRational(0))),
                  static_cast<int>(rationalValue(d.toRational(1))), s);
    return PlatformValue(std::string(text));
  }
  if (isIntegerType(type)) {
    if (type == Exiv2::undefined && count > 16) return std::nullopt;  // opaque blobs
    // A single value becomes a scalar unless the tag is one always given as an array.
    if (count == 1 && !isAlwaysArray(tag)) return PlatformValue(std::int64_t{d.toLong(0)});
    PlatformArray items;
    for (long i = 0; i < count; ++i) items.emplace_back(std::int64_t{d.toLong(i)});
    return PlatformValue(std::move(items));
  }
  switch (type) {
    case Exiv2::asciiString:
    case Exiv2::comment: {
      // The NUL bytes that pad Exif strings are stripped from the end.
      std::string text = d.toString();
      while (!text.empty() && text.back() == '\0') text.pop_back();
      return PlatformValue(std::move(text));
    }
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      if (count == 1 && !isAlwaysArray(tag)) return PlatformValue(rationalValue(d.toRational(0)));
      PlatformArray items;
      for (long i = 0; i < count; ++i) items.emplace_back(rationalValue(d.toRational(i)));
      return PlatformValue(std::move(items));
    }
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      // Only a single float is carried; longer float lists give nothing.
      if (count == 1) return PlatformValue(static_cast<double>(d.toFloat(0)));
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Integers, doubles and booleans become a double; strings, arrays and dictionaries give nothing.
std::optional<double> number(const PlatformValue& v) {
  if (auto i = std::get_if<std::int64_t>(&v.value)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v.value)) return *d;
  if (auto b = std::get_if<bool>(&v.value)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

// A scalar gives one element. An array keeps only its numeric items and drops the rest without
// notice. Anything else gives an empty list.
std::vector<double> numbers(const PlatformValue& v) {
  std::vector<double> out;
  if (auto n = number(v)) {
    out.push_back(*n);
  } else if (auto a = v.array()) {
    for (const auto& item : *a)
      if (auto n = number(item)) out.push_back(*n);
  }
  return out;
}

// Non-finite values become 0, and unsigned tags take the magnitude. For example, 0.5 becomes "1/2"
// through approximateRational.
std::string rationalText(double value, bool isSigned) {
  if (!std::isfinite(value)) value = 0;
  if (!isSigned && value < 0) value = -value;
  auto [n, d] = approximateRational(value);
  return std::to_string(n) + "/" + std::to_string(d);
}

// The text exiv2 reads a value of `type` from, or nothing when the property
// cannot be written as that tag.
std::optional<std::string> exifText(const std::string& tag, Exiv2::TypeId type, const PlatformValue& v) {
  // Undoes toPlatform's digit form. [2, 3, 2] becomes "232", is padded in front to "0232", and is
  // written as character codes "48 50 51 50 ". [1, 0] is padded behind to "100" and then in front
  // to "0100".
  if (isVersionTag(tag)) {
    auto digits = numbers(v);
    std::string text;
    for (double d : digits) text += static_cast<char>('0' + std::clamp(static_cast<int>(d), 0, 9));
    if (text.size() > 4) text.resize(4);
    while (text.size() < 3) text.push_back('0');
    while (text.size() < 4) text.insert(text.begin(), '0');
    std::string out;
    for (char c : text) out += std::to_string(static_cast<int>(c)) + " ";
    return out;
  }
  // The sign is dropped here, as on reading. For example, 52.51 becomes 52 degrees and floor(0.51
  // * 60) = 30 minutes, with the remaining seconds, about 36, written through rationalText.
  if (isCoordinate(tag)) {
    auto n = number(v);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    double a = std::fabs(*n);
    double deg = std::floor(a);
    double min = std::floor((a - deg) * 60);
    double sec = (a - deg - min / 60) * 3600;
    return std::to_string(static_cast<long long>(deg)) + "/1 " + std::to_string(static_cast<long long>(min)) + "/1 " +
           rationalText(sec, false);
  }
  // Parses the "HH:MM:SS.ss" text that toPlatform produces; anything not giving all three numbers
  // is not written.
  if (tag == "GPSTimeStamp") {
    auto s = v.string();
    if (!s) return std::nullopt;
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(s->c_str(), "%d:%d:%lf", &h, &m, &sec) != 3) return std::nullopt;
    return std::to_string(h) + "/1 " + std::to_string(m) + "/1 " + rationalText(sec, false);
  }
  switch (type) {
    case Exiv2::asciiString:
    case Exiv2::comment: {
      if (auto s = v.string()) return *s;
      // A number given for a string tag is written with std::to_string's six decimals, for example
      // "2.500000".
      if (auto n = number(v)) return std::to_string(*n);
      return std::nullopt;
    }
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      auto values = numbers(v);
      if (values.empty()) return std::nullopt;
      std::string out;
      // Values are separated by spaces; the trailing space is removed in put before exiv2 reads
      // the list.
      for (double d : values) out += rationalText(d, type == Exiv2::signedRational) + " ";
      return out;
    }
    default: break;
  }
  if (!isIntegerType(type)) return std::nullopt;
  auto values = numbers(v);
  if (values.empty()) return std::nullopt;
  std::string out;
  // Integer and undefined tags take each value rounded to the nearest whole number, for example
  // 2.6 becomes 3.
  for (double d : values) out += std::to_string(std::llround(d)) + " ";
  return out;
}

// The JPEG with every APP1 segment (Exif, XMP) taken out and one Exif
// segment of `tiff` put in after SOI and any APP0. Written by hand because a
// general rewrite copies the whole image several times over.
std::optional<Bytes> spliceExif(const Bytes& jpeg, const Exiv2::Blob& tiff) {
  static const std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  const std::size_t payload = sizeof kExifHeader + tiff.size();
  // The segment length field is 16 bits and counts its own two bytes. An empty tiff writes no Exif
  // segment at all, so the call only removes every APP1.
  if (!tiff.empty() && payload + 2 > 0xFFFF) return std::nullopt;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  Bytes out;
  out.reserve(jpeg.size() + payload + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  std::size_t pos = 2;
  bool exifWritten = tiff.empty();
  auto writeExif = [&] {
    if (exifWritten) return;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<std::uint8_t>((payload + 2) >> 8));
    out.push_back(static_cast<std::uint8_t>((payload + 2) & 0xFF));
    out.insert(out.end(), kExifHeader, kExifHeader + sizeof kExifHeader);
    out.insert(out.end(), tiff.begin(), tiff.end());
    exifWritten = true;
  };
  // Marker segments up to the start of the frame; the rest is copied as is.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const std::uint8_t marker = jpeg[pos + 1];
    // A second SOI, TEM, a restart marker or a fill byte among the header segments makes the whole
    // splice give nothing.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) return std::nullopt;
    if (marker < 0xE0 || marker > 0xEF) break;  // not an APPn: the image proper begins
    const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    // A length below 2, or a segment running past the end of the data, gives nothing rather than a
    // cut-short copy.
    if (length < 2 || pos + 2 + length > jpeg.size()) return std::nullopt;
    // The new Exif goes before the first APPn other than APP0, so an APP0 stays first. For
    // example, SOI APP0 APP1 APP2 DQT becomes SOI APP0 Exif APP2 DQT.
    if (marker != 0xE0) writeExif();
    if (marker != 0xE1) out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
    pos += 2 + length;
  }
  // When no such APPn came, the Exif is written just before the first non-APPn segment.
  writeExif();
  out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
  return out;
}

}  // namespace

// Continued-fraction convergents. For example, 0.75 gives 0/1, then 1/1, then 3/4, where the
// remainder vanishes and the loop stops. Magnitudes past 2147483647 saturate to ±2147483647/1.
std::pair<std::int64_t, std::int64_t> approximateRational(double value, std::int64_t maxDenominator) {
  if (!std::isfinite(value)) return {0, 1};
  bool negative = value < 0;
  double x = std::fabs(value);
  if (x > 2147483647.0) return {negative ? -2147483647 : 2147483647, 1};
  // Continued fraction convergents, stopping before the denominator or the
  // numerator leaves 32 bits.
  std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double r = x;
  for (int i = 0; i < 40; ++i) {
    double a = std::floor(r);
    if (a > 2147483647.0) break;
    auto ai = static_cast<std::int64_t>(a);
    std::int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    // A convergent past either limit is not taken; the previous one stands.
    if (k2 > maxDenominator || h2 > 2147483647) break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    double frac = r - a;
    // Stops once the remainder is negligible or the convergent is within 1e-12 of x, scaled by x
    // when x is above 1.
    if (frac < 1e-12 || std::fabs(double(h1) / double(k1) - x) < 1e-12 * std::max(1.0, x)) break;
    r = 1.0 / frac;
  }
  // k1 stays 0 only when even the first convergent was refused, as with a maxDenominator below 1.
  if (k1 == 0) return {0, 1};
  return {negative ? -h1 : h1, k1};
}

// Gives nothing only when the header cannot be read. Otherwise the pixel size is always present,
// even when exiv2 cannot open the data or throws.
std::optional<PlatformDictionary> readImageProperties(const std::uint8_t* data, std::size_t size) {
  auto header = readImageHeader(data, size);
  if (!header) return std::nullopt;
  PlatformDictionary properties;
  properties[kCGImagePropertyPixelWidth] = std::int64_t{header->width};
  properties[kCGImagePropertyPixelHeight] = std::int64_t{header->height};
  initialiseExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
    if (!image.get()) return properties;
    image->readMetadata();
    PlatformDictionary groups[3];
    for (const auto& d : image->exifData()) {
      const std::string key = d.key();
      for (int g = 0; g < 3; ++g) {
        const std::string prefix = kGroups[g].prefix;
        // A key counts for a group only when it starts with that group's prefix and has no further
        // dot after it.
        if (key.rfind(prefix, 0) != 0 || key.find('.', prefix.size()) != std::string::npos) continue;
        if (auto v = toPlatform(d)) groups[g][propertyName(kGroups[g], d.tagName())] = std::move(*v);
      }
    }
    for (int g = 0; g < 3; ++g)
      if (!groups[g].empty()) properties[kGroups[g].dictionary] = PlatformValue(std::move(groups[g]));
    if (auto it = properties.find(kCGImagePropertyTIFFDictionary); it != properties.end()) {
      const auto* tiff = it->second.dictionary();
      // tiff is not null here, since the entry was just stored as a dictionary. Orientation is
      // copied to the top level only when it is an integer.
      auto o = tiff->find("Orientation");
      if (o != tiff->end() && o->second.is<std::int64_t>()) properties[kCGImagePropertyOrientation] = o->second;
    }
  } catch (const std::exception&) {
    // Damaged metadata: the image's size is still known.
  }
  return properties;
}

// The Exif written is built only from `properties`: every existing APP1 in the JPEG, Exif and XMP
// alike, is dropped by spliceExif.
std::optional<Bytes> writeJpegWithProperties(const Bytes& jpeg, const PlatformDictionary& properties) {
  auto header = readImageHeader(jpeg.data(), jpeg.size());
  if (!header || header->format != ImageFormat::jpeg) return std::nullopt;
  initialiseExiv2();
  try {
    Exiv2::ExifData exif;
    auto put = [&](const std::string& key, const PlatformValue& value) {
      try {
        // ExifKey throws for an unknown tag name. The inner catch drops just that property, so the
        // others are still written.
        Exiv2::ExifKey exifKey(key);
        auto text = exifText(exifKey.tagName(), exifKey.defaultTypeId(), value);
        if (!text) return;
        // Exiv2 refuses a list with trailing blanks.
        while (!text->empty() && text->back() == ' ' && exifKey.defaultTypeId() != Exiv2::asciiString) text->pop_back();
        auto v = Exiv2::Value::create(exifKey.defaultTypeId());
        // A value exiv2 cannot parse, or one that parses to no items, is skipped.
        if (v->read(*text) != 0 || v->count() == 0) return;
        // One entry per tag: the top-level orientation and the TIFF group's
        // name the same tag, and a directory with a tag twice is malformed.
        if (auto existing = exif.findKey(exifKey); existing != exif.end()) exif.erase(existing);
        exif.add(exifKey, v.get());
      } catch (const std::exception&) {
        // A property with no Exif tag of that name is not carried.
      }
    };
    for (const auto& g : kGroups) {
      auto it = properties.find(g.dictionary);
      if (it == properties.end() || !it->second.dictionary()) continue;
      for (const auto& [name, value] : *it->second.dictionary()) {
        // Empty names and nested dictionaries are skipped.
        if (name.empty() || value.dictionary()) continue;
        put(g.prefix + tagName(g, name), value);
      }
    }
    // The top-level orientation is the one the image is shown with.
    if (auto it = properties.find(kCGImagePropertyOrientation); it != properties.end())
      put("Exif.Image.Orientation", it->second);
    // The stored size is the encoded one, whatever the properties said.
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
      exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(header->width);
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
      exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(header->height);

    Exiv2::Blob blob;
    // The encoded blob is the TIFF structure that spliceExif puts behind the "Exif" header.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return spliceExif(jpeg, blob);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace ostrel::platform
