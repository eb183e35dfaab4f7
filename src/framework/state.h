#pragma once
// Managed state: values registered with the framework by their type.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace parlune::fw {

class StateRegistry {
 public:
  // Registers the value of type T; a second registration of the same type replaces it.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    values_[std::type_index(typeid(T))] = std::move(value);
  }

  // The value of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace parlune::fw
