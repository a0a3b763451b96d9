#include "file/common.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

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

namespace {

// Memory for the builder's node table. A large archive's table is tens of megabytes, touched once
// and dropped: in pages of 2 MiB (where the system gives them) a first touch costs a fault per 2 MiB
// instead of one per 4 KiB, which was most of the cost per entry of a tree of a million entries.
// Small tables come from the heap. Stateless: the size tells which way a block was taken.
template <typename T>
struct LargePages {
  using value_type = T;
  static constexpr std::size_t kFrom = std::size_t{4} << 20;

  LargePages() = default;
  template <typename U>
  LargePages(const LargePages<U>&) {}  // NOLINT(google-explicit-constructor): allocators rebind implicitly

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kFrom) return std::allocator<T>().allocate(n);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint: ordinary pages otherwise
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kFrom) return std::allocator<T>().deallocate(block, n);
    ::munmap(block, bytes);
  }
  template <typename U>
  bool operator==(const LargePages<U>&) const {
    return true;
  }
};

}  // namespace

struct TreeBuilder::State {
  struct Item {
    std::string name;
    std::vector<std::uint32_t> children;
    // The children are in their final order and no name among them repeats.
    bool ordered = false;
  };
  // Previews are few (Unity packages): kept beside the nodes, not in each.
  struct Preview {
    std::string base64;
    // Which insert gave it: of two nodes merged, the earlier preview is kept.
    std::uint64_t at = 0;
  };
  std::vector<Item, LargePages<Item>> items{1};
  std::unordered_map<std::uint32_t, Preview> previews;
  // The ids of the previous path's nodes, from the top level down.
  std::vector<std::uint32_t> chain;
  std::uint64_t inserts = 0;

  std::uint32_t add(std::uint32_t parent, std::string_view name) {
    const auto id = static_cast<std::uint32_t>(items.size());
    items.push_back(Item{std::string(name), {}, false});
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
        merge_preview(children[kept - 1], c);
        continue;
      }
      children[kept++] = c;
    }
    children.resize(kept);
    std::stable_partition(children.begin(), children.end(),
                          [this](std::uint32_t c) { return !items[c].children.empty(); });
  }

  // Gives `into` the preview of `from` when that came first.
  void merge_preview(std::uint32_t into, std::uint32_t from) {
    if (previews.empty()) return;
    auto given = previews.find(from);
    if (given == previews.end()) return;
    Preview moved = std::move(given->second);
    previews.erase(given);
    auto kept = previews.find(into);
    if (kept == previews.end()) {
      previews.emplace(into, std::move(moved));
    } else if (moved.at < kept->second.at) {
      kept->second = std::move(moved);
    }
  }

  std::optional<std::string> take_preview(std::uint32_t id) {
    if (previews.empty()) return std::nullopt;
    auto it = previews.find(id);
    if (it == previews.end()) return std::nullopt;
    std::string base64 = std::move(it->second.base64);
    previews.erase(it);
    return base64;
  }

  // Moves the subtree below `id` out into branches, each level in its final order.
  FileTree take(std::uint32_t id) {
    if (!items[id].ordered) order_children(id);
    FileTree level;
    level.reserve(items[id].children.size());
    for (std::uint32_t c : items[id].children) {
      Item& item = items[c];
      FileTreeBranch branch{std::move(item.name), take_preview(c), {}};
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
  if (preview && !s.previews.contains(node)) s.previews.emplace(node, State::Preview{base64(*preview), s.inserts});
}

FileTree TreeBuilder::finish() {
  FileTree tree = state_->take(0);
  state_ = std::make_unique<State>();
  return tree;
}

}  // namespace file::common
