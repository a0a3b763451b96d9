#pragma once
// The set-up sequence: every shared service in its fixed order, before the first command.
#include <string>
#include <vector>

#include "app/app.h"
#include "core/result.h"

namespace app {

class EventCollection;

inline constexpr const char* kVersion = "0.2.0";
inline constexpr const char* kLogTarget = "quorvel_client_lib";

struct SetupOptions {
  std::string identifier;         // names the program's folder under the XDG data home
  std::vector<std::string> argv;  // the process's command line
};

// Runs on the main thread; an error stops the start.
core::Result<void> setup(const AppHandle& app, const EventCollection& events, const SetupOptions& options);

}  // namespace app
