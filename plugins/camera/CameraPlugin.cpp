/*
 * Serves the camera plug-in's JS calls: single photos through getPhoto, several photos through
 * pickImages, permission checks and requests, and the limited-library calls. A photo request
 * stores its call, settings and multiple flag behind mutex_. It then shows, on the main queue, the
 * source prompt, the camera or the photo picker once permission allows. The screens' delegate
 * callbacks hand images to a pipeline that redraws them, encodes them as JPEG and answers the kept
 * call with base64, a data URL or temporary files. Several photos gather in a PhotoList that
 * settles its call once, and each new request rejects an earlier call still open.
 */
#include "plugins/camera/CameraPlugin.h"

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "bridge/JSTypes.h"
#include "bridge/OSTLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/ImageIO.h"
#include "platform/ui/UIAlertController.h"

namespace ostrel::plugins {

using platform::Bytes;
using platform::CGSize;
using platform::PlatformDictionary;
using platform::UIImage;

// The table is built once, on first use; each entry binds a JS method name to the member that
// serves it.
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

namespace {
constexpr const char* kReplaced = "Another photo request replaced this one before it finished";
}  // namespace

// Returns a copy of the kept call taken under mutex_, so a caller can keep using it after the lock
// is released, even while another thread replaces it.
std::shared_ptr<OSTPluginCall> CameraPlugin::call() const {
  std::lock_guard lock(mutex_);
  return call_;
}
void CameraPlugin::setCall(std::shared_ptr<OSTPluginCall> call) {
  // The swap happens under mutex_ and the rejection after it, so reject never runs while the lock
  // is held; setting the same call again rejects nothing.
  std::shared_ptr<OSTPluginCall> earlier;
  {
    std::lock_guard lock(mutex_);
    earlier = std::exchange(call_, call);
  }
  // One photo request runs at a time, and the newer one takes over the
  // screens and answers of the earlier. Left open, the earlier promise would
  // never settle, so it is ended here.
  if (earlier && earlier != call && !earlier->isFinished()) earlier->reject(kReplaced);
}
// Settings are returned by value, so a reader keeps a consistent set even if a new request
// replaces them.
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
  // Reads a photo request's options with their defaults. For quality: absent gives 100 and so 1.0;
  // 50 gives 0.5; 250 is capped to 1.0; and -30 gives 0.3 through fabs.
  CameraSettings s;
  double quality = call.getFloat("quality").value_or(100.0f);
  s.jpegQuality = std::min(1.0, std::fabs(quality / 100.0));
  s.allowEditing = call.getBool("allowEditing").value_or(false);
  // An absent or unknown source falls back to the default, and direction does the same.
  s.source = cameraSource(call.getString("source").value_or(text(defaultSource))).value_or(defaultSource);
  s.direction =
      cameraDirection(call.getString("direction").value_or(text(defaultDirection))).value_or(defaultDirection);
  // An absent or unknown resultType leaves the default of CameraSettings.
  if (auto t = call.getString("resultType"))
    if (auto r = cameraResultType(*t)) s.resultType = *r;
  s.saveToGallery = call.getBool("saveToGallery").value_or(false);
  s.width = static_cast<double>(call.getInt("width").value_or(0));
  s.height = static_cast<double>(call.getInt("height").value_or(0));
  // Resizing is requested when either dimension is positive; the other may stay 0.
  s.shouldResize = s.width > 0 || s.height > 0;
  s.shouldCorrectOrientation = call.getBool("correctOrientation").value_or(true);
  s.userPromptText = CameraPromptText(call.getString("promptLabelHeader"), call.getString("promptLabelPhoto"),
                                      call.getString("promptLabelPicture"), call.getString("promptLabelCancel"));
  // Only the exact text "popover" gives a popover.
  s.presentationStyle = call.getString("presentationStyle") == "popover"
                            ? platform::UIModalPresentationStyle::popover
                            : platform::UIModalPresentationStyle::fullScreen;
  return s;
}

// ---- the flows ----

