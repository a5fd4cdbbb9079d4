/*
 * Declares the camera screen controller, the delegate it reports to, the result it hands over and
 * a shared record of the device's cameras. Callers set the source, camera and editing choice on
 * the controller. The static availability checks read CameraHardware rather than any one
 * controller. describe writes the camera and editing settings into JSON beside the controller's
 * presentation kind and screen name.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

// The photo library's asset a taken photo was saved as (Photos, a layer above).
class PHAsset;

// ---- the camera ----

enum class UIImagePickerControllerSourceType { photoLibrary, camera, savedPhotosAlbum };
enum class UIImagePickerControllerCameraDevice { rear, front };

// What the camera screen hands its delegate when a photo is taken.
struct UIImagePickerInfo {
  std::shared_ptr<UIImage> editedImage;
  std::shared_ptr<UIImage> originalImage;
  std::optional<PlatformDictionary> mediaMetadata;
  std::shared_ptr<PHAsset> phAsset;
};

class UIImagePickerController;
class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  // A delegate must implement both outcomes; there are no defaults to fall back on.
  virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) = 0;
  virtual void imagePickerControllerDidFinishPicking(UIImagePickerController& picker,
                                                     const UIImagePickerInfo& info) = 0;
};

// The device's cameras, as the sim's device profile describes them.
struct CameraHardware {
  static CameraHardware& shared();
  // Every flag starts true, so a fresh device has both cameras. They are atomic so they can be set
  // and read from different threads.
  std::atomic<bool> available{true};
  std::atomic<bool> front{true};
  std::atomic<bool> rear{true};
};

class UIImagePickerController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UIImagePickerController";
  std::string className() const override { return kClassName; }

  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
  static bool isCameraDeviceAvailable(UIImagePickerControllerCameraDevice device);

  // The delegate is held weakly, so this returns null once its owner has let it go, and callers
  // must check before calling it.
  std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { delegate_ = std::move(d); }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool v) { allowsEditing_ = v; }
  UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(UIImagePickerControllerSourceType t) { sourceType_ = t; }
  UIImagePickerControllerCameraDevice cameraDevice() const { return cameraDevice_; }
  void setCameraDevice(UIImagePickerControllerCameraDevice d) { cameraDevice_ = d; }

  std::string presentationKind() const override { return "camera"; }
  std::string screenName() const override { return "the camera screen"; }
  void describe(Json& into) const override {
    // Only front is written by name; any other device is written as rear.
    into["cameraDevice"] = cameraDevice_ == UIImagePickerControllerCameraDevice::front ? "front" : "rear";
    into["allowsEditing"] = allowsEditing_;
  }

 private:
  std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
  bool allowsEditing_ = false;
  // The photo library unless chosen otherwise, so using the camera needs an explicit
  // setSourceType.
  UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::photoLibrary;
  // The rear camera unless chosen otherwise, as on the platform.
  UIImagePickerControllerCameraDevice cameraDevice_ = UIImagePickerControllerCameraDevice::rear;
};

}  // namespace ostrel::platform
