#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel::platform {

// Root of the platform's object classes: every object can say its class name.
class NSObject {
 public:
  virtual ~NSObject() = default;
  virtual std::string className() const = 0;
};

// The platform's class table: classes looked up and instantiated by name.
class Runtime {
 public:
  using Factory = std::function<std::shared_ptr<NSObject>()>;
  static Runtime& shared();

  void registerClass(const std::string& name, Factory factory);
  template <class T>
  void registerClass() {
    registerClass(T::kClassName, [] { return std::make_shared<T>(); });
  }
  bool hasClass(const std::string& name) const;
  std::shared_ptr<NSObject> instantiate(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory> classes_;
};

// NSStringFromClass: the name a class is registered under.
template <class T>
std::string NSStringFromClass() {
  return T::kClassName;
}

}  // namespace ostrel::platform
