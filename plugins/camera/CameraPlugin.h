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
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/services/Photos.h"
#include "platform/services/PhotosUI.h"
#include "platform/ui/UIImagePickerController.h"
#include "plugins/camera/CameraSettings.h"

namespace ostrel::plugins {

using ImagePickerInfo = platform::UIImagePickerInfo;

class CameraPlugin;

// The several-photos result, built one photo at a time: each photo is encoded
// and written to its file as soon as it is made, so that a long selection
// never holds more than the photos being worked on. The outcome is the one of
// encoding and writing the whole list in order afterwards: the first failure
// decides, and no file is written after it. Safe to add to from several
// threads.
class PhotoList {
 public:
  // The list answers `call`, the request it was made for, even when a newer
  // request has taken the plug-in over meanwhile.
  PhotoList(std::shared_ptr<CameraPlugin> plugin, std::shared_ptr<OSTPluginCall> call)
      : plugin_(std::move(plugin)), call_(std::move(call)) {}
  void add(const ProcessedImage& record);
  // Resolves its call with the photos, or rejects it with the first failure.
  void finish();
  // The request failed before its list was complete (an item did not load):
  // the files written so far were never handed out, and are removed.
  void abandon();

 private:
  std::shared_ptr<CameraPlugin> plugin_;
  std::shared_ptr<OSTPluginCall> call_;
  std::mutex mutex_;
  JSValue photos_ = JSValue::array();
  std::vector<std::string> written_;
  std::optional<std::string> failure_;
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

class CameraPlugin final : public BridgedPlugin<CameraPlugin>,
                           public platform::UIImagePickerControllerDelegate,
                           public platform::PHPickerViewControllerDelegate,
                           public platform::UIPopoverPresentationControllerDelegate {
 public:
  static constexpr const char* kIdentifier = "OSTCameraPlugin";
  static constexpr const char* kJsName = "Camera";
  // Its part of the simulated device (actions, settings, snapshots).
  static void installDevicePart(platform::SimDevice& device);
  static const std::vector<PluginMethodEntry<CameraPlugin>>& methodTable();

  using BridgedPlugin::BridgedPlugin;

  void getPhoto(std::shared_ptr<OSTPluginCall> call);
  void pickImages(std::shared_ptr<OSTPluginCall> call);
  void checkPermissions(std::shared_ptr<OSTPluginCall> call);
  void requestPermissions(std::shared_ptr<OSTPluginCall> call);
  void pickLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call);
  void getLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call);

  CameraSettings cameraSettings(const OSTPluginCall& call) const;
  // The message for the first missing property-list key, if any.
  std::optional<std::string> checkUsageDescriptions() const;

  // Platform callbacks.
  void imagePickerControllerDidCancel(platform::UIImagePickerController& picker) override;
  void imagePickerControllerDidFinishPicking(platform::UIImagePickerController& picker,
                                             const platform::UIImagePickerInfo& info) override;
  void pickerDidFinishPicking(platform::PHPickerViewController& picker,
                              std::vector<platform::PHPickerResult> results) override;
  void popoverPresentationControllerDidDismissPopover(platform::UIPopoverPresentationController&) override;
  void presentationControllerDidDismiss(platform::UIPresentationController&) override;

  // The image pipeline.
  std::optional<ProcessedImage> processImage(const ImagePickerInfo& info) const;
  ProcessedImage processedImage(std::shared_ptr<platform::UIImage> image,
                                std::optional<platform::PlatformDictionary> metadata) const;
  void returnProcessedImage(ProcessedImage record);
  void returnImage(const ProcessedImage& record, bool isSaved);
  void returnImages(const std::vector<ProcessedImage>& records);

  platform::Result<platform::URL> saveTemporaryImage(const platform::Bytes& data);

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
  std::shared_ptr<CameraPlugin> self() { return std::static_pointer_cast<CameraPlugin>(shared_from_this()); }
  void showPrompt();
  void showCamera();
  void showPhotos();
  void presentCameraPicker();
  void presentSystemAppropriateImagePicker();
  void presentPhotoPicker();
  void present(const std::shared_ptr<platform::UIViewController>& controller);
  // Rejects whichever call is kept, with the message alone.
  void rejectKept(const std::string& message);
  // Completes with false when an item did not load; otherwise the photos
  // went to `list` (several) or the first record is given (one).
  using FetchCompletion = std::function<void(bool loaded, std::optional<ProcessedImage> first)>;
  void fetchProcessedImages(std::vector<platform::PHPickerResult> results, std::shared_ptr<PhotoList> list,
                            std::optional<ProcessedImage> first, FetchCompletion completion);
  static void loadImage(const platform::PHPickerResult& result,
                        std::function<void(std::shared_ptr<platform::UIImage>)> callback);
  void checkPermissionsInto(const std::shared_ptr<OSTPluginCall>& call);
  // Asks for read-and-write photo access: anything but limited access
  // resolves the call with no photos, on the answering queue; limited access
  // runs `then` there.
  void whenLimited(const std::shared_ptr<OSTPluginCall>& call,
                   std::function<void(const std::shared_ptr<CameraPlugin>&)> then);

  friend class PhotoList;
  // The web-loadable record of one written photo, or the rejection message.
  platform::Result<JSObject> writePhoto(const platform::PlatformDictionary& exif, const platform::Bytes& bytes);

  // The call, settings and flags are set on the calling thread and read on
  // the main queue and the platform's answering queues.
  mutable std::mutex mutex_;
  std::shared_ptr<OSTPluginCall> call_;
  CameraSettings settings_;
  std::atomic<bool> multiple_{false};
  std::atomic<long> imageCounter_{0};
  // The last screen this plug-in put up (main queue only). While it is up it
  // answers whichever request is kept, so a newer request that cannot show
  // its own screen over it waits for that one instead of failing.
  std::weak_ptr<platform::UIViewController> shownScreen_;
};

}  // namespace ostrel::plugins