namespace {
constexpr const char* kCancelled = "User cancelled photos app";
constexpr const char* kDeniedCamera = "User denied access to camera";
constexpr const char* kDeniedPhotos = "User denied access to photos";
}  // namespace

// Answers the stored call, not the one that started a flow; with no call stored, nothing is sent.
void CameraPlugin::rejectKept(const std::string& message) {
  if (auto kept = call()) kept->reject(message);
}

// With no main bundle or no info dictionary the check passes; otherwise the first missing usage
// key gives its message.
std::optional<std::string> CameraPlugin::checkUsageDescriptions() const {
  auto bundle = platform::Bundle::main();
  if (!bundle || !bundle->infoDictionary()) return std::nullopt;
  for (auto k : kAllCameraPropertyListKeys)
    if (!bundle->infoDictionary()->count(key(k))) return missingMessage(k);
  return std::nullopt;
}

void CameraPlugin::present(const std::shared_ptr<platform::UIViewController>& controller) {
  auto b = bridge();
  auto host = b ? b->viewController() : nullptr;
  if (!host) return;  // nothing is shown and the call stays open
  // On success the screen is remembered weakly, for the refusal check below.
  if (host->present(controller, true)) {
    shownScreen_ = controller;
    return;
  }
  // If the refusal comes while a screen of this plug-in is still shown with nothing above it, the
  // kept call is left open; any other refusal rejects it.
  auto own = shownScreen_.lock();
  if (own && own->presentingViewController() && !own->presentedViewController()) return;
  rejectKept(presentationRefusedMessage(*controller, *host));
}

// Order matters here. setCall rejects an earlier open call, and settings are stored before the
// usage check, so even a request refused for a missing key replaces the earlier one.
void CameraPlugin::getPhoto(std::shared_ptr<OSTPluginCall> call) {
  setMultiple(false);
  setCall(call);
  setSettings(cameraSettings(*call));
  if (auto message = checkUsageDescriptions()) {
    OSTLog::print("⚡️ ", pluginId(), "-", *message);
    call->reject(*message);
    return;
  }
  // The screen is chosen on the main queue, from the stored settings rather than from the call.
  platform::DispatchQueue::main()->async([self = self()] {
    switch (self->settings().source) {
      case CameraSource::prompt: self->showPrompt(); break;
      case CameraSource::camera: self->showCamera(); break;
      case CameraSource::photos: self->showPhotos(); break;
    }
  });
}

void CameraPlugin::showPrompt() {
  const auto texts = settings().userPromptText;
  auto sheet = std::make_shared<platform::UIAlertController>(texts.title, std::nullopt,
                                                             platform::UIAlertControllerStyle::actionSheet);
  // The actions hold the plug-in weakly, so the sheet does not keep it alive.
  std::weak_ptr<CameraPlugin> weak = self();
  sheet->addAction(std::make_shared<platform::UIAlertAction>(
      texts.photoAction, platform::UIAlertActionStyle::defaultStyle, [weak](platform::UIAlertAction&) {
        if (auto s = weak.lock()) s->showPhotos();
      }));
  sheet->addAction(std::make_shared<platform::UIAlertAction>(
      texts.cameraAction, platform::UIAlertActionStyle::defaultStyle, [weak](platform::UIAlertAction&) {
        if (auto s = weak.lock()) s->showCamera();
      }));
  sheet->addAction(std::make_shared<platform::UIAlertAction>(texts.cancelAction, platform::UIAlertActionStyle::cancel,
                                                             [weak](platform::UIAlertAction&) {
                                                               if (auto s = weak.lock()) s->rejectKept(kCancelled);
                                                             }));
  // The sheet is centred in case it shows as a popover, then passed to present, which handles a
  // refusal.
  setCenteredPopover(sheet);
  present(sheet);
}

