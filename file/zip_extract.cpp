/*
 * Unpacks a zip archive below a destination folder in blocking steps driven by a coroutine. The
 * first step opens the archive and the destination and checks the free space; each later one runs
 * the shared Extraction until a progress report is due or the work ends. Reports travel back as
 * return values, so the callback runs in the coroutine between two steps. Folders and files are
 * created relative to open descriptors, not by full path, starting at the destination's own
 * descriptor.
 */
#include "file/zip_extract.h"

#include "file/common.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/modify_guard/guard.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"
#include "zip/archive.h"

namespace file::zip_extract {
namespace {

namespace stdfs = std::filesystem;

// The most bytes read before the data is written and a stop request is looked at again.
constexpr std::size_t kCopyBuffer = 256 * 1024;

// Sole owner of a file descriptor, with -1 for none. A move leaves -1 behind, so each descriptor
// is closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool is_utf8(const stdfs::path& path) { return logging::is_utf8(path.native()); }

// What one blocking step hands back to the coroutine.
struct Step {
  enum class Kind { Report, Done, Failed } kind = Kind::Done;
  std::string text;        // entry name (Report) or the error (Failed)
  double percentage = 0;
};

// The state of one extraction between steps. While an entry is being copied, reader_, progress_
// and out_ are all set; otherwise all three are empty. Nothing here is locked, so two calls of
// run() must not overlap; extract_zip awaits each before it starts the next.
class Extraction {
 public:
  Extraction(std::shared_ptr<const zip::archive::ZipArchive> archive, stdfs::path destination, Fd destination_fd)
      : archive_(std::move(archive)), destination_(std::move(destination)), destination_fd_(std::move(destination_fd)),
        buffer_(kCopyBuffer) {}

  // Works through entries until a report is due, the archive is done, or something fails.
  Step run(const std::stop_token& stop) {
    const std::size_t count = archive_->size();
    // index_ moves on when an entry begins, so during the copy of the last one it already equals
    // count. The reader_ test keeps the loop going until that copy ends.
    while (index_ < count || reader_) {
      if (stop.stop_requested()) return {Step::Kind::Done, {}, 0};
      if (!reader_) {
        if (auto failure = begin_entry(); !failure.empty()) return {Step::Kind::Failed, std::move(failure), 0};
        // A folder or an unnamed entry leaves no reader, so the loop decides anew whether to copy
        // or to begin the next entry.
        continue;
      }
      auto n = progress_->read(buffer_);
      if (!n) return fail_entry("Failed to write file: " + n.error());
      if (*n == 0) {
        finish_entry();
        continue;
      }
      if (auto written = write_all(*n); !written) return fail_entry("Failed to write file: " + written.error());
      // Asked only after the write, so a reported percentage covers bytes already handed to the
      // file. The open entry stays in place and the next run() continues with it.
      if (auto pct = progress_->take_report()) return {Step::Kind::Report, name_, *pct};
    }
    return {Step::Kind::Done, {}, 0};
  }

 private:
  Step fail_entry(std::string text) {
    finish_entry();
    return {Step::Kind::Failed, std::move(text), 0};
  }

  void finish_entry() {
    // progress_ reads through *reader_, so it has to go first.
    progress_.reset();
    reader_.reset();
    out_.reset();
  }

  core::Result<void> write_all(std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      // A write may take fewer bytes than asked. If 100000 of 262144 are taken, the next call
      // starts at offset 100000 with 162144 left.
      const ssize_t w = ::write(out_.get(), buffer_.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return core::fail(core::os_error_text(errno));
      }
      done += static_cast<std::size_t>(w);
    }
    return {};
  }

