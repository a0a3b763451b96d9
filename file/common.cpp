#include "file/common.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/large_pages.h"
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

// The names of a tree, one after another in blocks that never move, so a node keeps a pointer to
// its name. Blocks grow with what is held, up to the large block; a name longer than a block
// gets one of its own.
class NameArena {
 public:
  NameArena() = default;
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;
  ~NameArena() {
    for (const auto& block : blocks_) core::large_pages::drop(block.data, block.size);
  }

  const char* add(std::string_view name) {
    if (name.empty()) return next_;
    if (name.size() > left_) grow(name.size());
    char* at = next_;
    std::memcpy(at, name.data(), name.size());
    next_ += name.size();
    left_ -= name.size();
    return at;
  }

 private:
  struct Block {
    char* data;
    std::size_t size;
  };

  void grow(std::size_t need) {
    const std::size_t size = std::max(need, std::clamp(held_, std::size_t{16} << 10, core::large_pages::kFrom));
    blocks_.push_back(Block{static_cast<char*>(core::large_pages::take(size)), size});
    held_ += size;
    next_ = blocks_.back().data;
    left_ = size;
  }

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t held_ = 0;
};

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

struct PackedTree::Store {
  // Children are a list through `next_sibling`, so no node holds a vector of its own.
  struct Node {
    const char* name;
    std::uint32_t size;
    std::uint32_t first_child;
    std::uint32_t next_sibling;
    // The children are in their final order and no name among them repeats.
    bool ordered;
  };
  // Previews are few (Unity packages): kept beside the nodes, not in each.
  struct Preview {
    std::string base64;
    // Which insert gave it: of two nodes merged, the earlier preview is kept.
    std::uint64_t at = 0;
  };

  Store() { nodes.push_back(Node{nullptr, 0, kNone, kNone, false}); }  // the root

  std::string_view name(std::uint32_t id) const { return {nodes[id].name, nodes[id].size}; }

  const std::string* preview(std::uint32_t id) const {
    if (previews.empty()) return nullptr;
    auto it = previews.find(id);
    return it == previews.end() ? nullptr : &it->second.base64;
  }

  FileTree branches(std::uint32_t id) const {
    FileTree level;
    for (std::uint32_t c = nodes[id].first_child; c != kNone; c = nodes[c].next_sibling) {
      const std::string* shown = preview(c);
      level.push_back(
          FileTreeBranch{std::string(name(c)), shown ? std::optional<std::string>(*shown) : std::nullopt, branches(c)});
    }
    return level;
  }

  // The keys as the described FileTreeBranch writes them.
  void write(model::json::JsonWriter& w, std::uint32_t id) const {
    w.begin_array();
    for (std::uint32_t c = nodes[id].first_child; c != kNone; c = nodes[c].next_sibling) {
      if (c != nodes[id].first_child) w.comma();
      w.raw(R"({"filename":)");
      w.string(name(c));
      w.raw(R"(,"preview_png_base64":)");
      if (const std::string* shown = preview(c)) {
        w.string(*shown);
      } else {
        w.null();
      }
      w.raw(R"(,"children":)");
      write(w, c);
      w.end_object();
    }
    w.end_array();
  }

  std::vector<Node, core::large_pages::Allocator<Node>> nodes;
  NameArena names;
  std::unordered_map<std::uint32_t, Preview> previews;
};

PackedTree::PackedTree() : store_(std::make_unique<Store>()) {}
PackedTree::~PackedTree() = default;
PackedTree::PackedTree(PackedTree&&) noexcept = default;
PackedTree& PackedTree::operator=(PackedTree&&) noexcept = default;

std::size_t PackedTree::size() const {
  std::size_t count = 0;
  for (std::uint32_t c = store_->nodes[0].first_child; c != kNone; c = store_->nodes[c].next_sibling) ++count;
  return count;
}

FileTree PackedTree::branches() const { return store_->branches(0); }

void PackedTree::write_json(model::json::JsonWriter& writer) const { store_->write(writer, 0); }

struct TreeBuilder::State {
  using Node = PackedTree::Store::Node;
  // A node on the path of the previous insert, and its last child (where the next one goes).
  struct Link {
    std::uint32_t id;
    std::uint32_t last_child;
  };

  std::unique_ptr<PackedTree::Store> store = std::make_unique<PackedTree::Store>();
  // The previous path's nodes, the root first.
  std::vector<Link> chain{Link{0, kNone}};
  // Nodes that gained children by a merge after they were ordered.
  std::vector<std::uint32_t> unordered;
  // The children of the node being ordered.
  std::vector<std::uint32_t> scratch;
  std::uint64_t inserts = 0;

  Node& node(std::uint32_t id) { return store->nodes[id]; }
  std::string_view name(std::uint32_t id) const { return store->name(id); }

  // A new last child of the chain's node at `parent`.
  std::uint32_t add(std::size_t parent, std::string_view name) {
    auto& nodes = store->nodes;
    if (nodes.size() >= kNone) throw std::length_error("an archive tree of more than 4294967294 nodes");
    const auto id = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(Node{store->names.add(name), static_cast<std::uint32_t>(name.size()), kNone, kNone, false});
    Link& link = chain[parent];
    if (link.last_child == kNone) {
      nodes[link.id].first_child = id;
    } else {
      nodes[link.last_child].next_sibling = id;
    }
    link.last_child = id;
    return id;
  }

