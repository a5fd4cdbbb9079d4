#include "platform/ui/UIApplication.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadCheck.h"

namespace ostrel::platform {
namespace {
// Both values are atomic, so any thread can read the host and the existence flag.
std::atomic<ApplicationHost*> gHost{nullptr};
std::atomic<bool> gExists{false};
}  // namespace

std::string toString(UIApplicationState state) {
  switch (state) {
    case UIApplicationState::active: return "active";
    case UIApplicationState::inactive: return "inactive";
    case UIApplicationState::background: return "background";
  }
  // Reached only for a value outside the three enumerators.
  return "inactive";
}

UIDevice& UIDevice::current() {
  static UIDevice device;
  return device;
}

UIApplication& UIApplication::shared() {
  static UIApplication app;
  // The flag is set on every call, so exists() reports whether shared() has ever been called.
  gExists = true;
  return app;
}

bool UIApplication::exists() { return gExists.load(); }
void UIApplication::setHost(ApplicationHost* host) { gHost = host; }
ApplicationHost* UIApplication::host() { return gHost.load(); }

// Moves one step at a time through active, inactive and background, and posts each step's
// notification right after its delegate callback. For example, going from background to active
// calls applicationWillEnterForeground, becomes inactive, then becomes active and calls
// applicationDidBecomeActive. Going from active to background resigns active first. Leaving
// background calls the delegate before the state changes; the other steps change the state first.
void UIApplication::transition(UIApplicationState target) {
  OSTREL_MAIN_THREAD_ONLY("UIApplication::transition");
  auto center = NotificationCenter::defaultCenter();
  // A local copy keeps the same delegate for the whole walk, even if a callback replaces
  // delegate_.
  auto delegate = delegate_;
  while (state_ != target) {
    switch (state_) {
      case UIApplicationState::active:
        state_ = UIApplicationState::inactive;
        if (delegate) delegate->applicationWillResignActive(*this);
        center->post(UIApplicationWillResignActiveNotification);
        break;
      case UIApplicationState::inactive:
        if (target == UIApplicationState::active) {
          state_ = UIApplicationState::active;
          if (delegate) delegate->applicationDidBecomeActive(*this);
          center->post(UIApplicationDidBecomeActiveNotification);
        } else {
          state_ = UIApplicationState::background;
          if (delegate) delegate->applicationDidEnterBackground(*this);
          center->post(UIApplicationDidEnterBackgroundNotification);
        }
        break;
      case UIApplicationState::background:
        if (delegate) delegate->applicationWillEnterForeground(*this);
        center->post(UIApplicationWillEnterForegroundNotification);
        state_ = UIApplicationState::inactive;
        break;
    }
  }
}

// Scenes are searched in order, and the first key window found is returned.
std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
  for (const auto& scene : scenes_)
    if (auto w = scene->keyWindow()) return w;
  return nullptr;
}

void UIApplication::setRemoteRegistrationHandler(RegistrationHandler handler) {
  std::lock_guard lock(handlerMutex_);
  registrationHandler_ = std::move(handler);
}

void UIApplication::registerForRemoteNotifications() {
  // The handler is copied under the lock and called outside it. A handler can therefore set a new
  // handler without deadlocking on the non-recursive mutex.
  RegistrationHandler handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = registrationHandler_;
  }
  if (handler) handler(*this);
}

// Clears only the registered flag; the registration handler is kept.
void UIApplication::unregisterForRemoteNotifications() { registered_ = false; }

// The state returns to inactive directly, without delegate callbacks or notifications.
void UIApplication::reset() {
  state_ = UIApplicationState::inactive;
  delegate_.reset();
  scenes_.clear();
  setRemoteRegistrationHandler(nullptr);
  registered_ = false;
  badge_ = 0;
}

// Returns 1 when the named class does not instantiate as a UIApplicationDelegate, or when no host
// is set. Otherwise it returns whatever the host's run returns. The delegate is installed before
// the host is checked.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName) {
  auto& app = UIApplication::shared();
  auto object = Runtime::shared().instantiate(delegateClassName);
  auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(object);
  if (!delegate) {
    Log::write(LogChannel::oslog, "UIApplicationMain: no application delegate class named " + delegateClassName);
    return 1;
  }
  app.setDelegate(delegate);
  auto* host = UIApplication::host();
  if (!host) {
    Log::write(LogChannel::oslog, "UIApplicationMain: no host to run the application");
    return 1;
  }
  return host->runApplication(app);
}

}  // namespace ostrel::platform
