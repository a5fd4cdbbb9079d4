#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformValue.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"

namespace ostrel::platform {

enum class AVAuthorizationStatus : long { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
enum class PHAuthorizationStatus : long { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

// One photo of the library: where its data lives and whether it is on the
// device (a photo kept only in the cloud needs the network to load).
class PHAsset {
 public:
  PHAsset(std::string localIdentifier, std::filesystem::path path, bool onDevice = true)
      : localIdentifier_(std::move(localIdentifier)), path_(std::move(path)), onDevice_(onDevice) {}
  const std::string& localIdentifier() const { return localIdentifier_; }
  const std::filesystem::path& path() const { return path_; }
  bool onDevice() const { return onDevice_; }
  // The stored size of the photo, read from its file (0 when unreadable).
  int pixelWidth() const;
  int pixelHeight() const;

 private:
  std::optional<ImageHeader> storedHeader() const;

  std::string localIdentifier_;
  std::filesystem::path path_;
  bool onDevice_;
};

enum class PHImageRequestOptionsVersion { current, unadjusted, original };
enum class PHImageRequestOptionsDeliveryMode { opportunistic, highQualityFormat, fastFormat };
enum class PHImageRequestOptionsResizeMode { none, fast, exact };

struct PHImageRequestOptions {
  bool synchronous = false;
  bool networkAccessAllowed = false;
  PHImageRequestOptionsVersion version = PHImageRequestOptionsVersion::current;
  PHImageRequestOptionsDeliveryMode deliveryMode = PHImageRequestOptionsDeliveryMode::opportunistic;
  PHImageRequestOptionsResizeMode resizeMode = PHImageRequestOptionsResizeMode::fast;
};

// The device's photo library: its assets, which of them are in the limited
// selection, and the saved-photos album.
class PhotoLibrary {
 public:
  struct Entry {
    std::shared_ptr<PHAsset> asset;
    bool limited = false;
  };
  static PhotoLibrary& shared();

  void reset();
  void addAsset(std::shared_ptr<PHAsset> asset, bool limited);
  std::vector<Entry> entries() const;
  std::shared_ptr<PHAsset> asset(const std::string& localIdentifier) const;

  // The saved-photos album: how many photos were added, and whether the next
  // saves fail.
  void setSaveFails(bool fails) { saveFails_ = fails; }
  bool saveFails() const { return saveFails_.load(); }
  void recordSaved();
  std::size_t savedCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t saved_ = 0;
  std::atomic<bool> saveFails_{false};
};

class PHCachingImageManager {
 public:
  using DataHandler = std::function<void(const std::optional<Bytes>& data, const std::string& dataUTI,
                                         UIImageOrientation orientation, const PlatformDictionary& info)>;
  // With `synchronous` set, the handler runs before this returns; otherwise
  // on a global queue. An asset not on the device gives no data unless
  // network access is allowed.
  void requestImageDataAndOrientation(const std::shared_ptr<PHAsset>& asset, const PHImageRequestOptions& options,
                                      DataHandler handler);
};

enum class PHImageContentMode { aspectFit, aspectFill };

// Full images of assets, answered on a global queue (or before returning
// when the request is synchronous). The answer has no image when the data is
// not on the device and the network may not be used, or does not decode.
class PHImageManager {
 public:
  static PHImageManager& defaultManager();
  void requestImage(const std::shared_ptr<PHAsset>& asset, CGSize targetSize, PHImageContentMode contentMode,
                    const PHImageRequestOptions& options,
                    std::function<void(std::shared_ptr<UIImage> image, const PlatformDictionary& info)> handler);
};

// Adds the image to the saved-photos album and calls `completion` on the main
// queue with the error, if any. The completion keeps whatever it captures
// alive until it has run.
void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image,
                                    std::function<void(const std::optional<NSError>& error)> completion);

}  // namespace ostrel::platform
