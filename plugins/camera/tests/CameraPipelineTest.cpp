/*
 * Tests the camera plugin's pieces directly, below the bridge. They cover turning options into
 * settings, the texts, keys and authorisation states, resizing and orienting images, rewriting
 * orientation metadata, and building the exif object. They also cover JPEG output with embedded
 * properties, the result shapes for each result type, temporary file numbering, saving to the
 * album, and failure messages. Plugin methods are called in the order the plugin needs:
 * setSettings and setCall first, then returnImage, returnImages or returnProcessedImage, which
 * deliver exactly one outcome to the current call. markedPhoto makes oriented test photos whose
 * upright corner can be checked pixel by pixel.
 */
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/foundation/FileManager.h"
#include "platform/image/Codecs.h"
#include "platform/image/ImageMetadata.h"
#include "plugins/camera/CameraPlugin.h"
#include "tests/support/SimApp.h"

namespace ostrel::test {
namespace {

using platform::Bytes;
using platform::PlatformArray;
using platform::PlatformDictionary;
using platform::PlatformValue;
using platform::UIImage;
using namespace plugins;

// Builds calls whose completion appends to outcomes. The lambda captures this, so the Recorder
// must outlive every call it made.
struct Recorder {
  std::vector<CallOutcome> outcomes;
  std::shared_ptr<OSTPluginCall> call(JSObject options = JSObject::object()) {
    return std::make_shared<OSTPluginCall>(
        "cb", "Camera", "getPhoto", std::move(options),
        [this](const OSTPluginCall&, const CallOutcome& o) { outcomes.push_back(o); });
  }
};

// An unreadable or missing file gives empty bytes, because the failed stream's iterator equals the
// end iterator.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixture(const char* name) { return std::string(OSTREL_SOURCE_DIR) + "/tests/fixtures/" + name; }

// A small photo with a red block in the corner that is top-left when the
// photo is seen upright, stored turned by `orientation`, with Exif, GPS and
// TIFF groups.
Bytes markedPhoto(int orientation, int uprightW = 64, int uprightH = 48) {
  const auto o = platform::exifOrientationFromValue(orientation);
  // Paint upright, then store it turned back, so that applying the
  // orientation gives the upright picture again.
  auto upright = platform::Bitmap::make(uprightW, uprightH);
  for (int y = 0; y < uprightH; ++y)
    for (int x = 0; x < uprightW; ++x) {
      auto* p = upright->row(y) + 4 * x;
      bool mark = x < uprightW / 4 && y < uprightH / 4;
      // Pixels are written blue, green, red, alpha, as the comments name each byte.
      p[0] = mark ? 0 : 200;    // B
      p[1] = mark ? 0 : 200;    // G
      p[2] = mark ? 255 : 200;  // R
      p[3] = 255;
    }
  // The inverse turn of each orientation.
  static const platform::ExifOrientation inverse[9] = {
      platform::ExifOrientation::up,           platform::ExifOrientation::up,
      platform::ExifOrientation::upMirrored,   platform::ExifOrientation::down,
      platform::ExifOrientation::downMirrored, platform::ExifOrientation::leftMirrored,
      platform::ExifOrientation::left,         platform::ExifOrientation::rightMirrored,
      platform::ExifOrientation::right};
  // Storing the upright picture turned by the inverse of `o` means that a reader applying `o` gets
  // the upright picture back.
  auto stored = platform::orientBitmap(*upright, inverse[static_cast<int>(o)]);
  auto jpeg = *platform::encodeJpeg(*stored, 0.95);
  // The orientation is written both at the top level and inside {TIFF}, so the code that rewrites
  // orientation has more than one place to update.
  PlatformDictionary properties{
      {"Orientation", std::int64_t{orientation}},
      {"{TIFF}",
       PlatformDictionary{{"Make", "Ostrel"}, {"Model", "Test Camera"}, {"Orientation", std::int64_t{orientation}}}},
      {"{Exif}", PlatformDictionary{{"FNumber", 1.8},
                                    {"ExposureTime", 0.01},
                                    {"ISOSpeedRatings", PlatformArray{std::int64_t{100}}},
                                    {"DateTimeOriginal", "2026:12:15 10:00:00"},
                                    {"LensModel", "Test Lens"}}},
      {"{GPS}",
       PlatformDictionary{{"Latitude", 48.8584}, {"LatitudeRef", "N"}, {"Longitude", 2.2945}, {"LongitudeRef", "E"}}},
  };
  return *platform::writeJpegWithProperties(jpeg, properties);
}

// Is the pixel at (x, y) of the upright bitmap the red mark?
bool isMark(const platform::Bitmap& b, int x, int y) {
  const auto* p = b.row(y) + 4 * x;
  // Loose thresholds let JPEG colour error still count as red.
  return p[2] > 180 && p[1] < 80 && p[0] < 80;
}

// std::get throws if the value is not an int64_t, so a string Orientation fails the test rather
// than reading as a number.
std::int64_t integer(const PlatformValue& v) { return std::get<std::int64_t>(v.value); }

// Uses the plugin instance registered with the simulated app's bridge under "Camera", so results
// that need the bridge can be produced.
class CameraPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = std::static_pointer_cast<CameraPlugin>(app.bridge()->plugin("Camera"));
    ASSERT_TRUE(plugin);
  }
  SimApp app;
  std::shared_ptr<CameraPlugin> plugin;
};

