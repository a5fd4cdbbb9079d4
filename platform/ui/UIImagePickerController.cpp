/*
 * Answers the picker's availability queries from the single camera hardware record, which is made
 * on first use and never freed.
 */
#include "platform/ui/UIImagePickerController.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::platform {

CameraHardware& CameraHardware::shared() {
  static auto* hardware = new CameraHardware();
  return *hardware;
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
  // Only the camera source depends on hardware; every other source is always available.
  if (type != UIImagePickerControllerSourceType::camera) return true;
  auto& h = CameraHardware::shared();
  return h.available && (h.front || h.rear);
}

bool UIImagePickerController::isCameraDeviceAvailable(UIImagePickerControllerCameraDevice device) {
  auto& h = CameraHardware::shared();
  // A device without cameras reports neither one, whatever its own flag says.
  if (!h.available) return false;
  return device == UIImagePickerControllerCameraDevice::front ? h.front.load() : h.rear.load();
}

}  // namespace ostrel::platform
