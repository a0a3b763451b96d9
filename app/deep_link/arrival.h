#pragma once
// Where item-import links arrive: the command line at set-up, and later launches handed over by
// the single-instance guard.
#include <string>
#include <vector>

#include "app/app.h"

namespace app::deep_link {

// The launch's own links, executed to completion before set-up goes on; the calling thread is not
// a worker of the runtime.
void execute_launch_links(const AppHandle& app, const std::vector<std::string>& argv);

// A later launch's command line: queued and executed on the deep-link thread, one hand-over
// after the other in arrival order, so that the thread handing it over (the window's or the
// guard's) never waits for an item fetch.
void hand_over(const AppHandle& app, std::vector<std::string> argv);

}  // namespace app::deep_link