// Each case lists only its changes from the default settings. For example, quality -50 gives 0.5,
// while 250 or the text "80" leave the default of 1.0. Enum texts must match exactly, so "camera"
// and "URI" are ignored. A positive width also sets shouldResize, but negative sizes do not.
TEST(CameraSettingsRules, OptionsBecomeSettings) {
  struct Case {
    const char* name;
    Json options;
    std::function<void(CameraSettings&)> expect;  // changes from the defaults
  };
  const std::vector<Case> cases = {
      {"empty", Json::object(), [](CameraSettings&) {}},
      {"quality 90", {{"quality", 90}}, [](CameraSettings& s) { s.jpegQuality = 0.9; }},
      {"quality 0", {{"quality", 0}}, [](CameraSettings& s) { s.jpegQuality = 0; }},
      {"quality -50", {{"quality", -50}}, [](CameraSettings& s) { s.jpegQuality = 0.5; }},
      {"quality 250", {{"quality", 250}}, [](CameraSettings&) {}},
      {"quality as text", {{"quality", "80"}}, [](CameraSettings&) {}},
      {"source camera (lower case)", {{"source", "camera"}}, [](CameraSettings&) {}},
      {"source CAMERA", {{"source", "CAMERA"}}, [](CameraSettings& s) { s.source = CameraSource::camera; }},
      {"source PHOTOS", {{"source", "PHOTOS"}}, [](CameraSettings& s) { s.source = CameraSource::photos; }},
      {"direction FRONT", {{"direction", "FRONT"}}, [](CameraSettings& s) { s.direction = CameraDirection::front; }},
      {"direction front", {{"direction", "front"}}, [](CameraSettings&) {}},
      {"resultType URI", {{"resultType", "URI"}}, [](CameraSettings&) {}},
      {"resultType uri", {{"resultType", "uri"}}, [](CameraSettings& s) { s.resultType = CameraResultType::uri; }},
      {"resultType dataUrl",
       {{"resultType", "dataUrl"}},
       [](CameraSettings& s) { s.resultType = CameraResultType::dataURL; }},
      {"width alone",
       {{"width", 300}},
       [](CameraSettings& s) {
         s.width = 300;
         s.shouldResize = true;
       }},
      {"negative sizes",
       {{"width", -5}, {"height", -5}},
       [](CameraSettings& s) {
         s.width = -5;
         s.height = -5;
       }},
      {"flags",
       {{"allowEditing", true}, {"saveToGallery", true}, {"correctOrientation", false}},
       [](CameraSettings& s) {
         s.allowEditing = true;
         s.saveToGallery = true;
         s.shouldCorrectOrientation = false;
       }},
      {"popover",
       {{"presentationStyle", "popover"}},
       [](CameraSettings& s) { s.presentationStyle = platform::UIModalPresentationStyle::popover; }},
      {"other style", {{"presentationStyle", ""}}, [](CameraSettings&) {}},
      {"prompt texts",
       {{"promptLabelHeader", ""}, {"promptLabelCancel", "Never mind"}},
       [](CameraSettings& s) {
         s.userPromptText.title = "";
         s.userPromptText.cancelAction = "Never mind";
       }},
  };
  // A plugin with no bridge is enough here, because parsing options does not touch the bridge.
  auto plugin = std::make_shared<CameraPlugin>(std::weak_ptr<OSTBridgeProtocol>{}, "OSTCameraPlugin", "Camera");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OSTPluginCall call("cb", "Camera", "getPhoto", c.options, nullptr);
    CameraSettings expected;
    c.expect(expected);
    auto got = plugin->cameraSettings(call);
    EXPECT_EQ(got, expected);
    EXPECT_NEAR(got.jpegQuality, expected.jpegQuality, 1e-6);
  }
}

