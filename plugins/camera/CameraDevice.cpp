/*
 * Builds the camera plug-in's part of the simulated device. It resets the shared photo library,
 * the camera and photo permission state and the camera hardware flags. It then registers the
 * settings, actions, action fields and the "photos" snapshot through which tests play the user and
 * the system. Each screen action finds the top presented screen of the type it expects and calls
 * that screen's delegate as a user would. Bad input, or a missing screen, throws SimError.
 */
#include "plugins/camera/CameraPlugin.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/image/ImageMetadata.h"
#include "platform/services/Photos.h"
#include "platform/services/PhotosUI.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIImagePickerController.h"

namespace ostrel::platform {
namespace {

void installPhotos(SimDevice& device) {
  // The library is process-wide, so it is reset here; otherwise state from an earlier device would
  // carry over.
  PhotoLibrary::shared().reset();
  device.registerDeviceSetting("saveToAlbumFails", [](const Json& fields) {
    // An absent field, or one that optionalBool does not read as a bool, is refused rather than
    // taken as false.
    auto v = SimDevice::optionalBool(fields, "saveToAlbumFails");
    if (!v) throw SimError("field \"saveToAlbumFails\" must be true or false");
    PhotoLibrary::shared().setSaveFails(*v);
  });
  device.registerAction("addAssets", [](const Json& fields) {
    auto it = fields.find("assets");
    if (it == fields.end() || !it->is_array()) throw SimError("field \"assets\" must be a list");
    // Checked in full before any is added, so a bad list changes nothing.
    std::vector<std::pair<std::shared_ptr<PHAsset>, bool>> assets;
    for (const auto& a : *it) {
      if (!a.is_object()) throw SimError("each asset must be an object with id and path");
      auto id = SimDevice::requireString(a, "id");
      // A relative path is resolved against the process's working directory at the time the action
      // runs.
      auto path = std::filesystem::absolute(SimDevice::requireString(a, "path"));
      if (!std::filesystem::is_regular_file(path)) throw SimError("asset \"" + id + "\": no file at " + path.string());
      // By default an asset is not in the limited set and is on the device.
      bool limited = SimDevice::optionalBool(a, "limited").value_or(false);
      bool onDevice = SimDevice::optionalBool(a, "onDevice").value_or(true);
      assets.emplace_back(std::make_shared<PHAsset>(id, path, onDevice), limited);
    }
    for (auto& [asset, limited] : assets) PhotoLibrary::shared().addAsset(asset, limited);
  });
}

}  // namespace

namespace {

// The bytes of a regular file; none for anything else (a directory opens
// but cannot be read, and reading it throws).
std::optional<Bytes> readRegularFile(const std::string& path) {
  // The error_code overload makes a path that cannot be examined count as not a regular file,
  // instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads to end of file in binary mode, so the bytes come back unchanged.
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes;
}

// Returns the bytes as a shared buffer, so one buffer can back both the image and its metadata
// read. An unreadable file and a file that is not an image each throw, naming the field.
std::shared_ptr<const Bytes> readImageFile(const std::string& field, const std::string& path) {
  auto bytes = readRegularFile(path);
  if (!bytes) throw SimError("field \"" + field + "\": cannot read " + path + " (not a readable file)");
  auto data = std::make_shared<const Bytes>(std::move(*bytes));
  if (!readImageHeader(data->data(), data->size()))
    throw SimError("field \"" + field + "\": " + path + " is not a JPEG or PNG image");
  return data;
}

// The switch has no default, so the trailing return covers any value outside the named states.
const char* text(AVAuthorizationStatus s) {
  switch (s) {
    case AVAuthorizationStatus::notDetermined: return "notDetermined";
    case AVAuthorizationStatus::restricted: return "restricted";
    case AVAuthorizationStatus::denied: return "denied";
    case AVAuthorizationStatus::authorized: return "authorized";
  }
  return "notDetermined";
}

const char* text(PHAuthorizationStatus s) {
  switch (s) {
    case PHAuthorizationStatus::notDetermined: return "notDetermined";
    case PHAuthorizationStatus::restricted: return "restricted";
    case PHAuthorizationStatus::denied: return "denied";
    case PHAuthorizationStatus::authorized: return "authorized";
    case PHAuthorizationStatus::limited: return "limited";
  }
  return "notDetermined";
}

// The device's cameras, each a setting of setDevice.
void registerCameraSettings(SimDevice& device) {
  // Each lambda copies the field name and the flag's address, because the local table is gone by
  // the time they run; the flags are atomics in the shared hardware state.
  auto& hardware = CameraHardware::shared();
  const std::pair<const char*, std::atomic<bool>*> cameraSettings[] = {
      {"cameraAvailable", &hardware.available}, {"frontCamera", &hardware.front}, {"rearCamera", &hardware.rear}};
  for (const auto& setting : cameraSettings) {
    device.registerDeviceSetting(setting.first, [field = setting.first, flag = setting.second](const Json& fields) {
      auto v = SimDevice::optionalBool(fields, field);
      if (!v) throw SimError(std::string("field \"") + field + "\" must be true or false");
      *flag = *v;
    });
  }
}

// The permission states, and how the next prompts are answered.
void registerPermissionFields(SimDevice& device) {
  // value_or("") turns a missing field into a failed lookup, so it is refused with the list of
  // accepted states.
  device.registerActionField("setAuthorization", "camera", [](const Json& fields) {
    static const std::map<std::string, AVAuthorizationStatus> states = {
        {"notDetermined", AVAuthorizationStatus::notDetermined},
        {"restricted", AVAuthorizationStatus::restricted},
        {"denied", AVAuthorizationStatus::denied},
        {"authorized", AVAuthorizationStatus::authorized}};
    auto it = states.find(SimDevice::optionalString(fields, "camera").value_or(""));
    if (it == states.end())
      throw SimError("field \"camera\" must be one of notDetermined, restricted, denied, authorized");
    AVCaptureDevice::setAuthorizationStatus(it->second);
  });
  device.registerActionField("setAuthorization", "photos", [](const Json& fields) {
    static const std::map<std::string, PHAuthorizationStatus> states = {
        {"notDetermined", PHAuthorizationStatus::notDetermined},
        {"restricted", PHAuthorizationStatus::restricted},
        {"denied", PHAuthorizationStatus::denied},
        {"authorized", PHAuthorizationStatus::authorized},
        {"limited", PHAuthorizationStatus::limited}};
    auto it = states.find(SimDevice::optionalString(fields, "photos").value_or(""));
    if (it == states.end())
      throw SimError("field \"photos\" must be one of notDetermined, restricted, denied, authorized, limited");
    PHPhotoLibrary::setAuthorizationStatus(it->second);
  });
  // Sets how the next camera prompt is answered; only grant and deny are accepted.
  device.registerActionField("setPromptAnswers", "camera", [](const Json& fields) {
    auto answer = SimDevice::optionalString(fields, "camera").value_or("");
    if (answer != "grant" && answer != "deny") throw SimError("field \"camera\" must be \"grant\" or \"deny\"");
    AVCaptureDevice::setPromptAnswer(answer == "grant" ? AVCaptureDevice::PromptAnswer::grant
                                                       : AVCaptureDevice::PromptAnswer::deny);
  });
  // The photos prompt can be answered authorized, limited or denied; notDetermined and restricted
  // are not accepted as answers here.
  device.registerActionField("setPromptAnswers", "photos", [](const Json& fields) {
    auto answer = SimDevice::optionalString(fields, "photos").value_or("");
    if (answer == "authorized")
      PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus::authorized);
    else if (answer == "limited")
      PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus::limited);
    else if (answer == "denied")
      PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus::denied);
    else
      throw SimError("field \"photos\" must be \"authorized\", \"limited\" or \"denied\"");
  });
}

