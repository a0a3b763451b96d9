/*
 * Carries an update from the manifest to the running program. check fetches the manifest and
 * yields a Release; download fetches that release's package into memory and hands it out only
 * after verification; install writes it over the executable and execs it. The steps share no
 * state: the caller passes each result on to the next. The executable's path and the command line
 * come from /proc and are inputs to install.
 */
#include "updater/service.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "core/os_error.h"
#include "logging/log.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace updater {
namespace {

// Has to be called right after the failing call, before another one overwrites errno.
std::string errno_text() { return core::os_error_text(errno); }

// Owns one descriptor and closes it on scope exit. A negative value, as from a failed open, is
// held but not closed; copying is barred because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write may take only part of the data or be interrupted by a signal, so it goes on with the rest
// until nothing is left. On false, errno still tells the cause.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

core::Result<std::optional<Release>> check(const CheckSettings& settings, std::stop_token stop) {
  std::string body;
  // The limits cap the manifest (kMaxManifestBytes unless the caller chose others).
  net::PieceHandler collect = [&body](std::string_view piece, std::optional<uint64_t>) -> std::optional<std::string> {
    body.append(piece);
    return std::nullopt;
  };
  auto status =
      net::http_get_stream(settings.manifest_url, settings.user_agent, settings.limits, collect, std::move(stop));
  if (!status) return std::unexpected(status.error());
  // The status is tested before the body is read as a manifest, so an error page is reported by
  // its status and not as broken JSON.
  if (*status < 200 || *status > 299)
    return core::fail(fmt::format("the update host answered status {} for {}", *status, settings.manifest_url));
  return read_manifest(body, settings.current_version, settings.platform);
}

// Takes the first "version:" field that has a value: "timestamp:1\tversion:1.2.3" gives "1.2.3".
// The result is a view into `trusted_comment` and must not outlive it.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t start = 0;
  while (start < trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of("\t ", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view field = trusted_comment.substr(start, end - start);
    // An empty "version:" does not count and the search goes on. Separators in a row only make
    // empty fields, which match nothing.
    if (field.starts_with(kField) && field.size() > kField.size()) return field.substr(kField.size());
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// "v1.2.3" and "1.2.3" name one version; anything that is no version has to match as written.
bool same_version(std::string_view a, std::string_view b) {
  auto va = semver::parse(a);
  auto vb = semver::parse(b);
  if (!va || !vb) return a == b;
  // compare ignores build metadata, so it is tested separately: "1.2.3+a" and "1.2.3+b" are
  // different packages.
  return semver::compare(*va, *vb) == std::strong_ordering::equal && va->build == vb->build;
}

}  // namespace

core::Result<std::string> download(const Release& release, const DownloadSettings& settings,
                                   const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                                   std::stop_token stop) {
  // The key and the signature are read first: a download that could never verify is not started.
  auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return core::fail(std::string("no valid trusted update key is set in this build"));
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  // The comment is read before its signature is checked below: a forged one fails there.
  const auto version = signed_version(signature->trusted_comment);
  if (!version) return core::fail(std::string("the signature's trusted comment names no version"));
  if (!same_version(*version, release.version))
    return core::fail(fmt::format("the package was signed for version {}, not {}", *version, release.version));

  std::string package;
  net::PieceHandler on_piece = [&](std::string_view piece,
                                   std::optional<uint64_t> total) -> std::optional<std::string> {
    // The announced size is tested before anything is stored, so an oversized package is refused
    // at its first piece.
    if (total && *total > settings.max_bytes)
      return fmt::format("the package announces {} bytes, more than the limit of {} bytes", *total, settings.max_bytes);
    // Counts the new piece before it is appended, so `package` never grows past either bound: with
    // a limit of 10, 8 bytes held and 3 arriving make 11 and are refused.
    const uint64_t received = package.size() + piece.size();
    if (total && received > *total) return fmt::format("the package is longer than the announced {} bytes", *total);
    if (received > settings.max_bytes)
      return fmt::format("the package is larger than the limit of {} bytes", settings.max_bytes);
    package.append(piece);
    if (on_chunk) on_chunk(piece.size(), total);
    return std::nullopt;
  };
  auto status = net::http_get_stream(release.url, settings.user_agent, settings.limits, on_piece, std::move(stop));
  if (!status) return std::unexpected(status.error());
  if (*status < 200 || *status > 299)
    return core::fail(fmt::format("the update host answered status {} for {}", *status, release.url));
  // Marks the end of the transfer only; verification comes next and can still fail.
  if (on_finish) on_finish();
  if (auto verified = minisign::verify(*key, *signature, package); !verified) return std::unexpected(verified.error());
  return package;
}

core::Result<void> replace_executable(std::string_view package, const std::filesystem::path& executable) {
  if (package.empty()) return core::fail(std::string("the package is empty"));
  struct stat old{};
  mode_t mode = 0755;
  // An existing file passes on its permission bits, including set-uid, set-gid and sticky (07777);
  // without one, 0755 stays.
  if (::stat(executable.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::filesystem::path folder = executable.parent_path();
  // A bare file name has no parent, and joining an empty folder would leave nothing to open for
  // the flush below.
  if (folder.empty()) folder = ".";
  // For "/opt/app" this is "/opt/.app.update-XXXXXX". mkstemp replaces the X's in place, so `temp`
  // afterwards holds the real name for unlink and rename.
  std::string temp = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).native();
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return core::fail(errno_text());
  // The error text is an argument, so it is built from errno before unlink can change it.
  const auto fail_and_remove = [&temp](std::string text) {
    ::unlink(temp.c_str());
    return core::fail(std::move(text));
  };
  // mkstemp creates the file with mode 0600, so the mode has to be set. The fsync comes before the
  // rename, or a crash could leave the new name on incomplete contents.
  if (!write_all(fd.get(), package) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
    return fail_and_remove(errno_text());
  // Closed by hand so that a late write error is seen; release keeps the destructor from closing
  // it again. It also has to be closed before install, as Linux refuses to execute a file open for
  // writing.
  if (::close(fd.release()) != 0) return fail_and_remove(errno_text());
  if (::rename(temp.c_str(), executable.c_str()) != 0) return fail_and_remove(errno_text());
  // The rename itself is on disk only once the folder is.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

core::Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  // Linux adds " (deleted)" to this link once the running file has been replaced, so the path must
  // be taken before the install.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail(core::os_error_text(ec.value()));
  return path;
}

// Each argument in this file ends with a NUL byte, so splitting there keeps blanks, line ends and
// empty arguments intact.
core::Result<std::vector<std::string>> current_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return core::fail(errno_text());
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

core::Result<void> install(std::string_view package, const std::filesystem::path& executable,
                           const std::vector<std::string>& argv) {
  if (auto replaced = replace_executable(package, executable); !replaced) return replaced;
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the execv call; execv does not write to the
  // strings despite its type.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(executable.c_str()));
  // execv finds the end of the list by this null pointer.
  args.push_back(nullptr);
  // A successful execv runs no destructors or exit handlers, so buffered log lines would be lost.
  logging::flush();
  // The new program starts as a fresh launch would: no signal blocked or ignored by this one.
  sigset_t none;
  // The calling thread's mask and ignored signals survive execv, whereas handlers are reset to the
  // default by it.
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Nothing this process opened may leak into the new program (sockets, the profile lock).
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(executable.c_str(), args.data());
  // Reached only when execv failed, with the new file already in place.
  return core::fail(errno_text());
}

}  // namespace updater