// Restricted counts as denied, authorised as granted, and raw statuses outside each platform enum,
// such as 9 or -1, read as prompt.
TEST(CameraSettingsRules, TextsKeysAndStates) {
  EXPECT_EQ(CameraPromptText(), CameraPromptText(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(missingMessage(CameraPropertyListKeys::cameraUsage),
            std::string("You are missing NSCameraUsageDescription in your Info.plist file. Camera will not function "
                        "without it. Learn more: ") +
                link(CameraPropertyListKeys::cameraUsage));
  using platform::AVAuthorizationStatus;
  using platform::PHAuthorizationStatus;
  EXPECT_EQ(authorizationState(PHAuthorizationStatus::limited), "limited");
  EXPECT_EQ(authorizationState(AVAuthorizationStatus::restricted), "denied");
  EXPECT_EQ(authorizationState(AVAuthorizationStatus::authorized), "granted");
  EXPECT_EQ(authorizationState(static_cast<AVAuthorizationStatus>(9)), "prompt");
  EXPECT_EQ(authorizationState(static_cast<PHAuthorizationStatus>(-1)), "prompt");
}

// The message sends the developer to a section of the camera page; a renamed
// heading would leave it pointing nowhere.
TEST(CameraSettingsRules, EachKeyLinksToItsSectionOfTheCameraPage) {
  std::ifstream page(std::string(OSTREL_SOURCE_DIR) + "/docs/plugins/camera.md");
  ASSERT_TRUE(page) << "docs/plugins/camera.md";
  std::vector<std::string> anchors;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("#", 0) != 0) continue;
    std::string slug;
    // If a heading has no space, find returns npos, and npos + 1 wraps to 0. The whole line is
    // then used, with its '#' characters dropped as non-alphanumeric.
    for (char c : line.substr(line.find(' ') + 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)))
        slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (c == ' ' || c == '-')
        slug += '-';
    }
    anchors.push_back(slug);
  }
  for (auto k : {CameraPropertyListKeys::photoLibraryAddUsage, CameraPropertyListKeys::photoLibraryUsage,
                 CameraPropertyListKeys::cameraUsage}) {
    std::string address = link(k);
    SCOPED_TRACE(address);
    const std::string prefix = "docs/plugins/camera.md#";
    ASSERT_EQ(address.rfind(prefix, 0), 0u);
    std::string keyName = key(k);
    std::string expected;
    for (char c : keyName) expected += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(address.substr(prefix.size()), expected);
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), expected), anchors.end());
  }
}

// The six methods are registered in this order, all as promises. A fresh plugin has default
// settings, is not in multiple mode, and has not yet numbered any file.
TEST_F(CameraPipeline, RegistrationAndInitialState) {
  std::vector<std::string> names;
  for (const auto& m : plugin->pluginMethods()) {
    names.push_back(m.name);
    EXPECT_EQ(m.returnType, "promise");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"getPhoto", "pickImages", "checkPermissions", "requestPermissions",
                                             "pickLimitedLibraryPhotos", "getLimitedLibraryPhotos"}));
  EXPECT_EQ(plugin->identifier(), "OSTCameraPlugin");
  EXPECT_EQ(plugin->settings(), CameraSettings{});
  EXPECT_FALSE(plugin->multiple());
  EXPECT_EQ(plugin->imageCounter(), 0);
}

