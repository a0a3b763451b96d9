#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "app/commands/tests/serve_fixture.h"
#include "testing/https_server.h"
#include "updater/tests/signer.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;
using testing_support::ScriptedResponse;

constexpr std::string_view kCommon = "quorvel_client_lib::commands::update::common";
constexpr std::string_view kHandler = "quorvel_client_lib::updater::update_handler";
constexpr const char* kNotInitialized = "Update handler is not initialized yet.";

std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
  return fmt::format(R"({{"version":"{}","notes":"n","pub_date":"2026-12-01T00:00:00Z",)"
                     R"("platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                     version, url, signature);
}

bool has_line(const std::string& log, std::string_view level, std::string_view target, std::string_view message) {
  return log.find(fmt::format("[{:>5}] {}: {}\n", level, target, message)) != std::string::npos;
}

// The harness's default update host is unreachable: the check fails, the start goes on, and
// every update command refuses for the rest of the run.
class UpdateWithoutHost : public ServeTest {};

TEST_F(UpdateWithoutHost, AFailedStartupCheckLeavesEveryCommandUninitialized) {
  EXPECT_TRUE(logged_starting(
      "quorvel_client_lib",
      "Failed to check for update: error sending request for url (https://127.0.0.1:9/manifests/stable.json): "));
  for (const char* command : {"check_for_update", "download_update", "install_update", "do_not_notify_update"}) {
    EXPECT_EQ(call(command), error(kNotInitialized)) << command;
  }
  // Logged at error level each time; the logger's thread may write the last line after the answer.
  const std::string line = fmt::format("[ERROR] {}: {}\n", kCommon, kNotInitialized);
  size_t count = 0;
  testing_support::wait_until(
      [&] {
        const std::string log = program_->stderr_text();
        count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count >= 4;
      },
      testing_support::kHangBudget, std::chrono::milliseconds(50));
  EXPECT_EQ(count, 4u);
}

// The update host on a loopback server, the package signed by a key made here.
class UpdateCommands : public ServeTest {
 protected:
  UpdateCommands() {
    home_.extra_env = {{"QUORVEL_UPDATE_BASE", host_.origin()},
                       {"QUORVEL_EXTRA_CA_FILE", host_.ca_file().string()},
                       {"QUORVEL_UPDATE_PUBLIC_KEY", signer_.public_key_file()}};
  }
  void SetUp() override {
#ifndef QUORVEL_UPDATE_KEY_FROM_ENV
    GTEST_SKIP() << "this build takes no test key";
#endif
    ServeTest::SetUp();
  }
  void offer(std::string_view version, std::string_view package, std::string_view signature,
             ScriptedResponse delivery = {}) {
    host_.on("/manifests/stable.json", {.body = manifest(version, host_.origin() + "/pkg", signature)});
    delivery.body = std::string(package);
    host_.on("/pkg", delivery);
  }
  std::string wait(std::string_view id) {
    return call("wait_for_task_completion", {{"id", std::stoll(std::string(id))}});
  }
  std::vector<std::string> progress_events() {
    std::vector<std::string> out;
    for (const auto& e : program_->events())
      if (e.name == "update-progress") out.push_back(e.data);
    return out;
  }
  // The events of a download that ran to its end: they reach the event stream on a thread of
  // their own, so the last may trail the task's answer.
  std::vector<std::string> progress_events_to_the_end() {
    std::vector<std::string> events;
    testing_support::wait_until([&] {
      events = progress_events();
      return !events.empty() && events.back() == R"({"progress":1.0})";
    });
    return events;
  }
  // Whether the handler logged that line; waits for it, since the check runs beside the start and
  // the log is written by its own thread.
  bool handler_logged(std::string_view level, std::string_view text) {
    return testing_support::wait_until([&] { return has_line(program_->stderr_text(), level, kHandler, text); });
  }
  // The task id of a successful download_update.
  std::string start_download() {
    auto a = answer("download_update");
    EXPECT_EQ(a["status"], "ok") << a.dump();
    return a["data"].dump();
  }

