#include "app/deep_link/execute.h"

#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include "app/commands/common.h"
#include "app/events.h"
#include "app/setup.h"
#include "database/sql/pool.h"
#include "database/sql/transaction.h"
#include "database/sql/value.h"
#include "database/zindo/store.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "model/debug.h"
#include "model/events.h"
#include "model/items.h"
#include "model/preference.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"
#include "url/url.h"
#include "zindo/agent.h"
#include "zindo/import_handler/base.h"
#include "zindo/import_handler/download_manager.h"

namespace app::deep_link {
namespace {

constexpr std::string_view kTarget = "quorvel_client_lib::deep_link::definitions";

namespace fs = std::filesystem;
using commands::DatabaseState;
using commands::PreferenceState;
using zindo::import_handler::base::ImportFileRequest;
using zindo::import_handler::base::ImportHandlerState;
using zindo::import_handler::base::SkippedImportRequest;
using zindo::import_handler::download_manager::DownloadManagerState;

template <class T>
core::Result<std::shared_ptr<T>> managed(App& app, std::string_view key) {
  auto state = app.state().get<T>();
  if (!state) return core::fail(fmt::format("state not managed for field `{}` on deep link execution", key));
  return state;
}

std::string invalid_file_text(std::string_view name) {
  return "DeepLink URL may specified invalid downloadable file: " + model::debug::quoted(name);
}

bool ascii_ends_with_zip(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return tail == ".zip";
}

}  // namespace

boost::asio::awaitable<core::Result<void>> execute(ItemImportRequest request, AppHandle app) {
  using Out = core::Result<void>;
  // The managed state, all placed by set-up before any link runs.
  auto database = managed<DatabaseState>(*app, "database");
  auto agent = managed<zindo::agent::ZindoInformationAgent>(*app, "agent");
  auto handler = managed<ImportHandlerState>(*app, "importHandler");
  auto preference = managed<PreferenceState>(*app, "preference");
  auto manager = managed<DownloadManagerState>(*app, "downloadManager");
  for (const std::string* missing :
       {database ? nullptr : &database.error(), agent ? nullptr : &agent.error(), handler ? nullptr : &handler.error(),
        preference ? nullptr : &preference.error(), manager ? nullptr : &manager.error()}) {
    if (missing != nullptr) co_return core::fail(*missing);
  }

  // The item, from the cache when it is fresh; the API fetch carries the client's time-outs.
  auto container = co_await (*agent)->container()->lock();
  auto fetched = co_await container->get_item(request.item_id, true);
  container.unlock();
  // An item the marketplace no longer shows is told to the interface, not failed.
  if (!fetched) {
    if (std::holds_alternative<zindo::api::container::PrivateOrDeleted>(fetched.error().value)) {
      const model::events::ImportItemNotSupportedEvent event;
      if (auto sent = emit(*app, event); !sent)
        logging::error(kTarget, "Failed to send import item not supported event for {}: {}", request.item_id,
                       sent.error());
      co_return Out{};
    }
    const std::string text = fetched.error().text();
    logging::error(kTarget, "Failed to get item: {}", logging::url_text(text));
    co_return core::fail(text);
  }
  auto information = std::move(*fetched);
  model::zindo::ZindoItem& item = information.item;

  // Only the bought variation, with the link's order id.
  std::erase_if(item.variations, [&](const model::zindo::ZindoVariation& v) { return v.id != request.variation_id; });
  if (!item.variations.empty()) item.variations.front().order_id = request.order_id;

  // With downloads skipped, only the record and the library entry are stored.
  auto manager_guard = co_await (*manager)->lock();
  const bool skip = manager_guard->skip_file_download;
  manager_guard.unlock();

  // The files: names chosen and checked. The destination named here is the wanted path; the
  // import queue claims it, or the first free numbered name beside it, when it admits the file, so
  // that two imports in progress are never handed the same path.
  std::vector<ImportFileRequest> files;
  if (!skip) {
    std::vector<std::pair<std::string, std::string>> named;
    for (std::size_t i = 0; i < request.downloads.size(); ++i) {
      DownloadItem& d = request.downloads[i];
      if (d.filename) {
        named.emplace_back(std::move(*d.filename), d.url);
        continue;
      }
      auto resolved = resolve_track_filename(d.url, i, information.tracks);
      if (!resolved) co_return core::fail(resolved.error());
      named.emplace_back(std::move(*resolved), d.url);
    }
    for (auto& [name, download_url] : named) {
      if (!is_plain_file_name(name)) co_return core::fail(invalid_file_text(name));
      if (!information.tracks) {
        bool listed = false;
        for (const auto& [variation, downloadables] : information.downloadables)
          for (const auto& downloadable : downloadables) listed = listed || downloadable.name == name;
        if (!listed) co_return core::fail(invalid_file_text(name));
      }
      auto preference_guard = co_await (*preference)->lock();
      const fs::path folder =
          preference_guard->item_directory_path / model::items::marketplace_item_id(request.item_id);
      preference_guard.unlock();
      ImportFileRequest file;
      file.name = item.name;
      file.shop_name = item.shop.name;
      file.url = download_url;
      file.destination = folder / name;
      file.is_zip = ascii_ends_with_zip(name);
      file.filename = std::move(name);
      file.thumbnail_url = item.thumbnail_url;
      file.zindo_item_id = request.item_id;
      file.variation_id = request.variation_id;
      files.push_back(std::move(file));
    }
  }
  // What to say about the import, read before the files are moved into the queue.
  model::events::ImportStartedEvent started;
  started.item_name = item.name;
  started.variation_name = item.variations.empty() ? std::nullopt : item.variations.front().name;
  started.shop_name = item.shop.name;

  // The record and the library entry in one transaction, the database locked until the
  // commit or the rollback; the import handler locked inside it, for the enqueue alone.
  auto pool = co_await (*database)->lock();
  auto connection = co_await pool->acquire();
  if (!connection) {
    co_return core::fail("Failed to begin transaction: " + connection.error());
  }
  ::database::sql::Connection* c = &connection->get();
  std::optional<::database::sql::Transaction> tx;
  auto begin_and_store = [c, &tx, &item]() -> core::Result<void> {
    auto begun = ::database::sql::Transaction::begin(*c);
    if (!begun) return core::fail("Failed to begin transaction: " + begun.error());
    tx.emplace(std::move(*begun));
    return ::database::zindo::insert_zindo_item_with_entry(tx->connection(), item);
  };
  core::Result<void> stored = co_await runtime::blocking(std::move(begin_and_store));
  auto end_transaction = [&tx] { tx.reset(); };  // dropped without commit: rolled back
  if (!stored) {
    co_await runtime::blocking(std::move(end_transaction));
    co_return core::fail(stored.error());
  }

  SkippedImportRequest skipped;
  skipped.name = item.name;
  skipped.shop_name = item.shop.name;
  skipped.thumbnail_url = item.thumbnail_url;
  skipped.zindo_item_id = request.item_id;
  skipped.variation_id = request.variation_id;
  auto handler_guard = co_await (*handler)->lock();
  auto enqueued = co_await handler_guard->enqueue(std::move(files), std::move(skipped));
  handler_guard.unlock();
  if (!enqueued) {
    const std::string text = enqueued.error().text();
    logging::error(kTarget, "Failed to enqueue import: {}", text);
    auto rollback = [&tx] {
      (void)tx->rollback();
      tx.reset();
    };
    co_await runtime::blocking(std::move(rollback));
    co_return core::fail(text);
  }
  auto commit = [&tx]() -> core::Result<void> {
    auto committed = tx->commit();
    tx.reset();
    return committed;
  };
  core::Result<void> committed = co_await runtime::blocking(std::move(commit));
  connection->release();
  pool.unlock();
  if (!committed) co_return core::fail("Failed to commit transaction: " + committed.error());

  // Tell the interface, then the log; a failed event does not undo the stored import.
  if (auto sent = emit(*app, started); !sent)
    logging::error(kTarget, "Failed to emit import started event: {}", sent.error());
  logging::info(kTarget, "Item import requested: {}", request.item_id);
  co_return Out{};
}

boost::asio::awaitable<void> execute_deep_links(std::vector<ItemImportRequest> requests, AppHandle app) {
  for (ItemImportRequest& request : requests) {
    auto executed = co_await execute(std::move(request), app);
    if (!executed) logging::error(kLogTarget, "Failed to execute deep link: {}", logging::url_text(executed.error()));
  }
}

}  // namespace app::deep_link
