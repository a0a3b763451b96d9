#pragma once
// The command catalogue: every command in registration order, and the dispatcher that matches a
// call's name and starts the command as its own task.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/json_text.h"
#include "model/types.h"

namespace app {

namespace command {
struct Command;
struct CommandDescription;
struct Payload;
}  // namespace command

class CommandCollection {
 public:
  explicit CommandCollection(std::vector<command::Command> commands);
  ~CommandCollection();
  CommandCollection(CommandCollection&&) noexcept;

  // True when the name is a command: the call then belongs to a newly started task and this
  // returns at once. False for any other name; the call is left unanswered.
  bool dispatch_command(const AppHandle& app, std::string_view name, command::Payload payload,
                        std::function<void(bool ok, JsonText json)> respond) const;

  // One description per command, in registration order; registers every named type they use.
  std::vector<command::CommandDescription> collect_command_types(model::types::TypeCollection& collection) const;

  std::size_t size() const;

 private:
  std::vector<command::Command> commands_;  // registration order
  std::vector<std::size_t> by_name_;        // indices sorted by name, for an allocation-free lookup
};

// Every command of the catalogue, in its order (which the bindings follow).
std::vector<command::Command> catalogue_commands();
CommandCollection build_command_list();

// The TypeScript bindings of every command and event: the record types, then `commands` and `events`.
std::string generate_bindings();

}  // namespace app
