/*
 * Checks how a program registers itself as the handler of a URL scheme: the desktop entry, the
 * default in mimeapps.list and the icons in the user's theme. Each test builds a Home first, which
 * points the XDG folders at a temporary tree, then calls register_scheme and looks at what landed
 * there. The results are read back as plain text, through GLib's own parsers, or by really
 * launching the registered program. Refused registrations must return a reason and leave the
 * existing files as they were.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/scheme_registration.h"
#include "testing/budget.h"

namespace {
namespace fs = std::filesystem;
using platform::scheme_registration::Registration;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// search or comparison in the caller, not as an error here.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// XDG folders of a temporary home. GLib reads them once per process, and every test case runs
// in a process of its own, so they are set before the first GLib call.
struct Home {
  Home() {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / fmt::format("quorvel-reg-{:x}", std::random_device{}());
    fs::create_directories(root / "data");
    fs::create_directories(root / "config");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // The "none" folder is never created, so no system-wide entry or default can take part.
    // Leaving the variable unset or empty would not do: the XDG rules then fall back to the
    // standard system folders.
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
  }
  ~Home() { fs::remove_all(root); }
  fs::path root;
};

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  // Needs 24 bytes: the 8-byte signature, the first chunk's length and type (4 each), then width
  // and height (4 each). "PNG" sits at offset 1, after the signature's first byte. Anything else
  // gives {0, 0}, which equals no expected size.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  // PNG stores numbers with the high byte first. The cast to unsigned char comes before the shift
  // because a plain char may be signed, and a byte above 0x7f would then spread ones over the
  // higher bits. Bytes 00 00 02 00 give 2 << 8 = 512.
  auto be32 = [&](std::size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
           (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  return {be32(16), be32(20)};
}

TEST(SchemeRegistration, InstallsTheIconTheEntryNamesIntoTheUsersTheme) {
  Home home;
  Registration r{"com.quorvel.test", "quorvel", "Quorvel", "/usr/bin/true", platform::app_icons::installed_sizes()};
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));
  const std::string entry = read_file(home.root / "data/applications/com.quorvel.test.desktop");
  // The newlines on both sides make this a match of the whole line, so a longer icon name or a
  // path would fail.
  EXPECT_NE(entry.find("\nIcon=com.quorvel.test\n"), std::string::npos) << entry;
  for (unsigned size : {256u, 512u}) {
    // The Icon value carries no folder or extension. A theme lookup finds it by this layout, so
    // the file's base name must equal that value and the folder must state the real pixel size.
    const fs::path icon = home.root / fmt::format("data/icons/hicolor/{0}x{0}/apps/com.quorvel.test.png", size);
    ASSERT_TRUE(fs::exists(icon)) << icon;
    EXPECT_EQ(png_size(read_file(icon)), std::make_pair(size, size)) << icon;
  }
  // A later start leaves an icon that is already right as it is.
  const fs::path big = home.root / "data/icons/hicolor/512x512/apps/com.quorvel.test.png";
  const auto written = fs::last_write_time(big);
  // Lets the clock move on, so that a rewrite in the second call would leave a different
  // modification time. Without the pause the two times could be equal and hide it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));
  EXPECT_EQ(fs::last_write_time(big), written);
}

TEST(SchemeRegistration, WritesTheDesktopEntryAndTheDefault) {
  Home home;
  // GIO only takes entries whose program exists.
  Registration r{"com.quorvel.test", "quorvel", "Quorvel", "/usr/bin/true"};
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));
  const std::string entry = read_file(home.root / "data/applications/com.quorvel.test.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quorvel;"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=/usr/bin/true %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Type=Application"), std::string::npos);
  const std::string list = read_file(home.root / "config/mimeapps.list");
  // The key must come directly after its group header, as the first line of the default group.
  EXPECT_NE(list.find("[Default Applications]\nx-scheme-handler/quorvel=com.quorvel.test.desktop"), std::string::npos)
      << list;

  // GIO sees us as the scheme's handler.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("quorvel");
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(g_app_info_get_id(handler), "com.quorvel.test.desktop");
  // The lookup hands its caller a reference of its own, which has to be released.
  g_object_unref(handler);
}

TEST(SchemeRegistration, KeepsTheUsersOtherAssociationsAndIsIdempotent) {
  Home home;
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // register_scheme reads it. It holds a comment, another default, an older handler for the same
  // scheme and a second group.
  std::ofstream(home.root / "config/mimeapps.list")
      << "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvel=old.desktop\n"
         "[Added Associations]\nimage/png=viewer.desktop;\n";
  Registration r{"com.quorvel.test", "quorvel", "Quorvel", "/usr/bin/quorvel"};
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));
  // The second call meets its own result and must neither add the handler again nor lose other
  // lines.
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));
  const std::string list = read_file(home.root / "config/mimeapps.list");
  EXPECT_NE(list.find("# mine"), std::string::npos) << list;
  EXPECT_NE(list.find("text/html=firefox.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("image/png=viewer.desktop;"), std::string::npos) << list;
  EXPECT_NE(list.find("x-scheme-handler/quorvel=com.quorvel.test.desktop\n"), std::string::npos) << list;
  // The older handler is replaced, not kept as a second choice behind the new one.
  EXPECT_EQ(list.find("old.desktop"), std::string::npos) << list;
  EXPECT_EQ(list.find("x-scheme-handler/quorvel=com.quorvel.test.desktop;com.quorvel.test.desktop"), std::string::npos)
      << list;
}

TEST(SchemeRegistration, AnExecutablePathWithAwkwardCharactersStillLaunchesWithTheLink) {
  Home home;
  // A real launch through GIO: the script records the arguments it was started with.
  // (No "%": the rules double it, but GIO looks the program up before undoing that.)
  const fs::path folder = home.root / "dir with \"quotes\" $HOME `x` back\\slash";
  fs::create_directories(folder);
  const fs::path exe = folder / "quorvel";
  const fs::path record = home.root / "argv.txt";
  // The script writes its own path and its arguments, one per line, to a .tmp file and then
  // renames it. The record therefore appears only when complete, and the wait below can go by its
  // existence alone.
  std::ofstream(exe) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << ".tmp' && mv '"
                     << record.string() << ".tmp' '" << record.string() << "'\n";
  fs::permissions(exe, fs::perms::owner_all);
  Registration r{"com.quorvel.test", "quorvel", "Quorvel", exe};
  ASSERT_TRUE(platform::scheme_registration::register_scheme(r));

  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("quorvel");
  ASSERT_NE(handler, nullptr);
  // A list of one element on the stack: the empty braces null its links, so nothing is freed
  // afterwards. The URI is a char array because the data pointer is not const.
  GList uris{};
  char uri[] = "quorvel://items/add?id=1&url=a%20b";
  uris.data = uri;
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch_uris(handler, &uris, nullptr, &error)) << (error ? error->message : "");
  g_object_unref(handler);
  // The launch returns without waiting for the script. If the record never appears, the comparison
  // below fails against an empty string.
  testing_support::wait_until([&] { return fs::exists(record); });
  EXPECT_EQ(read_file(record), exe.string() + "\n" + uri + "\n");
}

// The Exec line as the file holds it (a backslash doubled again by the key-file layer): the path
// bare when nothing in it needs quoting, since xdg-open's own launcher takes the first word as it
// stands; else quoted by the desktop-entry rules. Each line is also read back as GIO reads it.
TEST(SchemeRegistration, WritesTheProgramPathBareUnlessTheRulesAskForQuotes) {
  Home home;
  struct Case {
    std::string path, line;
  };
  // The expected lines are escaped twice, and once more as C++ literals. For the path /a\b the
  // quoting rules make the backslash two, the key-file layer makes those four, and the literal
  // spells the four as eight. A percent sign is doubled only once, since it means nothing to the
  // key-file layer.
  std::vector<Case> cases = {
      {"/usr/bin/quorvel", "/usr/bin/quorvel %u"},
      {"/opt/quorvel-0.2_x86+64/Quorvel.bin", "/opt/quorvel-0.2_x86+64/Quorvel.bin %u"},
      {"/home/u/日本語/quorvel", "/home/u/日本語/quorvel %u"},
      // Not reserved by the rules.
      {"/a=b,c@d:e!f[1]{2}^/quorvel", "/a=b,c@d:e!f[1]{2}^/quorvel %u"},
      {"/home/u/Quorvel Apps/quorvel", "\"/home/u/Quorvel Apps/quorvel\" %u"},
      {"/a\"b/quorvel", "\"/a\\\\\"b/quorvel\" %u"},
      {"/a`b/quorvel", "\"/a\\\\`b/quorvel\" %u"},
      {"/a$HOME/quorvel", "\"/a\\\\$HOME/quorvel\" %u"},
      {"/a\\b/quorvel", "\"/a\\\\\\\\b/quorvel\" %u"},
      {"/100%/quorvel", "\"/100%%/quorvel\" %u"},
      {"/%u/quorvel", "\"/%%u/quorvel\" %u"},
  };
  // These characters require quotes around the path but no backslash inside them, unlike the
  // double quote, backtick, dollar sign and backslash above.
  for (char reserved : std::string_view("'><~|&;*?#()"))
    cases.push_back({fmt::format("/a{}b/quorvel", reserved), fmt::format("\"/a{}b/quorvel\" %u", reserved)});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(platform::scheme_registration::register_scheme({"com.quorvel.test", "quorvel", "Quorvel", c.path}));
    const fs::path file = home.root / "data/applications/com.quorvel.test.desktop";
    const std::string entry = read_file(file);
    EXPECT_NE(entry.find("\nExec=" + c.line + "\n"), std::string::npos) << entry;

    // Undoes the layers in the reverse order of writing: the key-file escapes here, then the
    // quotes and backslashes with the shell parser, then the doubled percent signs. Four
    // backslashes become two, then one.
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    g_key_file_free(keys);
    ASSERT_NE(exec, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    g_free(exec);
    // Exactly two words: the path, spaces included, and the field code.
    ASSERT_EQ(argc, 2);
    std::string program = argv[0];  // the field codes' %% undone, as a launch does
    // Erases one sign of each pair and goes on behind the one it keeps, so a kept sign is not
    // paired again: "/100%%/quorvel" becomes "/100%/quorvel".
    for (auto at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) program.erase(at, 1);
    EXPECT_EQ(program, c.path);
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
  }
}

// A path an Exec line cannot carry is refused before anything is written, and the reason shows the
// path with its control characters escaped, so the log line stays one line.
TEST(SchemeRegistration, RefusesAProgramPathThatNoExecLineCanCarry) {
  Home home;
  const fs::path entry = home.root / "data/applications/com.quorvel.test.desktop";
  const fs::path list = home.root / "config/mimeapps.list";
  ASSERT_TRUE(
      platform::scheme_registration::register_scheme({"com.quorvel.test", "quorvel", "Quorvel", "/usr/bin/true"}));
  // A valid registration has gone through first, so there is real content that a refused call
  // could damage.
  const std::string entry_before = read_file(entry), list_before = read_file(list);
  struct Case {
    std::string path, reason;
  };
  const std::string control = " holds a control character, which an Exec line cannot carry";
  const std::string not_utf8 = " is not UTF-8 text, which a desktop entry must be";
  const Case cases[] = {
      {"/a\nb/quorvel", "\"/a\\nb/quorvel\"" + control},
      {"/a\tb/quorvel", "\"/a\\tb/quorvel\"" + control},
      {"/a\rb/quorvel", "\"/a\\rb/quorvel\"" + control},
      {std::string("/a\0b/quorvel", 12), "\"/a\\0b/quorvel\"" + control},
      {"/a\x01"
       "b/quorvel",
       "\"/a\\u{1}b/quorvel\"" + control},
      {"/a\x7f"
       "b/quorvel",
       "\"/a\\u{7f}b/quorvel\"" + control},
      {"/a\xc2\x85"
       "b/quorvel",
       "\"/a\\u{85}b/quorvel\"" + control},  // NEL, a C1 control
      {"/a\xff"
       "b/quorvel",
       "\"/a\\x{ff}b/quorvel\"" + not_utf8},
      {"/a/quorvel\xe6\x97", "\"/a/quorvel\\x{e6}\\x{97}\"" + not_utf8},  // cut off
  };
  for (const auto& c : cases) {
    const auto result =
        platform::scheme_registration::register_scheme({"com.quorvel.test", "quorvel", "Quorvel", c.path});
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), "Cannot register the quorvel:// link handler: the program's path " + c.reason);
  }
  EXPECT_EQ(read_file(entry), entry_before);
  EXPECT_EQ(read_file(list), list_before);
}

TEST(SchemeRegistration, AnUnreadableAssociationListStopsWithoutTouchingIt) {
  Home home;
  // Neither a group header nor a key=value pair, so it cannot be parsed as an association list.
  // Writing a fresh list over it would lose whatever the user had there.
  const std::string garbage = "this is not a key file\n\x01\x02";
  std::ofstream(home.root / "config/mimeapps.list") << garbage;
  Registration r{"com.quorvel.test", "quorvel", "Quorvel", "/usr/bin/quorvel"};
  const auto result = platform::scheme_registration::register_scheme(r);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("mimeapps.list"), std::string::npos) << result.error();
  EXPECT_EQ(read_file(home.root / "config/mimeapps.list"), garbage);
}

}  // namespace
