#pragma once
// The nine events: their registration at assembly, mounting during set-up, and emission.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>

#include "app/app.h"
#include "core/result.h"
#include "model/describe.h"
#include "model/types.h"
#include "task/definitions.h"

namespace app {

struct EventRegistration {
  uint64_t type_key = 0;
  // Registers the payload type in the type collection; answers its reference.
  std::function<model::types::Shape(model::types::TypeCollection&)> register_type;
};

// Event name -> registration, sorted by name; one name may be registered once.
class EventCollection {
 public:
  template <model::describe::NamedType T>
  core::Result<void> add() {
    return add_named(std::string(model::describe::event_name<T>()),
                     EventRegistration{model::describe::type_id<T>().key, [](model::types::TypeCollection& c) {
                                         return model::describe::type_reference<T>(c);
                                       }});
  }
  core::Result<void> add_named(std::string name, EventRegistration registration);
  const std::map<std::string, EventRegistration>& entries() const { return entries_; }

 private:
  std::map<std::string, EventRegistration> entries_;
};

// The nine events in their order of registration.
core::Result<EventCollection> collect_events();

// The payload types that were mounted, by type key.
class EventRegistry {
 public:
  void insert(uint64_t key);
  bool contains(uint64_t key) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_set<uint64_t> keys_;
};

// Creates the application's registry if there is none and adds every collected payload type.
void mount_events(App& app, const EventCollection& events);

namespace detail {
// Stops the process: emitting before mounting, or a type that was never registered, is a
// programming error.
[[noreturn]] void unregistered_event(std::string_view type_name, bool mounted);
core::Result<void> deliver(App& app, std::string_view name, std::string_view payload);
}  // namespace detail

// Emits a payload under its type's event name to every window (or the serve stream).
template <model::describe::NamedType T>
core::Result<void> emit(App& app, const T& payload) {
  EventRegistry* registry = app.event_registry();
  if (registry == nullptr || !registry->contains(model::describe::type_id<T>().key))
    detail::unregistered_event(model::describe::NamedTypeInfo<T>::header.name, registry != nullptr);
  auto json = model::describe::to_json(payload);
  if (!json) return core::fail(json.error());
  return detail::deliver(app, model::describe::event_name<T>(), *json);
}

// The status callback of the application's task container.
void emit_task_status_changed(const AppHandle& app, int64_t id, ::task::TaskStatus status);
core::Result<void> emit_new_notification_event(App& app);

}  // namespace app
