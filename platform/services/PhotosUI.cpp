/*
 * Simulates loading picked items and the camera and photo-library permission prompts. Item
 * providers capture their shared bytes in the task and answer on a user-initiated global queue. A
 * process-wide Permissions record, guarded by its own mutex, holds the current camera and photo
 * statuses and the answer the next prompt would give. Request calls settle an undetermined status
 * from that answer under the lock, then deliver the result asynchronously. The limited-library
 * screen and fetchImageAssets both read the limited flags kept in PhotoLibrary.
 */
#include "platform/services/PhotosUI.h"

#include <mutex>
#include "platform/foundation/DispatchQueue.h"

namespace ostrel::platform {

void NSItemProvider::loadObjectOfClassUIImage(std::function<void(std::shared_ptr<UIImage>)> handler) const {
  // The capture shares the bytes, so the provider may be gone before the task runs. No data gives
  // a null image.
  DispatchQueue::global(QoS::userInitiated)->async([data = data_, handler = std::move(handler)] {
    handler(data ? UIImage::withData(data) : nullptr);
  });
}

void NSItemProvider::loadDataRepresentation(const std::string&,
                                            std::function<void(std::optional<Bytes>)> handler) const {
  DispatchQueue::global(QoS::userInitiated)->async([data = data_, handler = std::move(handler)] {
    // The bytes are copied, so the handler owns its buffer.
    handler(data ? std::optional<Bytes>(*data) : std::nullopt);
  });
}

// ---- permissions ----

namespace {
struct Permissions {
  std::mutex mutex;
  AVAuthorizationStatus camera = AVAuthorizationStatus::notDetermined;
  // By default, prompts grant camera access and authorize the photo library in full.
  AVCaptureDevice::PromptAnswer cameraAnswer = AVCaptureDevice::PromptAnswer::grant;
  PHAuthorizationStatus photos = PHAuthorizationStatus::notDetermined;
  PHAuthorizationStatus photosAnswer = PHAuthorizationStatus::authorized;
};
Permissions& permissions() {
  // Allocated and never deleted, so the record stays valid for answers still queued at exit.
  static auto* p = new Permissions();
  return *p;
}
// The platform answers permission prompts on a queue of its own.
std::shared_ptr<DispatchQueue> answerQueue() { return DispatchQueue::global(QoS::userInitiated); }
}  // namespace

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForVideo() {
  std::lock_guard lock(permissions().mutex);
  return permissions().camera;
}

void AVCaptureDevice::requestAccessForVideo(std::function<void(bool)> handler) {
  bool granted;
  {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    // Only an undecided user is asked; a decision stands.
    if (p.camera == AVAuthorizationStatus::notDetermined)
      p.camera =
          p.cameraAnswer == PromptAnswer::grant ? AVAuthorizationStatus::authorized : AVAuthorizationStatus::denied;
    // `granted` reflects the settled status: a camera already denied stays false even when the
    // prompt answer is now grant.
    granted = p.camera == AVAuthorizationStatus::authorized;
  }
  // The handler runs after the lock is released, on another queue, and never before this returns.
  answerQueue()->async([handler = std::move(handler), granted] { handler(granted); });
}

void AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus status) {
  std::lock_guard lock(permissions().mutex);
  permissions().camera = status;
}

void AVCaptureDevice::setPromptAnswer(PromptAnswer answer) {
  std::lock_guard lock(permissions().mutex);
  permissions().cameraAnswer = answer;
}

void AVCaptureDevice::reset() {
  std::lock_guard lock(permissions().mutex);
  permissions().camera = AVAuthorizationStatus::notDetermined;
  permissions().cameraAnswer = PromptAnswer::grant;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
  // The form without an access level predates limited access and reports it
  // as authorised.
  auto s = authorizationStatus(PHAccessLevel::readWrite);
  // A stored limited status is reported here as authorized.
  return s == PHAuthorizationStatus::limited ? PHAuthorizationStatus::authorized : s;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus(PHAccessLevel) {
  std::lock_guard lock(permissions().mutex);
  return permissions().photos;
}

void PHPhotoLibrary::requestAuthorization(PHAccessLevel, std::function<void(PHAuthorizationStatus)> handler) {
  PHAuthorizationStatus answer;
  {
    auto& p = permissions();
    std::lock_guard lock(p.mutex);
    // The prompt answer, which may be limited or denied, becomes the held status. Later requests
    // return it without asking again.
    if (p.photos == PHAuthorizationStatus::notDetermined) p.photos = p.photosAnswer;
    answer = p.photos;
  }
  answerQueue()->async([handler = std::move(handler), answer] { handler(answer); });
}

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
  requestAuthorization(PHAccessLevel::readWrite, [handler = std::move(handler)](PHAuthorizationStatus s) {
    // The form without a level reports limited as authorized.
    handler(s == PHAuthorizationStatus::limited ? PHAuthorizationStatus::authorized : s);
  });
}

bool PHPhotoLibrary::presentLimitedLibraryPicker(const std::shared_ptr<UIViewController>& controller,
                                                 std::function<void(std::vector<std::string>)> completion) {
  // A null controller gives false and presents nothing; otherwise the result is whatever present
  // returns.
  if (!controller) return false;
  return controller->present(std::make_shared<PHLimitedLibraryPickerViewController>(std::move(completion)), true);
}

void PHLimitedLibraryPickerViewController::didUserDismiss(UIPresentationController& controller, UserDismissal how) {
  // The base handling runs first. The completion then gets the identifiers of the limited entries,
  // in library order.
  UIViewController::didUserDismiss(controller, how);
  if (!completion_) return;
  std::vector<std::string> selected;
  for (const auto& e : PhotoLibrary::shared().entries())
    if (e.limited) selected.push_back(e.asset->localIdentifier());
  completion_(std::move(selected));
}

std::vector<std::shared_ptr<PHAsset>> PHPhotoLibrary::fetchImageAssets() {
  // Only the limited status filters the list. Under any other status, every entry is returned in
  // library order.
  const bool limited = authorizationStatus(PHAccessLevel::readWrite) == PHAuthorizationStatus::limited;
  std::vector<std::shared_ptr<PHAsset>> out;
  for (const auto& e : PhotoLibrary::shared().entries())
    if (!limited || e.limited) out.push_back(e.asset);
  return out;
}

std::shared_ptr<PHAsset> PHPhotoLibrary::fetchAsset(const std::string& localIdentifier) {
  // Looks up the identifier in the whole library, whatever the authorization status or limited
  // selection.
  return PhotoLibrary::shared().asset(localIdentifier);
}

void PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus status) {
  std::lock_guard lock(permissions().mutex);
  permissions().photos = status;
}

void PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus answer) {
  std::lock_guard lock(permissions().mutex);
  permissions().photosAnswer = answer;
}

void PHPhotoLibrary::reset() {
  std::lock_guard lock(permissions().mutex);
  permissions().photos = PHAuthorizationStatus::notDetermined;
  permissions().photosAnswer = PHAuthorizationStatus::authorized;
}

}  // namespace ostrel::platform
