/*
 * Helpers the file tests share: real files and folder listings on disk, the immutable flag,
 * captured log records and one runtime. The listing functions return sorted results and swallow
 * walk errors, so tests can compare them with fixed lists. Log records enter through log() from
 * whichever thread logs and leave through take(), with a mutex around the shared list.
 * capture_logs() must run before the code under test, since it installs the logger and drops what
 * earlier tests left.
 */
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "testing/immutable.h"

namespace file::testing {

namespace stdfs = std::filesystem;

// Runs before the base class destructor, so the flags are cleared while the tree still stands.
TempDir::~TempDir() {
  std::error_code error;
  for (auto it = stdfs::recursive_directory_iterator(path(), error);
       !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) set_immutable(it->path(), false);
  }
}

void write_file(const stdfs::path& path, const std::string& content) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, so a trash that was never created reads as
  // holding nothing.
  for (const auto& entry : stdfs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> tree_of(const stdfs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = stdfs::recursive_directory_iterator(folder, error);
       !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = it->path().lexically_relative(folder).native();
    // is_directory() follows links, so without the second test a link to a folder would be listed
    // as "link/".
    if (it->is_directory() && !it->is_symlink()) relative += '/';
    paths.push_back(relative);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool set_immutable(const stdfs::path& path, bool on) { return testing_support::set_immutable(path, on); }

void CaptureLogger::log(const logging::Record& record) {
  std::lock_guard lock(mutex_);
  records_.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<Captured> CaptureLogger::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

std::vector<std::string> CaptureLogger::take_messages(std::string_view target) {
  std::vector<std::string> messages;
  // take() empties the whole list, so records under other targets are dropped here too.
  for (auto& record : take()) {
    if (record.target == target) messages.push_back(std::move(record.message));
  }
  return messages;
}

bool CaptureLogger::holds(std::string_view target, std::string_view start) {
  std::lock_guard lock(mutex_);
  for (const auto& record : records_)
    if (record.target == target && record.message.starts_with(start)) return true;
  return false;
}

CaptureLogger& capture_logs() {
  // set_logger takes the ownership, so only a plain pointer is kept for later calls.
  static CaptureLogger* logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    auto* raw = owned.get();
    logging::set_logger(std::move(owned));
    return raw;
  }();
  logger->take();
  return *logger;
}

}  // namespace file::testing

namespace file::testing {

runtime::Runtime& test_runtime() {
  static runtime::Runtime rt({.workers = 2, .blocking_threads = 4});
  return rt;
}

}  // namespace file::testing
