#include "zindo/import_handler/destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/os_error.h"
#include "file/names.h"
#include "logging/log.h"

namespace zindo::import_handler::destination {
namespace {

constexpr unsigned long long kMaxCounter = 100000;
constexpr const char* kLogTarget = "zindo::import_handler::base";

// Never destroyed: an import job still running while the program exits releases its claim
// after static destruction has begun.
std::mutex& claims_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<std::filesystem::path>& claims() {
  static auto* paths = new std::set<std::filesystem::path>;
  return *paths;
}

std::filesystem::path candidate(const std::filesystem::path& wanted, unsigned long long n, bool keep_whole) {
  if (n == 0) return wanted;
  const std::string name = wanted.filename().string();
  if (keep_whole) return wanted.parent_path() / file::names::numbered_name(name, std::nullopt, n);
  return wanted.parent_path() /
         file::names::numbered_name(file::names::file_stem(name), file::names::extension(name), n);
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Unlinks `name` in the folder when it is still a regular file that `keep` accepts; answers
// whether it went.
template <typename Keep>
bool unlink_regular(int dir, const std::string& name, const std::filesystem::path& folder, Keep keep) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !keep(st)) return false;
  if (::unlinkat(dir, name.c_str(), 0) == 0) return true;
  if (errno != ENOENT)
    logging::warn(kLogTarget, "Failed to remove leftover download file {}: {}", (folder / name).string(),
                  core::os_error_text(errno));
  return false;
}

// The parts of a temporary file's name: the name it was made from (cut when it had to be) and
// its number ("<import id>" or "<import id>-<n>").
struct PartForm {
  std::string_view name;
  std::string_view number;
};

std::optional<PartForm> parse_part(std::string_view part) {
  constexpr std::string_view kSuffix = ".part";
  if (part.size() <= 1 + kSuffix.size() || !part.starts_with('.') || !part.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = part.substr(1, part.size() - 1 - kSuffix.size());
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view number = rest.substr(dot + 1);
  std::string_view id = number;
  if (const auto dash = number.find('-'); dash != std::string_view::npos) {
    if (!all_digits(number.substr(dash + 1))) return std::nullopt;
    id = number.substr(0, dash);
  }
  if (!all_digits(id)) return std::nullopt;
  return PartForm{rest.substr(0, dot), number};
}

// The longest name a folder entry may have.
constexpr std::size_t kNameMax = NAME_MAX;
// ".", ".", ".part" around the name and the number.
constexpr std::size_t kPartFrame = 7;

// ".<name>.<number>.part", the name cut (not inside a UTF-8 sequence) so that the whole is still
// a name the file system takes: a file whose own name is near the limit is downloadable too.
std::string form_part(std::string_view name, std::string_view number) {
  const std::size_t frame = kPartFrame + number.size();
  const std::size_t room = frame < kNameMax ? kNameMax - frame : 0;
  if (name.size() > room) {
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name = name.substr(0, end);
  }
  return fmt::format(".{}.{}.part", name, number);
}

// The file the temporary file `part` is for: the name it holds, or, when that name may have been
// cut, the entry of `names` or the claim in `folder` whose temporary file it is.
std::string part_owner(const std::string& part, const PartForm& form, const std::vector<std::string>& names,
                       const std::filesystem::path& folder) {
  // A cut leaves at most three bytes of room unused (a UTF-8 sequence is at most four).
  if (part.size() + 3 < kNameMax) return std::string(form.name);
  for (const std::string& name : names)
    if (name != part && name.starts_with(form.name) && form_part(name, form.number) == part) return name;
  for (const auto& claim : claims()) {
    const std::string name = claim.filename().string();
    if (claim.parent_path() == folder && name.starts_with(form.name) && form_part(name, form.number) == part)
      return name;
  }
  return std::string(form.name);
}

// `remove_leftovers` with the claims' lock held, so that no claim is made or dropped meanwhile.
std::vector<std::string> remove_leftovers_locked(const std::filesystem::path& folder) {
  std::vector<std::string> removed;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return removed;  // no folder yet: nothing left in it
  std::unique_ptr<DIR, DirClose> listing(::fdopendir(dir));
  if (!listing) {
    ::close(dir);
    return removed;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) names.emplace_back(entry->d_name);
  std::vector<std::pair<std::string, std::string>> found;  // part, target
  for (const std::string& name : names)
    if (auto form = parse_part(name)) found.emplace_back(name, part_owner(name, *form, names, folder));
  for (const auto& [part, target] : found) {
    // A claimed target is a transfer of this run, under way.
    if (claims().contains(folder / target)) continue;
    if (!unlink_regular(dir, part, folder, [](const struct stat&) { return true; })) continue;
    removed.push_back(part);
    if (unlink_regular(dir, target, folder, [](const struct stat& st) { return st.st_size == 0; }))
      removed.push_back(target);
  }
  return removed;
}

// Tries the names in turn: `make` creates one on disk (0, or the errno). A name claimed in this
// process or present on disk is passed over.
template <typename Make>
core::Result<Reservation> reserve(const std::filesystem::path& wanted, bool keep_whole, const char* phrase, Make make,
                                  bool clear_leftovers = false) {
  if (file::names::holds_nul(wanted.native()))
    return core::fail(std::string(file::names::kNulRefusal) + wanted.string());
  std::lock_guard lock(claims_mutex());
  if (clear_leftovers) {
    // Under the same lock as the claim: no transfer of this run can begin or end in between.
    for (const std::string& name : remove_leftovers_locked(wanted.parent_path()))
      logging::info(kLogTarget, "Removed leftover of an unfinished download: {}",
                    (wanted.parent_path() / name).string());
  }
  for (unsigned long long n = 0; n <= kMaxCounter; ++n) {
    const auto path = candidate(wanted, n, keep_whole);
    if (claims().contains(path)) continue;
    const int error = make(path);
    if (error == EEXIST) continue;
    if (error != 0) return core::fail(phrase + core::os_error_text(error));
    claims().insert(path);
    return Reservation(path);
  }
  return core::fail(phrase + core::os_error_text(EEXIST));
}

}  // namespace

std::string part_name(std::string_view name, std::int64_t import_id, unsigned n) {
  return form_part(name, n == 0 ? fmt::format("{}", import_id) : fmt::format("{}-{}", import_id, n));
}

std::optional<std::string> part_target(std::string_view part) {
  auto form = parse_part(part);
  if (!form) return std::nullopt;
  return std::string(form->name);
}

std::vector<std::string> remove_leftovers(const std::filesystem::path& folder) {
  std::lock_guard lock(claims_mutex());
  return remove_leftovers_locked(folder);
}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    Reservation dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Reservation::~Reservation() {
  if (path_.empty()) return;
  std::lock_guard lock(claims_mutex());
  claims().erase(path_);
}

core::Result<Reservation> reserve_file(const std::filesystem::path& wanted) {
  if (wanted.has_parent_path() && !file::names::holds_nul(wanted.native())) {
    std::error_code ec;
    std::filesystem::create_directories(wanted.parent_path(), ec);
    if (ec) return core::fail("Failed to create parent directory: " + core::os_error_text(ec.value()));
  }
  return reserve(
      wanted, false, "Failed to reserve destination file: ",
      [](const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
      },
      true);
}

core::Result<Reservation> reserve_folder(const std::filesystem::path& wanted) {
  return reserve(wanted, true, "Failed to create directory: ", [](const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  });
}

}  // namespace zindo::import_handler::destination
