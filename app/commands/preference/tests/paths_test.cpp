// Item directory paths compared by their components.
#include <gtest/gtest.h>

#include "app/commands/preference/paths.h"

namespace app::commands::preference::paths {
namespace {

// Each pair differs by one trait, so a failing row names the rule that broke. "/home//u///Items//"
// still yields home, u and Items under the root, while "x/.." stays as two components because
// nothing resolves it.
TEST(ItemDirectoryPaths, EqualityIgnoresSeparatorsAndDotsButNotCaseOrDotDot) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/home/u/Items", "/home/u/Items/", true},
           {"/home/u/Items", "/home//u///Items//", true},
           {"/home/u/Items", "/home/./u/Items/.", true},
           {"./Items", "./Items/", true},
           {"./Items", "Items", false},  // a leading "." of a relative path stays
           {"/home/u/Items", "/home/u/items", false},
           {"/home/u/Items", "/home/u/x/../Items", false},
           {"/home/u/Items", "home/u/Items", false},
           {"/", "//", true},
           {"", "", true},
           {"", ".", false},
           {"/a\\b", "/a/b", false},  // a backslash is part of a name here
       }) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal);
    // Swapping the arguments must give the same answer, so a comparison that stops at the end of
    // the shorter path would fail here.
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal);
  }
}

// A plain text prefix is not enough: "/home/u/Items2" begins with the characters of
// "/home/u/Items", yet its last component is Items2. Equal paths count as a prefix too.
TEST(ItemDirectoryPaths, APrefixIsWholeComponents) {
  EXPECT_TRUE(path_starts_with("/home/u/Items", "/home/u/Items/"));
  EXPECT_TRUE(path_starts_with("/home/u/Items/a/b", "/home/u/Items"));
  EXPECT_TRUE(path_starts_with("/home/u/Items", "/"));
  EXPECT_FALSE(path_starts_with("/home/u/Items2", "/home/u/Items"));
  EXPECT_FALSE(path_starts_with("/home/u", "/home/u/Items"));
  EXPECT_FALSE(path_starts_with("home/u/Items", "/home"));
}

// A relative single name has the empty path as its parent, which differs from having none.
// Trailing separators and dots are dropped before the last component goes, so "a//b/./" gives "a",
// but ".." is removed like a name.
TEST(ItemDirectoryPaths, TheParentOfRootsAndEmptyPathsIsNone) {
  EXPECT_EQ(parent("/home/u/Items/"), std::filesystem::path("/home/u"));
  EXPECT_EQ(parent("/Items"), std::filesystem::path("/"));
  EXPECT_EQ(parent("Items"), std::filesystem::path(""));
  EXPECT_EQ(parent("a//b/./"), std::filesystem::path("a"));
  EXPECT_EQ(parent("/a/.."), std::filesystem::path("/a"));
  EXPECT_EQ(parent("/"), std::nullopt);
  EXPECT_EQ(parent("//"), std::nullopt);
  EXPECT_EQ(parent(""), std::nullopt);
}

}  // namespace
}  // namespace app::commands::preference::paths