  testing_support::HttpsServer host_;
  updater::test_signer::Signer signer_;
};

// An update host that accepts the connection and never answers: the start does not wait for it
// beyond the check's own limit, and the check counts as failed.
class UpdateHostSilent : public UpdateCommands {
  void SetUp() override {
    host_.on("/manifests/stable.json", {.hold_open = true});
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdateHostSilent, TheStartupCheckTimesOutAsAFailedCheck) {
  EXPECT_TRUE(logged("quorvel_client_lib",
                     "Failed to check for update: error sending request for url (" + host_.origin() +
                         "/manifests/stable.json): Timeout was reached (Operation too slow. Less than 1 bytes/sec "
                         "transferred the last 10 seconds)"))
      << program_->stderr_text();
  EXPECT_EQ(call("check_for_update"), error(kNotInitialized));
}

// An update host slow to answer: the start does not wait for it, and an update command asked
// meanwhile waits for the check's answer rather than finding the check not begun.
class UpdateHostSlow : public UpdateCommands {
 protected:
  void SetUp() override {
    host_.on("/manifests/stable.json", {.body = manifest("0.3.0", host_.origin() + "/pkg", "s"), .gate = gate_});
    UpdateCommands::SetUp();
  }
  std::shared_ptr<std::atomic<bool>> gate_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(UpdateHostSlow, TheStartGoesOnAndTheCommandsWaitForTheCheck) {
  // Serving, while the manifest is asked for and not answered.
  ASSERT_TRUE(testing_support::wait_until([&] { return host_.request_count("/manifests/stable.json") == 1; }));
  EXPECT_EQ(answer("get_all_items")["status"], "ok");
  auto asked = std::async(std::launch::async, [this] { return call("check_for_update"); });
  // Time for the call to arrive before the host answers; arriving later only proves less.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gate_->store(true);
  EXPECT_EQ(asked.get(), ok("true"));
  EXPECT_EQ(call("get_update_state"), ok(R"({"available":true,"canVerify":true,"version":"0.3.0"})"));
}

class UpdateNoNewer : public UpdateCommands {
  void SetUp() override {
    offer("0.2.0", "", "");
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdateNoNewer, TheRunningVersionIsNoUpdate) {
  EXPECT_EQ(call("check_for_update"), ok("false"));
  EXPECT_EQ(call("get_update_state"), ok(R"({"available":false,"canVerify":true,"version":null})"));
  EXPECT_EQ(call("download_update"), error("No update available."));
  EXPECT_EQ(call("install_update"), error("No update available"));
  EXPECT_EQ(call("do_not_notify_update"), ok("true"));
  EXPECT_TRUE(handler_logged("INFO", "Checking for update from " + host_.origin() + "/manifests/stable.json"));
  EXPECT_TRUE(handler_logged("INFO", "No update available"));
  EXPECT_EQ(host_.request_count("/manifests/stable.json"), 1u);
  EXPECT_EQ(host_.request_count("/pkg"), 0u);
}

const std::string kPackage(200'000, 'q');

class UpdateSigned : public UpdateCommands {
  void SetUp() override {
    offer("0.3.0", kPackage, signer_.sign_base64(kPackage, true, updater::test_signer::release_comment("0.3.0")));
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdateSigned, ASignedPackageDownloadsOnceWithProgress) {
  EXPECT_TRUE(handler_logged("INFO", "Update available: v0.3.0"));
  EXPECT_EQ(host_.request_count("/pkg"), 0u);
  EXPECT_EQ(call("check_for_update"), ok("true"));
  EXPECT_EQ(call("get_update_state"), ok(R"({"available":true,"canVerify":true,"version":"0.3.0"})"));
  EXPECT_EQ(call("install_update"), error("No update downloaded"));
  EXPECT_EQ(call("do_not_notify_update"), ok("true"));
  EXPECT_EQ(call("check_for_update"), ok("false"));

  const std::string id = start_download();
  EXPECT_EQ(wait(id), ok("\"Completed\""));
  auto events = progress_events_to_the_end();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), R"({"progress":1.0})");
  // The piece before the final one brought the whole package.
  EXPECT_EQ(events[events.size() - 2], R"({"progress":1.0})");
  const auto logged = [&](std::string_view level, std::string_view text) { return handler_logged(level, text); };
  EXPECT_TRUE(logged("INFO", "Downloading update..."));
  EXPECT_TRUE(logged("INFO", "Update download completed"));
  EXPECT_TRUE(logged("DEBUG", "Downloaded 200000 bytes (100.0%)"));

  // Again: a new task that finds the package and sends nothing.
  const std::string again = start_download();
  EXPECT_NE(again, id);
  EXPECT_EQ(wait(again), ok("\"Completed\""));
  EXPECT_EQ(progress_events().size(), events.size());
  EXPECT_EQ(host_.request_count("/pkg"), 1u);
  EXPECT_TRUE(logged("INFO", "Update already downloaded, skipping download."));
}

// A build without a trusted key could never verify a package: it names the newer release it saw
// but offers nothing to download, and the host's package is never asked for.
class UpdateWithoutKey : public UpdateCommands {
 protected:
  UpdateWithoutKey() {
    home_.extra_env = {{"QUORVEL_UPDATE_BASE", host_.origin()}, {"QUORVEL_EXTRA_CA_FILE", host_.ca_file().string()}};
  }
  void SetUp() override {
#ifdef QUORVEL_UPDATE_KEY_BUILT_IN
    GTEST_SKIP() << "this build has a trusted update key";
#endif
    offer("0.3.0", kPackage, signer_.sign_base64(kPackage, true, updater::test_signer::release_comment("0.3.0")));
    // Past UpdateCommands' own set-up on purpose: that one skips every build without a test key.
    ServeTest::SetUp();  // NOLINT(bugprone-parent-virtual-call)
  }
};

TEST_F(UpdateWithoutKey, OffersNoUpdateAndSaysWhy) {
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        return has_line(program_->stderr_text(), "WARN", kHandler,
                        "Update v0.3.0 is not offered: no valid trusted update key is set in this build");
      },
      testing_support::kHangBudget, std::chrono::milliseconds(50)))
      << program_->stderr_text();
  EXPECT_EQ(call("check_for_update"), ok("false"));
  EXPECT_EQ(call("get_update_state"), ok(R"({"available":false,"canVerify":false,"version":"0.3.0"})"));
  EXPECT_EQ(call("download_update"), error("No update available."));
  EXPECT_FALSE(has_line(program_->stderr_text(), "INFO", kHandler, "Update available: v0.3.0"));
  EXPECT_EQ(host_.request_count("/pkg"), 0u);
}