// The source prompt and the camera screen.
void registerCameraScreenActions(SimDevice& device) {
  // Taps the action with the given title on the top alert; an unknown title throws.
  device.registerAction("tapAlertAction", [&device](const Json& fields) {
    auto alert = device.topPresented<UIAlertController>();
    if (!alert) throw SimError("no alert or action sheet is shown");
    auto title = SimDevice::requireString(fields, "title");
    if (!alert->tapAction(title)) throw SimError("the sheet has no action \"" + title + "\"");
  });

  // Plays a photo taken with the camera. The image file must be a readable JPEG or PNG, and an
  // optional editedImage file is checked the same way. Metadata is read unless the metadata field
  // is false, and it comes from the original file's bytes, not the edited one's.
  device.registerAction("cameraCapture", [&device](const Json& fields) {
    auto camera = device.topPresented<UIImagePickerController>();
    if (!camera) throw SimError("no camera screen is shown");
    auto imagePath = SimDevice::requireString(fields, "image");
    auto data = readImageFile("image", imagePath);
    UIImagePickerInfo info;
    info.originalImage = UIImage::withData(data);
    if (auto edited = SimDevice::optionalString(fields, "editedImage"))
      info.editedImage = UIImage::withData(readImageFile("editedImage", *edited));
    if (SimDevice::optionalBool(fields, "metadata").value_or(true))
      info.mediaMetadata = readImageProperties(data->data(), data->size());
    // With no delegate set, the capture is dropped without an error.
    if (auto d = camera->delegate()) d->imagePickerControllerDidFinishPicking(*camera, info);
  });
  device.registerAction("cameraCancel", [&device](const Json&) {
    auto camera = device.topPresented<UIImagePickerController>();
    if (!camera) throw SimError("no camera screen is shown");
    if (auto d = camera->delegate()) d->imagePickerControllerDidCancel(*camera);
  });
}

