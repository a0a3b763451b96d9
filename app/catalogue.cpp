/*
 * Joins the catalogue's parts into one command list and finds the command that a call names. The
 * commands stay in registration order, which the descriptions and the bindings follow, while a
 * second vector of indices sorted by name serves the lookup. Both are filled at construction, and
 * dispatching only reads them.
 */
#include "app/catalogue.h"

#include <algorithm>
#include <vector>

#include "app/catalogue/parts.h"
#include "app/command.h"

namespace app {

CommandCollection::CommandCollection(std::vector<command::Command> commands) : commands_(std::move(commands)) {
  by_name_.resize(commands_.size());
  for (std::size_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  // Sorting indices leaves the commands where they are: names b, a, c in registration order give
  // by_name_ = {1, 0, 2}. The binary search in dispatch_command relies on this same ordering by
  // name.
  std::sort(by_name_.begin(), by_name_.end(),
            [this](std::size_t a, std::size_t b) { return commands_[a].name < commands_[b].name; });
}
CommandCollection::~CommandCollection() = default;
CommandCollection::CommandCollection(CommandCollection&&) noexcept = default;

std::size_t CommandCollection::size() const { return commands_.size(); }

bool CommandCollection::dispatch_command(const AppHandle& app, std::string_view name, command::Payload payload,
                                         std::function<void(bool ok, JsonText json)> respond) const {
  // Exact, case-sensitive match; no allocation on the way.
  const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                                   [this](std::size_t i, std::string_view n) { return commands_[i].name < n; });
  // lower_bound yields the first name not less than the wanted one, so a hit still has to be
  // compared for equality. On a miss respond is dropped uncalled, and answering is left to the
  // caller.
  if (it == by_name_.end() || commands_[*it].name != name) return false;
  commands_[*it].start(app, std::move(payload), std::move(respond));
  return true;
}

std::vector<command::CommandDescription> CommandCollection::collect_command_types(
    model::types::TypeCollection& collection) const {
  std::vector<command::CommandDescription> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.describe(collection));
  return out;
}

// The catalogue's order: the parts in turn, each with its entries in theirs (app/catalogue/*.cpp).
std::vector<command::Command> catalogue_commands() {
  catalogue::Commands out;
  for (auto* add : {&catalogue::add_marketplace, &catalogue::add_library, &catalogue::add_lists, &catalogue::add_files,
                    &catalogue::add_settings, &catalogue::add_background})
    add(out);
  return out;
}

CommandCollection build_command_list() { return CommandCollection(catalogue_commands()); }

}  // namespace app
