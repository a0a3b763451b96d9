/*
 * Runs downloads against a shared local HTTPS server and checks the returned result, the last
 * value on the import's channel and what is left on disk. A test scripts the answer for a path,
 * then calls run, which spawns the task, reads the channel until it closes and joins the task. The
 * server is common to the tests, so they script paths of their own or count requests from a
 * starting figure. Time limits come from the client's options, which the fixture sets low and a
 * test may swap before run. Queueing is tested through Downloader, and the length parser by
 * itself.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <optional>

#include "runtime/spawn.h"
#include "testing/immutable.h"
#include "testing/temp_dir.h"
#include "zindo/import_handler/downloader.h"
#include "zindo/tests/import_fixture.h"

namespace zindo::import_handler::downloader {
namespace {

using common::CompletedMessage;
using common::FailedMessage;
using common::ImportEventMessage;
using common::ProgressMessage;
using definitions::ImportPhase;
using import_handler::testing::eventually;
using import_handler::testing::names_in;
using import_handler::testing::read_file;
using testing_support::ScriptedResponse;
constexpr auto& server = testing_support::shared_https_server;

ScriptedResponse plain(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  ScriptedResponse r;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}
// The location goes out exactly as given, so a test can point it at another scheme, such as file:,
// or at a path with a query.
ScriptedResponse redirect(std::string location) {
  ScriptedResponse r;
  r.status = 302;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// Spells the host as localhost, the same text make_client puts in web_host. The sign-in tests need
// that match for their redirects to count as the web site's own pages.
std::string web(std::string_view path) { return fmt::format("https://localhost:{}{}", server().port(), path); }

struct Outcome {
  core::Result<void> result;
  std::vector<ImportEventMessage> seen;  // the values the reader saw (it may miss some)
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    server();
    client_ = make_client();
  }

  static std::shared_ptr<const Client> make_client() {
    auto client = std::make_shared<Client>();
    client->user_agent = "Quorvel/0.2.0";
    // One second of too little data ends a transfer. The failure test delays its body by 4000 ms,
    // so the limit strikes well before the body comes.
    client->options.low_speed_time = std::chrono::seconds(1);
    client->web_host = "localhost";
    return client;
  }

  // Runs one download task to its end while a reader records the channel's values.
  Outcome run(std::string url, const std::filesystem::path& destination, bool keep_receiver = true) {
    // The coroutine lambda captures nothing and takes what it needs by value: parameters are
    // copied into the coroutine's frame, while captures would stay behind in the lambda object.
    return runtime::block_on(
        runtime_,
        [](std::string u, std::filesystem::path d, std::shared_ptr<const Client> c,
           std::shared_ptr<runtime::AsyncSemaphore> s, bool keep) -> boost::asio::awaitable<Outcome> {
          // Import id 7 is used here and in the download_file call, and the tests expect it in the
          // closing message.
          ImportEventMessage initial = ProgressMessage{7, 0.0, ImportPhase::Queue};
          auto channel = runtime::watch_channel(std::move(initial));
          std::optional<StateReceiver> receiver;
          if (keep)
            receiver.emplace(std::move(channel.second));
          else {
            // Moving the receiver into a local destroys it at the end of this block, so the
            // channel has lost its reader before the task is even spawned.
            auto dropped = std::move(channel.second);
          }
          auto* rt = runtime::Runtime::current();
          // The sender moves into the task, so nothing here keeps the channel open. If a copy
          // stayed in this coroutine, the loop below would wait for ever after the task ended.
          auto task = runtime::spawn(*rt, download_file(std::move(u), std::move(d), std::move(channel.first), s, c, 7));
          Outcome out;
          if (receiver) {
            for (;;) {
              // An empty value means the sender is gone. Values sent in quick succession may be
              // missed, but the tests rely on the last one being delivered before the close, since
              // they check seen.back().
              auto value = co_await receiver->changed();
              if (!value) break;
              out.seen.push_back(std::move(*value));
            }
          }
          auto joined = co_await task.join();
          // std::get throws if the task ended in some other way than by returning, so a cancelled
          // task cannot pass for a result.
          out.result = std::get<runtime::Returned<core::Result<void>>>(joined).value;
          co_return out;
        }(std::move(url), destination, client_, semaphore_, keep_receiver));
  }

  // Members are destroyed in reverse order, so the runtime goes last, after the folder, the client
  // and the semaphore.
  runtime::Runtime runtime_;
  testing_support::TempDir dir_{"quorvel-download"};
  std::shared_ptr<const Client> client_;
  // The tests that use this semaphore run one transfer at a time, so its five permits do not hold
  // them up. The queue test uses the semaphore of its own Downloader instead.
  std::shared_ptr<runtime::AsyncSemaphore> semaphore_ = std::make_shared<runtime::AsyncSemaphore>(5);
};

// A false answer may also mean that the reader missed the value. For that reason the result is
// used just to assert absence in cases where the phase must not be sent at all.
bool has_downloading(const std::vector<ImportEventMessage>& seen) {
  return std::any_of(seen.begin(), seen.end(), [](const ImportEventMessage& m) {
    const auto* p = std::get_if<ProgressMessage>(&m);
    return p != nullptr && p->phase == ImportPhase::Downloading;
  });
}

TEST_F(Download, WritesTheBodyAndEndsWithCompleted) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    // False where there is no total to measure progress against: the chunked body announces no
    // length and the empty one has a length of 0. True asserts nothing, because the reader may
    // miss the value.
    bool downloading_allowed;
  };
  ScriptedResponse chunked = plain(std::string(100'000, 'c'));
  // Ten pieces of 10,000 bytes make up the body.
  chunked.chunk_size = 10'000;
  std::vector<Case> cases{
      {"sized", plain(std::string(300'000, 's')), true},
      {"chunked-without-length", chunked, false},
      {"empty", plain(""), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/d/ok-{}", c.name);
    server().on(path, c.response);
    const auto destination = dir_.path() / c.name / "sub" / "file.bin";  // parents are made
    // The script is registered without the query, so this also shows that a URL with a query
    // reaches the right path.
    auto out = run(server().origin() + path + "?token=secret", destination);
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_EQ(read_file(destination), c.response.body);
    // The exact listing proves that no temporary file stays beside the finished one.
    EXPECT_EQ(names_in(destination.parent_path()), std::vector<std::string>{"file.bin"});
    ASSERT_FALSE(out.seen.empty());
    EXPECT_EQ(out.seen.back(), ImportEventMessage(CompletedMessage{7}));
    if (!c.downloading_allowed) {
      EXPECT_FALSE(has_downloading(out.seen));
    }
    for (const auto& m : out.seen) {
      if (const auto* p = std::get_if<ProgressMessage>(&m)) {
        EXPECT_LE(p->progress, 100.0);
      }
    }
  }
  EXPECT_EQ(server().requests().back().header("User-Agent"), "Quorvel/0.2.0");
}

TEST_F(Download, ExistingFileAtTheDestinationIsReplacedWhole) {
  server().on("/d/replace", plain("new"));
  const auto destination = dir_.path() / "old.txt";
  // The unnamed stream closes at the end of the statement, so the old text is on disk before the
  // download starts. Writing in place without truncation would leave "new and longer".
  std::ofstream(destination) << "old and longer";
  auto out = run(server().origin() + "/d/replace", destination);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(read_file(destination), "new");
}

TEST_F(Download, FailuresLeaveNothingBehindAndEndWithFailed) {
  struct Case {
    const char* name;
    std::string url;
    // Just the start is compared, because some messages go on with text from the transfer library.
    std::string error_prefix;
  };
  // The query after the path must not hide the sign-in page: this redirect still has to be
  // reported as an expired link, although the page itself answers normally.
  server().on("/d/redirect-sign-in", redirect(web("/users/sign_in?return_to=%2Fx")));
  server().on("/users/sign_in", plain("sign in"));
  // The file scheme must be refused as a redirect target as well as in the URL first given, so
  // both have a case below.
  server().on("/d/redirect-file", redirect("file:///etc/hostname"));
  ScriptedResponse stalled = plain("late body");
  stalled.body_delay = std::chrono::milliseconds(4000);
  server().on("/d/stalled", stalled);
  ScriptedResponse held;
  // No response head arrives here, so the error is a failed download. In the stalled case the head
  // has come and the body is late, which gives a failed chunk read instead.
  held.hold_open = true;
  server().on("/d/held", held);
  server().on("/d/unavailable", ScriptedResponse{.status = 503, .body = "busy"});
  // Status 599 has no standard reason phrase, so the expected text stops at the number.
  server().on("/d/unnamed-status", ScriptedResponse{.status = 599, .body = "?"});
  std::vector<Case> cases{
      {"not-found", server().origin() + "/d/missing", "Server returned error: HTTP status 404 Not Found"},
      {"unavailable", server().origin() + "/d/unavailable",
       "Server returned error: HTTP status 503 Service Unavailable"},
      {"unnamed-status", server().origin() + "/d/unnamed-status", "Server returned error: HTTP status 599"},
      {"expired", server().origin() + "/d/redirect-sign-in", "Download URL is expired or corrupted"},
      {"file-url", "file:///etc/hostname", "Failed to download file: "},
      {"redirect-to-file", server().origin() + "/d/redirect-file", "Failed to download file: "},
      {"body-stalls", server().origin() + "/d/stalled", "Failed to read chunk: Operation too slow"},
      {"head-never-comes", server().origin() + "/d/held", "Failed to download file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir_.path() / c.name;
    auto out = run(c.url, folder / "file.bin");
    ASSERT_FALSE(out.result);
    EXPECT_TRUE(out.result.error().starts_with(c.error_prefix)) << out.result.error();
    EXPECT_TRUE(names_in(folder).empty());
    ASSERT_FALSE(out.seen.empty());
    // The message on the channel must carry the very text that the task returned, not just the
    // same kind of error.
    EXPECT_EQ(out.seen.back(), ImportEventMessage(FailedMessage{out.result.error(), 7}));
  }
}

// The body arrives but the disk will not take it: the transfer ends Failed with the system's
// text, and what was in the way stays as it was.
TEST_F(Download, ADiskThatRefusesTheFileEndsFailedAndTouchesNothingElse) {
  server().on("/d/refused", plain("body"));
  const auto blocked = dir_.path() / "blocked";
  std::ofstream(blocked) << "a file where the item's folder goes";
  const auto taken = dir_.path() / "taken";
  // The folder has a file in it, so the last checks can tell whether a failed replacement
  // disturbed its contents.
  std::filesystem::create_directories(taken / "file.bin");
  std::ofstream(taken / "file.bin" / "mine.txt") << "mine";
  const auto sealed = dir_.path() / "sealed";
  std::filesystem::create_directories(sealed);
  // Held in an optional so that the test can end the seal before its final checks. If an ASSERT
  // leaves early, the optional's destructor ends it, still ahead of the fixture's temporary
  // folder.
  std::optional<testing_support::ImmutableScope> seal(std::in_place, sealed);
  struct Case {
    const char* name;
    std::filesystem::path destination;
    std::string error;
  };
  std::vector<Case> cases{
      {"a file in the folder's place", blocked / "file.bin",
       "Failed to create parent directory: Not a directory (os error 20)"},
      // Written whole beside it, the body cannot take the place of a folder of that name.
      {"a folder at the file's name", taken / "file.bin", "Failed to write file: Is a directory (os error 21)"},
  };
  // The flag cannot be set on every system or by every user, so this case joins the list only when
  // it took effect. An immutable folder gives error 1, not the permission error 13.
  if (seal->set())
    cases.push_back({"a folder that takes no new file", sealed / "file.bin",
                     "Failed to create destination file: Operation not permitted (os error 1)"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run(server().origin() + "/d/refused", c.destination);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), c.error);
    ASSERT_FALSE(out.seen.empty());
    EXPECT_EQ(out.seen.back(), ImportEventMessage(FailedMessage{c.error, 7}));
  }
  seal.reset();
  EXPECT_EQ(read_file(blocked), "a file where the item's folder goes");
  EXPECT_EQ(names_in(taken), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(names_in(taken / "file.bin"), std::vector<std::string>{"mine.txt"});
  EXPECT_TRUE(names_in(sealed).empty());
}

TEST_F(Download, SignInLookalikesAreNotExpiredLinks) {
  // The trailing slash makes this a different path from the sign-in page, so the page is
  // downloaded like an ordinary file.
  server().on("/d/slash", redirect(web("/users/sign_in/")));
  server().on("/users/sign_in/", plain("a page"));
  auto slash = run(server().origin() + "/d/slash", dir_.path() / "slash.bin");
  EXPECT_TRUE(slash.result) << slash.result.error();

  // The sign-in page answered with an error status is a server error, not an expired link.
  ScriptedResponse denied = plain("no");
  denied.status = 401;
  // The failure test scripts this same path with a normal answer. When both run in one process,
  // this test depends on the later script taking over.
  server().on("/users/sign_in", denied);
  server().on("/d/denied", redirect(web("/users/sign_in")));
  auto out = run(server().origin() + "/d/denied", dir_.path() / "denied.bin");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Server returned error: HTTP status 401 Unauthorized");
}

// Without its import job the destination is nobody's: the body is not put there.
TEST_F(Download, ReaderGoneFailsTheCompletionAndLeavesNoFile) {
  server().on("/d/unread", plain("complete"));
  const auto destination = dir_.path() / "unread.txt";
  // With false the receiver is dropped before the task starts. The body still arrives, and the
  // error comes from sending the completed message.
  auto out = run(server().origin() + "/d/unread", destination, false);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Failed to send completed message: channel closed");
  // The destination lies directly in the temporary folder, so an empty listing rules out both the
  // final file and a temporary one.
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

// A cancelled transfer leaves no partial file, under the final name or any other.
TEST_F(Download, CancelHalfwayLeavesNoPartialFile) {
  ScriptedResponse slow = plain(std::string(64 * 1024, 'x'));
  // The body is 64 pieces of 1024 bytes with a delay, so that the transfer is still under way when
  // its temporary file is noticed.
  slow.chunk_size = 1024;
  slow.body_delay = std::chrono::milliseconds(50);
  server().on("/d/slow", slow);
  const auto folder = dir_.path() / "cancel";
  auto client = client_;
  auto semaphore = semaphore_;
  ImportEventMessage initial = ProgressMessage{7, 0.0, ImportPhase::Queue};
  // The receiver stays in this local pair until the test ends, so the task is stopped by the abort
  // and not by a missing reader.
  auto channel = runtime::watch_channel(std::move(initial));
  auto task = runtime::spawn(runtime_, download_file(server().origin() + "/d/slow", folder / "file.bin",
                                                     std::move(channel.first), semaphore, client, 7));
  ASSERT_TRUE(eventually([&] { return !names_in(folder).empty(); }));  // the temporary file is being written
  EXPECT_FALSE(std::filesystem::exists(folder / "file.bin"));
  task.abort();
  // Aborting is a request, and cleanup happens as the task unwinds, so the folder is checked only
  // after the task reports its end.
  ASSERT_TRUE(eventually([&] { return task.is_finished(); }));
  EXPECT_TRUE(names_in(folder).empty());
}

TEST_F(Download, SixthDownloadWaitsForOneOfFivePermits) {
  ScriptedResponse held;
  held.hold_open = true;
  server().on("/d/hold", held);
  // The server is shared, so requests are counted from this figure and not from zero.
  const std::size_t before = server().request_count("/d/hold");
  Downloader downloader(runtime_, "0.2.0", [] {
    DownloaderOptions o;
    // Three seconds hold five transfers long enough for the checks on the waiting sixth, yet let
    // them time out so that the test can end.
    o.low_speed_time = std::chrono::seconds(3);
    return o;
  }());
  // Keeping the receivers alive means that no download fails for lack of a reader.
  std::vector<StateReceiver> receivers;
  for (int64_t id = 0; id < 6; ++id) {
    ImportEventMessage initial = ProgressMessage{id, 0.0, ImportPhase::Queue};
    auto channel = runtime::watch_channel(std::move(initial));
    receivers.push_back(std::move(channel.second));
    auto started = runtime::block_on(
        runtime_, downloader.start_download(server().origin() + "/d/hold", dir_.path() / fmt::format("h{}", id),
                                            std::move(channel.first), id));
    ASSERT_TRUE(started) << started.error();
  }
  // Waiting downloads take a slot too: ten slots less six started leaves 4, although five at most
  // are transferring.
  EXPECT_EQ(runtime::block_on(runtime_, downloader.remaining_slots()), 4u);
  ASSERT_TRUE(eventually([&] { return downloader.semaphore()->waiting() == 1; }));
  EXPECT_EQ(downloader.semaphore()->available(), 0u);
  // Five requests for six downloads show that the sixth asks for its permit before it contacts the
  // server.
  EXPECT_TRUE(eventually([&] { return server().request_count("/d/hold") - before == 5; }));
  // The stalled five are abandoned, then the sixth; all six end and leave the queue.
  ASSERT_TRUE(eventually([&] { return runtime::block_on(runtime_, downloader.count_active_downloads()) == 0; }));
  EXPECT_EQ(runtime::block_on(runtime_, downloader.remaining_slots()), 10u);
}

// A host that drips a byte every half second stays above the 1 B/s floor for ever; the mean-rate
// rule ends the transfer with its own text and nothing is left behind.
TEST_F(Download, DrippingHostEndsWithTheMeanRateError) {
  // Twenty seconds of drip at the least: long past the two-second window.
  ScriptedResponse drip = plain(std::string(40, 'd'));
  // Forty bytes, one each 500 ms, last 20 seconds at 2 bytes per second: above the floor of 1 but
  // far below the mean of 512.
  drip.paced_part = 1;
  drip.body_delay = std::chrono::milliseconds(500);
  server().on("/d/drip", drip);
  // The shared client is const, so the test changes a copy and puts that in client_, where run
  // picks it up.
  auto client = std::make_shared<Client>(*client_);
  // The stall limit is moved out to 60 seconds so that it cannot end the transfer ahead of the
  // two-second mean-rate window.
  client->options.low_speed_time = std::chrono::seconds(60);
  client->options.min_average_window = std::chrono::seconds(2);
  client_ = client;
  const auto folder = dir_.path() / "drip";
  auto out = run(server().origin() + "/d/drip", folder / "file.bin");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(),
            "Failed to read chunk: Operation too slow. Less than 512 bytes/sec on average transferred the last 2 "
            "seconds");
  EXPECT_TRUE(names_in(folder).empty());
  ASSERT_FALSE(out.seen.empty());
  EXPECT_EQ(out.seen.back(), ImportEventMessage(FailedMessage{out.result.error(), 7}));
}

// One leading plus is accepted, but a minus, a space, an exponent or a trailing control byte makes
// the whole text invalid. The largest 64-bit value passes, and one more gives no size instead of
// wrapping round to 0.
TEST(ContentLength, OnlyPlainUnsignedDecimalsAreSizes) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> size;
  };
  for (const auto& c : std::vector<Case>{{"1000", 1000},
                                         {"+12", 12},
                                         {"0", 0},
                                         {"18446744073709551615", UINT64_MAX},
                                         {"18446744073709551616", std::nullopt},
                                         {"-1", std::nullopt},
                                         {"1e3", std::nullopt},
                                         {" 5", std::nullopt},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"12\x01", std::nullopt}}) {
    EXPECT_EQ(parse_content_length(c.text), c.size) << c.text;
  }
}

}  // namespace
}  // namespace zindo::import_handler::downloader