// A manifest that writes its version with the "v" already in front: the line still has one.
class UpdatePrefixedVersion : public UpdateCommands {
  void SetUp() override {
    offer("v0.3.0", kPackage, signer_.sign_base64(kPackage, true));
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdatePrefixedVersion, IsLoggedWithOneV) {
  EXPECT_EQ(call("check_for_update"), ok("true"));
  EXPECT_TRUE(handler_logged("INFO", "Update available: v0.3.0")) << program_->stderr_text();
  EXPECT_EQ(program_->stderr_text().find("vv0.3.0"), std::string::npos) << program_->stderr_text();
}

class UpdateBadSignature : public UpdateCommands {
  void SetUp() override {
    // Signed over other bytes; sent without an announced length.
    offer("0.3.0", kPackage,
          signer_.sign_base64("another package", false, updater::test_signer::release_comment("0.3.0")),
          {.chunk_size = 50'000});
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdateBadSignature, IsNeverACompletedDownload) {
  const std::string id = start_download();
  EXPECT_EQ(wait(id), ok("\"Failed\""));
  EXPECT_EQ(call("get_task_error", {{"id", std::stoll(id)}}),
            ok("\"Failed to download update: signature verification failed\""));
  EXPECT_EQ(call("install_update"), error("No update downloaded"));
  // No total announced: every piece says 0, the end says 1.0 all the same.
  auto events = progress_events_to_the_end();
  ASSERT_GE(events.size(), 2u);
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], R"({"progress":0.0})");
  EXPECT_EQ(events.back(), R"({"progress":1.0})");
  // The log too is written by a thread of its own.
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return has_line(program_->stderr_text(), "INFO", kHandler, "Update download completed"); }));
  const std::string log = program_->stderr_text();
  // The debug line is written once, for the first piece.
  const std::string debug = fmt::format("[DEBUG] {}: Downloaded ", kHandler);
  const size_t first = log.find(debug);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(" bytes (0.0%)\n", first), std::string::npos);
  const size_t completed = log.find("Update download completed");
  EXPECT_GT(log.find(debug, first + 1), completed);
  // Downloading again starts from zero.
  const std::string again = start_download();
  EXPECT_EQ(wait(again), ok("\"Failed\""));
  EXPECT_EQ(host_.request_count("/pkg"), 2u);
}

