// Item-import links end to end: the real program in serve mode on a temporary home, the loopback
// HTTPS server as the item API and the download host, links given at launch and handed over by a
// second launch of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "database/sql/connection.h"
#include "platform/single_instance.h"
#include "testing/https_server.h"
#include "testing/local_socket_client.h"
#include "testing/serve_harness.h"
#include "url/url.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kRoot = "quorvel_client_lib";
constexpr std::string_view kDefinitions = "quorvel_client_lib::deep_link::definitions";
constexpr std::string_view kParser = "quorvel_client_lib::deep_link::parser";

// The item API's answer for item `id`: one digital variation id*10 named "V" listing `files`, and
// the track lists when given.
std::string api_answer(int64_t id, const std::vector<std::string>& files, std::string_view tracks = "") {
  std::string downloadables;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) downloadables += ",";
    downloadables += fmt::format(
        R"({{"name": {}, "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "display_order": {}}})",
        nlohmann::json(files[i]).dump(), i);
  }
  return fmt::format(R"({{"id": {0}, "name": "Item {0}", "description": "d", "published_at": "2024-01-01T00:00:00Z",
 "is_adult": false, "shop": {{"name": "Shop", "subdomain": "shop", "thumbnail_url": null}},
 "category": {{"id": 5, "name": "Sub", "parent": {{"name": "Parent"}}}}, "images": [{{"original": "https://img/{0}"}}],
 "tags": [{{"name": "t1"}}], "price": 500, {2}
 "variations": [{{"id": {1}, "name": "V", "type": "digital", "downloadables": [{3}]}}]}})",
                     id, id * 10, tracks.empty() ? std::string() : fmt::format(R"("tracks": {},)", tracks),
                     downloadables);
}

class DeepLinks : public ::testing::Test {
 protected:
  DeepLinks() {
    setenv("TZ", "JST-9", 1);
    home_.extra_env = {{"QUORVEL_ZINDO_API_BASE", server_.origin()},
                       {"QUORVEL_ZINDO_WEB_BASE", server_.origin()},
                       // A name, not an address: a download URL's host must be a domain.
                       {"QUORVEL_ZINDO_DOWNLOAD_HOST", fmt::format("https://localhost:{}", server_.port())},
                       {"QUORVEL_EXTRA_CA_FILE", server_.ca_file().string()}};
  }
  void TearDown() override {
    if (program_) {
      EXPECT_EQ(program_->stop(), 0) << program_->stderr_text();
    }
  }

  void start(std::vector<std::string> links = {}) {
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, std::move(links), &failure);
    ASSERT_TRUE(program_) << failure;
  }
  std::string download_url(std::string_view path) {
    return fmt::format("https://localhost:{}{}", server_.port(), path);
  }
  std::string link(int64_t item, std::string_view rest) {
    return fmt::format("quorvel://itemImport?item_id={}&variation_id={}&{}", item, item * 10, rest);
  }
  // A second launch of the program on the same profile: it hands its arguments over and ends.
  void hand_over(std::vector<std::string> links) {
    const auto begun = std::chrono::steady_clock::now();
    const auto run = testing_support::run_program(home_, std::move(links));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the arguments were handed to it"), std::string::npos) << run.err;
    std::printf("[ figures  ] second launch handed over and ended in %lld ms\n", static_cast<long long>(took.count()));
  }
  // Waits up to the hang budget: the log is written by a thread of its own.
  bool logged(std::string_view level, std::string_view target, std::string_view message) {
    const std::string line = fmt::format("[{}] {}: {}\n", level, target, message);
    return testing_support::wait_until([&] { return program_->stderr_text().find(line) != std::string::npos; },
                                       testing_support::kHangBudget, 50ms);
  }
  ::database::sql::Connection db() {
    auto c = ::database::sql::Connection::open({.filename = home_.app_dir() / "data.db", .create_if_missing = false});
    EXPECT_TRUE(c) << c.error();
    return std::move(*c);
  }
  // The background checker refreshes every stored item never refreshed; a history row far in the
  // future, in place before the item is stored, keeps it off the item (and off the item API).
  void not_for_the_checker(int64_t id) {
    auto c = db();
    ASSERT_TRUE(c.execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(
        c.execute(fmt::format("INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) "
                              "VALUES ({}, '2099-01-01T00:00:00Z')",
                              id)));
  }
  std::size_t started(int64_t item) {
    const std::string data = fmt::format(R"({{"itemName":"Item {}","variationName":"V","shopName":"Shop"}})", item);
    std::size_t n = 0;
    for (const auto& e : program_->events()) n += e.name == "import-started-event" && e.data == data;
    return n;
  }
  bool import_starts(int64_t item) {
    return testing_support::wait_until([&] { return started(item) != 0; }, testing_support::kHangBudget, 50ms);
  }
  void serve_item(int64_t item) {
    not_for_the_checker(item);
    server_.on(fmt::format("/plimo/items/{}", item), {.body = api_answer(item, {fmt::format("{}.txt", item)})});
    server_.on(fmt::format("/f/{}.txt", item), {.body = "file"});
  }
  std::string item_link(int64_t item) {
    return link(
        item, fmt::format("dlurl={}&downloadable_filename={}.txt", download_url(fmt::format("/f/{}.txt", item)), item));
  }
  int64_t count(const std::string& sql) { return *db().fetch_one(sql)->get<int64_t>(0); }
  fs::path item_folder(int64_t item) { return home_.data_home() / "Quorvel" / fmt::format("b{}", item); }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The import jobs end after their files are in place; the program is stopped after they did.
  void wait_for_ended_tasks(std::size_t n) {
    const bool ended = testing_support::wait_until(
        [&] {
          std::size_t count = 0;
          for (const auto& e : program_->events()) count += e.name == "task-status-changed";
          return count >= n;
        },
        testing_support::kHangBudget, 50ms);
    if (!ended) ADD_FAILURE() << "fewer than " << n << " tasks ended";
  }
  bool file_arrives(const fs::path& p, const std::string& content) {
    return testing_support::wait_until([&] { return fs::exists(p) && read_file(p) == content; },
                                       testing_support::kHangBudget, 50ms);
  }

  testing_support::HttpsServer server_;
  testing_support::TempHome home_;
  std::unique_ptr<testing_support::ServeProcess> program_;
};