void CameraPlugin::showCamera() {
  auto b = bridge();
  // In the simulated environment the camera is always refused, just as it is when the device has
  // no camera source.
  const bool simulator = b && b->isSimEnvironment();
  if (simulator ||
      !platform::UIImagePickerController::isSourceTypeAvailable(platform::UIImagePickerControllerSourceType::camera)) {
    OSTLog::print("⚡️ ", pluginId(), "-", "Camera not available in simulator");
    rejectKept("Camera not available while running in Simulator");
    return;
  }
  auto status = platform::AVCaptureDevice::authorizationStatusForVideo();
  // Restricted and denied are refused at once; notDetermined and authorized both go through
  // requestAccessForVideo, whose answer decides.
  if (status == platform::AVAuthorizationStatus::restricted || status == platform::AVAuthorizationStatus::denied) {
    rejectKept(kDeniedCamera);
    return;
  }
  std::weak_ptr<CameraPlugin> weak = self();
  platform::AVCaptureDevice::requestAccessForVideo([weak](bool granted) {
    auto s = weak.lock();
    if (!s) return;
    // The picker is built on the main queue, whatever queue the answer arrives on.
    if (granted)
      platform::DispatchQueue::main()->async([s] { s->presentCameraPicker(); });
    else
      s->rejectKept(kDeniedCamera);
  });
}

void CameraPlugin::presentCameraPicker() {
  using platform::UIImagePickerController;
  using platform::UIImagePickerControllerCameraDevice;
  const auto s = settings();
  auto picker = std::make_shared<UIImagePickerController>();
  auto me = self();
  // The aliasing shared_ptr shares ownership with the plug-in while pointing at its delegate
  // interface, so the picker keeps the whole plug-in alive for as long as it holds the delegate.
  picker->setDelegate(std::shared_ptr<platform::UIImagePickerControllerDelegate>(me, this));
  picker->setAllowsEditing(s.allowEditing);
  picker->setSourceType(platform::UIImagePickerControllerSourceType::camera);
  // If the requested camera is not available, the picker keeps its own default camera.
  if (s.direction == CameraDirection::rear &&
      UIImagePickerController::isCameraDeviceAvailable(UIImagePickerControllerCameraDevice::rear))
    picker->setCameraDevice(UIImagePickerControllerCameraDevice::rear);
  else if (s.direction == CameraDirection::front &&
           UIImagePickerController::isCameraDeviceAvailable(UIImagePickerControllerCameraDevice::front))
    picker->setCameraDevice(UIImagePickerControllerCameraDevice::front);
  picker->setModalPresentationStyle(s.presentationStyle);
  // The plug-in hears of every dismissal by the user, so no way of closing
  // the screen leaves the call open.
  picker->presentationController()->setDelegate(
      std::shared_ptr<platform::UIAdaptivePresentationControllerDelegate>(me, this));
  if (s.presentationStyle == platform::UIModalPresentationStyle::popover) setCenteredPopover(picker);
  present(picker);
}

void CameraPlugin::showPhotos() {
  using platform::PHAuthorizationStatus;
  // Authorized presents at once, and restricted and denied are refused. notDetermined and limited
  // both ask, and only an authorized answer opens the picker, so a limited answer is refused as
  // denied.
  auto status = platform::PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatus::restricted || status == PHAuthorizationStatus::denied) {
    rejectKept(kDeniedPhotos);
    return;
  }
  if (status == PHAuthorizationStatus::authorized) {
    presentSystemAppropriateImagePicker();
    return;
  }
  std::weak_ptr<CameraPlugin> weak = self();
  platform::PHPhotoLibrary::requestAuthorization([weak](PHAuthorizationStatus answer) {
    auto s = weak.lock();
    if (!s) return;
    if (answer == PHAuthorizationStatus::authorized)
      platform::DispatchQueue::main()->async([s] { s->presentSystemAppropriateImagePicker(); });
    else
      s->rejectKept(kDeniedPhotos);
  });
}

void CameraPlugin::presentSystemAppropriateImagePicker() { presentPhotoPicker(); }