  // The folder `relative` below the destination, each level created when missing and opened
  // without following a link, so no entry can lead the writes out of the destination.
  core::Result<int> open_folder(const std::vector<std::string>& components, std::size_t depth) {
    // Components {"a", "b", "f.txt"} with depth 2 give the key "a/b/". The slash after each name
    // keeps {"ab", "c"} and {"a", "bc"} apart.
    std::string key;
    for (std::size_t i = 0; i < depth; ++i) {
      key += components[i];
      key.push_back('/');
    }
    if (depth == 0) return destination_fd_.get();
    // Entries of one folder often follow each other, so the last folder is kept open. The returned
    // number is only lent: the next call may close it, and callers must not.
    if (folder_fd_.valid() && key == folder_key_) return folder_fd_.get();
    Fd current;
    int at = destination_fd_.get();
    for (std::size_t i = 0; i < depth; ++i) {
      const char* name = components[i].c_str();
      // EEXIST says only that the name is taken. If a file or a link holds it, the openat below
      // fails because of O_DIRECTORY and O_NOFOLLOW.
      if (::mkdirat(at, name, 0777) != 0 && errno != EEXIST) return core::fail(core::os_error_text(errno));
      Fd next(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return core::fail(core::os_error_text(errno));
      // Closes the parent's descriptor, which is no longer needed once the child is open. `at`
      // must then be set anew, as its old number is closed.
      current = std::move(next);
      at = current.get();
    }
    // Replaced only after every level has opened, so a failure halfway leaves the old descriptor
    // and key matching.
    folder_fd_ = std::move(current);
    folder_key_ = std::move(key);
    return folder_fd_.get();
  }

  // Everything up to the entry's data copy; an empty text when the entry is done or its copy may
  // start, else the failure.
  std::string begin_entry() {
    // The number is kept here because index_ already points at the next entry, whatever becomes of
    // this one.
    const std::size_t index = index_++;
    const auto& entry = archive_->entry(index);
    if (entry.name.empty()) {
      logging::warn(kLogTarget, "Ignoring empty filename");
      return {};
    }
    std::string name = entry.normalized_name();
    const bool is_folder = entry.is_directory;
    if (common::nests_too_deep(name)) return "Invalid path: " + common::too_deep_text("the entry name");

    // Joining an absolute name would replace destination_ altogether, which is why the result must
    // pass is_child_path before anything is created.
    auto absolute = modify_guard::make_absolute(destination_ / name);
    if (!absolute) return "Failed to get absolute path: " + absolute.error();
    if (!is_utf8(*absolute)) return "Failed to get absolute path as string: " + logging::path_text(*absolute);
    if (!is_utf8(destination_)) return "Failed to get destination path as string: " + logging::path_text(destination_);
    if (!modify_guard::is_child_path(*absolute, destination_)) return "Invalid path: " + logging::path_text(*absolute);
    logging::debug(kLogTarget, "Extracting: {}", logging::path_text(*absolute));

    std::vector<std::string> components;
    // Counts the destination's path elements, root included: "/a/b" has 3, so "/a/b/c/d" leaves
    // "c" and "d". A trailing slash would add an empty fourth element and swallow "c"; the opening
    // step strips it for that reason.
    const auto skip = std::distance(destination_.begin(), destination_.end());
    for (auto it = std::next(absolute->begin(), skip); it != absolute->end(); ++it) {
      // A folder name ending in a slash yields an empty last element, which mkdirat would reject.
      if (!it->empty() && *it != ".") components.push_back(it->string());
    }

    if (is_folder) {
      auto folder = open_folder(components, components.size());
      if (!folder) return "Failed to create directory: " + folder.error();
      return {};
    }
    // The last element is the file itself. The test for empty keeps 0 - 1 from wrapping round to a
    // huge depth.
    const std::size_t parents = components.empty() ? 0 : components.size() - 1;
    auto folder = open_folder(components, parents);
    if (!folder) return "Failed to create directory: " + folder.error();

    // Opened before the file is created, so an entry that cannot be read leaves no empty file
    // behind.
    auto reader = archive_->open_entry(index);
    if (!reader) return "Failed to read zip entry: " + reader.error();
    reader_.emplace(std::move(*reader));
    progress_.emplace(*reader_, entry.uncompressed_size, index, archive_->size());

    // With no element left the entry stands for the destination itself; "." exists already, so the
    // exclusive create fails and is reported.
    const char* leaf = components.empty() ? "." : components.back().c_str();
    // O_EXCL means an existing file is never overwritten; a second entry with the same path fails
    // here as well.
    Fd out(::openat(*folder, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) {
      // Saved first, because the cleanup may change errno.
      const int error = errno;
      finish_entry();
      return "Failed to create file: " + core::os_error_text(error);
    }
    out_ = std::move(out);
    name_ = std::move(name);
    return {};
  }

  std::shared_ptr<const zip::archive::ZipArchive> archive_;
  stdfs::path destination_;
  Fd destination_fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t index_ = 0;
  std::optional<zip::archive::EntryReader> reader_;
  // Declared after reader_ and therefore destroyed before it, as it reads through it.
  std::optional<ProgressReader> progress_;
  Fd out_;
  std::string name_;
  Fd folder_fd_;
  // Names the folder that folder_fd_ has open; the two change together.
  std::string folder_key_;
};

// An archive whose files would not fit is refused before anything is written, so a small
// archive that declares gigabytes cannot fill the disk; no entry writes more than it declares
// (the entry reader fails the first byte past it). Each file is counted in whole blocks. When
// the file system does not tell its free space, nothing is refused.
core::Result<void> check_free_space(const zip::archive::ZipArchive& archive, int destination_fd,
                                    const stdfs::path& destination) {
  struct statvfs st {};
  if (::fstatvfs(destination_fd, &st) != 0) return {};
  // f_bavail is counted in units of f_frsize. The fallbacks keep the divisions below from dividing
  // by zero.
  const std::uint64_t block = st.f_frsize != 0 ? st.f_frsize : (st.f_bsize != 0 ? st.f_bsize : 1);
  std::uint64_t need = 0;
  for (const auto& entry : archive.entries()) {
    if (entry.name.empty() || entry.is_directory) continue;
    // With blocks of 4096 bytes, a file of 5000 fills one and part of another, so it counts as 2
    // blocks or 8192 bytes. An empty file counts as 0.
    const std::uint64_t blocks = entry.uncompressed_size / block + (entry.uncompressed_size % block != 0);
    const std::uint64_t bytes = blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block;
    // Sums stop at UINT64_MAX instead of wrapping, or huge declared sizes could add up to a small
    // need and pass.
    need = bytes > UINT64_MAX - need ? UINT64_MAX : need + bytes;
  }
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) > UINT64_MAX / block
                                 ? UINT64_MAX
                                 : static_cast<std::uint64_t>(st.f_bavail) * block;
  if (need <= free) return {};
  return core::fail(fmt::format("Not enough free space: the archive's files need {} bytes, {} bytes are free at {}",
                                need, free, logging::path_text(destination)));
}

// An empty `failure` means the other three are set; otherwise `failure` is the only one to use.
struct Opened {
  std::string failure;
  std::shared_ptr<const zip::archive::ZipArchive> archive;
  stdfs::path destination;
  Fd destination_fd;
};

Opened open_archive_and_destination(const stdfs::path& archive_path, const stdfs::path& destination) {
  Opened out;
  auto source = zip::byte_source::FileSource::open(archive_path);
  if (!source) {
    out.failure = "Failed to open zip file: " + source.error();
    return out;
  }
  auto archive = zip::archive::ZipArchive::open(std::move(*source));
  if (!archive) {
    out.failure = "Failed to read zip file: " + archive.error();
    return out;
  }
  auto absolute = modify_guard::make_absolute(destination);
  if (!absolute) {
    out.failure = "Failed to get absolute path: " + absolute.error();
    return out;
  }
  if (auto st = fs::metadata(*absolute, true)) {
    if (!S_ISDIR(st->st_mode)) {
      out.failure = "Invalid path: " + logging::path_text(*absolute);
      return out;
    }
  } else {
    std::error_code error;
    stdfs::create_directories(*absolute, error);
    if (error) {
      out.failure = "Failed to create directory: " + fs::error_text(error);
      return out;
    }
  }
  // Links are followed here, unlike below the destination, so the chosen folder may itself be
  // reached through one. From here on the work hangs on this descriptor, even if the path is
  // renamed.
  Fd fd(::open(absolute->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    out.failure = "Failed to create directory: " + core::os_error_text(errno);
    return out;
  }
  // Needs the open descriptor, so a destination that was missing has been created even when the
  // archive is then refused.
  if (auto room = check_free_space(*archive, fd.get(), *absolute); !room) {
    out.failure = std::move(room.error());
    return out;
  }
  out.archive = std::make_shared<const zip::archive::ZipArchive>(std::move(*archive));
  // Without a trailing separator, so the destination's components are exactly its names.
  out.destination = absolute->filename().empty() && absolute->has_relative_path() ? absolute->parent_path() : *absolute;
  out.destination_fd = std::move(fd);
  return out;
}

}  // namespace

double progress_percentage(std::uint64_t total_read, std::uint64_t entry_size, std::uint64_t entry_index,
                           std::uint64_t entry_count) {
  // Every entry weighs the same whatever its size. With 50 of 100 bytes read in entry 1 (counted
  // from 0) of 4, this is (0.5 + 1) / 4 = 0.375, or 37.5 percent. The size must not be 0.
  const float fraction = static_cast<float>(total_read) / static_cast<float>(entry_size) + static_cast<float>(entry_index);
  const float overall = fraction / static_cast<float>(entry_count);
  return static_cast<double>(overall) * 100.0;
}

// `inner` is read through on each call and must outlive this object. The interval starts now, so
// an entry copied in less than kInterval yields no report.
ProgressReader::ProgressReader(zip::archive::EntryReader& inner, std::uint64_t entry_size, std::uint64_t entry_index,
                               std::uint64_t entry_count, Clock clock)
    : inner_(inner), entry_size_(entry_size), entry_index_(entry_index), entry_count_(entry_count),
      clock_(std::move(clock)), last_report_(clock_()) {}

core::Result<std::size_t> ProgressReader::read(std::span<std::uint8_t> out) {
  auto n = inner_.read(out);
  if (!n) return n;
  // Counted before the interval test, so reads that trigger no report still show in the next one.
  total_read_ += *n;
  const auto now = clock_();
  if (now - last_report_ < kInterval) return n;
  // An empty entry would divide by zero, so it gets no report, though its interval restarts all
  // the same. A report nobody has taken is replaced by the newer one.
  if (entry_size_ != 0) due_ = progress_percentage(total_read_, entry_size_, entry_index_, entry_count_);
  last_report_ = now;
  return n;
}

// Hands out a due report once and clears it.
std::optional<double> ProgressReader::take_report() { return std::exchange(due_, std::nullopt); }

boost::asio::awaitable<core::Result<void>> extract_zip(stdfs::path archive, stdfs::path destination,
                                                       ProgressCallback on_progress) {
  // The references stay valid because the parameters live in the coroutine's frame, which waits
  // for this job.
  auto open_job = [&archive, &destination] { return open_archive_and_destination(archive, destination); };
  Opened opened = co_await runtime::blocking(std::move(open_job));
  if (!opened.failure.empty()) co_return core::fail(std::move(opened.failure));

  auto extraction = std::make_shared<Extraction>(std::move(opened.archive), std::move(opened.destination),
                                                 std::move(opened.destination_fd));
  for (;;) {
    // Each job holds its own share of the extraction, which therefore lives as long as a job that
    // still uses it.
    auto step_job = [extraction](std::stop_token stop) { return extraction->run(stop); };
    Step step = co_await runtime::blocking(std::move(step_job));
    switch (step.kind) {
      case Step::Kind::Report:
        // The next step starts only after the callback returns, so a slow one holds up the
        // extraction.
        if (on_progress) on_progress(step.text, step.percentage);
        break;
      case Step::Kind::Done:
        co_return core::Result<void>{};
      case Step::Kind::Failed:
        co_return core::fail(std::move(step.text));
    }
  }
}

// Fits extract_zip to the signature the importer expects, which has no place for progress, so
// reports are dropped.
modify_guard::ZipExtractor importer_extractor() {
  return [](stdfs::path source, stdfs::path destination) -> boost::asio::awaitable<core::Result<void>> {
    ProgressCallback ignore = [](const std::string&, double) {};
    co_return co_await extract_zip(std::move(source), std::move(destination), std::move(ignore));
  };
}

}  // namespace file::zip_extract