TEST_F(DeepLinks, LaunchLinksRunBeforeTheFirstCommandAndOneFailureStopsNoOther) {
  server_.on("/plimo/items/100", {.body = api_answer(100, {"a.txt"})});
  server_.on("/f/a.txt", {.body = "the file"});
  const std::string refused = link(100, "dlurl=" + download_url("/f/a.txt") + "&downloadable_filename=other.txt");
  const std::string good = link(100, "order_id=7&dlurl=" + download_url("/f/a.txt") + "&downloadable_filename=a.txt");
  start({refused, "hello", good});
  // The log is written by a thread of its own, on another stream than the serving line: its lines
  // are waited for. That set-up ends only after the links ran, the stored rows say, read at once.
  EXPECT_TRUE(
      logged("ERROR", kRoot,
             "Failed to execute deep link: DeepLink URL may specified invalid downloadable file: \"other.txt\""));
  EXPECT_TRUE(logged(" WARN", kParser, "Failed to parse URL: relative URL without a base"));
  EXPECT_TRUE(logged(" INFO", kDefinitions, "Item import requested: 100"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b100' AND zindo_item_id = 100"), 1);
  EXPECT_EQ(count("SELECT order_id FROM zindo_item_variations WHERE id = 1000 AND zindo_item_id = 100"), 7);
  EXPECT_TRUE(file_arrives(item_folder(100) / "a.txt", "the file"));
  // The import job ends just after its file is in place; the program is stopped only after that.
  // The import job ends a little after its file is in place, and its end is announced before the
  // event stream was open; the program is stopped once it surely has ended.
  std::this_thread::sleep_for(testing_support::budget(4s));
}

TEST_F(DeepLinks, ASecondLaunchHandsItsLinksOverInOrder) {
  start();
  for (int64_t id : {200, 201}) not_for_the_checker(id);
  const std::string tracks = R"([[{"title": "Intro", "artist": "A", "album_artist": "A", "track_number": 1},
                                  {"title": "Rain", "artist": "A", "album_artist": "A", "track_number": 2}]])";
  server_.on("/plimo/items/200", {.body = api_answer(200, {}, tracks)});
  server_.on("/plimo/items/201", {.body = api_answer(201, {"x.txt"})});
  server_.on("/f/1.mp3", {.body = "one"});
  server_.on("/f/2.ogg", {.body = "two"});
  server_.on("/f/x.txt", {.body = "x"});
  hand_over({link(200, "dlurls[]=" + download_url("/f/1.mp3") + "&dlurls[]=" + download_url("/f/2.ogg")),
             link(201, "dlurl=" + download_url("/f/x.txt") + "&downloadable_filename=x.txt")});
  const auto first = program_->wait_for_event("import-started-event");
  ASSERT_TRUE(first) << program_->stderr_text();
  EXPECT_EQ(first->data, R"({"itemName":"Item 200","variationName":"V","shopName":"Shop"})");
  EXPECT_TRUE(file_arrives(item_folder(200) / "00-00 Intro.mp3", "one"));
  EXPECT_TRUE(file_arrives(item_folder(200) / "00-01 Rain.ogg", "two"));
  EXPECT_TRUE(file_arrives(item_folder(201) / "x.txt", "x"));
  std::vector<std::string> started;
  for (const auto& e : program_->wait_for_events("import-started-event", 2)) started.push_back(e.data);
  EXPECT_EQ(started, (std::vector<std::string>{R"({"itemName":"Item 200","variationName":"V","shopName":"Shop"})",
                                               R"({"itemName":"Item 201","variationName":"V","shopName":"Shop"})"}));

  // The same link again: the item comes from the cache, and the file gets a name of its own.
  const std::size_t asked = server_.request_count("/plimo/items/201");
  hand_over({link(201, "dlurl=" + download_url("/f/x.txt") + "&downloadable_filename=x.txt")});
  EXPECT_TRUE(file_arrives(item_folder(201) / "x (1).txt", "x"));
  EXPECT_EQ(server_.request_count("/plimo/items/201"), asked);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id IN ('b200', 'b201')"), 2);
  wait_for_ended_tasks(4);
}

