#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "bridge/OSTPlugin.h"
#include "platform/foundation/URL.h"
#include "platform/services/Photos.h"
#include "plugins/camera/CameraSettings.h"

namespace ostrel::plugins {

// What the camera screen hands back when it finishes with a photo.
struct ImagePickerInfo {
  std::shared_ptr<platform::UIImage> editedImage;
  std::shared_ptr<platform::UIImage> originalImage;
  std::optional<platform::PlatformDictionary> mediaMetadata;
  std::shared_ptr<platform::PHAsset> phAsset;
};

// The image drawn upright into a box of `size` (keeping its aspect ratio,
// never enlarged), or redrawn upright at its own size when there is none.
std::shared_ptr<platform::UIImage> reformat(const std::shared_ptr<platform::UIImage>& image,
                                            std::optional<platform::CGSize> size);
// The asset's property dictionary, read synchronously from the device;
// empty when its data is not there.
platform::PlatformDictionary imageData(const std::shared_ptr<platform::PHAsset>& asset);

// Adds one image to the saved-photos album and reports once. It keeps itself
// alive until it has reported.
class ImageSaver : public std::enable_shared_from_this<ImageSaver> {
 public:
  using OnResult = std::function<void(const std::optional<platform::NSError>& error)>;
  static std::shared_ptr<ImageSaver> make(std::shared_ptr<platform::UIImage> image, OnResult onResult);
  void saveResult(const std::shared_ptr<platform::UIImage>& image, const std::optional<platform::NSError>& error);

 private:
  explicit ImageSaver(OnResult onResult) : onResult_(std::move(onResult)) {}
  OnResult onResult_ = [](const std::optional<platform::NSError>&) {};
};

class CameraPlugin final : public BridgedPlugin<CameraPlugin> {
 public:
  static constexpr const char* kIdentifier = "OSTCameraPlugin";
  static constexpr const char* kJsName = "Camera";
  static const std::vector<PluginMethodEntry<CameraPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void getPhoto(std::shared_ptr<OSTPluginCall> call);
  void pickImages(std::shared_ptr<OSTPluginCall> call);
  void checkPermissions(std::shared_ptr<OSTPluginCall> call);
  void requestPermissions(std::shared_ptr<OSTPluginCall> call);
  void pickLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call);
  void getLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call);

  CameraSettings cameraSettings(const OSTPluginCall& call) const;

  // The image pipeline.
  std::optional<ProcessedImage> processImage(const ImagePickerInfo& info) const;
  ProcessedImage processedImage(std::shared_ptr<platform::UIImage> image,
                                std::optional<platform::PlatformDictionary> metadata) const;
  void returnProcessedImage(ProcessedImage record);
  void returnImage(const ProcessedImage& record, bool isSaved);
  void returnImages(const std::vector<ProcessedImage>& records);
  std::variant<platform::URL, std::error_code> saveTemporaryImage(const platform::Bytes& data);

  // The running request's state, for the flows and for tests.
  std::shared_ptr<OSTPluginCall> call() const;
  void setCall(std::shared_ptr<OSTPluginCall> call);
  CameraSettings settings() const;
  void setSettings(CameraSettings settings);
  bool multiple() const { return multiple_.load(); }
  void setMultiple(bool multiple) { multiple_ = multiple; }
  long imageCounter() const { return imageCounter_.load(); }

  static constexpr CameraSource defaultSource = CameraSource::prompt;
  static constexpr CameraDirection defaultDirection = CameraDirection::rear;

 private:
  // The web-loadable record of one written photo, or the rejection message.
  std::variant<JSObject, std::string> writePhoto(const ProcessedImage& record, const platform::Bytes& bytes);

  // The call, settings and flags are set on the calling thread and read on
  // the main queue and the platform's answering queues.
  mutable std::mutex mutex_;
  std::shared_ptr<OSTPluginCall> call_;
  CameraSettings settings_;
  std::atomic<bool> multiple_{false};
  std::atomic<long> imageCounter_{0};
};

}  // namespace ostrel::plugins
