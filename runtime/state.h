#pragma once
// The managed-state registry: one shared object per type, placed once and kept for the life of
// the registry, found by its type. Objects that need exclusive access are placed as
// AsyncMutex<T>.
#include <memory>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "core/result.h"

namespace runtime {

class StateRegistry {
 public:
  // Refuses a second object of a type already placed, and an empty pointer.
  template <typename T>
  core::Result<void> place(std::shared_ptr<T> object) {
    return place_erased(typeid(T), std::shared_ptr<void>(std::move(object)));
  }

  // The object placed for T, or null when there is none.
  template <typename T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(typeid(T)));
  }

  // The readable name of a type, for error texts.
  static std::string type_name(const std::type_info& type);

 private:
  core::Result<void> place_erased(const std::type_info& type, std::shared_ptr<void> object);
  std::shared_ptr<void> get_erased(const std::type_info& type) const;

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace runtime
