#include "platform/image/Codecs.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes, for the one warning that matters.
#include <jerror.h>

namespace ostrel::platform {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool ranOut = false;
};

void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings are not shown; one matters: the data ended before the picture
// did, and the decoder would fill the rest with grey (a garbage photo from a
// file that only claims its size).
void jpegWarning(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(info->err)->ranOut = true;
}
void jpegSilenceMessage(j_common_ptr) {}

// Moves one strip of decoded rows (stored rows y0 .. y0+n-1, full stored
// width, `pitch` pixels apart) to where `orientation` puts them in `out`.
void placeStrip(const std::uint32_t* strip, int width, std::ptrdiff_t pitch, int n, int y0, int storedHeight,
                ExifOrientation o, Bitmap& out) {
  auto dstRow = [&](int y) { return reinterpret_cast<std::uint32_t*>(out.row(y)); };
  auto srcRow = [&](int r) { return strip + r * pitch; };
  switch (o) {
    case ExifOrientation::up:
      for (int r = 0; r < n; ++r) std::memcpy(dstRow(y0 + r), srcRow(r), width * 4u);
      return;
    case ExifOrientation::upMirrored:
      for (int r = 0; r < n; ++r) std::reverse_copy(srcRow(r), srcRow(r) + width, dstRow(y0 + r));
      return;
    case ExifOrientation::down:
      for (int r = 0; r < n; ++r) std::reverse_copy(srcRow(r), srcRow(r) + width, dstRow(storedHeight - 1 - (y0 + r)));
      return;
    case ExifOrientation::downMirrored:
      for (int r = 0; r < n; ++r) std::memcpy(dstRow(storedHeight - 1 - (y0 + r)), srcRow(r), width * 4u);
      return;
    default: break;
  }
  // The axes swap: stored column x becomes output row x (or width-1-x), and
  // the strip's rows become neighbouring pixels of that row. Columns are
  // taken a few at a time, so that each source line read is used whole and
  // only that many output rows are written to at once.
  const bool reverseRows = o == ExifOrientation::right || o == ExifOrientation::rightMirrored;
  const bool reverseColumns = o == ExifOrientation::rightMirrored || o == ExifOrientation::left;
  const int u0 = reverseRows ? storedHeight - y0 - n : y0;
  constexpr int kColumns = 16;
  std::uint32_t* dst[kColumns];
  for (int x0 = 0; x0 < width; x0 += kColumns) {
    const int count = std::min(kColumns, width - x0);
    for (int i = 0; i < count; ++i) dst[i] = dstRow(reverseColumns ? width - 1 - (x0 + i) : x0 + i) + u0;
    for (int r = 0; r < n; ++r) {
      const std::uint32_t* src = srcRow(r) + x0;
      const int u = reverseRows ? n - 1 - r : r;
      for (int i = 0; i < count; ++i) dst[i][u] = src[i];
    }
  }
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Whether a PNG's compressed pixel data can hold the picture it declares:
// deflate packs at most 1032 bytes into one, so less data than that is a
// file that only claims its size (a decompression bomb's trick), or one cut
// short; either way it cannot be decoded, and is refused before any memory
// is given to its pixels.
bool pngDataFits(const std::uint8_t* data, std::size_t size) {
  if (size < 33) return false;
  const std::uint8_t* ihdr = data + 16;
  const std::uint64_t width = bigEndian32(ihdr), height = bigEndian32(ihdr + 4);
  const unsigned depth = ihdr[8], type = ihdr[9];
  const unsigned channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const std::uint64_t raw = height * (1 + (width * depth * channels + 7) / 8);
  std::uint64_t compressed = 0;
  for (std::size_t at = 8; at + 12 <= size;) {
    // A chunk cut short holds only what is there.
    const std::uint64_t length = std::min<std::uint64_t>(bigEndian32(data + at), size - at - 12);
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) compressed += length;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return compressed * 1032 >= raw;
}

// Whether a JPEG's entropy-coded data can hold the picture it declares.
// Huffman coding spends at least one bit on every 8 x 8 block of every
// component (its DC term); arithmetic coding can spend less, so it is not
// judged here (its decoding still stops a file that runs out).
bool jpegDataFits(const std::uint8_t* data, std::size_t size, int width, int height) {
  for (std::size_t at = 2; at + 4 <= size;) {
    if (data[at] != 0xFF) return true;  // not where a marker should be: the decoder judges
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (marker >= 0xC9) return true;  // arithmetic coding
      // Chroma blocks may be fewer; the luma blocks alone need a bit each.
      const std::uint64_t blocks = ((static_cast<std::uint64_t>(width) + 7) / 8) * ((height + 7) / 8);
      return static_cast<std::uint64_t>(size) * 8 >= blocks;
    }
    at += 2 + length;
  }
  return true;
}

