#include "file/common.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/names.h"
#include "logging/path_text.h"

namespace file::common {

namespace stdfs = std::filesystem;

core::Result<stdfs::path> reserve_first_free(const stdfs::path& folder, const std::string& first,
                                             const std::function<std::string(unsigned long long)>& candidate,
                                             Reserve reserve) {
  auto create = [reserve](const stdfs::path& path) {
    return reserve == Reserve::File ? fs::create_new_file(path) : fs::create_new_directory(path);
  };
  stdfs::path path = folder / first;
  // The system would end the name at the NUL: every candidate would then be the same taken entry.
  if (names::holds_nul(path.native())) return core::fail(names::kNulRefusal + logging::path_text(path));
  int error = create(path);
  for (unsigned long long n = 1; error == EEXIST; ++n) {
    if (n > kMaxFreeNameTries) return core::fail(no_free_name_text(folder, first));
    path = folder / candidate(n);
    if (names::holds_nul(path.native())) return core::fail(names::kNulRefusal + logging::path_text(path));
    error = create(path);
  }
  if (error != 0) return core::fail(core::os_error_text(error));
  return path;
}

std::string no_free_name_text(const stdfs::path& folder, std::string_view first) {
  return fmt::format("No free name for {} in {} after {} tries", logging::utf8_lossy(first), logging::path_text(folder),
                     kMaxFreeNameTries);
}

core::Result<stdfs::path> unique_file_path(const stdfs::path& folder, std::string_view name, bool ignore_extension,
                                           Reserve reserve) {
  if (!names::is_plain_name(name)) return core::fail("Invalid file name: " + std::string(name));
  if (names::holds_nul(folder.native())) return core::fail(names::kNulRefusal + logging::path_text(folder));
  std::error_code error;
  stdfs::create_directories(folder, error);
  if (error) return core::fail(fs::error_text(error));

  std::string stem(name);
  std::optional<std::string> extension;
  if (const auto dot = name.rfind('.'); !ignore_extension && dot != std::string_view::npos) {
    stem = std::string(name.substr(0, dot));
    extension = std::string(name.substr(dot + 1));
  }
  auto candidate = [&](unsigned long long n) { return names::numbered_name(stem, extension, n); };
  return reserve_first_free(folder, std::string(name), candidate, reserve);
}

namespace {

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

bool sorts_before(const FileTreeBranch& a, const FileTreeBranch& b) {
  const bool a_folder = !a.children.empty();
  const bool b_folder = !b.children.empty();
  if (a_folder != b_folder) return a_folder;
  // char_traits<char> compares as unsigned bytes, the shorter first on a common prefix.
  return a.filename < b.filename;
}

}  // namespace

FileTree copy_tree(const FileTree& tree) { return tree; }

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (const std::size_t left = bytes.size() - i; left != 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void insert_path_recursive(FileTree& level, std::span<const std::string_view> components,
                           std::optional<std::span<const std::uint8_t>> preview) {
  FileTree* current = &level;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    auto it = std::find_if(current->begin(), current->end(),
                           [&](const FileTreeBranch& node) { return node.filename == components[i]; });
    if (it == current->end()) {
      current->push_back(FileTreeBranch{std::string(components[i]), std::nullopt, {}});
      it = current->end() - 1;
    }
    if (last) {
      if (preview && !it->preview_png_base64) it->preview_png_base64 = base64(*preview);
      return;
    }
    current = &it->children;
  }
}

void sort_tree(FileTree& level) {
  std::stable_sort(level.begin(), level.end(), sorts_before);
  for (auto& node : level) {
    if (!node.children.empty()) sort_tree(node.children);
  }
}

void insert_path(FileTree& tree, std::string_view path, std::optional<std::span<const std::uint8_t>> preview) {
  const auto components = split_components(path);
  insert_path_recursive(tree, components, preview);
  sort_tree(tree);
}

bool nests_too_deep(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) >= kMaxPathDepth;
}

std::string too_deep_text(std::string_view kind) {
  return fmt::format("{} nests deeper than {} folders", kind, kMaxPathDepth);
}

struct TreeBuilder::State {
  struct Item {
    std::string name;
    std::optional<std::string> preview;
    std::vector<std::uint32_t> children;
    // Which insert gave the preview: of two nodes merged, the earlier preview is kept.
    std::uint64_t preview_at = 0;
    // The children are in their final order and no name among them repeats.
    bool ordered = false;
  };
  std::vector<Item> items{1};
  // The ids of the previous path's nodes, from the top level down.
  std::vector<std::uint32_t> chain;
  std::uint64_t inserts = 0;

