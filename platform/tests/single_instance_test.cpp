/*
 * Starts real copies of the probe program on pipes and checks what they print: the first launch
 * holds the guard, and later ones hand it their arguments and working folder, then end. Each of
 * these tests has its own temporary home, passed through the environment, so it never meets
 * another test's first launch. The first launch's greeting is read before a second one starts,
 * because only that line shows that the guard is held. The message tests start no program and feed
 * bytes straight to the scanner and the decoder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/single_instance.h"
#include "testing/budget.h"
#include "testing/local_socket_client.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// One real launch of the probe program, with its standard input and output as pipes.
class Probe {
 public:
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
    int in[2], out[2];
    // The copies made by dup2 lose the close-on-exec flag, so a child keeps just its standard
    // input and output. Without the flag, a probe would inherit the write end of its own input
    // pipe and never see the end of input.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The folder changes in the child alone, so probes can run in different folders while the test
    // stays in its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> a = {QUORVEL_PROBE_PATH};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // These pointers lead into the strings of a, and those below into e, so neither vector may
    // change before posix_spawn returns.
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QUORVEL_PROBE_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
    // With the child's ends closed here, the probe alone holds the write end of its output, and
    // its exit shows up as end of file on stdout_.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Ends and reaps the process even when a failed ASSERT leaves the test early; after an explicit
  // finish() nothing is left to do.
  ~Probe() { finish(); }

  // The next line of output, or "" once the hang budget is spent.
  std::string line() {
    testing_support::Deadline deadline;
    // One read can bring part of a line or several lines, so the surplus stays in buffer_ for the
    // next call. End of file and errors also give "", and an unfinished last line is kept for
    // rest().
    while (buffer_.find('\n') == std::string::npos) {
      pollfd p{stdout_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 1000);
      if (ready == 0 && !deadline.expired()) continue;
      if (ready <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const auto nl = buffer_.find('\n');
    std::string l = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return l;
  }

  // Ends the program's input and answers all it wrote after the lines already read.
  std::string rest() {
    // End of input makes a first launch return from main, which closes its output and so ends the
    // loop below.
    if (stdin_ >= 0) ::close(stdin_);
    // -1 keeps finish() from closing the same number again, when it could already belong to
    // another file.
    stdin_ = -1;
    testing_support::Deadline deadline;
    while (stdout_ >= 0 && !deadline.expired()) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return std::exchange(buffer_, {});
  }

  // Closes the input before waiting, because a first launch runs until its input ends and waitpid
  // has no time limit. A repeated call returns the stored exit code.
  int finish() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      // A death by signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137, which
      // no test here takes for a normal end.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Closed only after the process has ended; a probe still writing to a closed pipe could be
    // killed by SIGPIPE.
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, exit_ = -1;
  std::string buffer_;
};

// A private folder tree for one test. Declare it before the probes, so that they are destroyed,
// and thus ended, before the tree is removed.
struct Home {
  fs::path root = fs::temp_directory_path() / fmt::format("quorvel-si-{:x}", std::random_device{}());
  Home() {
    fs::create_directories(root / "run");
    fs::create_directories(root / "cwd dir");
  }
  ~Home() { fs::remove_all(root); }
  // This is the probe's whole environment; nothing is inherited from the test's own, so the user's
  // real folders stay out of play.
  std::vector<std::string> env(bool runtime_dir = true) const {
    std::vector<std::string> e = {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string()};
    if (runtime_dir) e.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    return e;
  }
};

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirstAndEnds) {
  Home home;
  Probe first({}, home.env(), home.root);
  const std::string hello = first.line();
  ASSERT_TRUE(hello.starts_with("primary ")) << hello;
  // "primary " is 8 characters long; the rest of the line is the guard's folder.
  const fs::path folder = hello.substr(8);
  EXPECT_EQ(folder, home.root / "run" / "com.quorvel.probe");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  Probe second({"quorvel://items/add?id=1", "two words", ""}, home.env(), home.root / "cwd dir");
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_EQ(second.finish(), 0);
  // The empty third argument shows as two bars in a row, so an argument lost on the way would
  // change the line.
  EXPECT_EQ(first.line(), fmt::format("launch|{}|quorvel://items/add?id=1|two words||cwd={}", QUORVEL_PROBE_PATH,
                                      (home.root / "cwd dir").string()));

  // Once the first has ended, the next launch is the first again.
  EXPECT_EQ(first.finish(), 0);
  Probe third({}, home.env(), home.root);
  EXPECT_TRUE(third.line().starts_with("primary "));
}

TEST(SingleInstance, WithoutARuntimeFolderUsesAPrivateFolderUnderTheDataHome) {
  Home home;
  Probe first({}, home.env(false), home.root);
  const std::string hello = first.line();
  ASSERT_TRUE(hello.starts_with("primary ")) << hello;
  EXPECT_EQ(fs::path(hello.substr(8)), home.root / "data" / "com.quorvel.probe" / ".instance");
  Probe second({"x"}, home.env(false), home.root);
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_TRUE(first.line().starts_with("launch|"));
}

TEST(SingleInstance, AFolderOpenToOthersIsClosedAndALinkInItsPlaceIsRefused) {
  Home home;
  fs::create_directories(home.root / "run" / "com.quorvel.probe");
  // Set explicitly, since the umask may have narrowed what create_directories made.
  fs::permissions(home.root / "run" / "com.quorvel.probe", fs::perms::all);
  {
    // The inner scope ends this probe before its folder is replaced by a link.
    Probe first({}, home.env(), home.root);
    ASSERT_TRUE(first.line().starts_with("primary "));
    EXPECT_EQ(fs::status(home.root / "run" / "com.quorvel.probe").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  fs::remove_all(home.root / "run" / "com.quorvel.probe");
  fs::create_directories(home.root / "elsewhere");
  // The link leads to a real folder, so a check that follows links would accept it.
  fs::create_directory_symlink(home.root / "elsewhere", home.root / "run" / "com.quorvel.probe");
  Probe first({}, home.env(), home.root);
  const std::string answer = first.line();
  EXPECT_TRUE(answer.starts_with("error ") && answer.find("is not a folder") != std::string::npos) << answer;
  EXPECT_EQ(first.finish(), 1);
}

// Four bytes, lowest first: 4097 (0x1001) becomes 01 10 00 00. The list of characters keeps zero
// bytes, which a C string would cut off.
std::string u32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Fed the bytes as they come in, in every split, the scanner says "complete" exactly when the last
// byte of the message is there, and the listener can then decode it.
TEST(SingleInstanceMessage, TheScannerSeesTheWholeMessageExactlyWhenItsLastByteArrives) {
  namespace si = platform::single_instance;
  for (const si::Launch& launch : std::vector<si::Launch>{{{"/usr/bin/quorvel"}, ""},
                                                          {{"p", "", std::string("a\0b", 3), "quorvel://x"}, "/cwd"}}) {
    const std::string message = si::encode_launch(launch);
    const std::string received = message + "after";  // bytes past the message are not its own
    si::MessageScanner scanner;
    // The same scanner gets the whole prefix each time, not just the new byte, and must still say
    // "complete" during the five extra bytes.
    for (std::size_t n = 1; n <= received.size(); ++n) {
      const auto progress = scanner.scan(std::string_view(received).substr(0, n));
      ASSERT_EQ(progress,
                n < message.size() ? si::MessageScanner::Progress::More : si::MessageScanner::Progress::Complete)
          << n;
    }
    EXPECT_EQ(scanner.size(), message.size());
  }
}

// Bytes that cannot begin a message are refused as soon as that shows, as the decoder refuses them.
TEST(SingleInstanceMessage, TheScannerRefusesWhatTheDecoderRefuses) {
  namespace si = platform::single_instance;
  // The sixth case has two items that pass singly, but 524288 + 524289 = 1048577 bytes is one over
  // 1 << 20. The second item's bytes are absent, so its declared length alone must be enough for
  // refusal.
  const std::vector<std::string> cases = {
      "X",
      "QVL2",
      "QVL1" + u32(0),
      "QVL1" + u32(4097),
      "QVL1" + u32(1) + u32((1u << 20) + 1),
      "QVL1" + u32(3) + u32(1u << 19) + std::string(1u << 19, 'a') + u32((1u << 19) + 1),
      "QVL1" + u32(2) + u32(0xffffffffu),
  };
  for (const std::string& bytes : cases) {
    si::MessageScanner scanner;
    EXPECT_EQ(scanner.scan(bytes), si::MessageScanner::Progress::Malformed) << bytes.substr(0, 16);
    std::size_t offset = 0;
    EXPECT_FALSE(si::decode_launch([&](char* out, std::size_t size) {
      // offset never exceeds bytes.size(), so the subtraction cannot wrap, whereas offset + size
      // could for a huge declared size.
      if (size > bytes.size() - offset) return false;
      std::copy_n(bytes.data() + offset, size, out);
      offset += size;
      return true;
    }));
  }
}

// Later launches that misbehave on the socket, each while a real launch hands its arguments over:
// the real one is taken at once, and the misbehaving one is closed without an answer and taken
// neither then nor later.
TEST(SingleInstance, AMisbehavingClientHoldsUpNoLaunchAndItsMessageIsNeverTaken) {
  namespace si = platform::single_instance;
  auto message = [](std::string arg) { return si::encode_launch({{"probe", std::move(arg)}, "/"}); };
  // Far more bytes than the listener's deadline lets a byte every half second bring.
  const std::string dripped = message("dripped " + std::string(200, 'd'));
  // What the client does once its first bytes are sent: go on byte by byte, close its end, or wait
  // to be closed.
  enum class Then { Drip, Close, Wait };
  struct Case {
    std::string name;
    std::string first;  // sent before the real launch
    Then then;
    bool stop_reading = false;
  };
  const std::vector<Case> cases = {
      {"drips its message a byte at a time", dripped.substr(0, 10), Then::Drip},
      {"never reads the answer", message("unanswered"), Then::Wait, true},
      {"stops halfway and closes", message("halfway").substr(0, 14), Then::Close},
      {"sends a wrong first byte", "X" + message("wrong magic").substr(1), Then::Wait},
      {"declares no items", "QVL1" + u32(0), Then::Wait},
      {"declares an item above the size limit", "QVL1" + u32(1) + u32((1u << 20) + 1), Then::Wait},
  };
  Home home;
  Probe first({}, home.env(), home.root);
  const std::string hello = first.line();
  ASSERT_TRUE(hello.starts_with("primary ")) << hello;
  const fs::path socket = fs::path(hello.substr(8)) / "instance.sock";
  auto launch_line = [&](const std::string& arg) {
    return fmt::format("launch|{}|{}|cwd={}", QUORVEL_PROBE_PATH, arg, home.root.string());
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Connected and sending before the real launch starts, so the listener already has this client
    // when the hand-over comes.
    testing_support::LocalSocketClient client(socket);
    ASSERT_TRUE(client.connected());
    if (c.stop_reading) client.stop_reading();
    client.send(c.first);
    // The drip goes on while the real launch hands over, until the listener cuts it.
    std::thread drip;
    // Until the join below, only this thread may use client. Use EXPECT, not ASSERT, in between:
    // an early return would destroy a running std::thread and end the test program.
    if (c.then == Then::Drip)
      drip = std::thread([&] {
        for (std::size_t i = c.first.size(); i < dripped.size() && client.send(dripped.substr(i, 1)); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
      });

    Probe real({"real " + c.name}, home.env(), home.root);
    EXPECT_EQ(real.line(), "forwarded");
    EXPECT_EQ(real.finish(), 0);
    // Had the misbehaving client's message been taken first, its line would be read here instead.
    EXPECT_EQ(first.line(), launch_line("real " + c.name));

    std::string answer;
    switch (c.then) {
      case Then::Drip:
        drip.join();
        EXPECT_TRUE(client.wait_closed(&answer));
        break;
      case Then::Close: client.close(); break;
      case Then::Wait: EXPECT_TRUE(client.wait_closed(&answer)); break;
    }
    EXPECT_EQ(answer, "");
  }
  // Nothing of the misbehaving clients arrives before this last launch, or after it.
  Probe last({"last"}, home.env(), home.root);
  EXPECT_EQ(last.line(), "forwarded");
  EXPECT_EQ(first.line(), launch_line("last"));
  // rest() must come before finish(), which closes the output without reading what is left.
  EXPECT_EQ(first.rest(), "");
  EXPECT_EQ(first.finish(), 0);
}

}  // namespace