// One row of CMYK pixels (4 bytes each) into opaque BGRA in place: the inks
// taken away from white, the key darkening all three.
void cmykToBGRA(std::uint32_t* row, int width, bool inverted) {
  auto* p = reinterpret_cast<std::uint8_t*>(row);
  for (int x = 0; x < width; ++x, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Now each is the share of white left: 255 is no ink.
    p[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[3] = 255;
  }
}

// The decoding proper, kept free of objects with destructors because an
// error returns through longjmp. Returns false on any error.
bool runJpegDecode(jpeg_decompress_struct* cinfo, JpegError* error, const std::uint8_t* data, std::size_t size,
                   int scaleNum, ExifOrientation o, std::shared_ptr<Bitmap>* result,
                   std::vector<std::uint32_t>* strip) {
  if (setjmp(error->jump)) return false;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!jpegDataFits(data, size, static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height)))
    return false;
  // Print-ready photos from editors and some cameras are CMYK (or YCCK):
  // decoded as CMYK and turned into colour row by row.
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // Adobe's files store the inks inverted, which is what nearly every CMYK
  // JPEG is.
  const bool inverted = cmyk && cinfo->saw_Adobe_marker;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  cinfo->scale_num = static_cast<unsigned>(scaleNum);
  cinfo->scale_denom = 8;
  jpeg_calc_output_dimensions(cinfo);
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  if (*result) {
    // Decoding into a bitmap the caller made: it must be the turned size.
    const bool fits = swapsAxes(o) ? ((*result)->width() == height && (*result)->height() == width)
                                   : ((*result)->width() == width && (*result)->height() == height);
    if (!fits) return false;
  } else {
    *result = swapsAxes(o) ? Bitmap::make(height, width) : Bitmap::make(width, height);
    if (!*result) return false;
  }
  jpeg_start_decompress(cinfo);
  Bitmap& out = **result;
  constexpr int kStripRows = 16;
  if (o == ExifOrientation::up && !cmyk) {
    // Straight into place, no strip.
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW rows[kStripRows];
      int first = static_cast<int>(cinfo->output_scanline);
      int n = std::min(kStripRows, height - first);
      for (int r = 0; r < n; ++r) rows[r] = out.row(first + r);
      int got = 0;
      while (got < n) got += static_cast<int>(jpeg_read_scanlines(cinfo, rows + got, static_cast<JDIMENSION>(n - got)));
    }
  } else {
    // Rows a whole number of pages apart would all fall in one cache set
    // when a column is read across them, so the strip's rows are padded.
    const std::ptrdiff_t pitch = width + 16;
    strip->resize(static_cast<std::size_t>(pitch) * kStripRows);
    while (cinfo->output_scanline < cinfo->output_height) {
      int first = static_cast<int>(cinfo->output_scanline);
      int n = std::min(kStripRows, height - first);
      JSAMPROW rows[kStripRows];
      for (int r = 0; r < n; ++r) rows[r] = reinterpret_cast<JSAMPROW>(strip->data() + r * pitch);
      int got = 0;
      while (got < n) got += static_cast<int>(jpeg_read_scanlines(cinfo, rows + got, static_cast<JDIMENSION>(n - got)));
      if (cmyk)
        for (int r = 0; r < n; ++r) cmykToBGRA(strip->data() + r * pitch, width, inverted);
      placeStrip(strip->data(), width, pitch, n, first, height, o, out);
    }
  }
  jpeg_finish_decompress(cinfo);
  return !error->ranOut;
}

}  // namespace

