#pragma once
// The running application as commands and background work see it: the runtime, the
// managed-state registry and the way out for events.
#include <memory>
#include <string_view>

#include "runtime/state.h"

namespace runtime {
class Runtime;
}

namespace app {

class EventRegistry;

// Where emitted events go: the webview of window "main", or serve mode's event stream.
// deliver() must never wait for the window thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(std::string_view name, std::string_view payload_json) = 0;
};

class App {
 public:
  explicit App(runtime::Runtime& runtime);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  runtime::Runtime& runtime() { return runtime_; }
  runtime::StateRegistry& state() { return state_; }

  void set_event_sink(std::shared_ptr<EventSink> sink);
  std::shared_ptr<EventSink> event_sink() const;

  // Set once by mounting; null before.
  EventRegistry* event_registry() const;
  void set_event_registry(std::unique_ptr<EventRegistry> registry);

 private:
  runtime::Runtime& runtime_;
  runtime::StateRegistry state_;
  std::shared_ptr<EventSink> sink_;
  std::unique_ptr<EventRegistry> event_registry_;
};

// What commands and emitters hold: the application stays alive as long as they do.
using AppHandle = std::shared_ptr<App>;

}  // namespace app
