#pragma once
// Managed state: process-wide values registered once and looked up by their type
// (the tray item handles, for instance).
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velorin::lib {

class ManagedState {
 public:
  // Registers the value for its type; a second registration of the same type is dropped.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> guard(lock_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered for the type, or null.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The application's managed state.
ManagedState& managed_state();

}  // namespace velorin::lib
