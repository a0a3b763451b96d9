/*
 * Maps a type to its one shared object behind a reader-writer lock. Placing inserts under the
 * exclusive lock; a lookup copies the pointer out under the shared one, so the object stays alive
 * for the caller after the lock is gone.
 */
#include "runtime/state.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

namespace runtime {

std::string StateRegistry::type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type.name();
  std::string name(demangled);
  // __cxa_demangle allocates its result with malloc, so it is freed here, once the text has been
  // copied.
  std::free(demangled);
  return name;
}

core::Result<void> StateRegistry::place_erased(const std::type_info& type, std::shared_ptr<void> object) {
  if (!object) return core::fail(fmt::format("cannot manage an empty state for type `{}`", type_name(type)));
  std::unique_lock lock(mutex_);
  auto [it, inserted] = objects_.try_emplace(std::type_index(type), std::move(object));
  if (!inserted) return core::fail(fmt::format("state for type `{}` is already managed", type_name(type)));
  return {};
}

std::shared_ptr<void> StateRegistry::get_erased(const std::type_info& type) const {
  std::shared_lock lock(mutex_);
  auto it = objects_.find(std::type_index(type));
  return it == objects_.end() ? nullptr : it->second;
}

}  // namespace runtime
