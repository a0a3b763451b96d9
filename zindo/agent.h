#pragma once
// The shared service through which the program reaches the item API: the one container behind
// its mutex, and the refresh of a stored item from the marketplace's current data.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "zindo/api/container.h"
#include "zindo/handles.h"

namespace zindo::agent {

using ContainerHandle = std::shared_ptr<runtime::AsyncMutex<api::container::ZindoApiContainer>>;

class ZindoInformationAgent {
 public:
  // Fails with the container's build error.
  static core::Result<std::shared_ptr<ZindoInformationAgent>> create(const std::string& version,
                                                                     DatabaseHandle database,
                                                                     api::container::ContainerOptions options = {});

  // Whoever calls `get_item` holds this mutex for the whole call.
  const ContainerHandle& container() const { return container_; }
  const DatabaseHandle& database() const { return database_; }

  // Fetches the item past the cache and rewrites the stored record in one transaction when the
  // marketplace's data differ from the stored marketplace values (the user's overrides play no
  // part in the comparison). Answers the fetched information either way. Never holds the
  // container's mutex and the database's together.
  boost::asio::awaitable<core::Result<api::definitions::ZindoItemInformation>> update_item(int64_t item_id);

  ZindoInformationAgent(ContainerHandle container, DatabaseHandle database)
      : container_(std::move(container)), database_(std::move(database)) {}

 private:
  ContainerHandle container_;
  DatabaseHandle database_;
};

}  // namespace zindo::agent
