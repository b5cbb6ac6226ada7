#pragma once
// Factories of the workbench classes by their plain names ("CSVLoader",
// "ZeroR"); each module registers its classes, Utilities::forName uses them.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "MachineLearning/base/OptionHandler.h"

namespace velto {

class ClassRegistry {
 public:
  using Factory = std::function<std::unique_ptr<WorkbenchObject>()>;

  static ClassRegistry& sharedRegistry();

  // Registers (or replaces) the factory of a class name.
  void registerClass(const std::string& className, Factory factory);
  template <class T>
  void registerClass(const std::string& className) {
    registerClass(className, [] { return std::unique_ptr<WorkbenchObject>(std::make_unique<T>()); });
  }
  bool contains(std::string_view className) const;
  // A new object of the class; null when no class has that name.
  std::unique_ptr<WorkbenchObject> create(std::string_view className) const;
  std::vector<std::string> classNames() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace velto