// Every name that would not be one file inside the item folder is refused, and nothing of its
// link is stored or fetched.
TEST_F(DeepLinks, FileNamesThatLeaveTheItemFolderAreRefused) {
  start();
  struct Case {
    std::string encoded;
    std::string quoted;
  };
  const std::vector<Case> cases = {{"a%00b.txt", R"("a\0b.txt")"},  {"..", R"("..")"},
                                   {"..%2Fx.txt", R"("../x.txt")"}, {"a%5Cb.txt", R"("a\\b.txt")"},
                                   {"c%3Ab.txt", R"("c:b.txt")"},   {"unlisted.txt", R"("unlisted.txt")"}};
  std::vector<std::string> links;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int64_t item = 300 + static_cast<int64_t>(i);
    // Every name is listed among the item's files, so only the name check can refuse it.
    const std::string listed =
        cases[i].encoded == "unlisted.txt" ? "listed.txt" : url::percent_decode(cases[i].encoded);
    server_.on(fmt::format("/plimo/items/{}", item), {.body = api_answer(item, {listed})});
    links.push_back(link(item, "dlurl=" + download_url("/f/y.txt") + "&downloadable_filename=" + cases[i].encoded));
  }
  hand_over(links);
  for (const auto& c : cases)
    EXPECT_TRUE(
        logged("ERROR", kRoot,
               "Failed to execute deep link: DeepLink URL may specified invalid downloadable file: " + c.quoted));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM zindo_items"), 0);
  EXPECT_EQ(server_.request_count("/f/y.txt"), 0u);
  EXPECT_FALSE(fs::exists(home_.data_home() / "x.txt"));
  EXPECT_FALSE(fs::exists(home_.data_home() / "Quorvel" / "x.txt"));
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(fs::exists(item_folder(300 + static_cast<int64_t>(i))));
}

TEST_F(DeepLinks, APrivateItemIsNotSupportedAndNoFailure) {
  start();
  server_.on("/plimo/items/400", {.status = 404});
  hand_over({link(400, "dlurl=" + download_url("/f/z.txt") + "&downloadable_filename=z.txt")});
  ASSERT_TRUE(program_->wait_for_event("import-item-not-supported-event")) << program_->stderr_text();
  EXPECT_EQ(program_->events().back().data, "{}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items"), 0);
  EXPECT_EQ(program_->stderr_text().find("Failed to execute deep link"), std::string::npos);
}

// The downloader is given the URL whose host was checked, as the check read it: backslashes are
// slashes and the host is lower-cased, whatever another URL reader would make of the link's text.
TEST_F(DeepLinks, TheDownloaderFetchesTheUrlThatWasChecked) {
  start();
  not_for_the_checker(700);
  server_.on("/plimo/items/700", {.body = api_answer(700, {"w.txt"})});
  server_.on("/f/w.txt", {.body = "checked"});
  hand_over(
      {link(700, fmt::format("dlurl=https://LOCALHOST:{}%5Cf%5Cw.txt&downloadable_filename=w.txt", server_.port()))});
  EXPECT_TRUE(file_arrives(item_folder(700) / "w.txt", "checked"));
  EXPECT_EQ(server_.request_count("/f/w.txt"), 1u);
  wait_for_ended_tasks(1);
}