  // Ends the chain at `depth` (the root is at 0). Only nodes on the chain gain children, so the
  // nodes leaving it are complete: each is ordered now, deepest first, while its children are
  // still in the cache. Ordering them all at the end instead walked a large archive's nodes again
  // long after they had left the cache.
  void close_chain(std::size_t depth) {
    for (std::size_t k = chain.size(); k > depth; --k) order_children(chain[k - 1].id);
    chain.resize(depth);
  }

  // Puts the children of `id` in their final order: equal names (the same folder reached by
  // paths that were not neighbours) merged into the first, then folders first, each part by name.
  void order_children(std::uint32_t id) {
    node(id).ordered = true;
    scratch.clear();
    for (std::uint32_t c = node(id).first_child; c != kNone; c = node(c).next_sibling) scratch.push_back(c);
    if (scratch.size() < 2) return;
    // char_traits<char> compares as unsigned bytes, the shorter first on a common prefix.
    auto by_name = [this](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); };
    if (!std::is_sorted(scratch.begin(), scratch.end(), by_name)) {
      std::stable_sort(scratch.begin(), scratch.end(), by_name);
    }
    std::size_t kept = 0;
    // The last child of scratch[kept - 1], once a merge needed it.
    std::uint32_t tail = kNone;
    // Writes only at `kept`, never past the element being read.
    for (const std::uint32_t c : scratch) {
      if (kept != 0 && name(scratch[kept - 1]) == name(c)) {
        tail = merge(scratch[kept - 1], c, tail);
        continue;
      }
      scratch[kept++] = c;
      tail = kNone;
    }
    scratch.resize(kept);
    std::stable_partition(scratch.begin(), scratch.end(),
                          [this](std::uint32_t c) { return node(c).first_child != kNone; });
    node(id).first_child = scratch[0];
    for (std::size_t i = 0; i + 1 < scratch.size(); ++i) node(scratch[i]).next_sibling = scratch[i + 1];
    node(scratch.back()).next_sibling = kNone;
  }

  // Moves the children of `from` to the end of those of `into` (whose last child is `tail`, or
  // not yet known) and answers the new last child. Each list is walked once per run of equal
  // names, so a folder met again many times costs no more than its children.
  std::uint32_t merge(std::uint32_t into, std::uint32_t from, std::uint32_t tail) {
    merge_preview(into, from);
    const std::uint32_t moved = node(from).first_child;
    if (moved == kNone) return tail;
    node(from).first_child = kNone;
    if (tail == kNone) {
      for (std::uint32_t c = node(into).first_child; c != kNone; c = node(c).next_sibling) tail = c;
    }
    if (tail == kNone) {
      node(into).first_child = moved;
    } else {
      node(tail).next_sibling = moved;
    }
    for (tail = moved; node(tail).next_sibling != kNone;) tail = node(tail).next_sibling;
    if (node(into).ordered) {
      node(into).ordered = false;
      unordered.push_back(into);
    }
    return tail;
  }

  // Gives `into` the preview of `from` when that came first.
  void merge_preview(std::uint32_t into, std::uint32_t from) {
    auto& previews = store->previews;
    if (previews.empty()) return;
    auto given = previews.find(from);
    if (given == previews.end()) return;
    PackedTree::Store::Preview moved = std::move(given->second);
    previews.erase(given);
    auto kept = previews.find(into);
    if (kept == previews.end()) {
      previews.emplace(into, std::move(moved));
    } else if (moved.at < kept->second.at) {
      kept->second = std::move(moved);
    }
  }

  // Orders what is left: the chain, then every node a merge reopened. Ordering a node only
  // reopens its own children, and none of them is on the chain.
  void order_rest() {
    close_chain(0);
    while (!unordered.empty()) {
      const std::uint32_t id = unordered.back();
      unordered.pop_back();
      if (!node(id).ordered) order_children(id);
    }
  }
};

TreeBuilder::TreeBuilder() : state_(std::make_unique<State>()) {}
TreeBuilder::~TreeBuilder() = default;
TreeBuilder::TreeBuilder(TreeBuilder&&) noexcept = default;
TreeBuilder& TreeBuilder::operator=(TreeBuilder&&) noexcept = default;

void TreeBuilder::reserve(std::size_t paths) {
  // Most paths add one node (their last name); the folders above them are shared.
  state_->store->nodes.reserve(std::min<std::size_t>(paths, std::size_t{1} << 26) + 1);
}

void TreeBuilder::insert(std::string_view path, std::optional<std::span<const std::uint8_t>> preview) {
  State& s = *state_;
  ++s.inserts;
  std::uint32_t node = 0;
  std::size_t depth = 1;
  bool on_chain = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view name = path.substr(start, last ? std::string_view::npos : slash - start);
    // Archives list neighbours together: the folders of the previous path are taken as they are.
    // Any other name gets a node of its own; duplicates are merged when their level is ordered.
    if (on_chain && depth < s.chain.size() && s.name(s.chain[depth].id) == name) {
      node = s.chain[depth].id;
    } else {
      if (on_chain) s.close_chain(depth);
      on_chain = false;
      node = s.add(depth - 1, name);
      s.chain.push_back(State::Link{node, kNone});
    }
    ++depth;
    if (last) break;
    start = slash + 1;
  }
  if (on_chain) s.close_chain(depth);
  auto& previews = s.store->previews;
  if (preview && !previews.contains(node))
    previews.emplace(node, PackedTree::Store::Preview{base64(*preview), s.inserts});
}

PackedTree TreeBuilder::pack() {
  state_->order_rest();
  PackedTree tree;
  tree.store_ = std::move(state_->store);
  state_ = std::make_unique<State>();
  return tree;
}

FileTree TreeBuilder::finish() { return pack().branches(); }

}  // namespace file::common
