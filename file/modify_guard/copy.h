#pragma once
// Copies of files and folder trees. A folder copy reports every finished entry: it adds one to a
// shared counter and sends the entry's source path on a bounded channel, which the progress
// reporter of copy_directory_with_progress turns into percentages.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "file/modify_guard/guard.h"
#include "runtime/async_mutex.h"
#include "runtime/bounded_channel.h"

namespace file::modify_guard {

using CopiedCounter = runtime::AsyncMutex<std::uint64_t>;
using PathChannel = runtime::BoundedChannel<std::string>;
inline constexpr std::size_t kPathChannelCapacity = 32;

// Called with the received path (display form) and the percentage of entries copied so far.
using ProgressCallback = std::function<void(const std::string& message, double percentage)>;

// What a folder copy does with a source subfolder whose target exists already: a copy skips it
// with all its contents; a move merges into it, so that nothing is left behind uncopied.
enum class ExistingFolder { Skip, Merge };

// True when the real `destination` (as far as it exists) is `source`'s real folder or lies below it.
bool destination_within_source(const std::filesystem::path& source, const std::filesystem::path& destination);

// copied and total each as 32-bit floats, divided in 32-bit arithmetic, widened, times 100.
double progress_percentage(std::uint64_t copied, std::uint64_t total);

// The number of entries below `path` that a copy reports: files, folders and links count one
// each; folders are entered, links to folders are not.
core::Result<std::uint64_t> count_files(const std::filesystem::path& path);

// Copies one file onto `destination` (created, or replaced when it is a file; never written
// through a link) with its permission bits and modification time. Fails with "Source path does
// not exist" or "Source path must be a file" before anything is written.
boost::asio::awaitable<core::Result<void>> copy_file(std::filesystem::path source, std::filesystem::path destination);

// Copies the entries of `source` into the existing folder `destination`, one after the other, in
// the order the system lists them; each file after it is copied and each folder after its whole
// subtree is counted and its source path sent. A folder link is copied as a real folder with the
// linked contents; a link cycle, or a source folder that is also a folder being written, fails
// the copy instead of recursing without end.
boost::asio::awaitable<core::Result<void>> copy_directory_recursive(std::filesystem::path source,
                                                                    std::filesystem::path destination,
                                                                    std::shared_ptr<CopiedCounter> counter,
                                                                    PathChannel& sender,
                                                                    ExistingFolder existing = ExistingFolder::Skip);

// The copy step alone: counts the entries below `source`, then copies them into the existing
// folder `destination` with progress. Checks nothing and removes nothing.
boost::asio::awaitable<core::Result<void>> copy_tree_with_progress(std::filesystem::path source,
                                                                   std::filesystem::path destination,
                                                                   ExistingFolder existing,
                                                                   ProgressCallback on_progress);

// Copies the tree of the folder `source` into `destination` (created with its parents when
// missing), reporting progress through `on_progress`, and with `remove_source` removes the source
// afterwards (a move, which merges into existing subfolders). A destination inside the source is
// refused before anything is created.
boost::asio::awaitable<core::Result<void>> copy_directory_with_progress(ModifyGuard guard, std::filesystem::path source,
                                                                        std::filesystem::path destination,
                                                                        bool remove_source,
                                                                        ProgressCallback on_progress);

}  // namespace file::modify_guard
