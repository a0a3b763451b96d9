/*
 * Starts the built program as a process of its own on a temporary home and talks to it over HTTP
 * on the loopback address. The tests cover a whole run from the printed address to the exit status
 * and the log, starts that must fail, many idle connections under a low descriptor limit, and a
 * second start on a profile in use. Each test has its own TempHome, so database, logs and instance
 * lock are not shared between them.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/serve_harness.h"

namespace {
using testing_support::ServeProcess;
using testing_support::TempHome;

// Reads to the end of the stream and does not ask for a size first, which matters for files under
// /proc, since they report a size of zero. A file that cannot be opened gives an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ServeMode, StartsHeadlessAndAnswersTaskCommands) {
  TempHome home;
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure);
  ASSERT_TRUE(program) << failure;
  EXPECT_TRUE(program->url_line().starts_with("Quorvel serving at http://127.0.0.1:"));
  EXPECT_NE(program->url_line().find("/?token="), std::string::npos);

  // A failed command is still a normal reply: the failure stands in the status and error fields of
  // the body.
  EXPECT_EQ(program->call("get_task_status", {{"id", 7}}),
            (nlohmann::json{{"status", "error"}, {"error", "Task not found: 7"}}));
  EXPECT_EQ(program->call("no_such_command"),
            (nlohmann::json{{"status", "error"}, {"error", "Command no_such_command not found"}}));
  EXPECT_EQ(program->call("get_task_status", {{"id", 1.5}})["error"],
            "invalid args `id` for command `get_task_status`: invalid type: floating point `1.5`, expected i64");

  // Broken JSON is reported the same way, with HTTP status 200 and the reason in the body. Only
  // the request without the token is turned away by its HTTP status.
  auto malformed = program->request("POST", "/ipc/get_task_status", "{\"id\":", {{"Content-Type", "application/json"}});
  EXPECT_EQ(malformed.status, 200u);
  EXPECT_NE(malformed.body.find("invalid JSON in request body"), std::string::npos);
  EXPECT_EQ(program->request("POST", "/ipc/get_task_status", "{}", {}, /*with_token=*/false).status, 401u);

  // Stopped before the log is read, so that no more lines can come.
  EXPECT_EQ(program->stop(), 0);

  // The set-up logged into this run's file under the program's folder.
  const auto logs = home.app_dir() / "logs";
  ASSERT_TRUE(std::filesystem::exists(logs));
  std::string log_text;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) log_text += read_all(entry.path());
  // The three positions are compared below to prove the order: logging starts, the database path
  // is chosen, the database is ready. The home is new, so the folder holds this run's lines only.
  const auto logging_at = log_text.find("[ INFO] logging::worker: logging to file ");
  const auto path_at =
      log_text.find("[ INFO] quorvel_client_lib: Database path: " + (home.app_dir() / "data.db").string());
  const auto ready_at = log_text.find("[ INFO] quorvel_client_lib: Successfully initialized database");
  ASSERT_NE(logging_at, std::string::npos) << log_text;
  ASSERT_NE(path_at, std::string::npos) << log_text;
  ASSERT_NE(ready_at, std::string::npos) << log_text;
  EXPECT_LT(logging_at, path_at);
  EXPECT_LT(path_at, ready_at);
  EXPECT_TRUE(std::filesystem::exists(home.app_dir() / "data.db"));
}

TEST(ServeMode, ADatabaseThatCannotBeOpenedStopsTheStart) {
  TempHome home;
  std::filesystem::create_directories(home.app_dir() / "data.db");  // a folder where the file belongs
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure);
  // A start that fails yields no process, and the program's message comes back through failure.
  EXPECT_FALSE(program);
  EXPECT_NE(failure.find("Failed to get database pool: "), std::string::npos) << failure;
}

TEST(ServeMode, RefusesAnAddressOffTheLoopback) {
  TempHome home;
  std::string failure;
  auto program = ServeProcess::start(home, {"--serve", "0.0.0.0:0"}, &failure);
  EXPECT_FALSE(program);
  EXPECT_NE(failure.find("loopback"), std::string::npos) << failure;
}

