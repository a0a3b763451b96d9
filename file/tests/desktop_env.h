#pragma once
// A private desktop for the trash and reveal tests: a temporary home with its XDG folders, a
// default folder handler that writes down what it was given, and a private session bus on which a
// small file-manager service records the calls it gets.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace file::testing {

struct DesktopEnv {
  std::filesystem::path base;
  std::filesystem::path home;
  std::filesystem::path data_home;
  std::filesystem::path handler_log;  // one line per argument the folder handler was started with
  // One line per start of the folder handler: the values of QUORVEL_OWN_PROBE and
  // QUORVEL_USER_PROBE in its environment ("unset" for one it lacks).
  std::filesystem::path handler_env_log;

  std::filesystem::path trash_files() const { return data_home / "Trash/files"; }
  std::filesystem::path trash_info() const { return data_home / "Trash/info"; }
  // A folder below the home (so that it shares the home's file system and trash).
  std::filesystem::path scratch() const { return home / "scratch"; }

  // The private bus, started on first use; the address is in DBUS_SESSION_BUS_ADDRESS.
  const std::string& bus_address();
  // The lines of the handler's log, waiting up to a few seconds for at least `count` of them.
  std::vector<std::string> handler_lines(std::size_t count);

  pid_t bus_pid = -1;
  std::string address;
};

// Set up before the first test, before anything uses GIO.
DesktopEnv& desktop();

// Owns org.freedesktop.FileManager1 on the private bus while it lives.
class FileManagerService {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
    bool operator==(const Call&) const = default;
  };

  FileManagerService();
  ~FileManagerService();
  FileManagerService(const FileManagerService&) = delete;
  FileManagerService& operator=(const FileManagerService&) = delete;

  std::vector<Call> calls();
  void record(Call call);

 private:
  struct Impl;
  Impl* impl_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace file::testing
