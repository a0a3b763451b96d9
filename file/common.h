#pragma once
// Free names in a folder, and the file trees of archive listings.
//
// Free names in a folder. A free name is taken at once by creating the file or folder, so two
// writers can never be handed the same path: the creation itself is the test (a name that exists
// in any form, a dangling link included, is taken), and nothing existing is ever replaced.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/describe.h"

namespace file::common {

enum class Reserve { File, Directory };

// A free-name search gives up after this many numbered names. No folder holds that many copies of
// one name; a name the system cannot create as written would otherwise be tried for ever.
inline constexpr unsigned long long kMaxFreeNameTries = 10'000;

// "No free name for <first> in <folder> after 10000 tries".
std::string no_free_name_text(const std::filesystem::path& folder, std::string_view first);

// Creates `folder / first`, else `folder / candidate(n)` for n = 1, 2, 3, ... until a creation
// succeeds, and answers that path. A failure other than a taken name ends the search with the
// system's text; so does a name or folder holding NUL (names::kNulRefusal and the path), and the
// search ends after kMaxFreeNameTries numbered names (no_free_name_text).
core::Result<std::filesystem::path> reserve_first_free(const std::filesystem::path& folder, const std::string& first,
                                                       const std::function<std::string(unsigned long long)>& candidate,
                                                       Reserve reserve);

// The first free path for `name` in `folder` (created with its parents when missing), reserved as
// an empty file or folder: the name itself, else the counter in parentheses before the last "."
// ("report (1).pdf", ".env" gives " (1).env"), or after the whole name when `ignore_extension` is
// true or the name has no ".". A name that would not stay one entry of the folder (empty, ".",
// "..", with "/" or NUL) is refused with "Invalid file name: " and the name.
core::Result<std::filesystem::path> unique_file_path(const std::filesystem::path& folder, std::string_view name,
                                                     bool ignore_extension, Reserve reserve);

// One node of an archive listing: a path component, the preview of the path that ends here (PNG
// bytes in base64) and the nodes one level below. A node owns its children: copies are deep.
struct FileTreeBranch {
  std::string filename;
  std::optional<std::string> preview_png_base64;
  std::vector<FileTreeBranch> children;
  bool operator==(const FileTreeBranch&) const = default;
};

using FileTree = std::vector<FileTreeBranch>;

// Registering the name before the fields are described makes `children` a reference to the
// registered type, so the description does not recurse.
constexpr auto describe_type(model::describe::tag<FileTreeBranch>) {
  using model::describe::field;
  return model::describe::record<FileTreeBranch>(
      "FileTreeBranch", "::file::common:44:12", field(&FileTreeBranch::filename, "filename"),
      field(&FileTreeBranch::preview_png_base64, "preview_png_base64"), field(&FileTreeBranch::children, "children"));
}

// A deep copy of a tree (names, previews and every descendant).
FileTree copy_tree(const FileTree& tree);

// RFC 4648 base64: standard alphabet, padded, no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);

// Inserts one archive path: split at every "/" (empty pieces kept, nothing trimmed), an existing
// node reused by exact name, a new one appended; the node the path ends at takes the preview
// unless it has one already. The whole tree is sorted afterwards.
void insert_path(FileTree& tree, std::string_view path, std::optional<std::span<const std::uint8_t>> preview);
// One level of `insert_path`: `components` holds at least one piece. Does not sort.
void insert_path_recursive(FileTree& level, std::span<const std::string_view> components,
                           std::optional<std::span<const std::uint8_t>> preview);
// Nodes with children first, then by name as unsigned bytes (shorter first on a prefix); then the
// children of every node, depth first. Stable.
void sort_tree(FileTree& level);

// Archive paths nest at most this many names deep. Trees, their copies, their JSON and the
// folders an extraction creates are all walked recursively; a crafted archive with tens of
// thousands of "/" in one name would otherwise overflow a thread's stack. Real archives stay far
// below it.
inline constexpr std::size_t kMaxPathDepth = 1024;

// True when `path` has more than kMaxPathDepth components ("/"-separated).
bool nests_too_deep(std::string_view path);

// The refusal text: "<kind> nests deeper than 1024 folders".
std::string too_deep_text(std::string_view kind);

// An archive listing's tree in a few large blocks: the nodes in one table, the names in one
// arena, the rare previews beside them. A large archive's tree would otherwise be a node object
// and a string per name, each a fresh allocation (and on large trees fresh pages, which is where
// most of the time went). It reads as the FileTree of the same paths and writes the same JSON,
// without that tree being made. Never changed once built.
class PackedTree {
 public:
  PackedTree();
  ~PackedTree();
  PackedTree(PackedTree&&) noexcept;
  PackedTree& operator=(PackedTree&&) noexcept;

  // The number of nodes at the top level.
  std::size_t size() const;
  // The same tree as branches (a deep copy).
  FileTree branches() const;
  // The JSON form of `branches()`, written straight from the blocks.
  void write_json(model::json::JsonWriter& writer) const;

 private:
  friend class TreeBuilder;
  struct Store;
  std::unique_ptr<Store> store_;
};

// Builds the same tree as repeated `insert_path` calls, for archives with many entries: nodes
// live in one flat table and their names in one arena, the folders shared with the previous path
// are reused without a lookup, any other name is appended as it comes, and every level is sorted
// (equal names merged) once, as soon as no more names can join it.
class TreeBuilder {
 public:
  TreeBuilder();
  ~TreeBuilder();
  TreeBuilder(TreeBuilder&&) noexcept;
  TreeBuilder& operator=(TreeBuilder&&) noexcept;
  // Room for about `paths` paths up front, so a large archive does not move every node as it
  // grows. Only a hint: more paths are still taken.
  void reserve(std::size_t paths);
  void insert(std::string_view path, std::optional<std::span<const std::uint8_t>> preview);
  // The sorted tree; the builder is empty afterwards.
  PackedTree pack();
  // The same, as branches.
  FileTree finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace file::common

// A packed tree is answered as the list of branches it stands for.
template <>
struct model::describe::JsonWrite<file::common::PackedTree> {
  static void write(json::JsonWriter& writer, const file::common::PackedTree& tree) { tree.write_json(writer); }
};
template <>
struct model::describe::TypeOf<file::common::PackedTree> {
  static types::Shape shape(types::TypeCollection& c) {
    return types::Shape::list(type_reference<file::common::FileTreeBranch>(c));
  }
};
