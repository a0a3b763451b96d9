// The listing order and the record's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/dir_entry.h"

namespace file::dir_entry {
namespace {

// Checks the order of a listing, the lower-casing that order rests on, and the JSON text of one
// entry. The helpers build entries of which only name, kind and size matter; sorted_names runs the
// real sort and turns the result into plain strings the tables can compare. The pairwise test then
// holds compare_dir_entries to the same order.
DirEntry folder(std::string name) { return {std::move(name), std::nullopt, true, 0, {}}; }
DirEntry file(std::string name, uint64_t size = 0) { return {std::move(name), std::nullopt, false, size, {}}; }

// Takes the entries by value, so sorting leaves the const case table alone. The slash marks
// folders, so an expected list shows the kind of each entry as well as its place.
std::vector<std::string> sorted_names(std::vector<DirEntry> entries) {
  sort_dir_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.is_directory ? "/" : ""));
  return names;
}

// Digits are compared as bytes, not as numbers: "file10" precedes "file9" because '1' is less than
// '9'. "É" sorts after "z" because its lower-cased UTF-8 form starts with a byte above ASCII.
TEST(DirEntryOrderTest, FoldersFirstThenLowerCasedBytes) {
  struct Case {
    std::vector<DirEntry> listed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{folder("b"), file("a.txt"), folder("A"), file("B.txt")}, {"A/", "b/", "a.txt", "B.txt"}},
      {{file("b.txt"), file("a.TXT"), folder("Zeta"), file("A"), folder("alpha")},
       {"alpha/", "Zeta/", "A", "a.TXT", "b.txt"}},
      {{file("file9"), file("file10"), file("abcd"), file("abc")}, {"abc", "abcd", "file10", "file9"}},
      {{file("z"), file("_x"), file("É"), file("9")}, {"9", "_x", "z", "É"}},
      {{file("aaa"), folder("zzz")}, {"zzz/", "aaa"}},
      // Equal after lower-casing: the listing's order stays, both ways round.
      {{file("Readme.txt", 1), file("README.txt", 2)}, {"Readme.txt", "README.txt"}},
      {{file("README.txt", 2), file("Readme.txt", 1)}, {"README.txt", "Readme.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_names(c.listed), c.expected);
}

// Names differing only in case are equivalent, not equal, so the comparison alone can't order
// them; the sort has to be stable to keep the listing's order.
TEST(DirEntryOrderTest, CompareAgreesWithTheSort) {
  EXPECT_EQ(compare_dir_entries(folder("zzz"), file("aaa")), std::weak_ordering::less);
  EXPECT_EQ(compare_dir_entries(file("abc"), file("abcd")), std::weak_ordering::less);
  EXPECT_EQ(compare_dir_entries(file("B"), file("a")), std::weak_ordering::greater);
  EXPECT_EQ(compare_dir_entries(file("Readme"), file("README")), std::weak_ordering::equivalent);
}

TEST(LowercaseTest, UsesTheFullMappingWithoutTheLocale) {
  struct Case {
    const char* text;
    const char* lower;
  };
  // Sigma depends on its neighbours, so lower-casing needs the whole text, not one character at a
  // time. In the last row an invalid UTF-8 byte becomes U+FFFD; the literal is split so that "B"
  // is not read as part of the hex escape.
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"ÉCOLE", "école"},
      {"İstanbul", "i\u0307stanbul"},  // one character becomes two
      {"ΟΔΟΣ", "οδος"},                // final sigma at the end of a word
      {"ΟΔΟΣ ΚΑΙ", "οδος και"},
      {"ΣΑ", "σα"},  // not final: a cased letter follows
      {"Σ", "σ"},    // nothing cased before it
      {"ǅ", "ǆ"},
      {"ДОМ", "дом"},
      {"ＡＢＣ", "ａｂｃ"},
      {"日本語", "日本語"},
      {"a\xff"
       "B",
       "a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.text), c.lower) << c.text;
}

TEST(DirEntryJsonTest, WritesUtcWithZAndTheShortestFraction) {
  DirEntry entry{"a.png", "png", false, 42, core::DateTime{1714552200, 250'000'000, 0}};
  EXPECT_EQ(
      *model::describe::to_json(entry),
      R"({"name":"a.png","extension":"png","isDirectory":false,"sizeInBytes":42,"updatedAt":"2024-05-01T08:30:00.250Z"})");
  // With zero nanoseconds the fraction is left out entirely, where 250'000'000 above gives ".250".
  // A missing extension is still written, as null.
  DirEntry dir{"Textures.old", std::nullopt, true, 0, core::DateTime{1714552200, 0, 0}};
  EXPECT_EQ(
      *model::describe::to_json(dir),
      R"({"name":"Textures.old","extension":null,"isDirectory":true,"sizeInBytes":0,"updatedAt":"2024-05-01T08:30:00Z"})");
}

}  // namespace
}  // namespace file::dir_entry
