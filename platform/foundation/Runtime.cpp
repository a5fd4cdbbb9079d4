#include "platform/foundation/Runtime.h"

namespace ostrel::platform {

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

void Runtime::registerClass(const std::string& name, Factory factory) {
  std::lock_guard lock(mutex_);
  classes_[name] = std::move(factory);
}

bool Runtime::hasClass(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return classes_.count(name) != 0;
}

std::shared_ptr<NSObject> Runtime::instantiate(const std::string& name) const {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    if (it == classes_.end()) return nullptr;
    factory = it->second;
  }
  return factory();
}

}  // namespace ostrel::platform
