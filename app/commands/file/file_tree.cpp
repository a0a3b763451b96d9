/*
 * Reads the file tree of a ZIP archive or Unity package in an item's folder. Both readers compose
 * the path, let refusal() decide whether it may be read, and then await the parser they were
 * given. A parser failure is logged with the path and returned as text, while a success logs the
 * elapsed time through duration_text.
 */
#include "app/commands/file/file_tree.h"

#include <fmt/format.h>

#include <optional>

#include "file/item_path.h"
#include "file/modify_guard/import.h"
#include "file/names.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "model/debug.h"

namespace app::commands::file::file_tree {
namespace {

namespace stdfs = std::filesystem;

// Writes the fraction padded to `digits`, then drops trailing zeros. For 1'050'000 ns the caller
// passes 1 and 50'000 with 6 digits: "050000" becomes "05" and the text "1.05ms". Without the
// padding it would read 1.5.
std::string fraction_text(std::uint64_t whole, std::uint64_t fraction, int digits, const char* unit) {
  std::string out = std::to_string(whole);
  if (fraction != 0) {
    std::string frac = fmt::format("{:0{}}", fraction, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + unit;
}

// Why the archive may not be read, if it may not: a part holding NUL, a part that is not one plain
// entry name, a place that really lies outside the item's folder (through a link), or one the
// system cannot resolve (its text). Refusals are answered without a log line.
std::optional<std::string> refusal(const stdfs::path& item_directory, const std::string& id,
                                   const std::vector<std::string>& workdir, const std::string& filename,
                                   const stdfs::path& path) {
  if (::file::item_path::any_nul(id, workdir, filename)) return ::file::names::kNulRefusal + logging::path_text(path);
  // The filename is tested together with the folder names, so it too must be one plain entry name.
  std::vector<std::string> parts = workdir;
  parts.push_back(filename);
  const std::string outside = "File is not in the base directory: " + logging::path_text(path);
  if (!::file::item_path::all_plain(id, parts)) return outside;
  // An error here means the place could not be resolved, which is reported with its own text; a
  // resolved place outside the item's folder gets the general refusal.
  core::Result<bool> inside = ::file::item_path::resolves_inside(path, item_directory / id);
  if (!inside) return inside.error();
  if (!*inside) return outside;
  return std::nullopt;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds elapsed) {
  // A negative duration is raised to 0 first, as the unsigned cast would turn it into a huge
  // number.
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  // The largest unit that gives at least 1 is used, and nothing is rounded: 999'999 ns stays
  // "999.999µs".
  if (ns >= 1'000'000'000) return fraction_text(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return fraction_text(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return fraction_text(ns / 1'000, ns % 1'000, 3, "µs");
  return fraction_text(ns, 0, 0, "ns");
}

boost::asio::awaitable<core::Result<::archive::zip_parser::Tree>> read_zip_file_tree(
    stdfs::path item_directory, std::string id, std::vector<std::string> workdir, std::string filename,
    ::archive::zip_parser::ZipParser& parser) {
  // Taken before the path tests, so the logged time covers them as well as the parsing.
  const auto started = std::chrono::steady_clock::now();
  const stdfs::path path = ::file::item_path::compose_item_path(item_directory, id, workdir, filename);
  // Logs and builds the failure in one step, for the extension test and the parser; refusals
  // bypass it and so stay out of the log.
  auto failed = [&path](std::string text) -> core::Result<::archive::zip_parser::Tree> {
    logging::error(kLogTarget, "Failed to extract ZIP file tree: {} ( path: {} )", text,
                   model::debug::quoted(path.native()));
    return core::fail(std::move(text));
  };
  if (auto refused = refusal(item_directory, id, workdir, filename, path)) co_return core::fail(std::move(*refused));
  if (!::file::modify_guard::has_zip_extension(path))
    co_return failed("File is not a ZIP file: " + logging::path_text(path));
  auto tree = co_await parser.parse(path);
  if (!tree) co_return failed(tree.error().text());
  logging::debug(kLogTarget, "ZIP file tree loaded in {}", duration_text(std::chrono::steady_clock::now() - started));
  // Moved out of the local result, which spares a copy of a possibly large tree.
  co_return std::move(*tree);
}

boost::asio::awaitable<core::Result<::file::common::FileTree>> read_unitypackage_file_tree(
    stdfs::path item_directory, std::string id, std::vector<std::string> workdir, std::string filename,
    ::archive::unitypackage::UnityPackageParser& parser) {
  const auto started = std::chrono::steady_clock::now();
  const stdfs::path path = ::file::item_path::compose_item_path(item_directory, id, workdir, filename);
  if (auto refused = refusal(item_directory, id, workdir, filename, path)) co_return core::fail(std::move(*refused));
  auto tree = co_await parser.parse(path);
  if (!tree) {
    std::string text = tree.error().text();
    logging::error(kLogTarget, "Failed to extract Unity package file tree (path: {}): {}",
                   model::debug::quoted(path.native()), text);
    co_return core::fail(std::move(text));
  }
  logging::debug(kLogTarget, "Unity package file tree loaded in {}",
                 duration_text(std::chrono::steady_clock::now() - started));
  co_return std::move(*tree);
}

}  // namespace app::commands::file::file_tree
