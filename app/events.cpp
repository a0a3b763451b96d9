/*
 * Gathers the event payload types into a name-sorted collection, mounts their type keys into the
 * application's registry, and hands emitted payloads to the event sink. The emit template in the
 * header joins these steps: it looks the type up in the registry, writes the payload as JSON and
 * calls deliver. Mounting has to come before the first emit, which otherwise aborts the process.
 */
#include "app/events.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "logging/log.h"
#include "model/events.h"
#include "model/update_progress.h"
#include "zindo/import_handler/events.h"

namespace app {

core::Result<void> EventCollection::add_named(std::string name, EventRegistration registration) {
  // Checked first because emplace leaves an existing entry alone without an error, so a duplicate
  // name would go unnoticed.
  if (entries_.contains(name))
    return core::fail(fmt::format("Another event with name {} is already registered!", name));
  entries_.emplace(std::move(name), std::move(registration));
  return {};
}

core::Result<EventCollection> collect_events() {
  EventCollection events;
  // The order of registration is fixed; the collection itself is kept sorted by name.
  for (auto added :
       {events.add<::task::TaskStatusChanged>(), events.add<zindo::import_handler::events::ImportProgressEvent>(),
        events.add<zindo::import_handler::events::ImportFailedEvent>(), events.add<model::events::ProgressEvent>(),
        events.add<model::events::NewNotificationEvent>(), events.add<model::events::ImportQueueFullEvent>(),
        events.add<model::events::ImportItemNotSupportedEvent>(), events.add<model::events::ImportStartedEvent>(),
        events.add<model::update_progress::UpdateProgress>()}) {
    // The braced list has run all nine adds before the first check, so this returns the earliest
    // error in list order.
    if (!added) return std::unexpected(added.error());
  }
  return events;
}

void EventRegistry::insert(uint64_t key) {
  std::unique_lock lock(mutex_);
  keys_.insert(key);
}

bool EventRegistry::contains(uint64_t key) const {
  std::shared_lock lock(mutex_);
  return keys_.contains(key);
}

void mount_events(App& app, const EventCollection& events) {
  // An existing registry is kept, so mounting again adds to it; the set ignores keys it already
  // holds.
  if (app.event_registry() == nullptr) app.set_event_registry(std::make_unique<EventRegistry>());
  for (const auto& [name, registration] : events.entries()) app.event_registry()->insert(registration.type_key);
}

namespace detail {

void unregistered_event(std::string_view type_name, bool mounted) {
  if (!mounted)
    std::fprintf(stderr, "events were not mounted before an event was emitted\n");
  else
    std::fprintf(stderr, "Event %.*s not found in registry!\n", static_cast<int>(type_name.size()), type_name.data());
  std::abort();
}

core::Result<void> deliver(App& app, std::string_view name, std::string_view payload) {
  // No window and no event stream: nobody listens, which is no failure (a closed window misses events).
  if (auto sink = app.event_sink()) sink->deliver(name, payload);
  return {};
}

}  // namespace detail

void emit_task_status_changed(const AppHandle& app, int64_t id, ::task::TaskStatus status) {
  // deliver succeeds even without a sink, so an error here comes from turning the payload into
  // JSON.
  auto sent = emit(*app, ::task::TaskStatusChanged{id, status});
  if (!sent) logging::error("quorvel_client_lib", "Failed to emit TaskStatusChanged event: {}", sent.error());
}

core::Result<void> emit_new_notification_event(App& app) { return emit(app, model::events::NewNotificationEvent{}); }

}  // namespace app