TEST(CameraReformat, SizesFollowTheRules) {
  // A 4032 x 3024 upright image, made small in pixels but reported at that
  // size through its scale would hide the rounding, so the real size is used.
  auto big = UIImage::withBitmap(platform::Bitmap::make(4032, 3024));
  struct Case {
    double w, h;
    double expectW, expectH;
  };
  // For a 4032 x 3024 image, width 1000 alone gives 1000 x 750. 1000 x 500 fits the height, giving
  // 666.67 x 500. Limits larger than the image, or none at all, leave it at 4032 x 3024. 5000 x
  // 100 is held by the height, giving 133.33 x 100.
  const std::vector<Case> cases = {
      {1000, 0, 1000, 750}, {1000, 500, 666.6667, 500}, {0, 6000, 4032, 3024},
      {0, 0, 4032, 3024},   {5000, 100, 133.3333, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto out = reformat(big, platform::CGSize{c.w, c.h});
    ASSERT_TRUE(out);
    // Subtracting 1e-3 before ceil lets the rounded expectations work: 666.6667 gives 667, and an
    // exact 750 stays 750.
    EXPECT_EQ(out->pixelWidth(), static_cast<int>(std::ceil(c.expectW - 1e-3)));
    EXPECT_EQ(out->pixelHeight(), static_cast<int>(std::ceil(c.expectH - 1e-3)));
    EXPECT_EQ(out->scale(), 1.0);
  }
}

// For each of the eight orientations, the image reports its upright 64 x 48 size. Reformatting,
// with no size or with width 32, draws it upright, with the mark only in the top-left corner.
TEST(CameraReformat, EveryOrientationIsDrawnUpright) {
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    auto image = UIImage::withData(markedPhoto(o));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 64);
    EXPECT_EQ(image->size().height, 48);
    for (auto size : {std::optional<platform::CGSize>{}, std::optional<platform::CGSize>{{32, 0}}}) {
      auto upright = reformat(image, size);
      auto bitmap = upright->uprightBitmap();
      ASSERT_TRUE(bitmap);
      EXPECT_EQ(bitmap->width(), size ? 32 : 64);
      EXPECT_TRUE(isMark(*bitmap, 1, 1));
      EXPECT_FALSE(isMark(*bitmap, bitmap->width() - 2, 1));
      EXPECT_FALSE(isMark(*bitmap, 1, bitmap->height() - 2));
    }
  }
}

