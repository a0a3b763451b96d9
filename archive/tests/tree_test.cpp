/*
 * Checks that the different ways of turning a flat list of slash-separated paths, with optional
 * previews, into a sorted folder tree agree. The same list goes to functions that insert one path
 * at a time and to TreeBuilder, whose result is taken with pack or finish after the last
 * insertion; the results are compared as trees, as a short text or as JSON. List order matters,
 * because the first preview given for a path is the one kept. The closing tests cover base64, the
 * JSON form, copying and the type description.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive_tools.h"
#include "file/common.h"
#include "model/describe.h"
#include "model/types.h"

namespace archive {
namespace {

using testing::shape;

using file::common::FileTree;
using file::common::FileTreeBranch;

// Returns an owning copy, so a caller that passes a span of it must keep the vector alive until
// the call is over.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The pieces of `path` between "/".
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  // Trimming the view moves its start without touching the caller's string. The parts keep
  // pointing into that string, which must outlive them.
  for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
    parts.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
  // What follows the last slash goes in even when empty, so "a/" gives "a" and "", and the empty
  // path gives one empty piece. The trees keep such empty names as nodes.
  parts.push_back(path);
  return parts;
}

struct Insert {
  std::string path;
  // Absent and empty differ: without a value the node's preview stays null, while an empty string
  // counts as a preview and shows as 'x'= in the expected text.
  std::optional<std::string> preview;
};

// Inserts strictly in list order, since the first preview for a path wins. The callers compare the
// result without sorting it, so insert_path itself has to keep each level in order.
FileTree build(const std::vector<Insert>& inserts) {
  FileTree tree;
  for (const auto& i : inserts) {
    if (i.preview) {
      // The vector lives just for this block, which is enough because the tree holds the preview
      // as base64 text and not as a span.
      auto b = bytes(*i.preview);
      file::common::insert_path(tree, i.path, std::span<const std::uint8_t>(b));
    } else {
      file::common::insert_path(tree, i.path, std::nullopt);
    }
  }
  return tree;
}

// In the expected text a quoted name may be followed by = and its preview in base64, then by its
// children in brackets. So 'a'=cA==['b'],'z' is a folder a with the preview "p" that holds b,
// followed by the leaf z.
TEST(FileTreeTest, InsertionCases) {
  const struct {
    const char* what;
    std::vector<Insert> inserts;
    std::string expected;
  } cases[] = {
      {"a path twice keeps the first preview", {{"a/b", "one"}, {"a/b", "two"}}, "'a'['b'=b25l]"},
      {"a later preview fills an empty one", {{"a/b", std::nullopt}, {"a/b", "one"}}, "'a'['b'=b25l]"},
      {"a trailing slash gives an empty child", {{"a/", std::nullopt}, {"a/x", std::nullopt}}, "'a'['','x']"},
      {"a leaf that gains a child becomes a folder",
       {{"z", std::nullopt}, {"a", "p"}, {"a/b", std::nullopt}},
       "'a'=cA==['b'],'z'"},
      {"the empty path and a leading slash", {{"", std::nullopt}, {"/x", std::nullopt}}, "''['x']"},
      {"folders first, then bytes",
       {{"alpha.txt", std::nullopt},
        {"zeta/x", std::nullopt},
        {"Alpha", std::nullopt},
        {"beta/y", std::nullopt},
        {"a.txt", std::nullopt},
        {"a", std::nullopt},
        {"\xc3\xa9", std::nullopt},
        {"~", std::nullopt}},
       "'beta'['y'],'zeta'['x'],'Alpha','a','a.txt','alpha.txt','~','\xc3\xa9'"},
      {"a backslash is an ordinary character", {{"dir\\file", std::nullopt}}, "'dir\\file'"},
      {"an empty preview is present", {{"x", ""}}, "'x'="},
      {"a deep path is one chain", {{"a/b/c/d", std::nullopt}}, "'a'['b'['c'['d']]]"},
      {"dots mean nothing", {{"a/../b", std::nullopt}, {"./c", std::nullopt}}, "'.'['c'],'a'['..'['b']]"},
      {"a folder met again after others is one folder, its first preview kept",
       {{"a/x", std::nullopt},
        {"b", std::nullopt},
        {"a/x", "1"},
        {"c/d", std::nullopt},
        {"a/x", "2"},
        {"a/x/y", std::nullopt},
        {"b/e", std::nullopt},
        {"a", "3"},
        {"a", "4"}},
       "'a'=Mw==['x'=MQ==['y']],'b'['e'],'c'['d']"},
      {"a folder met again gathers its children, each level merged",
       {{"a/b/c", std::nullopt},
        {"x", std::nullopt},
        {"a/b/d", std::nullopt},
        {"y", std::nullopt},
        {"a/b/c/e", std::nullopt},
        {"a", std::nullopt},
        {"a/b/c/f", std::nullopt}},
       "'a'['b'['c'['e','f'],'d']],'x','y'"},
      {"a leaf met again as a folder becomes one",
       {{"a", "p"}, {"b", std::nullopt}, {"a/c", "q"}},
       "'a'=cA==['c'=cQ==],'b'"},
      {"names JSON escapes and bytes that are not UTF-8",
       {{"q\"t\\b/\x01\n", std::nullopt}, {"\xff\xfe", std::nullopt}, {"\xc3", std::nullopt}},
       "'q\"t\\b'['\x01\n'],'\xc3','\xff\xfe'"},
  };
  for (const auto& c : cases) {
    const FileTree expected = build(c.inserts);
    EXPECT_EQ(shape(expected), c.expected) << c.what;
    file::common::TreeBuilder builder;
    for (const auto& i : c.inserts) {
      // The vector is empty both for no preview and for an empty one, so the optional passed below
      // has to tell them apart: an empty span would count as a preview.
      auto b = i.preview ? bytes(*i.preview) : std::vector<std::uint8_t>{};
      builder.insert(i.path, i.preview ? std::optional<std::span<const std::uint8_t>>(b) : std::nullopt);
    }
    const file::common::PackedTree packed = builder.pack();
    EXPECT_EQ(shape(packed.branches()), c.expected) << c.what << " (builder)";
    // expected.size() is the number of top-level branches, so the packed tree has to count those
    // and not every node: 'a'['b'] has size 1.
    EXPECT_EQ(packed.size(), expected.size()) << c.what;
    // The answer is written from the packed tree itself: it must be the JSON of the branches.
    EXPECT_EQ(model::describe::to_json(packed), model::describe::to_json(expected)) << c.what;
  }
}

TEST(FileTreeTest, TheBuilderMakesTheSameTreeInAnyOrder) {
  std::vector<Insert> inserts;
  for (int i = 0; i < 300; ++i) {
    // Paths repeat every 91 steps unless the ending differs. Steps 6 and 279 both give
    // "Assets/6/6.png" and both carry a preview, so "6" must win over "279". Every fifth path ends
    // in a slash and so becomes a folder with an empty-named child.
    inserts.push_back({"Assets/" + std::to_string(i % 7) + "/" + std::to_string(i % 13) + (i % 5 ? ".png" : "/"),
                       i % 3 ? std::nullopt : std::optional<std::string>(std::to_string(i))});
  }
  const FileTree expected = build(inserts);
  // One engine with a fixed seed serves all rounds, so each round draws a further shuffle and a
  // failure can be repeated with the same library.
  std::mt19937 shuffle(7);
  for (int round = 0; round < 3; ++round) {
    // Previews go to the first insertion that carries one, so only preview-free orders may vary.
    std::vector<Insert> plain = inserts;
    for (auto& i : plain) i.preview.reset();
    std::shuffle(plain.begin(), plain.end(), shuffle);
    file::common::TreeBuilder builder;
    for (const auto& i : plain) builder.insert(i.path, std::nullopt);
    // The reference takes the same shuffled list through insert_path, so each round compares the
    // two ways of building on one order.
    FileTree reference;
    for (const auto& i : plain) file::common::insert_path(reference, i.path, std::nullopt);
    EXPECT_EQ(builder.finish(), reference);
  }
  // With previews the list keeps its first order, because another order could let a different
  // insertion supply the preview that is kept.
  file::common::TreeBuilder builder;
  for (const auto& i : inserts) {
    auto b = i.preview ? bytes(*i.preview) : std::vector<std::uint8_t>{};
    builder.insert(i.path, i.preview ? std::optional<std::span<const std::uint8_t>>(b) : std::nullopt);
  }
  EXPECT_EQ(builder.finish(), expected);
}

// The ordering rule written out on its own: folders before files, then names as unsigned bytes,
// the shorter first when one is a prefix of the other.
void order_by_rule(FileTree& level) {
  // Sibling names must already be distinct: std::sort is not stable, and two equal names of the
  // same kind would have no defined order.
  std::sort(level.begin(), level.end(), [](const FileTreeBranch& a, const FileTreeBranch& b) {
    // Having children is what makes a folder here, so "zeta" with a child comes before the leaf
    // "Alpha".
    if (a.children.empty() != b.children.empty()) return !a.children.empty();
    const std::size_t n = std::min(a.filename.size(), b.filename.size());
    // memcmp compares as unsigned bytes, which puts 0xC3 after "~" (0x7E); a signed char
    // comparison would put it first. For "a" and "a.txt" just one byte is compared, it ties, and
    // the length decides.
    const int c = std::memcmp(a.filename.data(), b.filename.data(), n);
    return c != 0 ? c < 0 : a.filename.size() < b.filename.size();
  });
  for (auto& node : level) order_by_rule(node.children);
}

TEST(FileTreeTest, ALargeListingOrdersLikeTheRule) {
  // Pieces that tie on case, on a prefix, on bytes above 0x7f, empty and dotted ones; paths come
  // partly in neighbour runs (as archives list folders) and partly scattered, so folders are
  // left and met again, leaves become folders and names repeat.
  const std::vector<std::string> pieces = {"a",    "A", "a.", "a0", "ab", "aB", "\xc3\xa9", "\xff",
                                           "\x7f", "",  "~",  ".",  "..", "Z",  "a b",      "\x01"};
  std::mt19937 rng(11);
  std::vector<Insert> inserts;
  std::string run_prefix;
  for (int i = 0; i < 20'000; ++i) {
    std::string path;
    // Thirty of every fifty entries go into the current run's folder, once there is one; the other
    // twenty are scattered. With 400 possible file names, a run also repeats paths.
    if (i % 50 < 30 && !run_prefix.empty()) {
      path = run_prefix + "f" + std::to_string(rng() % 400);
    } else {
      const int depth = 1 + static_cast<int>(rng() % 4);
      for (int d = 0; d < depth; ++d) {
        if (d != 0) path += '/';
        path += pieces[rng() % pieces.size()];
      }
      // About a quarter of the scattered paths become the folder of the next runs. Such a path is
      // itself inserted without the slash, so it can be a leaf with a preview before it gains
      // children.
      if (rng() % 4 == 0) run_prefix = path + "/";
    }
    std::optional<std::string> preview;
    // The preview is the entry's own index, so keeping the wrong one of two previews changes the
    // JSON.
    if (rng() % 7 == 0) preview = std::to_string(i);
    inserts.push_back({std::move(path), std::move(preview)});
  }

  FileTree expected;
  file::common::TreeBuilder builder;
  for (const auto& i : inserts) {
    const auto components = split(i.path);
    auto b = i.preview ? bytes(*i.preview) : std::vector<std::uint8_t>{};
    const auto preview = i.preview ? std::optional<std::span<const std::uint8_t>>(b) : std::nullopt;
    file::common::insert_path_recursive(expected, components, preview);
    builder.insert(i.path, preview);
  }
  // Ordered by the test's own rule and not by sort_tree, so that the library's sorting is not
  // checked against itself.
  order_by_rule(expected);
  // Compared as the answer's JSON, reporting where the two first part rather than both whole.
  const std::string got = model::describe::to_json(builder.pack()).value();
  const std::string want = model::describe::to_json(expected).value();
  // mismatch stops at the end of the shorter text, so the offset is the first difference or the
  // shorter length. It is thus within both strings, and the substr calls below cannot start past
  // an end.
  const auto parted = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  EXPECT_EQ(got.size(), want.size());
  // Shows 160 characters starting 80 before the difference: at offset 200 that is 120 to 279. A
  // difference in the first 80 starts the window at 0.
  EXPECT_EQ(got.substr(parted > 80 ? parted - 80 : 0, 160), want.substr(parted > 80 ? parted - 80 : 0, 160));
}

// A folder left and met again after every other entry: each visit adds a node of the same name,
// all merged into the first when their level is ordered, with the children in the right order.
TEST(FileTreeTest, AFolderMetAgainThousandsOfTimesIsOneFolder) {
  file::common::TreeBuilder builder;
  FileTree expected;
  for (int i = 0; i < 5'000; ++i) {
    // Odd steps count down and even ones count up, so the names arrive from both ends: steps 0 to
    // 3 give a/0/x, a/4998, a/2 and a/4996/x. Each number comes twice, so step 4999 meets a/0
    // again as a plain path after it became a folder.
    const std::string inside = "a/" + std::to_string(i % 2 ? 4'999 - i : i) + (i % 3 ? "" : "/x");
    // The b entry after each a entry is what makes the builder leave the folder a; without it the
    // visits would be one unbroken run.
    for (const std::string& path : {inside, "b" + std::to_string(i % 7)}) {
      builder.insert(path, std::nullopt);
      file::common::insert_path_recursive(expected, split(path), std::nullopt);
    }
  }
  // The recursive insertions are put in order once, at the end, before the comparison with the
  // packed tree.
  file::common::sort_tree(expected);
  EXPECT_EQ(model::describe::to_json(builder.pack()).value(), model::describe::to_json(expected).value());
}

// The last two vectors reach the values 62 and 63: 0xFF 0xFE 0xFD splits into 63, 63, 59, 61,
// which is "//79". They hold the encoder to the alphabet with + and /, and to padding with =.
TEST(FileTreeTest, Base64FollowsTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe\xfd", "//79"},
                                                         {"\xfb\xef", "++8="}};
  for (const auto& [in, out] : vectors) EXPECT_EQ(file::common::base64(bytes(in)), out) << in;
}

// The whole text is compared, so key order and spacing are fixed too. A leaf still writes an empty
// children array, and a missing preview is null instead of a left-out key.
TEST(FileTreeTest, JsonFormWritesEveryKeyInOrder) {
  FileTree tree = build({{"Assets/a.png", std::nullopt}, {"icon", "\x89PNG"}});
  EXPECT_EQ(
      model::describe::to_json(tree).value(),
      R"([{"filename":"Assets","preview_png_base64":null,"children":[{"filename":"a.png","preview_png_base64":null,"children":[]}]},)"
      R"({"filename":"icon","preview_png_base64":"iVBORw==","children":[]}])");
}

// Changes a name, a child list and a preview at different depths of the copy. Had any level been
// shared, the change would show in the text of the source tree.
TEST(FileTreeTest, ACopySharesNothing) {
  const FileTree cached = build({{"Assets/A/x.prefab", "p"}});
  FileTree copy = file::common::copy_tree(cached);
  copy[0].children[0].filename = "changed";
  copy[0].children[0].children.clear();
  copy[0].preview_png_base64 = "x";
  EXPECT_EQ(shape(cached), "'Assets'['A'['x.prefab'=cA==]]");
}

// A branch holds a list of branches, so its description must point back to its own entry instead
// of expanding without end. One named entry is therefore all the collection may contain.
TEST(FileTreeTest, TheTypeDescriptionRefersToItself) {
  model::types::TypeCollection collection;
  auto reference = model::describe::type_reference<FileTreeBranch>(collection);
  EXPECT_EQ(collection.size(), 1u);
  EXPECT_EQ(collection.placeholders(), 0u);
  const auto id = model::describe::type_id<FileTreeBranch>();
  const auto* named = collection.find(id);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "FileTreeBranch");
  const auto& def = std::get<model::types::StructDef>(named->definition);
  // Stops the test unless there are exactly three fields, because the lines below index them
  // directly.
  ASSERT_EQ(def.fields.fields.size(), 3u);
  EXPECT_EQ(def.fields.fields[0].name, "filename");
  EXPECT_EQ(def.fields.fields[1].name, "preview_png_base64");
  EXPECT_EQ(def.fields.fields[2].name, "children");
  EXPECT_EQ(def.fields.fields[2].shape, model::types::Shape::list(reference));
  // Asking again has to return the reference already made, without a second entry; the size check
  // at the end would show one.
  EXPECT_EQ(model::describe::type_reference<FileTreeBranch>(collection), reference);
  // The packed tree is described as the branches it stands for, so the interface's type stays.
  EXPECT_EQ(model::describe::shape_of<file::common::PackedTree>(collection),
            model::describe::shape_of<FileTree>(collection));
  EXPECT_EQ(collection.size(), 1u);
}

}  // namespace
}  // namespace archive
