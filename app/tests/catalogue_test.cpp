#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/command.h"

namespace {
using namespace quorvel_client_lib;

std::vector<std::string> registered_names() {
  model::types::TypeCollection types;
  std::vector<std::string> names;
  for (auto& d : build_command_list().collect_command_types(types)) names.push_back(std::move(d.name));
  return names;
}

bool contains(std::span<const std::string_view> table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// A command outside the table would be sorted to the end silently, so it fails here instead.
TEST(CommandCatalogue, EveryRegisteredCommandStandsInTheOrderTable) {
  for (const auto& name : registered_names())
    EXPECT_TRUE(contains(catalogue_order(), name)) << name << " is registered but not in kCatalogueOrder";
}

// A name in the table is either registered or listed as pending. A pending name that has been
// registered meanwhile is only reported, so a branch adding a command needs nothing but its name in
// the table; the pending entry is cleaned up afterwards.
TEST(CommandCatalogue, EveryNameInTheTableIsRegisteredOrPending) {
  const auto names = registered_names();
  const std::set<std::string_view> registered(names.begin(), names.end());
  for (const auto name : catalogue_order())
    EXPECT_TRUE(registered.contains(name) || contains(pending_commands(), name))
        << name << " is in kCatalogueOrder but neither registered nor pending";
  for (const auto name : pending_commands()) {
    EXPECT_TRUE(contains(catalogue_order(), name)) << name << " is pending but not in kCatalogueOrder";
    EXPECT_FALSE(registered.contains(name)) << name << " is registered; remove it from kPendingCommands";
  }
}

TEST(CommandCatalogue, TablesHoldNoNameTwice) {
  for (const auto table : {catalogue_order(), pending_commands()}) {
    std::set<std::string_view> seen;
    for (const auto name : table) EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

// The descriptions (and so the bindings) follow the table's order, whatever order the areas add them.
TEST(CommandCatalogue, DescriptionsFollowTheTable) {
  const auto names = registered_names();
  std::vector<std::string> expected;
  for (const auto name : catalogue_order())
    if (std::find(names.begin(), names.end(), name) != names.end()) expected.emplace_back(name);
  EXPECT_EQ(names, expected);
}

}  // namespace