// CPU time the process has used, in seconds (utime + stime from /proc).
double cpu_seconds(int pid) {
  std::istringstream stat(read_all("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // Skips the first 13 fields, so that the next two are utime and stime, the 14th and 15th.
  // Splitting at white space works as long as the process name in the second field has no space in
  // it.
  for (int i = 1; i <= 13 && stat >> field; ++i) {}
  long utime = 0, stime = 0;
  stat >> utime >> stime;
  // Both times are in clock ticks: at 100 ticks a second, 150 ticks make 1.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(ServeMode, IdleConnectionsCannotUseUpTheDescriptors) {
  TempHome home;
  std::string failure;
  testing_support::StartOptions options;
  options.open_file_limit = 96;  // far fewer than the idle connections below
  auto program = ServeProcess::start(home, {}, &failure, options);
  ASSERT_TRUE(program) << failure;
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    addr.sin_port = htons(program->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      // Stopping early leaves the list short, which the ASSERT after the loop reports.
      break;
    }
    idle.push_back(fd);
  }
  ASSERT_EQ(idle.size(), 400u);
  // Idle, the program does not spin over its listening socket.
  const double before = cpu_seconds(program->pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // A thread spinning through the two seconds of sleep would use about two seconds of CPU time, so
  // a limit of one tells spinning from idling even on a slow machine.
  EXPECT_LT(cpu_seconds(program->pid()) - before, 1.0);
  // And an authorised request is still answered.
  EXPECT_EQ(program->call("get_task_status", {{"id", 7}}),
            (nlohmann::json{{"status", "error"}, {"error", "Task not found: 7"}}));
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(program->stop(), 0);
}

TEST(ServeMode, ASecondStartOnTheProfileHandsItsArgumentsToTheRunningOne) {
  TempHome home;
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure);
  ASSERT_TRUE(program) << failure;
  const std::string link = "quorvel://items/add?id=5";
  // The hand-over has to work both with the serve option and with the bare link.
  for (const auto& args : {std::vector<std::string>{"--serve", "127.0.0.1:0", link}, std::vector<std::string>{link}}) {
    const auto second = testing_support::run_program(home, args);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");  // it serves nothing
    EXPECT_NE(second.err.find("Quorvel is already running on this profile; the arguments were handed to it"),
              std::string::npos)
        << second.err;
  }
  // The running one logs what it was given, as the window does, the link's values masked.
  const std::string expected = "quorvel_client_lib: Second instance launched with arguments [\"" +
                               testing_support::quorvel_binary().string() + "\",\"quorvel://items/add?id=***\"]";
  std::string log_text;
  // The line may reach the log only after the second process has ended, so the folder is read
  // again every 50 milliseconds until the text is there or the deadline has passed. The text is
  // cleared each time because every round reads the files from their beginning.
  for (testing_support::Deadline deadline; log_text.find(expected) == std::string::npos && !deadline.expired();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log_text.clear();
    for (const auto& entry : std::filesystem::directory_iterator(home.app_dir() / "logs"))
      log_text += read_all(entry.path());
  }
  EXPECT_NE(log_text.find(expected), std::string::npos) << log_text;
  EXPECT_EQ(program->call("get_task_status", {{"id", 7}})["status"], "error");  // still serving
  EXPECT_EQ(program->stop(), 0);
}

TEST(ServeMode, AStartThatCannotHandItsArgumentsOverSaysSoAndEnds) {
  TempHome home;
  // The profile is locked by something that does not answer on the socket.
  const auto folder = home.runtime_dir() / home.app_dir().filename();
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // O_CLOEXEC keeps the descriptor out of the program started below; an inherited copy would keep
  // the lock alive after this one is closed.
  const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // A flock lock belongs to the open file, so the program's own open of the same path is refused
  // the lock while this descriptor lives. LOCK_NB makes a failure here show at once where it would
  // otherwise wait.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const auto second = testing_support::run_program(home, {"--serve", "127.0.0.1:0"});
  ::close(lock);
  // Unlike a hand-over that worked, which ends with 0.
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find("Quorvel is already running on this profile and did not take the arguments ("),
            std::string::npos)
      << second.err;
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "data.db"));  // it opened nothing
}

}  // namespace