std::shared_ptr<Bitmap> orientBitmap(const Bitmap& source, ExifOrientation o) {
  auto out =
      swapsAxes(o) ? Bitmap::make(source.height(), source.width()) : Bitmap::make(source.width(), source.height());
  if (!out) return nullptr;
  // The whole image is one strip.
  placeStrip(reinterpret_cast<const std::uint32_t*>(source.data()), source.width(), source.stride() / 4,
             source.height(), 0, source.height(), o, *out);
  out->markDirty();
  return out;
}

std::optional<ImageHeader> readImageHeader(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 8) return std::nullopt;
  if (png_sig_cmp(data, 0, 8) == 0) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
    ImageHeader header{ImageFormat::png, static_cast<int>(image.width), static_cast<int>(image.height)};
    png_image_free(&image);
    return header;
  }
  if (data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::nullopt;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  int rc = tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsamp, &colorspace);
  tjDestroy(handle);
  if (rc != 0 || width <= 0 || height <= 0) return std::nullopt;
  return ImageHeader{ImageFormat::jpeg, width, height};
}

int jpegScaledLength(int length, int scaleNum) { return (length * scaleNum + 7) / 8; }

int jpegScaleFor(const ImageHeader& header, int width, int height) {
  for (int num = 1; num < 8; ++num)
    if (jpegScaledLength(header.width, num) >= width && jpegScaledLength(header.height, num) >= height) return num;
  return 8;
}

std::shared_ptr<Bitmap> decodeJpeg(const std::uint8_t* data, std::size_t size, int scaleNum, ExifOrientation o) {
  return decodeJpegInto(data, size, scaleNum, o, nullptr);
}

std::shared_ptr<Bitmap> decodeJpegInto(const std::uint8_t* data, std::size_t size, int scaleNum, ExifOrientation o,
                                       std::shared_ptr<Bitmap> target) {
  if (!data || size == 0) return nullptr;
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegWarning;
  error.manager.output_message = jpegSilenceMessage;
  jpeg_create_decompress(&cinfo);
  std::shared_ptr<Bitmap> result = std::move(target);
  std::vector<std::uint32_t> strip;
  bool ok = runJpegDecode(&cinfo, &error, data, size, std::clamp(scaleNum, 1, 8), o, &result, &strip);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return nullptr;
  result->markDirty();
  return result;
}

std::shared_ptr<Bitmap> decodePng(const std::uint8_t* data, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!pngDataFits(data, size)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  auto bitmap = Bitmap::make(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!bitmap || !png_image_finish_read(&image, nullptr, bitmap->data(), bitmap->stride(), nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  // Cairo's pixels are premultiplied.
  for (int y = 0; y < bitmap->height(); ++y) {
    std::uint8_t* p = bitmap->row(y);
    for (int x = 0; x < bitmap->width(); ++x, p += 4) {
      unsigned a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
  }
  bitmap->markDirty();
  return bitmap;
}

std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality) {
  if (!(quality >= 0.0)) quality = 0.0;  // NaN too
  quality = std::min(quality, 1.0);
  int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  int subsamp = quality >= 0.9 ? TJSAMP_444 : TJSAMP_420;
  // Encoded into pages of its own, sized for the worst case so that the
  // encoder never grows it; only the pages written are ever touched.
  const unsigned long capacity = tjBufSize(bitmap.width(), bitmap.height(), subsamp);
  if (capacity == static_cast<unsigned long>(-1)) return std::nullopt;
  PageBuffer pages(capacity);
  if (!pages) return std::nullopt;
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  unsigned char* buffer = pages.data();
  unsigned long length = capacity;
  int rc = tjCompress2(handle, bitmap.data(), bitmap.width(), bitmap.stride(), bitmap.height(), TJPF_BGRA, &buffer,
                       &length, subsamp, q, TJFLAG_NOREALLOC);
  tjDestroy(handle);
  if (rc != 0 || buffer != pages.data() || length == 0 || length > capacity) return std::nullopt;
  return Bytes(buffer, buffer + length);
}

}  // namespace ostrel::platform