// A download link's signed token goes to the download host and nowhere else: not to standard
// error, not to the log file, at any level (the program logs at DEBUG), neither in the hand-over
// line, the link's warnings nor the debug form of its downloads.
TEST_F(DeepLinks, ADownloadLinksTokenReachesTheHostButNotTheLog) {
  const std::string secret = "SECRET-4f1c9a7e0b";
  start();
  not_for_the_checker(710);
  server_.on("/plimo/items/710", {.body = api_answer(710, {"t.bin"})});
  server_.on("/r/t.bin", {.body = "tokened"});
  const std::string download = download_url("/r/t.bin") + "?token=" + secret;
  std::string encoded;  // the download URL as a value of the link's query
  for (char c : download)
    encoded += std::string_view(":/?=").find(c) == std::string_view::npos
                   ? std::string(1, c)
                   : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  hand_over({link(710, "ref=" + secret + "&dlurl=" + encoded + "&downloadable_filename=t.bin")});
  EXPECT_TRUE(file_arrives(item_folder(710) / "t.bin", "tokened"));
  // The transfer used the full URL.
  bool fetched_with_token = false;
  for (const auto& r : server_.requests()) fetched_with_token |= r.target == "/r/t.bin?token=" + secret;
  EXPECT_TRUE(fetched_with_token);
  // The lines that quote the link are there, with its values masked.
  EXPECT_TRUE(logged("DEBUG", kDefinitions,
                     "Download items: [DownloadItem { filename: Some(\"t.bin\"), url: \"" + download_url("/r/t.bin") +
                         "?token=***\" }]"));
  EXPECT_TRUE(logged(" WARN", kDefinitions,
                     "Unknown key: ref in deep link URL: quorvel://itemImport?item_id=***&variation_id=***&ref=***"
                     "&dlurl=***&downloadable_filename=***"));
  wait_for_ended_tasks(1);
  ASSERT_EQ(program_->stop(), 0);
  const std::string err = program_->stderr_text();
  program_.reset();
  // The hand-over line came before the link was read.
  EXPECT_NE(
      err.find(fmt::format("{}: Second instance launched with arguments [\"{}\",\"quorvel://itemImport?item_id=***"
                           "&variation_id=***&ref=***&dlurl=***&downloadable_filename=***\"] in ",
                           kRoot, testing_support::quorvel_binary().string())),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find(secret), std::string::npos) << err;
  std::string log_text;
  for (const auto& entry : fs::directory_iterator(home_.app_dir() / "logs")) log_text += read_file(entry.path());
  EXPECT_NE(log_text.find("Download items: "), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find(secret), std::string::npos) << log_text;
}

// A program killed mid-download leaves its hidden temporary file and the empty reservation under
// the final name; after the restart the same link gets the plain name, and nothing of the killed
// run is left.
TEST_F(DeepLinks, AKillMidDownloadLeavesNothingInTheWayOfTheSameLink) {
  testing_support::ScriptedResponse drip{.body = std::string(1'000'000, 'd')};
  drip.paced_part = 1;
  drip.body_delay = 500ms;
  server_.on("/f/k.bin", drip);
  server_.on("/plimo/items/910", {.body = api_answer(910, {"k.bin"})});
  start();
  not_for_the_checker(910);
  const std::string the_link = link(910, "dlurl=" + download_url("/f/k.bin") + "&downloadable_filename=k.bin");
  hand_over({the_link});
  const auto names = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(item_folder(910), ec)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The head is in: the body is being received into the temporary file.
  ASSERT_TRUE(testing_support::wait_until([&] { return names() == std::vector<std::string>{".k.bin.0.part", "k.bin"}; },
                                          testing_support::kHangBudget, 50ms))
      << program_->stderr_text();
  ::kill(program_->pid(), SIGKILL);
  EXPECT_EQ(program_->stop(), 128 + SIGKILL);
  EXPECT_EQ(names(), (std::vector<std::string>{".k.bin.0.part", "k.bin"}));

  server_.on("/f/k.bin", {.body = "the whole file"});
  start();
  hand_over({the_link});
  EXPECT_TRUE(file_arrives(item_folder(910) / "k.bin", "the whole file"));
  wait_for_ended_tasks(1);
  EXPECT_EQ(names(), std::vector<std::string>{"k.bin"});
}

