/*
 * Resets the shared photo library when installed, then adds a saveToAlbumFails device setting and
 * an addAssets action. addAssets checks every entry before adding any: each must be an object with
 * an id and a path to an existing regular file. It then builds one PHAsset per entry and adds them
 * in list order, each with its limited flag.
 */
#include <filesystem>

#include "platform/services/Photos.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimExtensions.h"

namespace ostrel::platform {

void installPhotosSim(SimDevice& device) {
  PhotoLibrary::shared().reset();
  device.registerDeviceSetting("saveToAlbumFails", [](const Json& fields) {
    // The setting receives the whole fields object and reads only its own key; a missing or
    // non-boolean value is rejected.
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
      // A relative path is resolved against the process's current directory, so each asset stores
      // an absolute path.
      auto path = std::filesystem::absolute(SimDevice::requireString(a, "path"));
      if (!std::filesystem::is_regular_file(path)) throw SimError("asset \"" + id + "\": no file at " + path.string());
      // Without these fields, an asset is not limited and is on the device.
      bool limited = SimDevice::optionalBool(a, "limited").value_or(false);
      bool onDevice = SimDevice::optionalBool(a, "onDevice").value_or(true);
      assets.emplace_back(std::make_shared<PHAsset>(id, path, onDevice), limited);
    }
    for (auto& [asset, limited] : assets) PhotoLibrary::shared().addAsset(asset, limited);
  });
}

}  // namespace ostrel::platform