  std::uint32_t add(std::uint32_t parent, std::string_view name) {
    const auto id = static_cast<std::uint32_t>(items.size());
    items.push_back(Item{std::string(name), std::nullopt, {}, 0, false});
    items[parent].children.push_back(id);
    return id;
  }

  // Ends the chain at `depth`. Only nodes on the chain gain children, so the nodes leaving it
  // are complete: each is ordered now, deepest first, while its children are still in the cache.
  // Ordering them all at the end instead walked a large archive's nodes again long after they
  // had left the cache.
  void close_chain(std::size_t depth) {
    for (std::size_t k = chain.size(); k > depth; --k) order_children(chain[k - 1]);
    chain.resize(depth);
  }

  // Puts the children of `id` in their final order: equal names (the same folder reached by
  // paths that were not neighbours) merged into the first, then folders first, each part by name.
  void order_children(std::uint32_t id) {
    items[id].ordered = true;
    auto& children = items[id].children;
    if (children.size() < 2) return;
    auto by_name = [this](std::uint32_t a, std::uint32_t b) { return items[a].name < items[b].name; };
    if (!std::is_sorted(children.begin(), children.end(), by_name)) {
      std::stable_sort(children.begin(), children.end(), by_name);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::uint32_t c = children[i];
      if (kept != 0 && items[children[kept - 1]].name == items[c].name) {
        Item& into = items[children[kept - 1]];
        Item& from = items[c];
        if (!from.children.empty()) {
          into.children.insert(into.children.end(), from.children.begin(), from.children.end());
          from.children.clear();
          into.ordered = false;
        }
        if (from.preview && (!into.preview || from.preview_at < into.preview_at)) {
          into.preview = std::move(from.preview);
          into.preview_at = from.preview_at;
        }
        continue;
      }
      children[kept++] = c;
    }
    children.resize(kept);
    std::stable_partition(children.begin(), children.end(),
                          [this](std::uint32_t c) { return !items[c].children.empty(); });
  }

  // Moves the subtree below `id` out into branches, each level in its final order.
  FileTree take(std::uint32_t id) {
    if (!items[id].ordered) order_children(id);
    FileTree level;
    level.reserve(items[id].children.size());
    for (std::uint32_t c : items[id].children) {
      Item& item = items[c];
      FileTreeBranch branch{std::move(item.name), std::move(item.preview), {}};
      if (!item.children.empty()) branch.children = take(c);
      level.push_back(std::move(branch));
    }
    return level;
  }
};

TreeBuilder::TreeBuilder() : state_(std::make_unique<State>()) {}
TreeBuilder::~TreeBuilder() = default;
TreeBuilder::TreeBuilder(TreeBuilder&&) noexcept = default;
TreeBuilder& TreeBuilder::operator=(TreeBuilder&&) noexcept = default;

void TreeBuilder::reserve(std::size_t paths) {
  // Most paths add one node (their last name); the folders above them are shared.
  state_->items.reserve(std::min<std::size_t>(paths, std::size_t{1} << 26) + 1);
}

void TreeBuilder::insert(std::string_view path, std::optional<std::span<const std::uint8_t>> preview) {
  State& s = *state_;
  ++s.inserts;
  std::uint32_t node = 0;
  std::size_t depth = 0;
  bool on_chain = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view name = path.substr(start, last ? std::string_view::npos : slash - start);
    // Archives list neighbours together: the folders of the previous path are taken as they are.
    // Any other name gets a node of its own; duplicates are merged once, when the tree is taken.
    if (on_chain && depth < s.chain.size() && s.items[s.chain[depth]].name == name) {
      node = s.chain[depth];
    } else {
      if (on_chain) s.close_chain(depth);
      on_chain = false;
      node = s.add(node, name);
      s.chain.push_back(node);
    }
    ++depth;
    if (last) break;
    start = slash + 1;
  }
  if (on_chain) s.close_chain(depth);
  auto& item = s.items[node];
  if (preview && !item.preview) {
    item.preview = base64(*preview);
    item.preview_at = s.inserts;
  }
}

FileTree TreeBuilder::finish() {
  FileTree tree = state_->take(0);
  state_ = std::make_unique<State>();
  return tree;
}

}  // namespace file::common