// One item the user chose in the photo picker: a library asset, a file of
// theirs, or one that does not load.
PHPickerResult pickedItem(const Json& item, const PHPickerConfiguration& configuration) {
  // Accepts three forms. {"broken": true} gives a provider with no data, so loading it fails. A
  // string that names a library asset is read from that asset's file. Any other string is read as
  // a file path.
  PHPickerResult result;
  if (item.is_object() && item.value("broken", false)) {
    result.itemProvider = std::make_shared<NSItemProvider>(nullptr);
  } else if (item.is_string()) {
    auto name = item.get<std::string>();
    if (auto asset = PhotoLibrary::shared().asset(name)) {
      // The picker shows only photos the user has on the device.
      auto bytes = readRegularFile(asset->path());
      // An asset whose file cannot be read gets an empty provider, which fails when loaded rather
      // than here.
      result.itemProvider =
          std::make_shared<NSItemProvider>(bytes ? std::make_shared<const Bytes>(std::move(*bytes)) : nullptr);
      // The asset id is reported only when the picker was set up with the shared library.
      if (configuration.sharedPhotoLibrary) result.assetIdentifier = name;
    } else {
      // A file of the user's that is not in the library; the images-only
      // filter hides anything else.
      auto bytes = readRegularFile(name);
      if (!bytes) throw SimError("pickerFinish: \"" + name + "\" is neither an asset id nor a readable file");
      auto data = std::make_shared<const Bytes>(std::move(*bytes));
      // For example, with imagesOnly set, a path to a text file throws; without it, the file's
      // bytes are handed over as they are.
      if (configuration.imagesOnly && !readImageHeader(data->data(), data->size()))
        throw SimError("pickerFinish: \"" + name + "\" is not an image, and the picker shows only images");
      result.itemProvider = std::make_shared<NSItemProvider>(data);
    }
  } else {
    throw SimError("each item must be an asset id, a file path or {\"broken\": true}");
  }
  return result;
}

