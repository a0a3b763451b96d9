/*
 * Keeps what commands and background work share. The event sink is swapped and read with atomic
 * shared_ptr operations, so a reader's copy keeps its sink alive during a replacement.
 */
#include "app/app.h"

#include "app/events.h"

namespace app {

App::App(runtime::Runtime& runtime) : runtime_(runtime) {}
// Defined here because destroying the unique_ptr needs the complete EventRegistry, which the
// header only declares.
App::~App() = default;

void App::set_event_sink(std::shared_ptr<EventSink> sink) { std::atomic_store(&sink_, std::move(sink)); }
std::shared_ptr<EventSink> App::event_sink() const { return std::atomic_load(&sink_); }

EventRegistry* App::event_registry() const { return event_registry_.get(); }
void App::set_event_registry(std::unique_ptr<EventRegistry> registry) { event_registry_ = std::move(registry); }

}  // namespace app
