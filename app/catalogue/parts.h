#pragma once
// The catalogue's table in parts: each part appends its entries, in the catalogue's order, and
// `catalogue_commands()` (app/catalogue.cpp) joins the parts in theirs. An entry is the command's
// name, its body, then what the body takes in the body's order (see app/command.h). The parts
// are compiled apart from one another so that the commands' adapters are built in parallel.
//
// Heavy (app/command.h): include this only in app/catalogue/*.cpp.
#include <string>
#include <vector>

#include "app/command.h"
#include "app/commands/common.h"
#include "runtime/async_mutex.h"
#include "task/cancellable_task.h"

namespace app::catalogue {

using namespace commands;
using command::Arg;
using command::Handle;
using command::make_command;
using command::State;
using Commands = std::vector<command::Command>;
using ContainerState = runtime::AsyncMutex<::task::TaskContainer>;
using Names = std::vector<std::string>;

// The states most commands read, under the keys their error texts name.
inline constexpr State<DatabaseState> kDatabase{"database"};
inline constexpr State<PreferenceState> kPreference{"preference"};
inline constexpr State<PreferenceState> kCurrentPreference{"currentPreference"};
inline constexpr State<ContainerState> kTasks{"taskContainer"};

void add_marketplace(Commands& out);
void add_library(Commands& out);
void add_lists(Commands& out);
void add_files(Commands& out);
void add_settings(Commands& out);
void add_background(Commands& out);

}  // namespace app::catalogue
