/*
 * Checks how a track's local file name is built from its download URL and its index, and which
 * strings count as one plain entry of a folder. The naming tests call resolve_track_filename
 * directly; the failing rows also read the captured log, because some failures warn and others
 * stay silent. The last test needs no log or track data.
 */
#include <gtest/gtest.h>

#include "app/deep_link/file_names.h"
#include "testing/capture_logger.h"

namespace {

using app::deep_link::is_plain_file_name;
using app::deep_link::resolve_track_filename;
using app::deep_link::TrackLists;
using model::zindo::ZindoTrack;

// The index counts from zero and becomes the two-digit number, so index 3 gives "00-03 Rain". The
// extension is what follows the last dot of the last path segment, without query or fragment:
// "b.c.flac?x=1#y" gives "flac". A segment with no dot is used whole, and an empty one leaves a
// trailing dot.
TEST(ResolveTrackFilename, NamesFromTheFirstTrackList) {
  const TrackLists tracks = std::vector<std::vector<ZindoTrack>>{
      {{"Intro", "", "", 1}, {"Sun", "", "", 2}, {"Sky", "", "", 3}, {"Rain", "", "", 4}}, {{"Other", "", "", 1}}};
  EXPECT_EQ(resolve_track_filename("https://dl.example/a/song.mp3", 3, tracks), "00-03 Rain.mp3");
  EXPECT_EQ(resolve_track_filename("https://dl.example/a/b.c.flac?x=1#y", 0, tracks), "00-00 Intro.flac");
  EXPECT_EQ(resolve_track_filename("https://dl.example/a/noext", 1, tracks), "00-01 Sun.noext");
  EXPECT_EQ(resolve_track_filename("https://dl.example/a/", 2, tracks), "00-02 Sky.");
  EXPECT_EQ(resolve_track_filename("https://dl.example", 2, tracks), "00-02 Sky.");
}

TEST(ResolveTrackFilename, FailuresAndTheirWarnings) {
  const TrackLists one = std::vector<std::vector<ZindoTrack>>{{{"Only", "", "", 1}}};
  struct Case {
    std::string url;
    std::size_t index;
    TrackLists tracks;
    std::string error;
    bool warned;
  };
  // The last row has a valid index but still fails: "quorvel:x.mp3" has no slash after the scheme,
  // so its path has no segments to take an extension from.
  const std::vector<Case> cases = {
      {"/relative", 0, one, "Failed to parse URL: relative URL without a base", false},
      {"https://dl.example/x.mp3", 0, std::nullopt, "Failed to resolve filename from tracks: https://dl.example/x.mp3",
       true},
      {"https://dl.example/x.mp3", 0, std::vector<std::vector<ZindoTrack>>{},
       "Failed to resolve filename from tracks: https://dl.example/x.mp3", true},
      {"https://dl.example/x.mp3", 1, one, "Failed to resolve filename from tracks: https://dl.example/x.mp3", true},
      {"quorvel:x.mp3", 0, one, "Failed to get extension from download URL: quorvel:x.mp3", true},
  };
  for (const auto& c : cases) {
    auto& logs = testing_support::capture_logs();
    const auto got = resolve_track_filename(c.url, c.index, c.tracks);
    // The message is evaluated only when the assertion fails, which is when got holds a value, so
    // dereferencing it there is valid.
    ASSERT_FALSE(got) << c.url << " → " << *got;
    EXPECT_EQ(got.error(), c.error);
    const auto records = logs.take();
    if (c.warned) {
      ASSERT_EQ(records.size(), 1u) << c.url;
      EXPECT_EQ(records[0].level, logging::Level::Warn);
      EXPECT_EQ(records[0].target, "quorvel_client_lib::deep_link::definitions");
      EXPECT_EQ(records[0].message, c.error);
    } else {
      EXPECT_TRUE(records.empty()) << c.url;
    }
  }
}

TEST(PlainFileName, OneEntryOfTheItemFolderOnly) {
  for (const std::string good : {"a.zip", "..a", "a..", ".hidden", "名前 (1).ZIP", "a b"})
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  // The explicit lengths keep the NUL bytes; without them the strings would end at the NUL and
  // test "a" and "" instead.
  for (const std::string& bad :
       {std::string(""), std::string("."), std::string(".."), std::string("../x.zip"), std::string("a/b.zip"),
        std::string("a\\b.zip"), std::string("C:x.zip"), std::string("a\0b.zip", 7), std::string("\0", 1)})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

}  // namespace
