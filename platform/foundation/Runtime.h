#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

  // Instance methods as replaceable implementations, by class and selector.
  // An implementation is shared, so that one saved earlier can be put back.
  using IMP = std::shared_ptr<const std::function<std::any()>>;
  static IMP makeIMP(std::function<std::any()> body) {
    return std::make_shared<const std::function<std::any()>>(std::move(body));
  }
  // Declares a class that has methods but no factory (a class of the
  // platform's own that the app never instantiates).
  void declareClass(const std::string& name);
  // class_getInstanceMethod + method_getImplementation; none when the class
  // or the method does not exist.
  IMP instanceMethod(const std::string& className, const std::string& selector) const;
  // method_setImplementation: false when the class or method does not exist.
  bool setImplementation(const std::string& className, const std::string& selector, IMP imp);
  // class_addMethod: false when the class does not exist or already has it.
  bool addMethod(const std::string& className, const std::string& selector, IMP imp, const std::string& types);
  // Calls the method; none when it does not exist.
  std::optional<std::any> call(const std::string& className, const std::string& selector) const;
  // Drops every declared class's methods (a fresh process, for tests).
  void resetMethods();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory> classes_;
  std::map<std::string, std::map<std::string, IMP>> methods_;
};

// NSStringFromClass: the name a class is registered under.
template <class T>
std::string NSStringFromClass() {
  return T::kClassName;
}

}  // namespace ostrel::platform
