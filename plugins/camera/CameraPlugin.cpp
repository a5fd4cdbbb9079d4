#include "plugins/camera/CameraPlugin.h"

#include <cmath>

#include "bridge/JSTypes.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/ImageIO.h"

namespace ostrel::plugins {

using platform::Bytes;
using platform::CGSize;
using platform::PlatformDictionary;
using platform::UIImage;

const std::vector<PluginMethodEntry<CameraPlugin>>& CameraPlugin::methodTable() {
  static const std::vector<PluginMethodEntry<CameraPlugin>> table = {
      {"getPhoto", &CameraPlugin::getPhoto},
      {"pickImages", &CameraPlugin::pickImages},
      {"checkPermissions", &CameraPlugin::checkPermissions},
      {"requestPermissions", &CameraPlugin::requestPermissions},
      {"pickLimitedLibraryPhotos", &CameraPlugin::pickLimitedLibraryPhotos},
      {"getLimitedLibraryPhotos", &CameraPlugin::getLimitedLibraryPhotos},
  };
  return table;
}

// ---- state ----

std::shared_ptr<OSTPluginCall> CameraPlugin::call() const {
  std::lock_guard lock(mutex_);
  return call_;
}
void CameraPlugin::setCall(std::shared_ptr<OSTPluginCall> call) {
  std::lock_guard lock(mutex_);
  call_ = std::move(call);
}
CameraSettings CameraPlugin::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}
void CameraPlugin::setSettings(CameraSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

// ---- settings ----

CameraSettings CameraPlugin::cameraSettings(const OSTPluginCall& call) const {
  CameraSettings s;
  double quality = call.getFloat("quality").value_or(100.0f);
  s.jpegQuality = std::min(1.0, std::fabs(quality / 100.0));
  s.allowEditing = call.getBool("allowEditing").value_or(false);
  s.source = cameraSource(call.getString("source").value_or(text(defaultSource))).value_or(defaultSource);
  s.direction =
      cameraDirection(call.getString("direction").value_or(text(defaultDirection))).value_or(defaultDirection);
  if (auto t = call.getString("resultType"))
    if (auto r = cameraResultType(*t)) s.resultType = *r;
  s.saveToGallery = call.getBool("saveToGallery").value_or(false);
  s.width = static_cast<double>(call.getInt("width").value_or(0));
  s.height = static_cast<double>(call.getInt("height").value_or(0));
  s.shouldResize = s.width > 0 || s.height > 0;
  s.shouldCorrectOrientation = call.getBool("correctOrientation").value_or(true);
  s.userPromptText = CameraPromptText(call.getString("promptLabelHeader"), call.getString("promptLabelPhoto"),
                                      call.getString("promptLabelPicture"), call.getString("promptLabelCancel"));
  s.presentationStyle = call.getString("presentationStyle") == "popover"
                            ? platform::UIModalPresentationStyle::popover
                            : platform::UIModalPresentationStyle::fullScreen;
  return s;
}

// ---- the flows (the capture and picking screens come with the next change) ----

namespace {
void notAvailable(const std::shared_ptr<OSTPluginCall>& call, const char* method) {
  call->reject(std::string("Camera.") + method + " is not available in this build yet", "UNIMPLEMENTED");
}
}  // namespace

void CameraPlugin::getPhoto(std::shared_ptr<OSTPluginCall> call) { notAvailable(call, "getPhoto"); }
void CameraPlugin::pickImages(std::shared_ptr<OSTPluginCall> call) { notAvailable(call, "pickImages"); }
void CameraPlugin::checkPermissions(std::shared_ptr<OSTPluginCall> call) { notAvailable(call, "checkPermissions"); }
void CameraPlugin::requestPermissions(std::shared_ptr<OSTPluginCall> call) {
  notAvailable(call, "requestPermissions");
}
void CameraPlugin::pickLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call) {
  notAvailable(call, "pickLimitedLibraryPhotos");
}
void CameraPlugin::getLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call) {
  notAvailable(call, "getLimitedLibraryPhotos");
}

