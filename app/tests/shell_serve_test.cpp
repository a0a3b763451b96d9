/*
 * Checks what the served program offers around its own commands: the page with its content policy,
 * local files under /asset, the framework's plugin calls, and the registration of the link scheme.
 * Each test runs the real program on a temporary home and looks at HTTP replies or at the files it
 * wrote there. By default the program is started with --test-control, which opens the /test
 * endpoints for answering dialogs and listing opened addresses. One test leaves that out to show
 * that the endpoints are then gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/scheme_registration.h"
#include "testing/csp_source.h"
#include "testing/serve_harness.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ServeProcess;
using testing_support::TempHome;

// A missing file reads as an empty string, so the searches in it fail and print nothing found.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using testing_support::sha256_source;

// Leaves letters, digits and / - _ . as they are and writes every other byte as % and two hex
// digits, so "track 1.mp3" becomes "track%201.mp3". The bytes are taken as unsigned because
// isalnum is undefined for negative values.
std::string percent_encode(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The home stands before the process, so the process is destroyed first and the folder it works in
// goes after it. A constructor cannot use ASSERT, which returns a value-less return; hence each
// test asserts p itself before using it.
struct Program {
  TempHome home;
  std::unique_ptr<ServeProcess> p;
  explicit Program(std::vector<std::string> args = {"--test-control"}) {
    std::string failure;
    p = ServeProcess::start(home, std::move(args), &failure);
    EXPECT_TRUE(p) << failure;
  }
};

TEST(ShellServe, ThePageCarriesThePolicyWithTheHashesOfItsScripts) {
  Program prog;
  ASSERT_TRUE(prog.p);
  const auto page = prog.p->request("GET", "/");
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  const std::string csp = page.header("Content-Security-Policy");
  // Each piece is looked for anywhere in the header, so the order of the directives does not
  // matter.
  for (const char* directive : {"connect-src ", "default-src 'self' customprotocol: asset:", "img-src ", "media-src ",
                                "script-src 'self' 'unsafe-inline' ", "style-src 'unsafe-inline' 'self'", "font-src"})
    EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
  EXPECT_NE(csp.find(fmt::format("http://127.0.0.1:{}", prog.p->port())), std::string::npos) << csp;
  // Every script the page names is served as built and listed by its hash.
  const std::regex src(R"re(<script[^>]*src="([^"]+)")re");
  // The iterator points into both the page's text and the expression, so both have to be named
  // objects that outlive the loop.
  for (std::sregex_iterator it(page.body.begin(), page.body.end(), src), end; it != end; ++it) {
    const auto script = prog.p->request("GET", (*it)[1].str());
    EXPECT_EQ(script.status, 200u);
    EXPECT_EQ(script.header("Content-Type"), "text/javascript");
    EXPECT_EQ(script.header("Content-Security-Policy"), "");
    EXPECT_NE(csp.find(sha256_source(script.body)), std::string::npos) << (*it)[1].str();
  }
  // A route of the interface is the page itself.
  const auto route = prog.p->request("GET", "/preference");
  // An unknown path of this kind gets the same bytes as "/", and the policy header with them.
  EXPECT_EQ(route.body, page.body);
  EXPECT_NE(route.header("Content-Security-Policy"), "");
}

TEST(ShellServe, LocalFilesComeOnlyFromTheItemDirectoryAndTheThumbnails) {
  Program prog;
  ASSERT_TRUE(prog.p);
  const fs::path item_dir = prog.home.data_home() / "Quorvel" / "b123";  // the default item directory
  const fs::path thumbs = prog.home.app_dir() / "thumbnails";
  fs::create_directories(item_dir);
  fs::create_directories(thumbs);
  std::ofstream(item_dir / "track 1.mp3", std::ios::binary) << "ID3-audio-bytes";
  std::ofstream(thumbs / "x.webp", std::ios::binary) << "RIFF";
  std::ofstream(prog.home.root() / "private.txt") << "top secret";

  // Both ends of a range count: in the 15 bytes of "ID3-audio-bytes", 4 to 8 are the five letters
  // "audio". The space in the file name also shows that the path is decoded.
  auto ranged = prog.p->request("GET", "/asset" + percent_encode((item_dir / "track 1.mp3").string()), {},
                                {{"Range", "bytes=4-8"}});
  EXPECT_EQ(ranged.status, 206u);
  EXPECT_EQ(ranged.body, "audio");
  EXPECT_EQ(ranged.header("Content-Range"), "bytes 4-8/15");
  EXPECT_EQ(ranged.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(ranged.header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(prog.p->request("GET", "/asset" + percent_encode((thumbs / "x.webp").string())).body, "RIFF");

  // The last path begins with the item directory and climbs out of it by "..", so comparing the
  // beginning of the text would not be enough to refuse it. The database lies right beside the
  // thumbnails folder and is refused as well.
  for (const fs::path& refused : {prog.home.root() / "private.txt", fs::path("/etc/passwd"),
                                  prog.home.app_dir() / "data.db", item_dir / ".." / ".." / ".." / "private.txt"}) {
    const auto r = prog.p->request("GET", "/asset" + percent_encode(refused.string()));
    EXPECT_EQ(r.status, 403u) << refused;
    EXPECT_EQ(r.body.find("top secret"), std::string::npos);
  }
}

TEST(ShellServe, FrameworkCallsAreCheckedAndAnswered) {
  Program prog;
  ASSERT_TRUE(prog.p);
  auto& p = *prog.p;
  EXPECT_EQ(p.call("plugin:app|version"), (nlohmann::json{{"status", "ok"}, {"data", "0.2.0"}}));
  EXPECT_EQ(p.call("plugin:path|sep")["data"], "/");
  EXPECT_EQ(p.call("plugin:path|app_data_dir")["data"], prog.home.app_dir().string());
  // Here the command itself is not allowed, while open_url further down is allowed and refuses by
  // the address it is given.
  EXPECT_EQ(p.call("plugin:window|set_title", {{"title", "x"}}),
            (nlohmann::json{{"status", "error"}, {"error", "plugin:window|set_title not allowed"}}));
  EXPECT_EQ(p.call("plugin:deep-link|get_current")["status"], "error");
  EXPECT_EQ(p.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})["error"],
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(p.call("plugin:opener|open_url", {{"url", "https://shop.zindo.example/"}})["status"], "ok");
  // Lists the accepted address alone; the refused one never got as far as being opened.
  EXPECT_EQ(p.request("POST", "/test/opened-urls").body, R"({"status":"ok","data":["https://shop.zindo.example/"]})");

  // The dialog is answered through the test control endpoint, before or after it opens.
  EXPECT_EQ(p.request("POST", "/test/dialog-answer", R"(["/x/a.zip"])").status, 200u);
  EXPECT_EQ(p.call("plugin:dialog|open", {{"multiple", true}})["data"], nlohmann::json::array({"/x/a.zip"}));
  // The call below blocks until the dialog is answered, so the answer has to come from a second
  // thread. The delay gives the dialog time to open first.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.request("POST", "/test/dialog-answer", "null");
  });
  EXPECT_EQ(p.call("plugin:dialog|open", {{"directory", true}}), (nlohmann::json{{"status", "ok"}, {"data", nullptr}}));
  // Joined before the test ends, since the thread uses p by reference.
  later.join();
}

TEST(ShellServe, WithoutTestControlThereIsNoControlEndpoint) {
  // The empty list replaces the default argument, so --test-control is not passed.
  Program prog(std::vector<std::string>{});
  ASSERT_TRUE(prog.p);
  EXPECT_NE(prog.p->request("POST", "/test/dialog-answer", "null").status, 200u);
  EXPECT_EQ(prog.p->call("plugin:dialog|open")["error"], "dialogs are not available here");
}

TEST(ShellServe, EveryStartRegistersTheDeepLinkScheme) {
  Program prog;
  ASSERT_TRUE(prog.p);
  // The entry is named after the program's data folder, and mimeapps.list must refer to it by that
  // same name.
  const std::string entry =
      read_all(prog.home.data_home() / "applications" / (prog.home.app_dir().filename().string() + ".desktop"));
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quorvel;"), std::string::npos) << entry;
  // The running program's own path, in the form the opener tests check.
  const auto exec =
      platform::scheme_registration::exec_argument(fs::canonical(testing_support::quorvel_binary()).string());
  ASSERT_TRUE(exec) << exec.error();
  // The line break in front ties the match to the start of a line, so a key that merely ends in
  // "Exec=" does not count. %u is where the desktop puts the link.
  EXPECT_NE(entry.find("\nExec=" + *exec + " %u\n"), std::string::npos) << entry;
  const std::string list = read_all(prog.home.config_home() / "mimeapps.list");
  EXPECT_NE(list.find("x-scheme-handler/quorvel=" + prog.home.app_dir().filename().string() + ".desktop"),
            std::string::npos)
      << list;
}

TEST(ShellServe, AFailedRegistrationStopsTheStart) {
  TempHome home;
  fs::create_directories(home.config_home() / "mimeapps.list");  // a folder where the file belongs
  std::string failure;
  auto p = ServeProcess::start(home, {}, &failure);
  EXPECT_FALSE(p);
  // The message has to name the file that could not be written.
  EXPECT_NE(failure.find("mimeapps.list"), std::string::npos) << failure;
}

}  // namespace