// Every stored pixel lands where its orientation puts it, both when a bitmap
// is turned whole and when a JPEG is turned strip by strip as it is decoded.
// The sizes are not multiples of the strip height or of the column blocks,
// and the expected places come from the orientations' definitions alone.
TEST(ImageTurning, EveryPixelLandsWhereItsOrientationSays) {
  // Red holds 5x and green 5y, so each pixel names its stored place. With W 45 and H 37, the
  // largest values are 220 and 180, which still fit in a byte.
  constexpr int W = 45, H = 37;
  auto stored = platform::Bitmap::make(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      auto* p = stored->row(y) + 4 * x;
      p[0] = 0;
      p[1] = static_cast<std::uint8_t>(5 * y);  // G
      p[2] = static_cast<std::uint8_t>(5 * x);  // R
      p[3] = 255;
    }
  auto jpeg = *platform::encodeJpeg(*stored, 1.0);
  // Upright (u, v) of stored (x, y), for orientations 1 to 8.
  auto place = [&](int o, int x, int y) -> std::pair<int, int> {
    switch (o) {
      case 1: return {x, y};
      case 2: return {W - 1 - x, y};
      case 3: return {W - 1 - x, H - 1 - y};
      case 4: return {x, H - 1 - y};
      case 5: return {y, x};
      case 6: return {H - 1 - y, x};
      case 7: return {H - 1 - y, W - 1 - x};
      default: return {y, W - 1 - x};
    }
  };
  for (int o = 1; o <= 8; ++o) {
    const auto orientation = platform::exifOrientationFromValue(o);
    auto turned = platform::orientBitmap(*stored, orientation);
    auto decoded = platform::decodeJpeg(jpeg.data(), jpeg.size(), 8, orientation);
    for (const auto& [name, bitmap] : {std::pair{"whole", turned}, std::pair{"decoded", decoded}}) {
      SCOPED_TRACE(std::string(name) + ", orientation " + std::to_string(o));
      ASSERT_TRUE(bitmap);
      // Orientations 5 to 8 swap the width and the height.
      ASSERT_EQ(bitmap->width(), o >= 5 ? H : W);
      ASSERT_EQ(bitmap->height(), o >= 5 ? W : H);
      // The whole-bitmap turn must be exact. The decoded JPEG may be off by up to 3 per channel.
      const int tolerance = bitmap == turned ? 0 : 3;  // JPEG at full quality is nearly exact
      int wrong = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          auto [u, v] = place(o, x, y);
          const auto* p = bitmap->row(v) + 4 * u;
          if (std::abs(p[2] - 5 * x) > tolerance || std::abs(p[1] - 5 * y) > tolerance) ++wrong;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Integer orientations in the top level, in {TIFF} and two dictionaries deep all become 1. The
// string "6" is not touched.
TEST(CameraMetadata, OrientationIsRewrittenAtEveryDepth) {
  PlatformDictionary deep{{"Orientation", std::int64_t{6}},
                          {"{TIFF}", PlatformDictionary{{"Orientation", std::int64_t{6}}}},
                          {"{X}", PlatformDictionary{{"{Y}", PlatformDictionary{{"Orientation", std::int64_t{8}}}}}},
                          {"{Text}", PlatformDictionary{{"Orientation", "6"}}}};
  ProcessedImage record{nullptr, deep, {}};
  record.overwriteMetadataOrientation(1);
  EXPECT_EQ(integer(record.metadata["Orientation"]), 1);
  EXPECT_EQ(integer(record.metadata["{TIFF}"].dictionary()->at("Orientation")), 1);
  EXPECT_EQ(integer(record.metadata["{X}"].dictionary()->at("{Y}").dictionary()->at("Orientation")), 1);
  EXPECT_EQ(*record.metadata["{Text}"].dictionary()->at("Orientation").string(), "6");  // not an integer
  // Changing a record never changes the dictionaries it was copied from.
  EXPECT_EQ(integer(deep["{TIFF}"].dictionary()->at("Orientation")), 6);
}

// Without an {Exif} dictionary the result is empty, even when GPS exists. Otherwise the group
// gains the top-level Orientation and the {GPS} group as "GPS", and stale entries of those names
// are removed when their sources are absent.
TEST(CameraMetadata, ExifData) {
  struct Case {
    const char* name;
    PlatformDictionary metadata;
    PlatformDictionary expected;
  };
  PlatformDictionary gps{{"Latitude", 1.5}};
  const std::vector<Case> cases = {
      {"no Exif group, GPS present", {{"{GPS}", gps}, {"Orientation", std::int64_t{1}}}, {}},
      {"Exif group gains orientation and GPS",
       {{"{Exif}", PlatformDictionary{{"FNumber", 2.0}}}, {"{GPS}", gps}, {"Orientation", std::int64_t{3}}},
       {{"FNumber", 2.0}, {"GPS", gps}, {"Orientation", std::int64_t{3}}}},
      {"absent entries are removed",
       {{"{Exif}", PlatformDictionary{{"FNumber", 2.0}, {"GPS", "stale"}, {"Orientation", std::int64_t{6}}}}},
       {{"FNumber", 2.0}}},
      {"Exif that is not a dictionary", {{"{Exif}", "text"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlatformValue(ProcessedImage{nullptr, c.metadata, {}}.exifData()), PlatformValue(c.expected));
  }
}

// The fixture is stored at orientation 3 and 1024 wide. With default settings, correction turns
// the pixels upright, so every orientation in the output, top-level and in {TIFF}, is 1, and the
// Exif and GPS groups survive.
TEST(CameraMetadata, OutputKeepsMetadataWithEveryOrientationOne) {
  auto bytes = readFile(fixture("photo-small-o3.jpg"));
  auto source = std::make_shared<const Bytes>(bytes);
  auto properties = *platform::readImageProperties(bytes.data(), bytes.size());
  EXPECT_EQ(integer(properties["Orientation"]), 3);
  EXPECT_EQ(integer(properties["PixelWidth"]), 1024);
  ASSERT_TRUE(properties["{GPS}"].dictionary());
  ASSERT_TRUE(properties["{Exif}"].dictionary());

  auto plugin = std::make_shared<CameraPlugin>(std::weak_ptr<OSTBridgeProtocol>{}, "OSTCameraPlugin", "Camera");
  auto record = plugin->processedImage(UIImage::withData(source), properties);
  auto out = *record.generateJPEG(0.8);
  auto read = *platform::readImageProperties(out.data(), out.size());
  EXPECT_EQ(integer(read["Orientation"]), 1);
  EXPECT_EQ(integer(read["{TIFF}"].dictionary()->at("Orientation")), 1);
  // The groups come through, numbers as near as their rationals allow.
  for (const char* group : {"{Exif}", "{GPS}"}) {
    const auto& before = *properties[group].dictionary();
    const auto& after = *read[group].dictionary();
    for (const auto& [k, v] : before) {
      SCOPED_TRACE(std::string(group) + " " + k);
      ASSERT_TRUE(after.count(k));
      // Doubles are stored as rationals, so they are compared within a relative 1e-4. The pixel
      // dimensions are not compared.
      if (auto d = std::get_if<double>(&v.value)) {
        EXPECT_NEAR(std::get<double>(after.at(k).value), *d, 1e-4 * std::max(1.0, std::fabs(*d)));
      } else if (k != "PixelXDimension" && k != "PixelYDimension") {
        EXPECT_EQ(after.at(k), v);
      }
    }
  }
  // Read as any other tool would: each tag once, every orientation 1, and
  // no other block in the file naming an orientation (no XMP, no thumbnail).
  auto file = Exiv2::ImageFactory::open(out.data(), out.size());
  file->readMetadata();
  std::map<std::string, int> seen;
  for (const auto& datum : file->exifData()) ++seen[datum.key()];
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
  EXPECT_EQ(file->exifData()["Exif.Image.Orientation"].toLong(), 1);
  EXPECT_TRUE(file->xmpData().empty());
  std::string text(out.begin(), out.end());
  EXPECT_EQ(text.find("tiff:Orientation"), std::string::npos);
  EXPECT_EQ(text.find("http://ns.adobe.com/xap"), std::string::npos);
  // Upright: the stored photo was upside down.
  EXPECT_EQ(UIImage::withData(out)->imageOrientation(), platform::UIImageOrientation::up);
}

// With correction off, the record keeps the same image object and orientation 6. The JPEG is
// encoded as stored with that orientation beside it, so a decoder still shows it upright.
TEST(CameraMetadata, WithoutCorrectionNothingIsTurned) {
  auto plugin = std::make_shared<CameraPlugin>(std::weak_ptr<OSTBridgeProtocol>{}, "OSTCameraPlugin", "Camera");
  CameraSettings s;
  s.shouldCorrectOrientation = false;
  plugin->setSettings(s);
  auto bytes = markedPhoto(6);
  auto image = UIImage::withData(bytes);
  auto properties = *platform::readImageProperties(bytes.data(), bytes.size());
  auto record = plugin->processedImage(image, properties);
  EXPECT_EQ(record.image, image);
  EXPECT_EQ(integer(record.metadata["Orientation"]), 6);
  // Encoded as stored, with the orientation kept beside it: seen upright.
  auto out = *record.generateJPEG(0.9);
  auto decoded = UIImage::withData(out);
  EXPECT_EQ(decoded->imageOrientation(), platform::UIImageOrientation::right);
  auto upright = decoded->uprightBitmap();
  EXPECT_TRUE(isMark(*upright, 1, 1));
}

// The same record is returned once per result type, each time to a fresh call. The uri shape lists
// path, exif, webPath, format and saved in that order. Its file is photo-1 because this plugin has
// not numbered a file before. FNumber 2.0 comes back as the JSON number 2.
TEST_F(CameraPipeline, ResultShapesForEachResultType) {
  auto image = UIImage::withData(markedPhoto(1));
  ProcessedImage record{image, {{"{Exif}", PlatformDictionary{{"FNumber", 2.0}}}}, {}};
  std::map<CameraResultType, Json> results;
  for (auto type : {CameraResultType::base64, CameraResultType::dataURL, CameraResultType::uri}) {
    Recorder recorder;
    CameraSettings s;
    s.resultType = type;
    plugin->setSettings(s);
    plugin->setCall(recorder.call());
    plugin->returnImage(record, true);
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    ASSERT_TRUE(recorder.outcomes[0].success) << recorder.outcomes[0].message;
    results[type] = *recorder.outcomes[0].data;
  }
  const auto& b64 = results[CameraResultType::base64];
  EXPECT_EQ(b64["format"], "jpeg");
  EXPECT_EQ(b64["saved"], true);
  EXPECT_EQ(b64["exif"], (Json{{"FNumber", 2}}));
  std::string text = b64["base64String"];
  // The base64 text has no line breaks, so the data URL is exactly its prefix followed by the same
  // text.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("/9j/", 0), 0u);  // a JPEG's first bytes
  EXPECT_EQ(results[CameraResultType::dataURL]["dataUrl"], "data:image/jpeg;base64," + text);
  const auto& uri = results[CameraResultType::uri];
  std::vector<std::string> keys;
  for (auto& [k, v] : uri.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "exif", "webPath", "format", "saved"}));
  auto tmp = platform::FileManager::defaultManager().temporaryDirectory();
  EXPECT_EQ(uri["path"], "file://" + (tmp / "photo-1.jpg").string());
  EXPECT_EQ(uri["webPath"].get<std::string>().find("photo-1.jpg") != std::string::npos, true);
}

// photo-1 already holds a file and photo-3 is a dangling symlink, so both names are skipped. The
// two images land in photo-2 and photo-4, and the counter ends at 4. Neither existing entry is
// overwritten or followed.
TEST_F(CameraPipeline, TemporaryFilesAreNumberedAndNeverReplaced) {
  auto tmp = platform::FileManager::defaultManager().temporaryDirectory();
  { std::ofstream(tmp / "photo-1.jpg") << "earlier run"; }
  std::filesystem::create_symlink("/nonexistent-target", tmp / "photo-3.jpg");
  auto image = UIImage::withData(markedPhoto(1));
  Recorder recorder;
  plugin->setCall(recorder.call());
  plugin->setMultiple(true);
  plugin->returnImages({{image, {}, {}}, {image, {}, {}}});
  ASSERT_EQ(recorder.outcomes.size(), 1u);
  const auto& photos = (*recorder.outcomes[0].data)["photos"];
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0]["path"], "file://" + (tmp / "photo-2.jpg").string());
  EXPECT_EQ(photos[1]["path"], "file://" + (tmp / "photo-4.jpg").string());
  EXPECT_FALSE(photos[0].contains("saved"));
  EXPECT_EQ(readFile((tmp / "photo-1.jpg").string()), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'u', 'n'}));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "photo-3.jpg"));
  EXPECT_EQ(plugin->imageCounter(), 4);

  // An empty list resolves with no photos; a single photo with `multiple`
  // set resolves in the several-photos shape.
  Recorder more;
  plugin->setCall(more.call());
  plugin->returnImages({});
  plugin->setCall(more.call());
  plugin->returnImage({image, {}, {}}, false);
  ASSERT_EQ(more.outcomes.size(), 2u);
  EXPECT_EQ((*more.outcomes[0].data)["photos"], Json::array());
  EXPECT_EQ((*more.outcomes[1].data)["photos"].size(), 1u);
}

