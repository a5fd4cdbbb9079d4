#include "bridge/ApplicationDelegateProxy.h"

#include "bridge/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace ostrel {
namespace {
// Guards only which proxy is current; each proxy guards its own remembered URL with its own mutex.
std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ApplicationDelegateProxy>& sharedProxy() {
  static auto proxy = std::make_shared<ApplicationDelegateProxy>();
  return proxy;
}
}  // namespace

std::shared_ptr<ApplicationDelegateProxy> ApplicationDelegateProxy::shared() {
  std::lock_guard lock(sharedMutex());
  return sharedProxy();
}

void ApplicationDelegateProxy::setShared(std::shared_ptr<ApplicationDelegateProxy> proxy) {
  std::lock_guard lock(sharedMutex());
  // A null argument installs a fresh default proxy, so shared() never returns null.
  sharedProxy() = proxy ? std::move(proxy) : std::make_shared<ApplicationDelegateProxy>();
}

bool ApplicationDelegateProxy::application(platform::UIApplication&, const platform::URL& url,
                                           const platform::PlatformDictionary& options) {
  // The URL is recorded before the post is made, so it is already set by the time observers are
  // notified.
  setLastURL(url);
  platform::NotificationCenter::defaultCenter()->post(ostrelOpenURL, OpenedURL{url, options});
  return true;
}

bool ApplicationDelegateProxy::application(platform::UIApplication&, const platform::NSUserActivity& activity,
                                           platform::RestorationHandler) {
  // Only a web-browsing activity that carries a URL is handled; anything else returns false and
  // leaves the remembered URL as it was.
  if (activity.activityType != platform::NSUserActivityTypeBrowsingWeb || !activity.webpageURL) return false;
  setLastURL(activity.webpageURL);
  platform::NotificationCenter::defaultCenter()->post(ostrelOpenUniversalLink, OpenedURL{*activity.webpageURL, {}});
  return true;
}

std::optional<platform::URL> ApplicationDelegateProxy::lastURL() const {
  std::lock_guard lock(mutex_);
  return lastURL_;
}

void ApplicationDelegateProxy::setLastURL(std::optional<platform::URL> url) {
  std::lock_guard lock(mutex_);
  lastURL_ = std::move(url);
}

}  // namespace ostrel
