// Images from outside: every one is decoded right, refused, or refused
// before it can take much memory.
#include "platform/image/Codecs.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ui/UIImage.h"
#include "plugins/camera/CameraPlugin.h"

namespace ostrel::platform {
namespace {

Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::array<int, 3> rgbAt(const Bitmap& b, int x, int y) {
  const auto* p = b.row(y) + x * 4;  // BGRA in memory
  return {p[2], p[1], p[0]};
}

bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  auto put32 = [&png](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  put32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG of this size, RGB, whose compressed data is `idat` (raw deflate
// input for a whole image when `rows` is given, else as it is).
Bytes makePng(std::uint32_t width, std::uint32_t height, const Bytes& idat) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  appendChunk(png, "IHDR", ihdr);
  appendChunk(png, "IDAT", idat);
  appendChunk(png, "IEND", {});
  return png;
}

Bytes deflated(const Bytes& raw) {
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(length);
  compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(length);
  return out;
}

// A solid RGB image, each row a filter byte and its pixels.
Bytes solidPng(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
  Bytes raw;
  raw.reserve((1 + width * 3) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), rgb.begin(), rgb.end());
  }
  return makePng(width, height, deflated(raw));
}

TEST(Codecs, CmykPhotosDecodeToTheirColours) {
  // Written by an image editor as CMYK with Adobe's marker: red, green and
  // blue squares side by side.
  auto cmyk = readFixture("cmyk-red-green-blue.jpg");
  ASSERT_FALSE(cmyk.empty());
  auto header = readImageHeader(cmyk.data(), cmyk.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 48);
  for (auto o : {ExifOrientation::up, ExifOrientation::right}) {
    auto bitmap = decodeJpeg(cmyk.data(), cmyk.size(), 8, o);
    ASSERT_TRUE(bitmap);
    const bool turned = o == ExifOrientation::right;
    auto at = [&](int x, int y) { return turned ? rgbAt(*bitmap, 15 - y, x) : rgbAt(*bitmap, x, y); };
    EXPECT_TRUE(near(at(8, 8), {220, 40, 30}, 14)) << at(8, 8)[0] << "," << at(8, 8)[1] << "," << at(8, 8)[2];
    EXPECT_TRUE(near(at(24, 8), {40, 180, 60}, 14)) << at(24, 8)[0] << "," << at(24, 8)[1] << "," << at(24, 8)[2];
    EXPECT_TRUE(near(at(40, 8), {30, 60, 200}, 14)) << at(40, 8)[0] << "," << at(40, 8)[1] << "," << at(40, 8)[2];
  }
}

TEST(Codecs, ImagesThatOnlyClaimTheirSizeAreRefusedBeforeTheirPixelsAre) {
  // 30,000 x 30,000 from a few hundred bytes: the data cannot hold it.
  Bytes tinyIdat = deflated(Bytes(1000, 0));
  auto pngBomb = makePng(30000, 30000, tinyIdat);
  ASSERT_TRUE(readImageHeader(pngBomb.data(), pngBomb.size()));  // the header itself is fine
  EXPECT_FALSE(decodePng(pngBomb.data(), pngBomb.size()));
  // A real photo whose frame header is made to claim 30,000 x 30,000.
  auto jpegBomb = readFixture("photo-small-o3.jpg");
  // The photo's own frame header is its last one (an Exif thumbnail has one
  // of its own before it).
  std::size_t frame = 0;
  for (std::size_t i = 2; i + 9 < jpegBomb.size(); ++i)
    if (jpegBomb[i] == 0xFF && (jpegBomb[i + 1] == 0xC0 || jpegBomb[i + 1] == 0xC2)) frame = i;
  ASSERT_NE(frame, 0u);
  for (std::size_t at : {frame + 5, frame + 7}) {
    jpegBomb[at] = 30000 >> 8;
    jpegBomb[at + 1] = 30000 & 0xFF;
  }
  ASSERT_EQ(readImageHeader(jpegBomb.data(), jpegBomb.size())->width, 30000);
  for (int scale : {1, 8}) EXPECT_FALSE(decodeJpeg(jpegBomb.data(), jpegBomb.size(), scale)) << scale;
  // Past the largest bitmap, whatever the data: refused before allocating.
  EXPECT_FALSE(Bitmap::make(Bitmap::kMaxSide + 1, 1));
  EXPECT_FALSE(Bitmap::make(10001, 10000));
  EXPECT_TRUE(Bitmap::make(Bitmap::kMaxSide, 1));
}

TEST(Codecs, APhotoCutShortIsRefusedNotFilledIn) {
  auto jpeg = readFixture("photo-small-o3.jpg");
  ASSERT_TRUE(decodeJpeg(jpeg.data(), jpeg.size()));
  Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 6 / 10));
  EXPECT_FALSE(decodeJpeg(cut.data(), cut.size()));
  auto png = solidPng(300, 200, {10, 200, 30});
  ASSERT_TRUE(decodePng(png.data(), png.size()));
  Bytes cutPng(png.begin(), png.end() - 40);
  EXPECT_FALSE(decodePng(cutPng.data(), cutPng.size()));
}

TEST(Codecs, AnImageAsWideAsBitmapsGoIsRedrawnInItsColours) {
  // Redrawn as the camera plug-in redraws every photo, at its own size and
  // smaller.
  for (std::uint32_t width : {20000u, 32767u}) {
    auto png = solidPng(width, 4, {200, 30, 30});
    auto image = UIImage::withData(png);
    ASSERT_TRUE(image);
    for (std::optional<CGSize> size : {std::optional<CGSize>(), std::optional<CGSize>(CGSize{1000, 1000})}) {
      SCOPED_TRACE(std::to_string(width) + (size ? " to 1000" : ""));
      auto drawn = plugins::reformat(image, size);
      ASSERT_TRUE(drawn);
      auto bitmap = drawn->uprightBitmap();
      ASSERT_TRUE(bitmap);
      ASSERT_EQ(bitmap->width(), size ? 1000 : static_cast<int>(width));
      for (int x : {0, bitmap->width() / 2, bitmap->width() - 1})
        EXPECT_TRUE(near(rgbAt(*bitmap, x, 0), {200, 30, 30}, 4)) << x << ": " << rgbAt(*bitmap, x, 0)[0];
    }
  }
}

}  // namespace
}  // namespace ostrel::platform