// With downloads skipped no name is checked or fetched; the item is stored and listed as not
// downloaded, and the import is announced as usual.
TEST_F(DeepLinks, SkipModeStoresTheItemWithoutFetchingFiles) {
  start();
  not_for_the_checker(800);
  server_.on("/plimo/items/800", {.body = api_answer(800, {"listed.txt"})});
  ASSERT_EQ(program_->call("set_skip_file_download_state", {{"skipFileDownload", true}}).value("status", ""), "ok");
  hand_over({link(800, "dlurl=" + download_url("/f/u.txt") + "&downloadable_filename=unlisted.txt")});
  const auto started = program_->wait_for_event("import-started-event");
  ASSERT_TRUE(started) << program_->stderr_text();
  EXPECT_EQ(started->data, R"({"itemName":"Item 800","variationName":"V","shopName":"Shop"})");
  EXPECT_TRUE(logged(" INFO", kDefinitions, "Item import requested: 800"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b800'"), 1);
  const auto listed = program_->call("get_imported_items_from_download_manager");
  ASSERT_EQ(listed.value("status", ""), "ok") << listed.dump();
  ASSERT_EQ(listed["data"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["data"][0]["zindoItemId"], 800);
  EXPECT_EQ(listed["data"][0]["downloaded"], false);
  EXPECT_EQ(server_.request_count("/f/u.txt"), 0u);
}

// A link whose files do not fit beside the downloads running is refused as a whole: its
// transaction is rolled back and the interface hears of the full queue.
TEST_F(DeepLinks, AFullQueueRefusesTheLinkAndStoresNothing) {
  start();
  for (int64_t id : {600, 601}) not_for_the_checker(id);
  std::string tracks = "[[";
  for (int i = 0; i < 7; ++i)
    tracks += fmt::format(R"({}{{"title": "T{}", "artist": "", "album_artist": "", "track_number": {}}})", i ? "," : "",
                          i, i);
  tracks += "]]";
  server_.on("/plimo/items/600", {.body = api_answer(600, {}, tracks)});
  server_.on("/plimo/items/601", {.body = api_answer(601, {}, tracks)});
  std::string seven, four;
  for (int i = 0; i < 7; ++i) {
    server_.on(fmt::format("/slow/{}.bin", i), {.hold_open = true});
    seven += "&dlurl=" + download_url(fmt::format("/slow/{}.bin", i));
  }
  for (int i = 0; i < 4; ++i) four += "&dlurl=" + download_url(fmt::format("/f/{}.bin", i));
  hand_over({link(600, seven.substr(1)), link(601, four.substr(1))});
  const std::string full = "Download queue size exceeds the limit: (remaining: 3)";
  EXPECT_TRUE(logged("ERROR", kDefinitions, "Failed to enqueue import: " + full));
  EXPECT_TRUE(logged("ERROR", kRoot, "Failed to execute deep link: " + full));
  ASSERT_TRUE(program_->wait_for_event("import-queue-full-event"));
  std::size_t full_events = 0, started = 0;
  for (const auto& e : program_->events()) {
    full_events += e.name == "import-queue-full-event";
    started += e.name == "import-started-event";
  }
  EXPECT_EQ(full_events, 1u);
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b600'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b601'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM zindo_items WHERE id = 601"), 0);
  EXPECT_FALSE(fs::exists(item_folder(601)));
}

// The library entry cannot be stored (the database refuses the write, as on a full disk): the
// link fails with the database's text, the marketplace record written before it in the same
// transaction goes too, and none of the item's files is fetched.
TEST_F(DeepLinks, ARefusedDatabaseWriteStoresNothingAndFetchesNoFile) {
  start();
  serve_item(620);
  ASSERT_TRUE(
      db().execute("CREATE TRIGGER injected_failure BEFORE INSERT ON registered_items "
                   "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
  hand_over({item_link(620)});
  const std::string line = fmt::format("[ERROR] {}: Failed to execute deep link: ", kRoot);
  std::string log;
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        log = program_->stderr_text();
        return log.find(line) != std::string::npos;
      },
      testing_support::kHangBudget, 50ms));
  const std::string failure = log.substr(log.find(line) + line.size());
  EXPECT_NE(failure.substr(0, failure.find('\n')).find("(code: 1811) injected failure"), std::string::npos) << failure;
  EXPECT_EQ(count("SELECT COUNT(*) FROM zindo_items WHERE id = 620"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM zindo_item_variations WHERE zindo_item_id = 620"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b620'"), 0);
  EXPECT_EQ(started(620), 0u);
  EXPECT_EQ(server_.request_count("/f/620.txt"), 0u);
  EXPECT_FALSE(fs::exists(item_folder(620)));

  // Once the database takes writes again, the same link imports the item.
  ASSERT_TRUE(db().execute("DROP TRIGGER injected_failure"));
  hand_over({item_link(620)});
  EXPECT_TRUE(file_arrives(item_folder(620) / "620.txt", "file"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registered_items WHERE id = 'b620'"), 1);
  wait_for_ended_tasks(1);
}

// An item API that never answers holds only its own link: the program serves commands meanwhile.
TEST_F(DeepLinks, AStalledItemApiFreezesNothing) {
  start();
  server_.on("/plimo/items/500", {.hold_open = true});
  hand_over({link(500, "dlurl=" + download_url("/f/s.txt") + "&downloadable_filename=s.txt")});
  testing_support::wait_until([&] { return server_.request_count("/plimo/items/500") != 0; });
  ASSERT_EQ(server_.request_count("/plimo/items/500"), 1u);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(program_->call("get_all_items").value("status", ""), "ok");
  // A later hand-over is taken at once too (it waits behind the stalled link, in order).
  hand_over({link(501, "dlurl=" + download_url("/f/t.txt"))});
  EXPECT_LT(std::chrono::steady_clock::now() - begun, testing_support::budget(20s));
}

// A local client that drips a hand-over message holds up no real second launch, and its link,
// cut at the listener's deadline without an answer, is never executed.
TEST_F(DeepLinks, ADrippingLocalClientHoldsUpNoSecondLaunchAndItsLinkIsNeverRun) {
  start();
  for (int64_t id : {700, 701, 702}) serve_item(id);
  const std::string message = platform::single_instance::encode_launch({{"quorvel", item_link(700)}, "/"});
  testing_support::LocalSocketClient dripper(home_.runtime_dir() / home_.app_dir().filename() / "instance.sock");
  ASSERT_TRUE(dripper.connected());
  ASSERT_TRUE(dripper.send(message.substr(0, 10)));
  std::thread drip([&] {
    for (std::size_t i = 10; i < message.size() && dripper.send(message.substr(i, 1)); ++i)
      std::this_thread::sleep_for(500ms);
  });

  hand_over({item_link(701)});
  EXPECT_TRUE(import_starts(701)) << program_->stderr_text();
  drip.join();
  std::string answer;
  EXPECT_TRUE(dripper.wait_closed(&answer));
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(logged(" WARN", "platform::single_instance", "Dropped a launch message that did not arrive in time"));

  // A later hand-over comes after anything the dripping client could have made run.
  hand_over({item_link(702)});
  EXPECT_TRUE(import_starts(702));
  EXPECT_EQ(started(701), 1u);
  EXPECT_EQ(started(700), 0u);
  EXPECT_EQ(server_.request_count("/plimo/items/700"), 0u);
  wait_for_ended_tasks(2);
}

// A link of tens of thousands of unknown keys names the first few and counts the rest, and the
// valid link handed over right after it is executed.
TEST_F(DeepLinks, AHostileLinkWritesAFewLinesAndHoldsUpNoLaterLink) {
  start();
  serve_item(710);
  std::string hostile = "quorvel://itemImport?item_id=1&variation_id=10";
  for (int i = 0; i < 32000; ++i) hostile += "&x=1";
  const std::size_t before = program_->stderr_text().size();
  hand_over({hostile});
  hand_over({item_link(710)});
  EXPECT_TRUE(import_starts(710)) << program_->stderr_text().substr(0, 4096);
  const std::string count_line = fmt::format(
      "[ WARN] {}: 31995 more unknown keys in deep link URL: quorvel://itemImport?item_id=***&", kDefinitions);
  EXPECT_TRUE(testing_support::wait_until([&] { return program_->stderr_text().find(count_line) != std::string::npos; },
                                          testing_support::kHangBudget, 50ms));
  const std::string log = program_->stderr_text().substr(before);
  std::size_t named = 0;
  for (auto at = log.find("Unknown key: x in deep link URL: "); at != std::string::npos;
       at = log.find("Unknown key: x in deep link URL: ", at + 1))
    ++named;
  EXPECT_EQ(named, 5u);
  // A few lines of at most a little over 1 KiB each, not one per key.
  EXPECT_LT(log.size(), 64u * 1024) << log.substr(0, 4096);
  wait_for_ended_tasks(1);
}

}  // namespace
