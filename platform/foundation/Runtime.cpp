/*
 * Keeps the process's class table: factories by class name, and for each declared class a selector
 * table of shared implementations that can be read, swapped, added and called. One mutex guards
 * both maps. Factories and implementations are copied out and called only after the mutex is
 * released.
 */
#include "platform/foundation/Runtime.h"

namespace ostrel::platform {

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

void Runtime::registerClass(const std::string& name, Factory factory) {
  std::lock_guard lock(mutex_);
  // Registering a name again replaces its factory.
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
    // The factory is copied and then called unlocked, so it can use the runtime itself without
    // deadlocking on the non-recursive mutex.
    factory = it->second;
  }
  return factory();
}

void Runtime::declareClass(const std::string& name) {
  std::lock_guard lock(mutex_);
  // operator[] creates an empty method table only for a new class; a class that already has
  // methods keeps them.
  methods_[name];
}

Runtime::IMP Runtime::instanceMethod(const std::string& className, const std::string& selector) const {
  std::lock_guard lock(mutex_);
  auto cls = methods_.find(className);
  if (cls == methods_.end()) return nullptr;
  auto m = cls->second.find(selector);
  return m == cls->second.end() ? nullptr : m->second;
}

bool Runtime::setImplementation(const std::string& className, const std::string& selector, IMP imp) {
  std::lock_guard lock(mutex_);
  auto cls = methods_.find(className);
  if (cls == methods_.end()) return false;
  auto m = cls->second.find(selector);
  if (m == cls->second.end()) return false;
  m->second = std::move(imp);
  return true;
}

bool Runtime::addMethod(const std::string& className, const std::string& selector, IMP imp, const std::string&) {
  std::lock_guard lock(mutex_);
  auto cls = methods_.find(className);
  // This only adds; replacing an existing method goes through setImplementation.
  if (cls == methods_.end() || cls->second.count(selector)) return false;
  cls->second[selector] = std::move(imp);
  return true;
}

std::optional<std::any> Runtime::call(const std::string& className, const std::string& selector) const {
  auto imp = instanceMethod(className, selector);
  // A missing method and an IMP holding an empty function both give none.
  if (!imp || !*imp) return std::nullopt;
  return (*imp)();
}

void Runtime::resetMethods() {
  std::lock_guard lock(mutex_);
  // Factories in classes_ stay. Only the method tables go, so addMethod fails until the class is
  // declared again.
  methods_.clear();
}

}  // namespace ostrel::platform
