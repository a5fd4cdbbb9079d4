#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/UIApplication.h"

namespace ostrel {

// Turns URL opens and universal-link continuations into bridge notifications
// and remembers the last URL opened.
class ApplicationDelegateProxy {
 public:
  virtual ~ApplicationDelegateProxy() = default;

  static std::shared_ptr<ApplicationDelegateProxy> shared();
  // Replaces the process-wide proxy (hosts start clean; tests substitute one).
  static void setShared(std::shared_ptr<ApplicationDelegateProxy> proxy);

  // application(_:open:options:): remembers the URL, posts ostrelOpenURL; true.
  virtual bool application(platform::UIApplication& app, const platform::URL& url,
                           const platform::PlatformDictionary& options);
  // application(_:continue:restorationHandler:): a web-browsing activity with
  // a URL is remembered and posted as ostrelOpenUniversalLink (true); any
  // other activity is not handled (false).
  virtual bool application(platform::UIApplication& app, const platform::NSUserActivity& activity,
                           platform::RestorationHandler restorationHandler);

  std::optional<platform::URL> lastURL() const;
  void setLastURL(std::optional<platform::URL> url);

 private:
  mutable std::mutex mutex_;
  std::optional<platform::URL> lastURL_;
};

}  // namespace ostrel