void CameraPlugin::presentPhotoPicker() {
  platform::PHPickerConfiguration configuration;
  configuration.sharedPhotoLibrary = true;
  // Several photos take the call's limit, which is 0 when absent, and the device treats 0 as no
  // limit; a single photo is limited to 1.
  if (multiple()) {
    auto kept = call();
    configuration.selectionLimit = kept ? kept->getInt("limit").value_or(0) : 0;
  } else {
    configuration.selectionLimit = 1;
  }
  // Only images are offered, and asset ids come back because the shared library is used.
  configuration.imagesOnly = true;
  const auto s = settings();
  auto picker = std::make_shared<platform::PHPickerViewController>(configuration);
  auto me = self();
  picker->setDelegate(std::shared_ptr<platform::PHPickerViewControllerDelegate>(me, this));
  picker->setModalPresentationStyle(s.presentationStyle);
  picker->presentationController()->setDelegate(
      std::shared_ptr<platform::UIAdaptivePresentationControllerDelegate>(me, this));
  if (s.presentationStyle == platform::UIModalPresentationStyle::popover) setCenteredPopover(picker);
  present(picker);
}

// The screen closes before the kept call is rejected as cancelled.
void CameraPlugin::imagePickerControllerDidCancel(platform::UIImagePickerController& picker) {
  picker.dismiss(true);
  rejectKept(kCancelled);
}

void CameraPlugin::imagePickerControllerDidFinishPicking(platform::UIImagePickerController& picker,
                                                         const platform::UIImagePickerInfo& info) {
  // Processing waits until the dismissal completes; the info is copied into the block so that it
  // outlives this callback.
  picker.dismiss(true, [self = self(), info] {
    if (auto record = self->processImage(info))
      self->returnProcessedImage(std::move(*record));
    else
      self->rejectKept("Error processing image");
  });
}

// Closing the popover by tapping outside it counts as a cancel, as does any user dismissal
// reported below.
void CameraPlugin::popoverPresentationControllerDidDismissPopover(platform::UIPopoverPresentationController&) {
  rejectKept(kCancelled);
}

void CameraPlugin::presentationControllerDidDismiss(platform::UIPresentationController&) { rejectKept(kCancelled); }

void CameraPlugin::pickerDidFinishPicking(platform::PHPickerViewController& picker,
                                          std::vector<platform::PHPickerResult> results) {
  picker.dismiss(true);
  // An empty selection is the user's cancel.
  if (results.empty()) {
    rejectKept(kCancelled);
    return;
  }
  std::weak_ptr<CameraPlugin> weak = self();
  // A PhotoList is used only for several photos; for a single photo, the first record is returned
  // alone.
  auto list = multiple() ? std::make_shared<PhotoList>(self(), call()) : nullptr;
  fetchProcessedImages(std::move(results), list, std::nullopt,
                       [weak, list](bool loaded, std::optional<ProcessedImage> first) {
                         auto s = weak.lock();
                         if (!s) return;
                         if (!loaded) {
                           if (list) list->abandon();
                           s->rejectKept("Error loading image");
                         } else if (list) {
                           list->finish();
                         } else if (first) {
                           // Picked photos are marked as gallery only, so returnProcessedImage
                           // never saves them to the album again.
                           first->flags = PhotoFlags{PhotoFlags::gallery};
                           s->returnProcessedImage(std::move(*first));
                         }
                       });
}

void CameraPlugin::loadImage(const platform::PHPickerResult& result,
                             std::function<void(std::shared_ptr<platform::UIImage>)> callback) {
  // No provider loads as no image. A provider that can give a UIImage does so; otherwise its image
  // data is decoded, and failed data also gives null.
  if (!result.itemProvider) {
    callback(nullptr);
    return;
  }
  if (result.itemProvider->canLoadObjectOfClassUIImage()) {
    result.itemProvider->loadObjectOfClassUIImage(std::move(callback));
    return;
  }
  result.itemProvider->loadDataRepresentation("public.image", [callback](std::optional<Bytes> data) {
    callback(data ? UIImage::withData(std::move(*data)) : nullptr);
  });
}

