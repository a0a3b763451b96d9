/*
 * Adds environment settings and remembers, under one mutex, which names it added itself.
 */
#include "core/own_environment.h"

#include <cstdlib>
#include <mutex>

namespace core::own_environment {
namespace {

std::mutex mutex;
std::vector<std::string> set_here;

}  // namespace

bool set_unless_present(const char* name, const char* value) {
  const std::lock_guard lock(mutex);
  if (std::getenv(name) != nullptr) return false;
  if (::setenv(name, value, 0) != 0) return false;
  // Reached only after setenv succeeded, so a name that was already present is not recorded.
  set_here.emplace_back(name);
  return true;
}

std::vector<std::string> names() {
  const std::lock_guard lock(mutex);
  return set_here;
}

}  // namespace core::own_environment