// ---- the image pipeline ----

std::shared_ptr<UIImage> reformat(const std::shared_ptr<UIImage>& image, std::optional<CGSize> size) {
  if (!image) return image;
  const CGSize own = image->size();
  const double W = own.width, H = own.height;
  const double T = size && size->width > 0 ? size->width : W;
  const double U = size && size->height > 0 ? size->height : H;
  double w = std::min(W, T);
  double h = H * w / W;
  if (U < h) {
    w = W * U / H;
    h = U;
  }
  platform::UIGraphicsBeginImageContextWithOptions({w, h}, false, 1.0);
  image->drawInRect(platform::CGRect::make(0, 0, w, h));
  auto drawn = platform::UIGraphicsGetImageFromCurrentImageContext();
  platform::UIGraphicsEndImageContext();
  return drawn ? drawn : image;
}

PlatformDictionary imageData(const std::shared_ptr<platform::PHAsset>& asset) {
  platform::PHImageRequestOptions options;
  options.synchronous = true;
  options.resizeMode = platform::PHImageRequestOptionsResizeMode::none;
  options.networkAccessAllowed = false;
  options.version = platform::PHImageRequestOptionsVersion::current;
  PlatformDictionary result;
  platform::PHCachingImageManager manager;
  manager.requestImageDataAndOrientation(
      asset, options, [&result](const std::optional<Bytes>& data, const std::string&, platform::UIImageOrientation,
                                const PlatformDictionary&) {
        if (!data) return;
        const PlatformDictionary noCache{{platform::kCGImageSourceShouldCache, false}};
        auto source = platform::CGImageSourceCreateWithData(std::make_shared<const Bytes>(*data), &noCache);
        if (auto properties = platform::CGImageSourceCopyPropertiesAtIndex(source, 0, &noCache))
          result = std::move(*properties);
      });
  return result;
}

std::optional<ProcessedImage> CameraPlugin::processImage(const ImagePickerInfo& info) const {
  PhotoFlags flags;
  std::shared_ptr<UIImage> image;
  if (info.editedImage) {
    image = info.editedImage;
    flags.insert(PhotoFlags::edited);
  } else if (info.originalImage) {
    image = info.originalImage;
  } else {
    return std::nullopt;
  }
  PlatformDictionary metadata;
  if (info.mediaMetadata) {
    metadata = *info.mediaMetadata;
  } else {
    flags.insert(PhotoFlags::gallery);
  }
  if (info.phAsset) metadata = imageData(info.phAsset);
  auto record = processedImage(image, metadata);
  record.flags = flags;
  return record;
}

ProcessedImage CameraPlugin::processedImage(std::shared_ptr<UIImage> image,
                                            std::optional<PlatformDictionary> metadata) const {
  ProcessedImage record{std::move(image), metadata.value_or(PlatformDictionary{}), {}};
  const auto s = settings();
  if (s.shouldResize && (s.width > 0 || s.height > 0)) {
    record.image = reformat(record.image, CGSize{s.width, s.height});
    record.overwriteMetadataOrientation(1);
  } else if (s.shouldCorrectOrientation) {
    record.image = reformat(record.image, std::nullopt);
    record.overwriteMetadataOrientation(1);
  }
  return record;
}

std::shared_ptr<ImageSaver> ImageSaver::make(std::shared_ptr<UIImage> image, OnResult onResult) {
  std::shared_ptr<ImageSaver> saver(new ImageSaver(std::move(onResult)));
  // The completion holds the saver, so it lives until it has reported.
  platform::UIImageWriteToSavedPhotosAlbum(image, [saver, image](const std::optional<platform::NSError>& error) {
    saver->saveResult(image, error);
  });
  return saver;
}

void ImageSaver::saveResult(const std::shared_ptr<UIImage>&, const std::optional<platform::NSError>& error) {
  onResult_(error);
}

