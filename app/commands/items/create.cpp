/*
 * Stores an item the user described by hand and makes its folder under the item directory. The
 * request is first turned into a row: category names become a sub category id and the thumbnail
 * name is checked. The row and a possible thumbnail rename then go through store_user_item on a
 * blocking task, and the id it returns names the folder. The database lock is held from before the
 * category lookup until the coroutine ends.
 */
#include "app/commands/items/create.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "app/commands/common.h"
#include "core/os_error.h"
#include "database/items/create.h"
#include "database/sql/transaction.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "model/params.h"

namespace app::commands::items {
namespace {

namespace stdfs = std::filesystem;
using model::params::CreateUserItemParams;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::create";

// Passes on the bare number, so it suits codes that carry an errno value, as those of
// std::filesystem do on Linux.
std::string os_error(const std::error_code& error) { return core::os_error_text(error.value()); }

// The rows and, for a "temp_" picture, its rename: the rows are written in one transaction, the
// file is renamed while that transaction is open and the transaction is committed last, so either
// both stand or neither does.
core::Result<std::string> store_user_item(::database::sql::Connection& connection,
                                          const ::database::items::NewUserItem& item,
                                          const std::optional<std::pair<stdfs::path, stdfs::path>>& rename) {
  auto transaction = ::database::sql::Transaction::begin(connection);
  if (!transaction)
    return core::fail("Failed to create user item: Failed to begin transaction: " + transaction.error());
  // The insert runs before the rename, so a refused row leaves the picture under its "temp_" name.
  auto id = ::database::items::insert_user_item(connection, item);
  if (!id) return core::fail("Failed to create user item: " + id.error());
  if (rename) {
    std::error_code error;
    stdfs::rename(rename->first, rename->second, error);
    if (error) return core::fail("Failed to rename thumbnail file: " + os_error(error));
  }
  if (auto committed = transaction->commit(); !committed) {
    // The file was already renamed, so it is moved back to the name it was submitted under. An
    // error of this second rename is dropped, because the failed commit is what the caller needs
    // to hear about.
    if (rename) {
      std::error_code ignored;
      stdfs::rename(rename->second, rename->first, ignored);
    }
    return core::fail("Failed to create user item: Failed to commit transaction: " + committed.error());
  }
  return id;
}

}  // namespace

// A failure ahead of store_user_item returns with no row written and no file renamed, so those
// exits have nothing to undo. `req` is taken by value and so lives in the coroutine's frame, where
// the lambdas can refer to it across each co_await.
boost::asio::awaitable<core::Result<std::string>> register_user_item_body(DatabaseState& database,
                                                                          PreferenceState& preference, const AppHandle&,
                                                                          CreateUserItemParams req) {
  // Copied first: `preference` and `database` are never held together.
  const stdfs::path item_directory = co_await copy_item_directory(preference);
  auto guard = co_await database.lock();

  ::database::items::NewUserItem item;
  item.name = req.title;
  item.shop_name = req.shop_name;
  item.description = req.description;
  item.adult = req.age_restriction == model::smart_lists::AgeRestriction::AdultOnly;

  // Both names are needed for the lookup; with only one of them the item is stored without a sub
  // category and no error is raised.
  if (req.parent_category && req.sub_category) {
    auto work = [&req](::database::sql::Connection& c) {
      return ::database::items::find_sub_category_id(c, *req.parent_category, *req.sub_category);
    };
    auto sub = co_await run_store(*guard, "Failed to fetch sub category id: ", std::move(work));
    if (!sub) co_return core::fail(std::move(sub.error()));
    item.sub_category = *sub;
  }

  std::optional<std::pair<stdfs::path, stdfs::path>> rename;
  if (req.thumbnail_filename) {
    auto data_dir = app_data_dir();
    if (!data_dir) co_return core::fail("Failed to get app data directory: " + data_dir.error());
    const std::string& name = *req.thumbnail_filename;
    const stdfs::path folder = *data_dir / "thumbnails";
    const stdfs::path path = folder / name;
    struct stat st{};
    // The name is checked before the disk is touched: joining an absolute name such as "/x" would
    // replace `folder` altogether, and the short circuit keeps such a path from reaching stat.
    // Both cases give the same message.
    if (!is_plain_thumbnail_name(name) || ::stat(path.c_str(), &st) != 0) {
      co_return core::fail("Thumbnail file not found: " + logging::path_text(path));
    }
    // "temp_a.jpg" is stored in the row as a new UUID with ".jpg", while the file keeps its old
    // name until store_user_item renames it. A name without the prefix is stored as it is and
    // nothing is renamed.
    if (name.starts_with("temp_")) {
      std::string permanent = permanent_thumbnail_name(name);
      rename.emplace(path, folder / permanent);
      item.thumbnail_filename = std::move(permanent);
    } else {
      item.thumbnail_filename = name;
    }
  }

  auto connection = co_await guard->acquire();
  if (!connection) co_return core::fail("Failed to acquire connection: " + connection.error());
  ::database::sql::Connection* c = &connection->get();
  auto store = [c, &item, &rename] { return store_user_item(*c, item, rename); };
  core::Result<std::string> id = co_await runtime::blocking(std::move(store));
  // Given back before the result is looked at, so a failed store releases the connection too, and
  // it is not held while the folder is made.
  connection->release();
  if (!id) co_return id;

  const stdfs::path folder = item_directory / *id;
  auto create = [&folder] {
    std::error_code error;
    stdfs::create_directories(folder, error);
    return error;
  };
  const std::error_code created = co_await runtime::blocking(std::move(create));
  // The row is committed by now, so a missing folder is only logged and the caller still gets the
  // id.
  if (created) logging::error(kLogTarget, "Failed to create directory: {}", os_error(created));
  co_return id;
}

std::string random_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so each turn
  // asks only for the rest.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0)
      filled += static_cast<std::size_t>(got);
    else if (errno != EINTR)
      std::abort();  // the kernel's random source is always there on Linux
  }
  // The version and variant bits are fixed and the others stay random: 0xAB in byte 6 becomes
  // 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens ahead of bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and
    // 4 hyphens fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Only the last dot counts: "temp_a.b.jpg" keeps "jpg". The extension is copied unchecked, so the
// name must have passed is_plain_thumbnail_name first, or a separator after the dot would end up
// in the new name.
std::string permanent_thumbnail_name(std::string_view submitted) {
  const std::size_t dot = submitted.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{"png"} : submitted.substr(dot + 1);
  return random_uuid_v4() + "." + std::string(extension);
}

bool is_plain_thumbnail_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length is given because the set ends in a NUL; without it the view would stop there and
  // NUL would be let through.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace app::commands::items