// Exif tags given as arrays are written back as arrays of the same length. A single ISO value
// stays a one-element array rather than becoming a scalar.
TEST(CameraMetadata, TagsThePlatformGivesAsArraysStayArraysWithOneValue) {
  PlatformDictionary exif{
      {"ISOSpeedRatings", PlatformArray{std::int64_t{45}}},
      {"SubjectArea", PlatformArray{std::int64_t{10}, std::int64_t{20}, std::int64_t{5}}},
      {"LensSpecification", PlatformArray{4.2, 4.2, 1.8, 1.8}},
      {"ExifVersion", PlatformArray{std::int64_t{2}, std::int64_t{3}, std::int64_t{2}}},
      {"FlashPixVersion", PlatformArray{std::int64_t{1}, std::int64_t{0}}},
      {"ComponentsConfiguration", PlatformArray{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{0}}}};
  auto jpeg = readFile(fixture("photo-small-o3.jpg"));
  auto written = *platform::writeJpegWithProperties(jpeg, PlatformDictionary{{"{Exif}", exif}});
  auto read = *platform::readImageProperties(written.data(), written.size());
  ASSERT_TRUE(read["{Exif}"].dictionary());
  const auto& back = *read["{Exif}"].dictionary();
  for (const auto& [key, value] : exif) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(back.count(key));
    ASSERT_TRUE(back.at(key).array());
    EXPECT_EQ(back.at(key).array()->size(), value.array()->size());
  }
  EXPECT_EQ(back.at("ISOSpeedRatings"), exif.at("ISOSpeedRatings"));
  EXPECT_EQ(back.at("FlashPixVersion"), exif.at("FlashPixVersion"));
}