void CameraPlugin::returnProcessedImage(ProcessedImage record) {
  if (settings().saveToGallery &&
      (record.flags.contains(PhotoFlags::edited) || !record.flags.contains(PhotoFlags::gallery))) {
    auto self = std::static_pointer_cast<CameraPlugin>(shared_from_this());
    auto image = record.image;
    ImageSaver::make(image, [self, record = std::move(record)](const std::optional<platform::NSError>& error) {
      self->returnImage(record, !error.has_value());
    });
    return;
  }
  returnImage(record, false);
}

std::variant<platform::URL, std::error_code> CameraPlugin::saveTemporaryImage(const Bytes& data) {
  auto& files = platform::FileManager::defaultManager();
  const auto directory = files.temporaryDirectory();
  // The name is taken by creating the file exclusively: an existing file is
  // never replaced and a link is never followed, and two writers can never
  // pick the same name.
  for (;;) {
    long n = ++imageCounter_;
    auto path = directory / ("photo-" + std::to_string(n) + ".jpg");
    auto error = files.createFile(path, data.data(), data.size());
    if (!error) return platform::URL::fileURL(path.string());
    if (error != std::errc::file_exists) return error;
  }
}

std::variant<JSObject, std::string> CameraPlugin::writePhoto(const ProcessedImage& record, const Bytes& bytes) {
  static const std::string kNoPath = "Unable to get portable path to file";
  auto written = saveTemporaryImage(bytes);
  auto* url = std::get_if<platform::URL>(&written);
  if (!url) return kNoPath;
  auto b = bridge();
  if (!b) return kNoPath;
  auto webPath = b->portablePathFromLocalURL(*url);
  if (!webPath) return kNoPath;
  return JSObject{{"path", url->absoluteString()},
                  {"exif", JSTypes::coerceDictionaryToJSObject(record.exifData())},
                  {"webPath", webPath->absoluteString()},
                  {"format", "jpeg"}};
}

void CameraPlugin::returnImage(const ProcessedImage& record, bool isSaved) {
  auto kept = call();
  if (!kept) return;
  const auto s = settings();
  auto bytes = record.generateJPEG(s.jpegQuality);
  if (!bytes) {
    kept->reject("Unable to convert image to jpeg");
    return;
  }
  if (s.resultType == CameraResultType::uri || multiple()) {
    auto photo = writePhoto(record, *bytes);
    if (auto* message = std::get_if<std::string>(&photo)) {
      kept->reject(*message);
      return;
    }
    auto& object = std::get<JSObject>(photo);
    if (multiple()) {
      kept->resolve(JSObject{{"photos", JSValue::array({object})}});
    } else {
      object["saved"] = isSaved;
      kept->resolve(object);
    }
    return;
  }
  auto base64 = platform::base64Encoded(*bytes);
  auto exif = JSTypes::coerceDictionaryToJSObject(record.exifData());
  if (s.resultType == CameraResultType::base64) {
    kept->resolve(JSObject{{"base64String", base64}, {"exif", exif}, {"format", "jpeg"}, {"saved", isSaved}});
  } else {
    kept->resolve(JSObject{
        {"dataUrl", "data:image/jpeg;base64," + base64}, {"exif", exif}, {"format", "jpeg"}, {"saved", isSaved}});
  }
}

void CameraPlugin::returnImages(const std::vector<ProcessedImage>& records) {
  auto kept = call();
  if (!kept) return;
  const double quality = settings().jpegQuality;
  JSValue photos = JSValue::array();
  for (const auto& record : records) {
    auto bytes = record.generateJPEG(quality);
    if (!bytes) {
      kept->reject("Unable to convert image to jpeg");
      return;
    }
    auto photo = writePhoto(record, *bytes);
    if (auto* message = std::get_if<std::string>(&photo)) {
      kept->reject(*message);
      return;
    }
    photos.push_back(std::move(std::get<JSObject>(photo)));
  }
  kept->resolve(JSObject{{"photos", std::move(photos)}});
}

}  // namespace ostrel::plugins
