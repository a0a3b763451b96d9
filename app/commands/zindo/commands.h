/*
 * Each function is a coroutine that reports failure as text inside core::Result. The agent and the
 * state objects are taken by reference and must outlive the awaited call, while lists and names
 * are taken by value so that the coroutine frame owns them.
 */
#pragma once
// The bodies of the marketplace commands: item lookup and creation, tag, category and variation
// queries, and the item name override.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/zindo.h"
#include "zindo/agent.h"

namespace app::commands::zindo {

using Agent = ::zindo::agent::ZindoInformationAgent;

// Yields the library id, such as "b123". An error about the folder comes after the records were
// committed, so the item may be in the library despite the failure.
boost::asio::awaitable<core::Result<std::string>> create_zindo_item_body(Agent& agent, DatabaseState& db,
                                                                         PreferenceState& preference, int64_t item_id);
boost::asio::awaitable<core::Result<std::vector<model::zindo::ZindoCategory>>> get_zindo_categories_body(
    DatabaseState& db);
boost::asio::awaitable<core::Result<std::vector<std::string>>> get_all_zindo_tags_body(DatabaseState& db);
boost::asio::awaitable<core::Result<std::vector<std::string>>> get_zindo_tags_by_list_id_body(DatabaseState& db,
                                                                                              int64_t list_id);
// An empty id list gives an empty result without running a statement.
boost::asio::awaitable<core::Result<std::vector<std::string>>> get_zindo_tags_by_item_ids_body(
    DatabaseState& db, std::vector<std::string> item_ids);
boost::asio::awaitable<core::Result<std::optional<model::zindo::ZindoItem>>> get_zindo_item_by_variation_id_body(
    DatabaseState& db, int64_t variation_id);
// Fails when the variation is not stored.
boost::asio::awaitable<core::Result<std::optional<int64_t>>> get_order_id_from_variation_id_body(DatabaseState& db,
                                                                                                 int64_t variation_id);
boost::asio::awaitable<core::Result<void>> overwrite_zindo_item_name_body(DatabaseState& db, int64_t item_id,
                                                                          std::string name);
// An empty optional means the item is private or deleted. Nothing is written to the database.
boost::asio::awaitable<core::Result<std::optional<model::zindo::ZindoItem>>> fetch_zindo_item_body(Agent& agent,
                                                                                                   int64_t item_id);

}  // namespace app::commands::zindo
