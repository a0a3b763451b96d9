// The path guard: absolute forms and component-wise containment, with the exact texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file/modify_guard/guard.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;

// Feeds the guard pairs of roots and paths and compares its answer with the exact error text. The
// first tests cover ensure_child_path with one root: a table of absolute paths, then a relative
// path, then an embedded NUL. The last covers ensure_child_paths, which applies the same
// containment rule to a source and a destination, each with an optional root and its own wording.
// An empty expected text stands for acceptance.
TEST(EnsureChildPathTest, ComparesComponentsAfterResolvingDotsAsText) {
  struct Case {
    const char* root;
    const char* path;
    const char* error;  // empty: accepted
  };
  // "/items2/a" begins with the text "/items" but its first component differs, so a plain prefix
  // test would wrongly accept it. "/items/../other" becomes "/other" before the comparison, and
  // the message shows that resolved form. A root counts as its own child.
  const Case cases[] = {
      {"/items", "/items", ""},
      {"/items", "/items/a/b.txt", ""},
      {"/items/", "/items//a/", ""},
      {"/items", "/items/./a/../b", ""},
      {"/items", "/Items/a", "Path /Items/a is not a child of /items"},
      {"/items", "/items2/a", "Path /items2/a is not a child of /items"},
      {"/items", "/items/../other", "Path /other is not a child of /items"},
      {"/items/a", "/items", "Path /items is not a child of /items/a"},
      {"", "/items/a", "Failed to convert parent path to absolute path: cannot make an empty path absolute"},
      {"/items", "", "Failed to convert path to absolute path: cannot make an empty path absolute"},
  };
  for (const auto& c : cases) {
    auto result = ensure_child_path(c.root, c.path);
    if (*c.error == '\0') {
      EXPECT_TRUE(result) << c.root << " / " << c.path << ": " << (result ? "" : result.error());
    } else {
      // ASSERT leaves the test here, so error() is read only from a failed result.
      ASSERT_FALSE(result) << c.root << " / " << c.path;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(EnsureChildPathTest, ResolvesARelativePathAgainstTheCurrentDirectory) {
  const auto cwd = stdfs::current_path();
  EXPECT_TRUE(ensure_child_path(cwd, "a/b"));
  // The dots are resolved after joining: from /w/build, "../elsewhere" becomes /w/elsewhere, which
  // is why the expected text is built from the parent of the current directory.
  auto outside = ensure_child_path(cwd, "../elsewhere");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            "Path " + (cwd.parent_path() / "elsewhere").string() + " is not a child of " + cwd.string());
}

TEST(EnsureChildPathTest, RefusesAPathHoldingNul) {
  // The length 10 counts the NUL and the "b" after it. Without it the string would end at
  // "/items/a", a path inside the root that would be accepted.
  auto result = ensure_child_path("/items", stdfs::path(std::string("/items/a\0b", 10)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to convert path to absolute path: path contains a NUL character");
}

TEST(EnsureChildPathsTest, TestsOnlyThePresentRootsWithTheirOwnForms) {
  struct Case {
    ModifyGuard guard;
    const char* source;
    const char* destination;
    const char* error;
  };
  // An absent root switches off the check for its side, so the default guard accepts even empty
  // paths. An empty root is present and therefore an error. Source messages put paths in quotes
  // with escapes, as the row with a quote in its name shows, while destination messages give them
  // bare.
  const Case cases[] = {
      {{}, "", "", ""},
      {{std::nullopt, "/dst"}, "/anywhere", "/dst/x", ""},
      {{"/in", std::nullopt}, "/in/a", "/anywhere", ""},
      {{"/in", std::nullopt}, "/out/a\"b.txt", "/x", R"(Source path "/out/a\"b.txt" is not a child of "/in")"},
      {{std::nullopt, "/dst"}, "/x", "/other/a", "Destination path /other/a is not a child of /dst"},
      {{"", std::nullopt},
       "/x",
       "/y",
       "Failed to convert source parent path to absolute path: cannot make an empty path absolute"},
      {{"/in", std::nullopt},
       "",
       "/y",
       "Failed to convert source path to absolute path: cannot make an empty path absolute"},
      {{std::nullopt, ""},
       "/x",
       "/y",
       "Failed to convert destination parent path to absolute path: cannot make an empty path absolute"},
      {{std::nullopt, "/dst"},
       "/x",
       "",
       "Failed to convert destination path to absolute path: cannot make an empty path absolute"},
      // The source is checked first.
      {{"/in", "/dst"}, "/out", "/elsewhere", R"(Source path "/out" is not a child of "/in")"},
  };
  for (const auto& c : cases) {
    auto result = ensure_child_paths(c.guard, c.source, c.destination);
    if (*c.error == '\0') {
      EXPECT_TRUE(result) << c.source << " -> " << c.destination;
    } else {
      ASSERT_FALSE(result) << c.source << " -> " << c.destination;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace file::modify_guard