// A PhotoList is bound to the call it was made for. When setCall replaces that call, the old call
// is rejected at once, and finishing the list later does not answer the newer call.
TEST_F(CameraPipeline, APhotoListAnswersTheRequestItWasMadeFor) {
  // getLimitedLibraryPhotos still working on its list when getPhoto starts:
  // the list must not answer getPhoto, whose own picker is still open.
  Recorder limited, newer;
  auto first = limited.call();
  plugin->setCall(first);
  auto list = std::make_shared<PhotoList>(plugin, first);
  plugin->setCall(newer.call());  // the earlier request is ended as replaced
  list->finish();
  ASSERT_EQ(limited.outcomes.size(), 1u);
  EXPECT_EQ(limited.outcomes[0].message, "Another photo request replaced this one before it finished");
  EXPECT_TRUE(newer.outcomes.empty());
  // Unreplaced, a list answers its own request (the newer one above is
  // replaced by it in turn).
  Recorder own;
  auto call = own.call();
  plugin->setCall(call);
  // A temporary list is enough here; finish answers its own call once.
  PhotoList(plugin, call).finish();
  ASSERT_EQ(own.outcomes.size(), 1u);
  EXPECT_TRUE(own.outcomes[0].success);
}

TEST_F(CameraPipeline, FailuresRejectWithTheirMessages) {
  // An image that cannot be decoded cannot be encoded either: a PNG whose
  // header is whole but whose pixels are cut off.
  auto png = readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/demo/Assets.xcassets/Splash.imageset/splash.png");
  ASSERT_GT(png.size(), 100u);
  // The first 60 bytes keep a header the image reader accepts, but the pixel data is cut short.
  Bytes broken(png.begin(), png.begin() + 60);  // cut inside the pixel data
  auto image = UIImage::withData(broken);
  ASSERT_TRUE(image);  // the header is still readable
  Recorder recorder;
  plugin->setCall(recorder.call());
  plugin->returnImage({image, {}, {}}, false);
  ASSERT_EQ(recorder.outcomes.size(), 1u);
  EXPECT_FALSE(recorder.outcomes[0].success);
  EXPECT_EQ(recorder.outcomes[0].message, "Unable to convert image to jpeg");

  // No bridge, no web address.
  auto lonely = std::make_shared<CameraPlugin>(std::weak_ptr<OSTBridgeProtocol>{}, "OSTCameraPlugin", "Camera");
  CameraSettings s;
  s.resultType = CameraResultType::uri;
  lonely->setSettings(s);
  Recorder second;
  lonely->setCall(second.call());
  lonely->returnImage({UIImage::withData(markedPhoto(1)), {}, {}}, false);
  ASSERT_EQ(second.outcomes.size(), 1u);
  EXPECT_EQ(second.outcomes[0].message, "Unable to get portable path to file");
}