void CameraPlugin::fetchProcessedImages(std::vector<platform::PHPickerResult> results, std::shared_ptr<PhotoList> list,
                                        std::optional<ProcessedImage> first, FetchCompletion completion) {
  // Loads results one after another. Each load's completion processes its image and then recurses
  // on the rest, so at most one load is in flight at a time. With three results the sequence is
  // load 1, process, load 2, process, load 3, process, then completion(true, first). A missing
  // image or a lost plug-in ends the chain with completion(false).
  if (results.empty()) {
    completion(true, std::move(first));
    return;
  }
  auto next = results.front();
  results.erase(results.begin());
  std::weak_ptr<CameraPlugin> weak = self();
  loadImage(next, [weak, next, list, results = std::move(results), first = std::move(first),
                   completion = std::move(completion)](std::shared_ptr<UIImage> image) mutable {
    auto s = weak.lock();
    if (!s || !image) {
      completion(false, std::nullopt);
      return;
    }
    std::optional<PlatformDictionary> metadata;
    // Metadata comes from the library asset only when the picker reported its id.
    if (next.assetIdentifier)
      if (auto asset = platform::PHPhotoLibrary::fetchAsset(*next.assetIdentifier)) metadata = imageData(asset);
    auto record = s->processedImage(image, metadata);
    // With a list every record is added; without one, only the first record is kept.
    if (list)
      list->add(record);
    else if (!first)
      first = std::move(record);
    s->fetchProcessedImages(std::move(results), list, std::move(first), std::move(completion));
  });
}

void CameraPlugin::pickImages(std::shared_ptr<OSTPluginCall> call) {
  setMultiple(true);
  setCall(call);
  setSettings(cameraSettings(*call));
  platform::DispatchQueue::main()->async([self = self()] { self->showPhotos(); });
}

// Reports both states, with photos read at read-write level.
void CameraPlugin::checkPermissionsInto(const std::shared_ptr<OSTPluginCall>& call) {
  call->resolve(JSObject{{"camera", authorizationState(platform::AVCaptureDevice::authorizationStatusForVideo())},
                         {"photos", authorizationState(platform::PHPhotoLibrary::authorizationStatus(
                                        platform::PHAccessLevel::readWrite))}});
}

void CameraPlugin::checkPermissions(std::shared_ptr<OSTPluginCall> call) { checkPermissionsInto(call); }

void CameraPlugin::requestPermissions(std::shared_ptr<OSTPluginCall> call) {
  std::vector<CameraPermissionType> types;
  // Unknown names are dropped, and an absent list, or one with only unknown names, asks for every
  // type.
  if (auto list = call->getArray("permissions", JSType::string))
    for (const auto& item : *list)
      if (auto t = cameraPermissionType(item.get<std::string>())) types.push_back(*t);
  if (types.empty()) types.assign(std::begin(kAllCameraPermissionTypes), std::end(kAllCameraPermissionTypes));
  auto group = std::make_shared<platform::DispatchGroup>();
  for (auto type : types) {
    // enter is called before each request, so the group cannot finish while requests are still to
    // come.
    group->enter();
    if (type == CameraPermissionType::camera)
      platform::AVCaptureDevice::requestAccessForVideo([group](bool) { group->leave(); });
    else
      platform::PHPhotoLibrary::requestAuthorization(platform::PHAccessLevel::readWrite,
                                                     [group](platform::PHAuthorizationStatus) { group->leave(); });
  }
  std::weak_ptr<CameraPlugin> weak = self();
  // The answers themselves are ignored: once every prompt has settled, the states are read again
  // and returned.
  group->notify(platform::DispatchQueue::main(), [weak, call, group] {
    if (auto s = weak.lock())
      s->checkPermissionsInto(call);
    else
      call->leaveOpen();
  });
}

void CameraPlugin::whenLimited(const std::shared_ptr<OSTPluginCall>& call,
                               std::function<void(const std::shared_ptr<CameraPlugin>&)> then) {
  // Runs then only when read-write photo access is limited. Any other state resolves with an empty
  // photos list, and a lost plug-in leaves the call open.
  std::weak_ptr<CameraPlugin> weak = self();
  platform::PHPhotoLibrary::requestAuthorization(
      platform::PHAccessLevel::readWrite, [weak, call, then = std::move(then)](platform::PHAuthorizationStatus status) {
        auto s = weak.lock();
        if (!s) return call->leaveOpen();
        if (status != platform::PHAuthorizationStatus::limited) {
          call->resolve(JSObject{{"photos", JSValue::array()}});
          return;
        }
        then(s);
      });
}

