#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"
#include "platform/services/Photos.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"

namespace ostrel::platform {

// ---- the photo picker ----

// Loads one picked item; answers on a global queue, never on the caller's.
class NSItemProvider {
 public:
  explicit NSItemProvider(std::shared_ptr<const Bytes> data) : data_(std::move(data)) {}
  bool canLoadObjectOfClassUIImage() const { return true; }
  void loadObjectOfClassUIImage(std::function<void(std::shared_ptr<UIImage> image)> handler) const;
  void loadDataRepresentation(const std::string& typeIdentifier,
                              std::function<void(std::optional<Bytes> data)> handler) const;

 private:
  std::shared_ptr<const Bytes> data_;  // none: the item does not load
};

struct PHPickerResult {
  std::shared_ptr<NSItemProvider> itemProvider;
  std::optional<std::string> assetIdentifier;
};

struct PHPickerConfiguration {
  bool sharedPhotoLibrary = false;  // picked items carry their asset identifiers
  int selectionLimit = 1;           // 0: no limit
  bool imagesOnly = false;
};

class PHPickerViewController;
class PHPickerViewControllerDelegate {
 public:
  virtual ~PHPickerViewControllerDelegate() = default;
  virtual void pickerDidFinishPicking(PHPickerViewController& picker, std::vector<PHPickerResult> results) = 0;
};

class PHPickerViewController : public UIViewController {
 public:
  static constexpr const char* kClassName = "PHPickerViewController";
  explicit PHPickerViewController(PHPickerConfiguration configuration) : configuration_(configuration) {}
  std::string className() const override { return kClassName; }
  const PHPickerConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<PHPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PHPickerViewControllerDelegate> d) { delegate_ = std::move(d); }

  std::string presentationKind() const override { return "photoPicker"; }
  std::string screenName() const override { return "the photo picker"; }
  void describe(Json& into) const override {
    into["selectionLimit"] = configuration_.selectionLimit;
    into["filter"] = configuration_.imagesOnly ? "images" : "any";
  }

 private:
  PHPickerConfiguration configuration_;
  std::weak_ptr<PHPickerViewControllerDelegate> delegate_;
};

// The screen on which the user changes the limited selection.
class PHLimitedLibraryPickerViewController : public UIViewController {
 public:
  using Completion = std::function<void(std::vector<std::string> identifiers)>;
  explicit PHLimitedLibraryPickerViewController(Completion completion) : completion_(std::move(completion)) {}
  std::string className() const override { return "PHLimitedLibraryPickerViewController"; }
  std::string presentationKind() const override { return "limitedPicker"; }
  static constexpr const char* kScreenName = "the limited-library screen";
  std::string screenName() const override { return kScreenName; }
  const Completion& completion() const { return completion_; }

 protected:
  // However the screen was closed, its completion runs with the selection
  // as it then stands.
  void didUserDismiss(UIPresentationController& controller, UserDismissal how) override;

 private:
  Completion completion_;
};

// ---- permissions ----

// Camera access for video. Requests are answered on a global queue.
class AVCaptureDevice {
 public:
  enum class PromptAnswer { grant, deny };
  static AVAuthorizationStatus authorizationStatusForVideo();
  static void requestAccessForVideo(std::function<void(bool granted)> handler);
  // The device side: the state now, and how the next prompts are answered.
  static void setAuthorizationStatus(AVAuthorizationStatus status);
  static void setPromptAnswer(PromptAnswer answer);
  static void reset();
};

enum class PHAccessLevel { addOnly = 1, readWrite = 2 };

class PHPhotoLibrary {
 public:
  static PHAuthorizationStatus authorizationStatus();  // the form without a level
  static PHAuthorizationStatus authorizationStatus(PHAccessLevel level);
  // Answered on a global queue.
  static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);
  static void requestAuthorization(PHAccessLevel level, std::function<void(PHAuthorizationStatus)> handler);
  // Presents the limited-library screen from `controller`; its completion
  // runs when the user closes it. False when the platform refused to present
  // it (another screen is up).
  static bool presentLimitedLibraryPicker(const std::shared_ptr<UIViewController>& controller,
                                          std::function<void(std::vector<std::string>)> completion);
  // All image assets the app may see: the limited selection in limited mode.
  static std::vector<std::shared_ptr<PHAsset>> fetchImageAssets();
  static std::shared_ptr<PHAsset> fetchAsset(const std::string& localIdentifier);

  static void setAuthorizationStatus(PHAuthorizationStatus status);
  // The status the next prompt answers with (and then holds).
  static void setPromptAnswer(PHAuthorizationStatus answer);
  static void reset();
};

}  // namespace ostrel::platform