TEST_F(CameraPipeline, SavingToTheAlbum) {
  struct Case {
    const char* name;
    int flags;
    bool albumFails;
    bool expectSaved;
    std::size_t expectAlbum;
  };
  // A camera photo, with flags 0, is saved, and a save failure resolves with saved set to false. A
  // gallery photo is not saved again unless it is also marked edited.
  const std::vector<Case> cases = {
      {"camera photo", 0, false, true, 1},
      {"camera photo, save fails", 0, true, false, 0},
      {"picked photo", PhotoFlags::gallery, false, false, 0},
      {"edited picked photo", PhotoFlags::gallery | PhotoFlags::edited, false, true, 1},
  };
  auto& library = platform::PhotoLibrary::shared();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library.reset();
    library.setSaveFails(c.albumFails);
    CameraSettings s;
    s.saveToGallery = true;
    plugin->setSettings(s);
    Recorder recorder;
    plugin->setCall(recorder.call());
    plugin->returnProcessedImage({UIImage::withData(markedPhoto(1)), {}, {c.flags}});
    // Outcomes are checked only after app.advance(0), so work queued by the album save has had its
    // turn first.
    app.advance(0);
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ((*recorder.outcomes[0].data)["saved"], c.expectSaved);
    EXPECT_EQ(library.savedCount(), c.expectAlbum);
  }
  library.reset();
}

TEST(CameraMetadata, RationalsAreApproximatedSoundly) {
  // Worked values: 0.5 gives 1/2, 1/3 gives 1/3, and -2.25 gives -9/4 with the sign in the
  // numerator. Pi must land within 1e-9 with a denominator of at most 1000000. A huge value such
  // as 1e300 is given denominator 1.
  EXPECT_EQ(platform::approximateRational(0.5), std::make_pair(std::int64_t{1}, std::int64_t{2}));
  EXPECT_EQ(platform::approximateRational(1.0 / 3), std::make_pair(std::int64_t{1}, std::int64_t{3}));
  EXPECT_EQ(platform::approximateRational(-2.25), std::make_pair(std::int64_t{-9}, std::int64_t{4}));
  auto [n, d] = platform::approximateRational(3.14159265358979);
  EXPECT_NEAR(double(n) / double(d), 3.14159265358979, 1e-9);
  EXPECT_LE(d, 1000000);
  EXPECT_EQ(platform::approximateRational(1e300).second, 1);
}

}  // namespace
}  // namespace ostrel::test