void CameraPlugin::pickLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call) {
  // Presents the limited-library screen on the main queue. When the user closes it, the same call
  // is answered with the now-limited photos through getLimitedLibraryPhotos.
  whenLimited(call, [call](const std::shared_ptr<CameraPlugin>& s) {
    auto b = s->bridge();
    auto host = b ? b->viewController() : nullptr;
    if (!host) return call->leaveOpen();
    platform::DispatchQueue::main()->async([s, call, host] {
      // The picker's completion keeps the plug-in and the call until the
      // user closes it.
      auto shown = platform::PHPhotoLibrary::presentLimitedLibraryPicker(
          host, [s, call](std::vector<std::string>) { s->getLimitedLibraryPhotos(call); });
      // A refused presentation rejects the call, naming the screen.
      if (!shown)
        call->reject(presentationRefusedMessage(platform::PHLimitedLibraryPickerViewController::kScreenName, *host));
    });
  });
}

namespace {

// Jobs run on a concurrent queue, at most `limit` at a time (each photo takes
// a full-size decode); the rest wait in line here rather than holding a pool
// thread until a turn comes.
class BoundedWork : public std::enable_shared_from_this<BoundedWork> {
 public:
  BoundedWork(std::shared_ptr<platform::DispatchQueue> queue, int limit) : queue_(std::move(queue)), limit_(limit) {}

