#include "zindo/import_handler/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "core/os_error.h"
#include "file/names.h"

namespace zindo::import_handler::destination {
namespace {

constexpr unsigned long long kMaxCounter = 100000;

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

// Tries the names in turn: `make` creates one on disk (0, or the errno). A name claimed in this
// process or present on disk is passed over.
template <typename Make>
core::Result<Reservation> reserve(const std::filesystem::path& wanted, bool keep_whole, const char* phrase, Make make) {
  if (file::names::holds_nul(wanted.native()))
    return core::fail(std::string(file::names::kNulRefusal) + wanted.string());
  std::lock_guard lock(claims_mutex());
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
  return reserve(wanted, false, "Failed to reserve destination file: ", [](const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
}

core::Result<Reservation> reserve_folder(const std::filesystem::path& wanted) {
  return reserve(wanted, true, "Failed to create directory: ", [](const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  });
}

}  // namespace zindo::import_handler::destination