class UpdateCancelled : public UpdateCommands {
  void SetUp() override {
    offer("0.3.0", kPackage, signer_.sign_base64(kPackage, false, updater::test_signer::release_comment("0.3.0")),
          {.chunk_size = 1000, .body_delay = std::chrono::milliseconds(50)});
    UpdateCommands::SetUp();
  }
};

TEST_F(UpdateCancelled, ACancelKeepsNothingAndFreesTheHandler) {
  const std::string id = start_download();
  ASSERT_TRUE(program_->wait_for_event("update-progress"));
  EXPECT_EQ(call("cancel_task_request", {{"id", std::stoll(id)}}), ok("\"Cancelled\""));
  EXPECT_EQ(wait(id), ok("\"Cancelled\""));
  // The handler's lock is free again, and nothing was kept.
  EXPECT_EQ(call("install_update"), error("No update downloaded"));
  host_.on("/pkg", {.body = kPackage});
  EXPECT_EQ(wait(start_download()), ok("\"Completed\""));
}

// The real program, started from a link in a folder of its own, installs the signed package over
// that link and is replaced by it, with its command line.
class UpdateInstall : public UpdateCommands {
 protected:
  void SetUp() override {
    build_binary_ = testing_support::quorvel_binary();
    folder_ = quorvel_binary_folder();
    std::error_code ec;
    fs::create_hard_link(testing_support::quorvel_binary(), folder_ / "quorvel", ec);
    if (ec) fs::copy_file(testing_support::quorvel_binary(), folder_ / "quorvel");
    setenv("QUORVEL_BINARY", (folder_ / "quorvel").c_str(), 1);
    offer("0.3.0", kScript, signer_.sign_base64(kScript, false, updater::test_signer::release_comment("0.3.0")));
    UpdateCommands::SetUp();
  }
  void TearDown() override {
    UpdateCommands::TearDown();
    unsetenv("QUORVEL_BINARY");
    fs::remove_all(folder_);
  }
  // Beside the build's program, so a hard link can stand in for a copy of it.
  static fs::path quorvel_binary_folder() {
    std::string pattern = (testing_support::quorvel_binary().parent_path() / "update-install-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }
  static constexpr std::string_view kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/relaunched\"\n";
  fs::path folder_;
  fs::path build_binary_;
};

TEST_F(UpdateInstall, InstallsAndRelaunches) {
  const auto original = fs::file_size(build_binary_);
  EXPECT_EQ(wait(start_download()), ok("\"Completed\""));
  call("install_update");  // the program is replaced before it could answer
  const fs::path marker = folder_ / "relaunched";
  testing_support::wait_until([&] { return fs::exists(marker); }, testing_support::kHangBudget,
                              std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker)) << program_->stderr_text();
  std::ifstream in(marker);
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_EQ(args.str(), "--serve\n127.0.0.1:0\n");
  std::ifstream installed(folder_ / "quorvel");
  std::stringstream text;
  text << installed.rdbuf();
  EXPECT_EQ(text.str(), kScript);
  EXPECT_EQ(fs::file_size(build_binary_), original);  // the build's program is untouched
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quorvel", "relaunched"}));
}

}  // namespace
}  // namespace app::commands::testing