  // Takes a running slot when one is free and dispatches the job; otherwise the job is queued.
  // With a limit of 2 and four jobs, two dispatch and two wait, and each running worker picks up
  // one waiting job when its own ends.
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (running_ >= limit_) {
        waiting_.push_back(std::move(job));
        return;
      }
      ++running_;
    }
    // shared_from_this keeps the object alive while any worker runs, and it requires that the
    // object is already owned by a shared_ptr.
    queue_->async([self = shared_from_this(), job = std::move(job)]() mutable { self->run(std::move(job)); });
  }

 private:
  void run(std::function<void()> job) {
    for (;;) {
      // The job runs outside the lock, and the slot is released only when no job is waiting, so
      // running_ stays at or below limit_.
      job();
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --running_;
        return;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  std::shared_ptr<platform::DispatchQueue> queue_;
  const int limit_;
  std::mutex mutex_;
  int running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace

void CameraPlugin::getLimitedLibraryPhotos(std::shared_ptr<OSTPluginCall> call) {
  std::weak_ptr<CameraPlugin> weak = self();
  whenLimited(call, [weak, call](const std::shared_ptr<CameraPlugin>& s) {
    // Replaces any earlier kept call, rejecting it if it is still open; processedImage below uses
    // whatever settings the last photo request stored, since none are set here.
    s->setCall(call);
    auto utility = platform::DispatchQueue::global(platform::QoS::utility);
    utility->async([weak, utility, call] {
      auto s = weak.lock();
      if (!s) return;
      auto assets = platform::PHPhotoLibrary::fetchImageAssets();
      // At most two photos are worked on at a time.
      auto list = std::make_shared<PhotoList>(s, call);
      auto work = std::make_shared<BoundedWork>(utility, 2);
      platform::PHImageRequestOptions options;
      options.deliveryMode = platform::PHImageRequestOptionsDeliveryMode::highQualityFormat;
      auto group = std::make_shared<platform::DispatchGroup>();
      for (const auto& asset : assets) {
        // Each asset is requested at its full pixel size.
        platform::CGSize size{static_cast<double>(asset->pixelWidth()), static_cast<double>(asset->pixelHeight())};
        group->enter();
        platform::PHImageManager::defaultManager().requestImage(
            asset, size, platform::PHImageContentMode::aspectFit, options,
            [weak, asset, list, work, group](std::shared_ptr<UIImage> image, const PlatformDictionary&) {
              // An asset that gives no image is skipped, and the group still leaves, so finish is
              // reached.
              if (!image) {
                group->leave();
                return;
              }
              // Processing runs in BoundedWork, so list entries arrive in the order the jobs
              // finish, not in asset order.
              work->submit([weak, asset, list, group, image] {
                if (auto s = weak.lock()) list->add(s->processedImage(image, imageData(asset)));
                group->leave();
              });
            });
      }
      // finish runs on the utility queue once every asset has been handled.
      group->notify(utility, [weak, list] {
        if (weak.lock()) list->finish();
      });
    });
  });
}

// ---- the image pipeline ----

std::shared_ptr<UIImage> reformat(const std::shared_ptr<UIImage>& image, std::optional<CGSize> size) {
  // Scales the image to fit inside size without enlarging it, keeping its aspect ratio; a
  // non-positive or absent dimension means the image's own. For example, 4000x3000 into 1000x1000
  // gives w = 1000 and h = 750. For 3000x4000 the first step gives 1000x1333.3, which is too tall,
  // so w = 750 and h = 1000. With no size, the image is redrawn at its own size, at scale 1.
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
  const bool ok = image->drawInRect(platform::CGRect::make(0, 0, w, h));
  auto drawn = ok ? platform::UIGraphicsGetImageFromCurrentImageContext() : nullptr;
  platform::UIGraphicsEndImageContext();
  // A photo that does not decode is kept as it came, so that encoding it
  // fails as it should instead of giving a blank picture.
  return drawn ? drawn : image;
}

PlatformDictionary imageData(const std::shared_ptr<platform::PHAsset>& asset) {
  // Reads the asset's image properties from its data. synchronous makes the handler fill result
  // before the request returns. With network access off, an asset whose data is not delivered
  // gives an empty dictionary.
  platform::PHImageRequestOptions options;
  options.synchronous = true;
  options.resizeMode = platform::PHImageRequestOptionsResizeMode::none;
  options.networkAccessAllowed = false;
  options.version = platform::PHImageRequestOptionsVersion::current;
  PlatformDictionary result;
  platform::PHCachingImageManager manager;
  manager.requestImageDataAndOrientation(
      asset, options,
      [&result](const std::optional<Bytes>& data, const std::string&, platform::UIImageOrientation,
                const PlatformDictionary&) {
        if (!data) return;
        // Caching is turned off because only the properties of the first image are read.
        const PlatformDictionary noCache{{platform::kCGImageSourceShouldCache, false}};
        auto source = platform::CGImageSourceCreateWithData(std::make_shared<const Bytes>(*data), &noCache);
        if (auto properties = platform::CGImageSourceCopyPropertiesAtIndex(source, 0, &noCache))
          result = std::move(*properties);
      });
  return result;
}

std::optional<ProcessedImage> CameraPlugin::processImage(const ImagePickerInfo& info) const {
  // An edited image wins and is flagged edited. Without metadata from the picker, the image counts
  // as coming from the gallery. Asset metadata, when present, replaces the picker's. For example,
  // a camera shot with metadata and no edit gets no flags, so saveToGallery saves it.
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
  // After either redraw, the metadata orientation is set to 1, the upright value.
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
  platform::UIImageWriteToSavedPhotosAlbum(
      image, [saver, image](const std::optional<platform::NSError>& error) { saver->saveResult(image, error); });
  return saver;
}

void ImageSaver::saveResult(const std::shared_ptr<UIImage>&, const std::optional<platform::NSError>& error) {
  onResult_(error);
}

void CameraPlugin::returnProcessedImage(ProcessedImage record) {
  // Saves only when saving was requested and the image is new to the album, meaning edited or not
  // flagged as gallery. The answer then waits for the save and reports saved as whether it
  // succeeded; any other image is answered now with saved false.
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

platform::Result<platform::URL> CameraPlugin::saveTemporaryImage(const Bytes& data) {
  auto& files = platform::FileManager::defaultManager();
  const auto directory = files.temporaryDirectory();
  // The name is taken by creating the file exclusively: an existing file is
  // never replaced and a link is never followed, and two writers can never
  // pick the same name.
  for (;;) {
    // Each try takes a new number, so a taken name moves on: if photo-7.jpg exists, the next try
    // writes photo-8.jpg. Any error other than file_exists ends the loop.
    long n = ++imageCounter_;
    auto path = directory / ("photo-" + std::to_string(n) + ".jpg");
    auto error = files.createFile(path, data.data(), data.size());
    if (!error) return platform::URL::fileURL(path.string());
    if (error != std::errc::file_exists) return platform::Failure{"cannot write " + path.string(), error};
  }
}

platform::Result<JSObject> CameraPlugin::writePhoto(const PlatformDictionary& exif, const Bytes& bytes) {
  // A failed write, a lost bridge and a path with no portable form all give the same message.
  const platform::Failure noPath{"Unable to get portable path to file"};
  auto url = saveTemporaryImage(bytes);
  if (!url) return noPath;
  auto b = bridge();
  if (!b) return noPath;
  auto webPath = b->portablePathFromLocalURL(*url);
  if (!webPath) return noPath;
  return JSObject{{"path", url->absoluteString()},
                  {"exif", JSTypes::coerceDictionaryToJSObject(exif)},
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
  // A uri result, or any multiple request, is written to a file; several photos answer as a
  // one-item photos list, with no saved field.
  if (s.resultType == CameraResultType::uri || multiple()) {
    auto photo = writePhoto(record.exifData(), *bytes);
    if (!photo) {
      kept->reject(photo.failure().message);
      return;
    }
    auto& object = *photo;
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
  // Any result type other than uri and base64 answers with a data URL.
  if (s.resultType == CameraResultType::base64) {
    kept->resolve(JSObject{{"base64String", base64}, {"exif", exif}, {"format", "jpeg"}, {"saved", isSaved}});
  } else {
    kept->resolve(JSObject{
        {"dataUrl", "data:image/jpeg;base64," + base64}, {"exif", exif}, {"format", "jpeg"}, {"saved", isSaved}});
  }
}

// Wraps the records in a PhotoList so they are written and answered the same way as picked photos.
void CameraPlugin::returnImages(const std::vector<ProcessedImage>& records) {
  PhotoList list(self(), call());
  for (const auto& record : records) list.add(record);
  list.finish();
}

void PhotoList::add(const ProcessedImage& record) {
  {
    // Encoding happens outside the lock so that concurrent adds can overlap. The failure check is
    // repeated after relocking because another add may have failed in the meantime. Writing and
    // the changes to the lists happen under the lock.
    std::lock_guard lock(mutex_);
    if (failure_) return;  // nothing is written after the first failure
  }
  auto bytes = record.generateJPEG(plugin_->settings().jpegQuality);
  auto exif = record.exifData();
  std::lock_guard lock(mutex_);
  if (failure_) return;
  if (!bytes) {
    failure_ = "Unable to convert image to jpeg";
    return;
  }
  auto entry = plugin_->writePhoto(exif, *bytes);
  if (!entry) {
    failure_ = entry.failure().message;
    return;
  }
  auto& object = *entry;
  // Written paths are kept so that abandon can delete the files.
  if (auto url = platform::URL::make(object["path"].get<std::string>())) written_.push_back(url->path());
  photos_.push_back(std::move(object));
}

// Deletes every file written so far, ignoring errors; the call is not answered here.
void PhotoList::abandon() {
  std::lock_guard lock(mutex_);
  std::error_code ignored;
  for (const auto& path : written_) std::filesystem::remove(path, ignored);
  written_.clear();
}

void PhotoList::finish() {
  // A call a newer request replaced has had its answer already.
  if (!call_ || call_->isFinished()) return;
  std::lock_guard lock(mutex_);
  // A single failure rejects the whole call; otherwise every written photo resolves together.
  if (failure_)
    call_->reject(*failure_);
  else
    call_->resolve(JSObject{{"photos", photos_}});
}

}  // namespace ostrel::plugins
