/*
 * Exercises the local-file answers against a small folder tree made anew for each test that needs
 * files. Folders builds two allowed folders and one outside them, with links across the border,
 * and the tests pass its allowed list to serve and look at status, headers and body. Range
 * parsing, folder containment and URL decoding are also called directly, without files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "platform/local_files.h"

namespace {
namespace fs = std::filesystem;
using platform::local_files::RangeOutcome;

// The two links are the point of the tree: one sits in an allowed folder and leads out, the other
// goes from one allowed folder to the other. Removing the tree deletes links, not their targets.
struct Folders {
  Folders() {
    fs::create_directories(items / "b1");
    fs::create_directories(thumbs);
    fs::create_directories(outside);
    write(items / "b1" / "song.mp3", "0123456789");
    write(items / "b1" / "name with spaces %.png", "png!");
    write(thumbs / "t.webp", "thumb");
    write(outside / "secret.txt", "secret");
    fs::create_symlink(outside / "secret.txt", items / "b1" / "link-out.txt");
    fs::create_symlink(items / "b1" / "song.mp3", thumbs / "link-in.mp3");
    ::mkfifo((items / "b1" / "fifo").c_str(), 0600);
  }
  ~Folders() { fs::remove_all(root); }
  // The stream is a temporary, closed at the end of the statement, so the bytes are written before
  // the next step.
  static void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::vector<fs::path> allowed() const { return {items, thumbs}; }
  // Must stay above the three folders, which are built from it in order of declaration. The random
  // suffix keeps test runs side by side apart.
  fs::path root = fs::temp_directory_path() / fmt::format("quorvel-files-{:x}", std::random_device{}());
  fs::path items = root / "items";
  fs::path thumbs = root / "app" / "thumbnails";
  fs::path outside = root / "home";
};

// A header that is absent reads as empty, which lets the range cases use "" for no Content-Range.
std::string header(const platform::local_files::Response& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

TEST(LocalFiles, ServesOnlyTheItemDirectoryAndTheThumbnails) {
  Folders f;
  struct Case {
    std::string path;
    unsigned status;
  };
  // 400 is for a path that is not absolute, 404 for a missing file inside an allowed folder, and
  // 403 for the other refusals, a missing file outside included. A path with ".." is refused even
  // where it would lead back to song.mp3.
  const Case cases[] = {
      {(f.items / "b1" / "song.mp3").string(), 200},
      {(f.items / "b1" / "name with spaces %.png").string(), 200},
      {(f.thumbs / "t.webp").string(), 200},
      {(f.thumbs / "link-in.mp3").string(), 200},         // a link that stays inside
      {(f.items / "b1" / "link-out.txt").string(), 403},  // a link that leads out
      {(f.outside / "secret.txt").string(), 403},
      {(f.items / "b1" / ".." / ".." / "home" / "secret.txt").string(), 403},
      {(f.items / "b1" / "..").string() + "/b1/song.mp3", 403},
      {"/etc/passwd", 403},
      {"relative/song.mp3", 400},
      {"", 400},
      {(f.items / "b1" / "missing.mp3").string(), 404},
      {(f.items / "b1").string(), 403},           // a folder
      {(f.items / "b1" / "fifo").string(), 403},  // refused, and opening it does not hang
      {(f.items.string() + "-sibling/x"), 403},
      {"/etc/no-such-file", 403},
  };
  for (const auto& c : cases) {
    const auto r = platform::local_files::serve(c.path, "", f.allowed());
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.error;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*") << c.path;
  }
  const auto ok = platform::local_files::serve((f.items / "b1" / "song.mp3").string(), "", f.allowed());
  EXPECT_EQ(platform::local_files::read_body(ok), "0123456789");
  EXPECT_EQ(ok.content_type, "audio/mpeg");
  EXPECT_EQ(ok.content_length, 10u);
}

// Containment goes by whole path parts: "/a/bc" begins with the text "/a/b" but is not inside it.
// A folder counts as within itself, with or without a closing slash.
TEST(LocalFiles, AFolderNextToAnAllowedOneWithTheSamePrefixIsOutside) {
  Folders f;
  fs::create_directories(f.items.string() + "-sibling");
  Folders::write(f.items.string() + "-sibling/x", "x");
  EXPECT_EQ(platform::local_files::serve(f.items.string() + "-sibling/x", "", f.allowed()).status, 403u);
  EXPECT_TRUE(platform::local_files::is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(platform::local_files::is_within("/a/b", "/a/b/"));
  EXPECT_FALSE(platform::local_files::is_within("/a/bc", "/a/b"));
}

TEST(LocalFiles, APathOutsideGetsOneAnswerWhetherItExistsOrNot) {
  Folders f;
  const std::string there = (f.outside / "secret.txt").string();
  const std::string missing = (f.outside / "secrex.txt").string();
  const auto a = platform::local_files::serve(there, "", f.allowed());
  const auto b = platform::local_files::serve(missing, "", f.allowed());
  EXPECT_EQ(a.status, b.status);
  // Both file names have 10 characters, so cutting 10 off the end leaves the wording and the
  // folder to compare. Equal name lengths also make the body sizes comparable.
  EXPECT_EQ(a.error.substr(0, a.error.size() - 10), b.error.substr(0, b.error.size() - 10));
  EXPECT_EQ(platform::local_files::read_body(a).size(), platform::local_files::read_body(b).size());
  // Through a link or a climb, too.
  EXPECT_EQ(platform::local_files::serve((f.items / "b1" / "link-out.txt").string(), "", f.allowed()).status, a.status);
  // Bytes that are not UTF-8 come back replaced in the refusal.
  const auto odd = platform::local_files::serve("/etc/\xFF\xFE", "", f.allowed());
  // Each of the two bad bytes becomes U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(odd.error, "outside the allowed folders: /etc/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(LocalFiles, FollowsTheFoldersItIsGivenAtEachRequest) {
  Folders f;
  const auto path = (f.outside / "secret.txt").string();
  EXPECT_EQ(platform::local_files::serve(path, "", f.allowed()).status, 403u);
  // Only the list differs from the call before, so an earlier refusal must not be remembered.
  EXPECT_EQ(platform::local_files::serve(path, "", {f.outside}).status, 200u);  // the item directory moved there
}

TEST(LocalFiles, AnswersByteRanges) {
  Folders f;
  const auto path = (f.items / "b1" / "song.mp3").string();
  struct Case {
    std::string range;
    unsigned status;
    std::string body, content_range;
  };
  // The file has 10 bytes, at 0 to 9. "-2" means the last two, so 8-9; "-20" asks for more than
  // there is and gets all, still as 206; an end of 100 is cut to 9. A start at 10 lies past the
  // last byte and gives 416, while a header that cannot be parsed is ignored.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"BYTES=1-1", 206, "1", "bytes 1-1/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=4-2", 200, "0123456789", ""},  // malformed: ignored
      {"items=0-1", 200, "0123456789", ""},
      {"bytes=a-b", 200, "0123456789", ""},
      {"", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    const auto r = platform::local_files::serve(path, c.range, f.allowed());
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(header(r, "Content-Range"), c.content_range) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(platform::local_files::read_body(r), c.body) << c.range;
      EXPECT_EQ(r.content_length, c.body.size()) << c.range;
    }
  }
}

TEST(LocalFiles, SeveralRangesComeAsOneMultipartAnswer) {
  Folders f;
  const auto r = platform::local_files::serve((f.items / "b1" / "song.mp3").string(), "bytes=0-1, 8-", f.allowed());
  ASSERT_EQ(r.status, 206u);
  ASSERT_TRUE(r.content_type.starts_with("multipart/byteranges; boundary="));
  // The boundary is read from the answer, as the test does not presume its value.
  const std::string mark = r.content_type.substr(r.content_type.find('=') + 1);
  const std::string body = platform::local_files::read_body(r);
  EXPECT_EQ(body, "--" + mark + "\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--" + mark +
                      "\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n--" + mark + "--\r\n");
  // The length covers the part headers and boundary lines too, not just the four bytes of the
  // file.
  EXPECT_EQ(r.content_length, body.size());
}

TEST(LocalFiles, ParsesRangeHeaders) {
  EXPECT_EQ(platform::local_files::parse_range("bytes=0-0,2-2,4-4", 5).ranges.size(), 3u);
  std::string many = "bytes=0-0";
  // Makes 41 ranges with the one already there.
  for (int i = 0; i < 40; ++i) many += ",0-0";
  EXPECT_EQ(platform::local_files::parse_range(many, 5).outcome, RangeOutcome::None);  // too many: whole file
  // An empty file has no last bytes to give. The 20-digit start further down is beyond 64 bits and
  // is treated as no range at all, not as one past the end.
  EXPECT_EQ(platform::local_files::parse_range("bytes=-5", 0).outcome, RangeOutcome::Unsatisfiable);
  EXPECT_EQ(platform::local_files::parse_range("bytes=", 5).outcome, RangeOutcome::None);
  EXPECT_EQ(platform::local_files::parse_range("bytes=99999999999999999999-", 5).outcome, RangeOutcome::None);
}

}  // namespace

namespace {

TEST(LocalFiles, ReadsThePathFromTheUrlInBothForms) {
  struct Case {
    const char* url;
    const char* path;
  };
  // The leading slash may be escaped, doubled by an escaped one or absent; the result starts with
  // exactly one. A "%" with no digits after it stays as it is, and escaped UTF-8 bytes come out
  // unchanged.
  const Case cases[] = {
      {"%2Fhome%2Fu%2Fa%20b.png", "/home/u/a b.png"},
      {"/%2Fhome%2Fu%2Fa.png", "/home/u/a.png"},
      {"home/u/a.png", "/home/u/a.png"},
      {"/home/u/%E3%81%82.png", "/home/u/\xe3\x81\x82.png"},
      {"%2Fhome%2Fu%2F100%", "/home/u/100%"},
      {"", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::local_files::path_from_url(c.url), c.path) << c.url;
}

}  // namespace
