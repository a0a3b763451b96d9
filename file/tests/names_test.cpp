// Name splitting, plain names and the composition of item paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file/item_path.h"
#include "file/modify_guard/import.h"
#include "file/names.h"

namespace file {
namespace {

// Pins down how a path is cut into name, stem and extension, how a taken name gets its number,
// which names count as a single entry, and how an item's path is put together. The parts lean on
// each other: numbering takes the stem and extension that splitting yields, and the archive test
// follows the same extension rule. Tables hold the edge cases, with nullopt kept apart from an
// empty string throughout.
TEST(NamesTest, SplitsTheLastNameByTheUsualRule) {
  struct Case {
    const char* path;
    std::optional<std::string> name, extension;
    std::string stem;
  };
  // Only the last dot splits, and a leading dot does not count, so ".gitignore" is all stem while
  // ".a.b" has extension "b". "name." has an empty extension, not a missing one. A trailing slash
  // or "/." is dropped before the name is taken.
  const Case cases[] = {
      {"/a/photo.png", "photo.png", "png", "photo"},
      {"/a/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
      {"/a/.gitignore", ".gitignore", std::nullopt, ".gitignore"},
      {"/a/.a.b", ".a.b", "b", ".a"},
      {"/a/name.", "name.", "", "name"},
      {"/a/README", "README", std::nullopt, "README"},
      {"/a/Textures.old/", "Textures.old", "old", "Textures"},
      {"/a/b/.", "b", std::nullopt, "b"},
      {"/a/..", std::nullopt, std::nullopt, ""},
      {"/", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto name = names::file_name(c.path);
    EXPECT_EQ(name, c.name) << c.path;
    // Without a name there is nothing to split, so the stem in those rows is not compared.
    if (!name) continue;
    EXPECT_EQ(names::extension(*name), c.extension) << c.path;
    EXPECT_EQ(names::file_stem(*name), c.stem) << c.path;
  }
  // Tested directly because the loop skips "..", for which file_name gives no name.
  EXPECT_EQ(names::extension(".."), std::nullopt);
}

TEST(NamesTest, NumbersATakenName) {
  EXPECT_EQ(names::numbered_name("photo", "png", 1), "photo (1).png");
  // An empty extension keeps its dot, so "name." numbered with 2 becomes "name (2).", while
  // nullopt adds no dot.
  EXPECT_EQ(names::numbered_name("name", "", 2), "name (2).");
  EXPECT_EQ(names::numbered_name("pack", std::nullopt, 12), "pack (12)");
}

TEST(NamesTest, PlainNamesStayOneEntry) {
  for (const char* good : {"a", "a.txt", ".hidden", "...", "a b", "ü"}) EXPECT_TRUE(names::is_plain_name(good)) << good;
  // The strings carry their length so that the NUL survives: as a C string the last one would be
  // just "a", a good name.
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("/abs"),
                          std::string("a\0b", 3)}) {
    EXPECT_FALSE(names::is_plain_name(bad)) << bad;
  }
}

TEST(NamesTest, ArchivesAreTheThreeLetterExtensionZipInAnyCase) {
  for (const char* zip : {"/a/pack.zip", "/a/B.ZIP", "/a/c.Zip", "/a/archive.tar.zip"}) {
    EXPECT_TRUE(modify_guard::has_zip_extension(zip)) << zip;
  }
  // "/a/.zip" is no archive because its leading dot makes it a name without an extension.
  for (const char* other : {"/a/.zip", "/a/pack.zipx", "/a/zip", "/a/pack.zi"}) {
    EXPECT_FALSE(modify_guard::has_zip_extension(other)) << other;
  }
}

TEST(ComposeItemPathTest, JoinsWithoutTestingOrNormalising) {
  using item_path::compose_item_path;
  const std::string base = "/data/Items";
  struct Case {
    std::vector<std::string> workdir;
    std::optional<std::string> last;
    const char* expected;
  };
  // Nothing here keeps the result below the item: ".." stays in the text and an absolute last part
  // replaces everything before it. A caller that needs containment must check the composed path.
  // An empty last part leaves a trailing slash; nullopt adds none after "Textures".
  const Case cases[] = {
      {{}, "", "/data/Items/b42/"},
      {{"Textures", "Body"}, "", "/data/Items/b42/Textures/Body/"},
      {{}, "a.png", "/data/Items/b42/a.png"},
      {{".."}, "x", "/data/Items/b42/../x"},
      {{}, "/etc", "/etc"},
      {{"Textures"}, std::nullopt, "/data/Items/b42/Textures"},
      {{}, std::nullopt, "/data/Items/b42/"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_item_path(base, "b42", c.workdir, c.last).native(), c.expected);
}

}  // namespace
}  // namespace file