// The photo picker and the limited-library screen.
void registerPickerActions(SimDevice& device) {
  device.registerAction("pickerFinish", [&device](const Json& fields) {
    auto picker = device.topPresented<PHPickerViewController>();
    if (!picker) throw SimError("no photo picker is shown");
    auto it = fields.find("items");
    if (it == fields.end() || !it->is_array()) throw SimError("field \"items\" must be a list");
    const auto& configuration = picker->configuration();
    // A selectionLimit of 0 or below means no limit; with a limit of 1, a two-item list throws
    // before the delegate hears anything.
    if (configuration.selectionLimit > 0 && it->size() > static_cast<std::size_t>(configuration.selectionLimit))
      throw SimError("the picker lets the user choose at most " + std::to_string(configuration.selectionLimit) +
                     " item(s)");
    std::vector<PHPickerResult> results;
    // Every item is turned into a result before the delegate is called, so one bad item throws and
    // none is delivered; an empty list reaches the delegate as it is.
    for (const auto& item : *it) {
      results.push_back(pickedItem(item, configuration));
    }
    if (auto d = picker->delegate()) d->pickerDidFinishPicking(*picker, std::move(results));
  });

  device.registerAction("limitedPickerFinish", [&device](const Json& fields) {
    auto picker = device.topPresented<PHLimitedLibraryPickerViewController>();
    if (!picker) throw SimError("no limited-library screen is shown");
    auto it = fields.find("selected");
    if (it == fields.end() || !it->is_array()) throw SimError("field \"selected\" must be a list of asset ids");
    std::vector<std::string> selected;
    // All ids are checked first, so an unknown one throws before the library changes.
    for (const auto& id : *it) {
      if (!id.is_string() || !PhotoLibrary::shared().asset(id.get<std::string>()))
        throw SimError("\"selected\" holds an unknown asset id: " + id.dump());
      selected.push_back(id.get<std::string>());
    }
    // The selection becomes the limited set.
    for (const auto& e : PhotoLibrary::shared().entries())
      PhotoLibrary::shared().addAsset(
          e.asset, std::find(selected.begin(), selected.end(), e.asset->localIdentifier()) != selected.end());
    // The screen closes before its completion runs with the chosen ids.
    picker->dismiss(true);
    if (picker->completion()) picker->completion()(selected);
  });
}

// The "photos" snapshot lists each asset with its flags, the saved count, whether saves fail, and
// both authorization states, with photos read at read-write level.
void registerPhotosSnapshot(SimDevice& device) {
  device.registerSnapshot("photos", [] {
    auto& library = PhotoLibrary::shared();
    Json assets = Json::array();
    for (const auto& e : library.entries())
      assets.push_back(Json{{"id", e.asset->localIdentifier()},
                            {"path", e.asset->path().string()},
                            {"limited", e.limited},
                            {"onDevice", e.asset->onDevice()}});
    return Json{{"assets", assets},
                {"saved", library.savedCount()},
                {"saveFails", library.saveFails()},
                {"authorization",
                 {{"camera", text(AVCaptureDevice::authorizationStatusForVideo())},
                  {"photos", text(PHPhotoLibrary::authorizationStatus(PHAccessLevel::readWrite))}}}};
  });
}

// Permissions are reset and every camera flag is turned on before the settings are registered, so
// each device starts with all cameras present.
void installCamera(SimDevice& device) {
  AVCaptureDevice::reset();
  PHPhotoLibrary::reset();
  auto& hardware = CameraHardware::shared();
  hardware.available = true;
  hardware.front = true;
  hardware.rear = true;
  registerCameraSettings(device);
  registerPermissionFields(device);
  registerCameraScreenActions(device);
  registerPickerActions(device);
  registerPhotosSnapshot(device);
}

}  // namespace

}  // namespace ostrel::platform

namespace ostrel::plugins {

// The part of the simulated device this plug-in's platform services need.
void CameraPlugin::installDevicePart(platform::SimDevice& device) {
  // The library is reset and its actions registered before the camera part is installed.
  platform::installPhotos(device);
  platform::installCamera(device);
}

}  // namespace ostrel::plugins
