#pragma once
// Real temporary trees, a log capture and a runtime for the file tests.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"
#include "testing/temp_dir.h"

namespace file::testing {

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
// Also clears the immutable flags a test has set, so that everything can be removed.
class TempDir : public ::testing_support::TempDir {
 public:
  TempDir() : ::testing_support::TempDir("quorvel-file") {}
  ~TempDir();
};

// Writes the file (and its missing parent folders).
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// The names directly in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);
// Every path below a folder, relative and sorted ("d/", "d/c" ...; folders end in "/").
std::vector<std::string> tree_of(const std::filesystem::path& folder);

// Sets or clears the immutable flag, which makes even root's unlink and rename fail; false where
// the file system or the process's rights do not allow it.
bool set_immutable(const std::filesystem::path& path, bool on);

struct Captured {
  logging::Level level;
  std::string target;
  std::string message;
};

class CaptureLogger : public logging::Logger {
 public:
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void log(const logging::Record& record) override;
  void flush() override {}
  std::vector<Captured> take();
  // The messages logged under `target` since the last take, which are then forgotten.
  std::vector<std::string> take_messages(std::string_view target);
  // Whether a message under `target` beginning with `start` came since the last take (nothing is forgotten).
  bool holds(std::string_view target, std::string_view start);

 private:
  std::mutex mutex_;
  std::vector<Captured> records_;
};

// Installed for the whole executable on first use, emptied on each call.
CaptureLogger& capture_logs();

}  // namespace file::testing

#include "runtime/runtime.h"
#include "runtime/spawn.h"

namespace file::testing {

// One runtime for the executable.
runtime::Runtime& test_runtime();

template <typename T>
T run(boost::asio::awaitable<T> body) {
  return runtime::block_on(test_runtime(), std::move(body));
}

}  // namespace file::testing
