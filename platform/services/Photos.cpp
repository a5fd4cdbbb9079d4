/*
 * Backs the photo services with real files. PhotoLibrary is a process-wide, mutex-guarded list of
 * assets, each marked in or out of the limited selection, plus a saved-photos counter and a switch
 * that makes saves fail. Asset sizes and both image requests go through readAssetData. That helper
 * reads an asset's file only when the asset is on the device or network access is allowed.
 * Requests run their read inline when synchronous, otherwise on a user-initiated global queue.
 */
#include "platform/services/Photos.h"

#include <fstream>
#include <iterator>

#include "platform/foundation/DispatchQueue.h"

namespace ostrel::platform {

PhotoLibrary& PhotoLibrary::shared() {
  static auto* library = new PhotoLibrary();  // lives for the process; queued work may outlive statics
  return *library;
}

void PhotoLibrary::reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  saved_ = 0;
  saveFails_ = false;
}

void PhotoLibrary::addAsset(std::shared_ptr<PHAsset> asset, bool limited) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    // Re-adding an existing identifier replaces that entry in place and keeps its position, so
    // re-adding "A" as limited updates it rather than adding a second "A".
    if (e.asset->localIdentifier() == asset->localIdentifier()) {
      e = {std::move(asset), limited};
      return;
    }
  }
  entries_.push_back({std::move(asset), limited});
}

std::vector<PhotoLibrary::Entry> PhotoLibrary::entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy so callers can iterate without holding the lock.
  return entries_;
}

std::shared_ptr<PHAsset> PhotoLibrary::asset(const std::string& localIdentifier) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.asset->localIdentifier() == localIdentifier) return e.asset;
  return nullptr;
}

void PhotoLibrary::recordSaved() {
  std::lock_guard lock(mutex_);
  ++saved_;
}

std::size_t PhotoLibrary::savedCount() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

namespace {
std::optional<Bytes> readAssetData(const PHAsset* asset, bool networkAccessAllowed) {
  // A cloud-only asset gives nothing unless the network is allowed. A missing, unreadable or empty
  // file also gives nothing.
  if (!asset || !(asset->onDevice() || networkAccessAllowed)) return std::nullopt;
  std::ifstream in(asset->path(), std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) return std::nullopt;
  return data;
}
}  // namespace

std::optional<ImageHeader> PHAsset::storedHeader() const {
  // Sizes always allow the network. Each call reads the whole file again, so pixelWidth and
  // pixelHeight each read it once.
  auto data = readAssetData(this, true);
  return data ? readImageHeader(data->data(), data->size()) : std::nullopt;
}

int PHAsset::pixelWidth() const {
  auto header = storedHeader();
  return header ? header->width : 0;
}

int PHAsset::pixelHeight() const {
  auto header = storedHeader();
  return header ? header->height : 0;
}

PHImageManager& PHImageManager::defaultManager() {
  static auto* manager = new PHImageManager();
  return *manager;
}

void PHImageManager::requestImage(const std::shared_ptr<PHAsset>& asset, CGSize, PHImageContentMode,
                                  const PHImageRequestOptions& options,
                                  std::function<void(std::shared_ptr<UIImage>, const PlatformDictionary&)> handler) {
  // The image keeps its encoded bytes and decodes when drawn, so an answer
  // holds no decoded bitmap.
  auto work = [asset, options, handler = std::move(handler)] {
    auto data = readAssetData(asset.get(), options.networkAccessAllowed);
    // A null image is passed when there is no data; the info dictionary is always empty.
    handler(data ? UIImage::withData(std::move(*data)) : nullptr, {});
  };
  if (options.synchronous)
    work();
  else
    DispatchQueue::global(QoS::userInitiated)->async(std::move(work));
}

void PHCachingImageManager::requestImageDataAndOrientation(const std::shared_ptr<PHAsset>& asset,
                                                           const PHImageRequestOptions& options, DataHandler handler) {
  auto work = [asset, options, handler = std::move(handler)] {
    auto data = readAssetData(asset.get(), options.networkAccessAllowed);
    // Whenever there is data, the type is reported as JPEG and the orientation as up, whatever the
    // file holds. Without data, the type is an empty string.
    handler(data, data ? "public.jpeg" : "", UIImageOrientation::up, {});
  };
  if (options.synchronous)
    work();
  else
    DispatchQueue::global(QoS::userInitiated)->async(std::move(work));
}

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image,
                                    std::function<void(const std::optional<NSError>& error)> completion) {
  auto& library = PhotoLibrary::shared();
  std::optional<NSError> error;
  // A null image or the fail switch yields the error. A success is counted at once, so savedCount
  // includes it before the completion runs.
  if (!image || library.saveFails())
    error = NSError{"ALAssetsLibraryErrorDomain", -3310, "Data unavailable"};
  else
    library.recordSaved();
  DispatchQueue::main()->async([completion = std::move(completion), error] {
    // An empty completion is skipped.
    if (completion) completion(error);
  });
}

}  // namespace ostrel::platform
