#include "archive/zip_extract.h"

#include "file/common.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/modify_guard/guard.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"
#include "zip/archive.h"

namespace archive::zip_extract {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kCopyBuffer = 256 * 1024;
constexpr std::size_t kDefaultMaxThreads = 8;
// Entries up to this size are unpacked by the coordinator itself, straight into their files: for
// them a hand-off to a decoding thread and an unnamed file linked in later cost more than the
// decoding.
constexpr std::uint64_t kInlineSize = 32 * 1024;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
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
  int fd_ = -1;
};

bool is_utf8(const stdfs::path& path) { return logging::is_utf8(path.native()); }

// What one blocking step hands back to the coroutine.
struct Step {
  enum class Kind { Report, Done, Failed } kind = Kind::Done;
  std::string text;  // entry name (Report) or the error (Failed)
  double percentage = 0;
};

core::Result<void> write_all(int fd, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return core::fail(core::os_error_text(errno));
    }
    done += static_cast<std::size_t>(w);
  }
  return {};
}

// When an entry was last changed, read as other unpackers read it, so both leave a file the same
// time: the extended timestamp where the entry has one, else its DOS time as local time.
class ModifiedTimes {
 public:
  std::time_t of(const zip::central_directory::Entry& entry) {
    if (entry.extended_mtime) {
      // Writers store a signed 32-bit count. With the top bit set it is read as a time after 2038
      // only when the DOS time says so too; otherwise the DOS time is the better guess.
      const std::uint32_t value = *entry.extended_mtime;
      if (value < 0x80000000u || dos_key(entry) >= kDos2038) return static_cast<std::time_t>(value);
    }
    const std::uint32_t key = dos_key(entry);
    if (!last_ || last_->first != key) last_.emplace(key, dos_local_time(entry));
    return last_->second;
  }

 private:
  static constexpr std::uint32_t kDos2038 = 0x74320000;  // 2038-01-18 00:00:00

  static std::uint32_t dos_key(const zip::central_directory::Entry& entry) {
    return static_cast<std::uint32_t>(entry.dos_date) << 16 | entry.dos_time;
  }

  // The fields counted as UTC, moved by the zone's standard offset, then back an hour when that
  // moment falls in summer time: how unzip reads them (it differs from mktime only around a
  // change of clocks and for zones whose standard offset changed).
  static std::time_t dos_local_time(const zip::central_directory::Entry& entry) {
    const auto dos = entry.modified_dos();
    std::tm fields{};
    fields.tm_year = dos.year - 1900;
    fields.tm_mon = dos.month - 1;
    fields.tm_mday = dos.day;
    fields.tm_hour = dos.hour;
    fields.tm_min = dos.minute;
    fields.tm_sec = dos.second;
    std::time_t time = ::timegm(&fields) + timezone;
    std::tm local{};
    if (::localtime_r(&time, &local) != nullptr && local.tm_isdst > 0) time -= 60 * 60;
    return time;
  }

  std::optional<std::pair<std::uint32_t, std::time_t>> last_;  // consecutive entries often share one
};

// Gives an open file or folder its entry's modification time; the access time stays. A failure
// is not the extraction's: the contents are whole, only their date is off.
void set_modified(int fd, std::time_t modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
  (void)::futimens(fd, times);
}

// What an entry is once its name has passed every check and its folders exist.
struct Planned {
  enum class Kind { Skipped, Folder, File } kind = Kind::Skipped;
  std::string name;  // the normalised name
  int folder = -1;   // the file's folder, valid until the next plan
  std::string leaf;  // the file's own name in that folder
  std::time_t modified = 0;
};

// Open handles of recently used folders by key ("a/b/"), the least recently used closed first, so
// that however many folders an archive has, a bounded number of descriptors stays open.
class FolderHandles {
 public:
  static constexpr std::size_t kLimit = 128;

  std::shared_ptr<const Fd> find(std::string_view key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  void add(std::string key, std::shared_ptr<const Fd> fd) {
    if (index_.contains(key)) return;
    if (order_.size() >= kLimit) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(std::move(key), std::move(fd));
    index_.emplace(order_.front().first, order_.begin());
  }

 private:
  using Order = std::list<std::pair<std::string, std::shared_ptr<const Fd>>>;
  Order order_;                                                  // most recent first
  std::unordered_map<std::string_view, Order::iterator> index_;  // views of the keys in `order_`
};

// The destination and the folders below it: the name checks, the "Extracting: " line and the
// folder creation of each entry, in entry order.
class Destination {
 public:
  Destination(std::shared_ptr<const zip::archive::ZipArchive> archive, stdfs::path path, Fd fd)
      : archive_(std::move(archive)), path_(std::move(path)), fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }

  // Gives the folders that had entries their times, once nothing more is written into them (a new
  // name in a folder moves its time). A folder named twice keeps its first entry's time, as with
  // unzip.
  void restore_folder_times() {
    std::stable_sort(folder_times_.begin(), folder_times_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Sorted, folders that share a parent come together: the open parents are kept on a stack.
    std::vector<std::pair<std::string_view, Fd>> open;
    for (std::size_t k = 0; k < folder_times_.size(); ++k) {
      const auto& [key, modified] = folder_times_[k];
      if (k != 0 && folder_times_[k - 1].first == key) continue;
      std::vector<std::string_view> names;
      for (std::size_t start = 0; start < key.size();) {
        const std::size_t slash = std::min(key.find('/', start), key.size());
        names.push_back(std::string_view(key).substr(start, slash - start));
        start = slash + 1;
      }
      std::size_t same = 0;
      while (same < open.size() && same < names.size() && open[same].first == names[same]) ++same;
      open.resize(same);
      for (std::size_t i = same; i < names.size(); ++i) {
        const int at = open.empty() ? fd_.get() : open.back().second.get();
        const std::string name(names[i]);
        Fd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) break;  // gone or replaced meanwhile: nothing to date
        open.emplace_back(names[i], std::move(next));
      }
      if (open.size() == names.size()) set_modified(open.back().second.get(), modified);
    }
    folder_times_.clear();
  }

  // Everything before an entry's data is opened; the error is the whole failure text.
  core::Result<Planned> plan(std::size_t index) {
    const auto& entry = archive_->entry(index);
    if (entry.name.empty()) {
      logging::warn(kLogTarget, "Ignoring empty filename");
      return Planned{};
    }
    std::string name = entry.normalized_name();
    if (file::common::nests_too_deep(name))
      return core::fail("Invalid path: " + file::common::too_deep_text("the entry name"));

    auto absolute = file::modify_guard::make_absolute(path_ / name);
    if (!absolute) return core::fail("Failed to get absolute path: " + absolute.error());
    if (!is_utf8(*absolute))
      return core::fail("Failed to get absolute path as string: " + logging::path_text(*absolute));
    if (!is_utf8(path_)) return core::fail("Failed to get destination path as string: " + logging::path_text(path_));
    if (!file::modify_guard::is_child_path(*absolute, path_))
      return core::fail("Invalid path: " + logging::path_text(*absolute));
    // The path is valid UTF-8 (checked above), so its bytes are its text: no copy, no escaping.
    if (logging::enabled(logging::Level::Debug, kLogTarget)) {
      logging::debug(kLogTarget, "Extracting: {}", std::string_view(absolute->native()));
    }

    std::vector<std::string> components;
    const auto skip = std::distance(path_.begin(), path_.end());
    for (auto it = std::next(absolute->begin(), skip); it != absolute->end(); ++it) {
      if (!it->empty() && *it != ".") components.push_back(it->string());
    }

    if (entry.is_directory) {
      auto folder = open_folder(components, components.size());
      if (!folder) return core::fail("Failed to create directory: " + folder.error());
      // The destination itself ("./") keeps its time: it is the caller's folder.
      if (!components.empty()) folder_times_.emplace_back(join(components), times_.of(entry));
      return Planned{Planned::Kind::Folder, std::move(name), *folder, {}};
    }
    const std::size_t parents = components.empty() ? 0 : components.size() - 1;
    auto folder = open_folder(components, parents);
    if (!folder) return core::fail("Failed to create directory: " + folder.error());
    std::string leaf = components.empty() ? "." : std::move(components.back());
    return Planned{Planned::Kind::File, std::move(name), *folder, std::move(leaf), times_.of(entry)};
  }

 private:
  static std::string join(const std::vector<std::string>& components) {
    std::string key;
    for (const auto& component : components) {
      if (!key.empty()) key.push_back('/');
      key += component;
    }
    return key;
  }

  // The folder of the first `depth` components below the destination, each level created when
  // missing and opened without following a link, so no entry can lead the writes out of the
  // destination. Folders are remembered: one this extraction made is not made again, and the
  // handles of recent ones stay open, so entries in folders seen before walk nothing.
  core::Result<int> open_folder(const std::vector<std::string>& components, std::size_t depth) {
    if (depth == 0) return fd_.get();
    std::string key;
    std::vector<std::size_t> ends(depth);  // the length of each level's key
    for (std::size_t i = 0; i < depth; ++i) {
      key += components[i];
      key.push_back('/');
      ends[i] = key.size();
    }
    if (auto open = open_.find(key)) {
      current_ = std::move(open);
      return current_->get();
    }
    std::size_t level = 0;  // levels open already
    std::shared_ptr<const Fd> at;
    for (std::size_t i = depth - 1; i-- > 0;) {
      if (auto open = open_.find(std::string_view(key).substr(0, ends[i]))) {
        at = std::move(open);
        level = i + 1;
        break;
      }
    }
    bool parent_made = level != 0 && made_.contains(key.substr(0, ends[level - 1]));
    for (std::size_t i = level; i < depth; ++i) {
      const int parent = at ? at->get() : fd_.get();
      const char* name = components[i].c_str();
      std::string here = key.substr(0, ends[i]);
      const bool made = made_.contains(here);
      auto make = [&]() -> core::Result<void> {
        if (::mkdirat(parent, name, 0777) == 0) {
          made_.insert(here);
        } else if (errno != EEXIST) {
          return core::fail(core::os_error_text(errno));
        }
        return {};
      };
      // Below a folder this extraction made, only what it made exists: make first. Elsewhere the
      // folder is most likely there already: open first.
      if (!made && parent_made) {
        if (auto made_now = make(); !made_now) return std::unexpected(std::move(made_now.error()));
      }
      Fd next(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid() && errno == ENOENT && !made && !parent_made) {
        if (auto made_now = make(); !made_now) return std::unexpected(std::move(made_now.error()));
        next = Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next.valid()) return core::fail(core::os_error_text(errno));
      parent_made = made_.contains(here);
      at = std::make_shared<const Fd>(std::move(next));
      open_.add(std::move(here), at);
    }
    current_ = std::move(at);
    return current_->get();
  }

  std::shared_ptr<const zip::archive::ZipArchive> archive_;
  stdfs::path path_;
  Fd fd_;
  FolderHandles open_;
  std::unordered_set<std::string> made_;  // folders this extraction created
  std::shared_ptr<const Fd> current_;     // the folder of the last plan
  ModifiedTimes times_;
  std::vector<std::pair<std::string, std::time_t>> folder_times_;  // each folder entry's, in entry order
};

// A small entry: unpacked whole in passing, never handed to a decoding thread.
bool unpacked_inline(const zip::central_directory::Entry& entry) {
  return entry.uncompressed_size <= kInlineSize && entry.compressed_size <= kInlineSize;
}

// One entry's data copied into its file, with its progress: entries unpacked one after another,
// and the small entries the parallel extraction unpacks itself.
class EntryCopy {
 public:
  // A small entry at once: decoded in memory first, then its file created and written in one
  // step, so a stop between entries never leaves part of one (as an unnamed file linked in whole
  // would not), at the cost of one create and one write. Failures come in the order a chunked
  // copy meets them; the file keeps what was decoded before a failure of the data. Answers the
  // failure, the report that fell due while decoding (once the file is written), or nothing.
  std::optional<Step> unpack_small(const zip::archive::ZipArchive& archive, std::size_t index, const Planned& planned,
                                   const ProgressReader::Clock& clock, std::vector<std::uint8_t>& buffer) {
    const auto& entry = archive.entry(index);
    auto reader = archive.open_entry(index);
    if (!reader) return Step{Step::Kind::Failed, "Failed to read zip entry: " + reader.error(), 0};
    ProgressReader progress(*reader, entry.uncompressed_size, index, archive.size(), clock);
    data_.clear();
    std::string failure;
    std::optional<double> report;
    for (;;) {
      auto n = progress.read(buffer);
      if (!n) {
        failure = "Failed to write file: " + n.error();
        break;
      }
      if (*n == 0) break;
      data_.insert(data_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
      if (auto pct = progress.take_report()) report = pct;
    }
    Fd out(::openat(planned.folder, planned.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return Step{Step::Kind::Failed, "Failed to create file: " + core::os_error_text(errno), 0};
    if (auto written = write_all(out.get(), data_.data(), data_.size()); !written) {
      return Step{Step::Kind::Failed, "Failed to write file: " + written.error(), 0};
    }
    if (!failure.empty()) return Step{Step::Kind::Failed, std::move(failure), 0};
    set_modified(out.get(), planned.modified);
    if (report) return Step{Step::Kind::Report, planned.name, *report};
    return std::nullopt;
  }

  // Opens the entry's data and creates its file; an empty text when the copy may start.
  std::string begin(const zip::archive::ZipArchive& archive, std::size_t index, Planned& planned,
                    const ProgressReader::Clock& clock) {
    const auto& entry = archive.entry(index);
    auto reader = archive.open_entry(index);
    if (!reader) return "Failed to read zip entry: " + reader.error();
    reader_.emplace(std::move(*reader));
    progress_.emplace(*reader_, entry.uncompressed_size, index, archive.size(), clock);
    Fd out(::openat(planned.folder, planned.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) {
      const int error = errno;
      finish();
      return "Failed to create file: " + core::os_error_text(error);
    }
    out_ = std::move(out);
    name_ = std::move(planned.name);
    modified_ = planned.modified;
    return {};
  }

  bool active() const { return reader_.has_value(); }

  // Copies one chunk: none when more is to come, Done when the file is whole, else the report
  // that fell due or the failure.
  std::optional<Step> copy_chunk(std::vector<std::uint8_t>& buffer) {
    auto n = progress_->read(buffer);
    if (!n) return fail("Failed to write file: " + n.error());
    if (*n == 0) {
      set_modified(out_.get(), modified_);
      finish();
      return Step{Step::Kind::Done, {}, 0};
    }
    if (auto written = write_all(out_.get(), buffer.data(), *n); !written) {
      return fail("Failed to write file: " + written.error());
    }
    if (auto pct = progress_->take_report()) return Step{Step::Kind::Report, name_, *pct};
    return std::nullopt;
  }

 private:
  Step fail(std::string text) {
    finish();
    return {Step::Kind::Failed, std::move(text), 0};
  }

  void finish() {
    progress_.reset();
    reader_.reset();
    out_.reset();
  }

  std::optional<zip::archive::EntryReader> reader_;
  std::optional<ProgressReader> progress_;
  Fd out_;
  std::string name_;
  std::time_t modified_ = 0;
  std::vector<std::uint8_t> data_;  // a small entry's decoded bytes
};

// One entry after another on the calling blocking job: for a single core, for archives of small
// files only, and for file systems that cannot make unnamed files.
class Extraction {
 public:
  Extraction(std::shared_ptr<const zip::archive::ZipArchive> archive, Destination destination,
             ProgressReader::Clock clock)
      : archive_(std::move(archive)),
        destination_(std::move(destination)),
        clock_(std::move(clock)),
        buffer_(kCopyBuffer) {}

  // Works through entries until a report is due, the archive is done, or something fails.
  Step run(const std::stop_token& stop) {
    const std::size_t count = archive_->size();
    while (index_ < count || copy_.active()) {
      if (stop.stop_requested()) return {Step::Kind::Done, {}, 0};
      if (!copy_.active()) {
        auto step = begin_entry();
        if (!step) continue;
        if (step->kind == Step::Kind::Failed) return end(std::move(*step));
        return std::move(*step);
      }
      auto step = copy_.copy_chunk(buffer_);
      if (!step || step->kind == Step::Kind::Done) continue;
      if (step->kind == Step::Kind::Failed) return end(std::move(*step));
      return std::move(*step);
    }
    return end({Step::Kind::Done, {}, 0});
  }

 private:
  // The last step of a run that was not stopped: nothing more is written.
  Step end(Step step) {
    destination_.restore_folder_times();
    return step;
  }

  // An entry up to its data copy (a small one whole); the failure or a report, else nothing.
  std::optional<Step> begin_entry() {
    const std::size_t index = index_++;
    auto planned = destination_.plan(index);
    if (!planned) return Step{Step::Kind::Failed, std::move(planned.error()), 0};
    if (planned->kind != Planned::Kind::File) return std::nullopt;
    if (unpacked_inline(archive_->entry(index))) return copy_.unpack_small(*archive_, index, *planned, clock_, buffer_);
    std::string failure = copy_.begin(*archive_, index, *planned, clock_);
    if (failure.empty()) return std::nullopt;
    return Step{Step::Kind::Failed, std::move(failure), 0};
  }

  std::shared_ptr<const zip::archive::ZipArchive> archive_;
  Destination destination_;
  ProgressReader::Clock clock_;
  std::vector<std::uint8_t> buffer_;
  std::size_t index_ = 0;
  EntryCopy copy_;
};

// Entries decoded on several threads at once, while names are checked, folders and files
// created, progress reported and failures taken strictly in entry order, as one entry after
// another would do them.
//
// A worker decodes an entry into an unnamed file (O_TMPFILE) of the destination's file system;
// the coordinator, reaching that entry in order, gives the file its name with linkat, which
// like a create-new open fails when the name exists and never follows a link. So nothing of an
// entry is visible before every entry ahead of it has succeeded, and what is decoded ahead of a
// failure or a cancellation disappears with its unnamed file. Workers stay within a window of
// entries ahead of the coordinator (this bounds open files and data written ahead), and the
// decoders' own memory (LZMA, XZ and zstd dictionaries reach 256 MiB) within a budget. Small
// entries the coordinator unpacks itself when it reaches them, straight into their files as one
// entry after another does; decoding threads only take the larger ones.
class ParallelExtraction {
 public:
  static constexpr std::size_t kWindow = 64;
  static constexpr std::uint64_t kDecoderBudget = std::uint64_t{512} << 20;

  ParallelExtraction(std::shared_ptr<const zip::archive::ZipArchive> archive, Destination destination,
                     std::size_t threads, ProgressReader::Clock clock)
      : archive_(std::move(archive)),
        destination_(std::move(destination)),
        clock_(std::move(clock)),
        slots_(kWindow),
        buffer_(kCopyBuffer) {
    skip_to_job();
    // A thread the system refuses only means fewer workers; with none the caller goes one entry
    // after another.
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  std::size_t worker_count() const { return workers_.size(); }
  // For a caller that goes on without workers.
  Destination take_destination() { return std::move(destination_); }

  ~ParallelExtraction() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    head_changed_.notify_all();
    work_changed_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  ParallelExtraction(const ParallelExtraction&) = delete;
  ParallelExtraction& operator=(const ParallelExtraction&) = delete;

  // The coordinator: runs until a report of the entry in hand is due, the archive is done, or
  // something fails.
  Step run(const std::stop_token& stop) {
    const std::size_t count = archive_->size();
    std::unique_lock lock(mutex_);
    while (head_ < count) {
      if (stop.stop_requested()) return stop_all({Step::Kind::Done, {}, 0});
      if (!head_plan_) {
        lock.unlock();
        auto planned = destination_.plan(head_);
        lock.lock();
        if (!planned) return end(stop_all({Step::Kind::Failed, std::move(planned.error()), 0}));
        if (planned->kind != Planned::Kind::File) {
          advance();
          continue;
        }
        if (!is_job(head_)) {
          lock.unlock();
          auto step = copy_.unpack_small(*archive_, head_, *planned, clock_, buffer_);
          lock.lock();
          if (step && step->kind == Step::Kind::Failed) return end(stop_all(std::move(*step)));
          advance();
          if (step) return std::move(*step);
          continue;
        }
        head_plan_ = std::move(*planned);
      }
      Slot& slot = slot_of(head_);
      head_changed_.wait(lock, stop, [&slot] { return slot.done || slot.report; });
      if (stop.stop_requested()) return stop_all({Step::Kind::Done, {}, 0});
      if (slot.report) {
        const double percentage = *std::exchange(slot.report, std::nullopt);
        return {Step::Kind::Report, head_plan_->name, percentage};
      }
      Slot decoded = std::exchange(slot, Slot{});
      lock.unlock();
      std::string failure = commit(decoded, *head_plan_);
      decoded.file.reset();
      lock.lock();
      if (!failure.empty()) return end(stop_all({Step::Kind::Failed, std::move(failure), 0}));
      advance();
    }
    return end({Step::Kind::Done, {}, 0});
  }

 private:
  struct Slot {
    bool done = false;
    std::optional<double> report;  // due while the entry was decoded, not yet handed on
    std::string failure_open;      // the entry's data could not be opened
    std::string failure_create;    // no file could be made for it
    std::string failure_data;      // decoding or writing failed part of the way
    Fd file;                       // the unnamed file with what was decoded
  };

  Slot& slot_of(std::size_t index) { return slots_[index % kWindow]; }

  // An entry for a decoding thread.
  bool is_job(std::size_t index) const {
    const auto& entry = archive_->entry(index);
    return !entry.name.empty() && !entry.is_directory && !unpacked_inline(entry);
  }

  // With the lock held (or before the workers start): `next_` onto the next job, if any.
  void skip_to_job() {
    const std::size_t count = archive_->size();
    while (next_ < count && !is_job(next_)) ++next_;
  }

  std::uint64_t decoder_cost(std::size_t index) const {
    const auto& entry = archive_->entry(index);
    constexpr std::uint64_t small = std::uint64_t{1} << 20;
    switch (entry.method) {
      case zip::decoders::Lzma:
      case zip::decoders::Xz:
      case zip::decoders::Zstd: return std::clamp(entry.uncompressed_size, small, zip::decoders::kMemoryLimit);
      default: return small;
    }
  }

  // With the lock held.
  void advance() {
    head_plan_.reset();
    // The window moved on by one entry: a worker is woken only when that lets it take the next
    // job, not for every small entry the coordinator unpacks itself.
    const bool window_was_full = next_ < archive_->size() && next_ == head_ + kWindow;
    ++head_;
    if (window_was_full) work_changed_.notify_one();
  }

  // The last step of a run that was not stopped: nothing more is written.
  Step end(Step step) {
    destination_.restore_folder_times();
    return step;
  }

  Step stop_all(Step step) {
    stopping_ = true;
    work_changed_.notify_all();
    return step;
  }

  // With the lock held: the next entry a worker may take, if any.
  std::optional<std::size_t> next_job() {
    const std::size_t count = archive_->size();
    if (next_ >= count || next_ >= head_ + kWindow) return std::nullopt;
    const std::uint64_t cost = decoder_cost(next_);
    if (budget_used_ != 0 && budget_used_ + cost > kDecoderBudget) return std::nullopt;
    budget_used_ += cost;
    const std::size_t job = next_++;
    skip_to_job();
    return job;
  }

  void work() {
    std::vector<std::uint8_t> buffer(kCopyBuffer);
    std::unique_lock lock(mutex_);
    for (;;) {
      std::optional<std::size_t> job;
      work_changed_.wait(lock, [&] { return stopping_ || (job = next_job()).has_value(); });
      if (stopping_) {
        if (job) budget_used_ -= decoder_cost(*job);
        return;
      }
      lock.unlock();
      Slot decoded = decode(*job, buffer);
      lock.lock();
      budget_used_ -= decoder_cost(*job);
      Slot& slot = slot_of(*job);
      decoded.report = slot.report;
      decoded.done = true;
      slot = std::move(decoded);
      // Only the coordinator's entry wakes it, and freed budget one waiting worker: each
      // wake-up costs a trip through a busy machine's scheduler.
      if (*job == head_) head_changed_.notify_one();
      work_changed_.notify_one();
    }
  }

  // The steps of one entry that need no order: open its data, make its unnamed file, copy.
  Slot decode(std::size_t index, std::vector<std::uint8_t>& buffer) {
    Slot out;
    const auto& entry = archive_->entry(index);
    auto reader = archive_->open_entry(index);
    if (!reader) {
      out.failure_open = "Failed to read zip entry: " + reader.error();
      return out;
    }
    ProgressReader progress(*reader, entry.uncompressed_size, index, archive_->size(), clock_);
    Fd file(::openat(destination_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file.valid()) {
      out.failure_create = "Failed to create file: " + core::os_error_text(errno);
      return out;
    }
    for (;;) {
      if (stopping_.load(std::memory_order_relaxed)) break;
      auto n = progress.read(buffer);
      if (!n) {
        out.failure_data = "Failed to write file: " + n.error();
        break;
      }
      if (*n == 0) break;
      if (auto written = write_all(file.get(), buffer.data(), *n); !written) {
        out.failure_data = "Failed to write file: " + written.error();
        break;
      }
      if (auto pct = progress.take_report()) {
        std::lock_guard lock(mutex_);
        slot_of(index).report = pct;
        if (index == head_) head_changed_.notify_one();
      }
    }
    out.file = std::move(file);
    return out;
  }

  // In entry order: the failures in the order one entry after another meets them, and the
  // decoded file under its name (with what was decoded before a failure, as a copy would leave).
  std::string commit(Slot& decoded, const Planned& planned) {
    if (!decoded.failure_open.empty()) return std::move(decoded.failure_open);
    if (!decoded.failure_create.empty()) return std::move(decoded.failure_create);
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", decoded.file.get());
    if (::linkat(AT_FDCWD, proc_path, planned.folder, planned.leaf.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      if (error == EEXIST) return "Failed to create file: " + core::os_error_text(error);
      // No /proc, or a folder on another file system: create the file and copy into it.
      return create_and_copy(decoded, planned);
    }
    if (decoded.failure_data.empty()) set_modified(decoded.file.get(), planned.modified);
    return std::move(decoded.failure_data);
  }

  std::string create_and_copy(Slot& decoded, const Planned& planned) {
    Fd out(::openat(planned.folder, planned.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return "Failed to create file: " + core::os_error_text(errno);
    if (auto copied = copy_file(decoded.file.get(), out.get()); !copied.empty()) return copied;
    if (decoded.failure_data.empty()) set_modified(out.get(), planned.modified);
    return std::move(decoded.failure_data);
  }

  static std::string copy_file(int from, int to) {
    std::vector<std::uint8_t> buffer(kCopyBuffer);
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return "Failed to write file: " + core::os_error_text(errno);
      if (n == 0) return {};
      if (auto written = write_all(to, buffer.data(), static_cast<std::size_t>(n)); !written) {
        return "Failed to write file: " + written.error();
      }
      offset += n;
    }
  }

  std::shared_ptr<const zip::archive::ZipArchive> archive_;
  Destination destination_;
  const ProgressReader::Clock clock_;
  std::mutex mutex_;
  std::condition_variable_any head_changed_;  // the coordinator waits on its entry
  std::condition_variable_any work_changed_;  // workers wait for a job
  std::vector<Slot> slots_;
  std::size_t head_ = 0;  // the entry the coordinator is at
  std::size_t next_ = 0;  // the next entry to hand to a worker
  std::uint64_t budget_used_ = 0;
  std::atomic<bool> stopping_{false};
  std::optional<Planned> head_plan_;
  EntryCopy copy_;  // a small entry the coordinator unpacks itself
  std::vector<std::uint8_t> buffer_;
  std::vector<std::thread> workers_;
};

// An archive whose files would not fit is refused before anything is written, so a small
// archive that declares gigabytes cannot fill the disk; no entry writes more than it declares
// (the entry reader fails the first byte past it). Each file is counted in whole blocks. When
// the file system does not tell its free space, nothing is refused.
core::Result<void> check_free_space(const zip::archive::ZipArchive& archive, int destination_fd,
                                    const stdfs::path& destination) {
  struct statvfs st{};
  if (::fstatvfs(destination_fd, &st) != 0) return {};
  const std::uint64_t block = st.f_frsize != 0 ? st.f_frsize : (st.f_bsize != 0 ? st.f_bsize : 1);
  std::uint64_t need = 0;
  for (const auto& entry : archive.entries()) {
    if (entry.name.empty() || entry.is_directory) continue;
    const std::uint64_t blocks = entry.uncompressed_size / block + (entry.uncompressed_size % block != 0);
    const std::uint64_t bytes = blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block;
    need = bytes > UINT64_MAX - need ? UINT64_MAX : need + bytes;
  }
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) > UINT64_MAX / block
                                 ? UINT64_MAX
                                 : static_cast<std::uint64_t>(st.f_bavail) * block;
  if (need <= free) return {};
  return core::fail(fmt::format("Not enough free space: the archive's files need {} bytes, {} bytes are free at {}",
                                need, free, logging::path_text(destination)));
}

struct Opened {
  std::string failure;
  std::shared_ptr<const zip::archive::ZipArchive> archive;
  stdfs::path destination;
  Fd destination_fd;
  bool unnamed_files = false;  // the destination's file system makes O_TMPFILE files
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
  auto absolute = file::modify_guard::make_absolute(destination);
  if (!absolute) {
    out.failure = "Failed to get absolute path: " + absolute.error();
    return out;
  }
  if (auto st = file::fs::metadata(*absolute, true)) {
    if (!S_ISDIR(st->st_mode)) {
      out.failure = "Invalid path: " + logging::path_text(*absolute);
      return out;
    }
  } else {
    std::error_code error;
    stdfs::create_directories(*absolute, error);
    if (error) {
      out.failure = "Failed to create directory: " + file::fs::error_text(error);
      return out;
    }
  }
  Fd fd(::open(absolute->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    out.failure = "Failed to create directory: " + core::os_error_text(errno);
    return out;
  }
  if (auto room = check_free_space(*archive, fd.get(), *absolute); !room) {
    out.failure = std::move(room.error());
    return out;
  }
  out.archive = std::make_shared<const zip::archive::ZipArchive>(std::move(*archive));
  // Without a trailing separator, so the destination's components are exactly its names.
  out.destination = absolute->filename().empty() && absolute->has_relative_path() ? absolute->parent_path() : *absolute;
  // Entries' DOS times are local times: in the zone the program runs in now.
  ::tzset();
  out.unnamed_files = Fd(::openat(fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)).valid();
  out.destination_fd = std::move(fd);
  return out;
}

std::size_t worker_count(const zip::archive::ZipArchive& archive, std::size_t wanted) {
  if (wanted == 0) wanted = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kDefaultMaxThreads);
  // Only entries too large to unpack in passing go to decoding threads.
  std::size_t files = 0;
  for (const auto& entry : archive.entries()) {
    files += !entry.name.empty() && !entry.is_directory && !unpacked_inline(entry);
  }
  return std::min(wanted, files);
}

// Hands the engine's steps to the calling task: reports to the callback, the end as the result.
template <typename Engine>
boost::asio::awaitable<core::Result<void>> drive(std::shared_ptr<Engine> engine, const ProgressCallback& on_progress) {
  for (;;) {
    auto step_job = [engine](std::stop_token stop) { return engine->run(stop); };
    Step step = co_await runtime::blocking(std::move(step_job));
    switch (step.kind) {
      case Step::Kind::Report:
        if (on_progress) on_progress(step.text, step.percentage);
        break;
      case Step::Kind::Done: co_return core::Result<void>{};
      case Step::Kind::Failed: co_return core::fail(std::move(step.text));
    }
  }
}

}  // namespace

double progress_percentage(std::uint64_t total_read, std::uint64_t entry_size, std::uint64_t entry_index,
                           std::uint64_t entry_count) {
  const float fraction =
      static_cast<float>(total_read) / static_cast<float>(entry_size) + static_cast<float>(entry_index);
  const float overall = fraction / static_cast<float>(entry_count);
  return static_cast<double>(overall) * 100.0;
}

ProgressReader::ProgressReader(zip::archive::EntryReader& inner, std::uint64_t entry_size, std::uint64_t entry_index,
                               std::uint64_t entry_count, Clock clock)
    : inner_(inner),
      entry_size_(entry_size),
      entry_index_(entry_index),
      entry_count_(entry_count),
      clock_(std::move(clock)),
      last_report_(clock_()) {}

core::Result<std::size_t> ProgressReader::read(std::span<std::uint8_t> out) {
  auto n = inner_.read(out);
  if (!n) return n;
  total_read_ += *n;
  const auto now = clock_();
  if (now - last_report_ < kInterval) return n;
  if (entry_size_ != 0) due_ = progress_percentage(total_read_, entry_size_, entry_index_, entry_count_);
  last_report_ = now;
  return n;
}

std::optional<double> ProgressReader::take_report() { return std::exchange(due_, std::nullopt); }

boost::asio::awaitable<core::Result<void>> extract_zip(stdfs::path archive, stdfs::path destination,
                                                       ProgressCallback on_progress) {
  ExtractOptions defaults;  // named: g++ 12 destroys a braced aggregate inside a co_await twice
  co_return co_await extract_zip(std::move(archive), std::move(destination), std::move(on_progress),
                                 std::move(defaults));
}

boost::asio::awaitable<core::Result<void>> extract_zip(stdfs::path archive, stdfs::path destination,
                                                       ProgressCallback on_progress, ExtractOptions options) {
  auto open_job = [&archive, &destination] { return open_archive_and_destination(archive, destination); };
  Opened opened = co_await runtime::blocking(std::move(open_job));
  if (!opened.failure.empty()) co_return core::fail(std::move(opened.failure));

  const std::size_t threads = worker_count(*opened.archive, options.threads);
  Destination target(opened.archive, std::move(opened.destination), std::move(opened.destination_fd));
  if (threads > 1 && opened.unnamed_files) {
    auto engine = std::make_shared<ParallelExtraction>(opened.archive, std::move(target), threads, options.clock);
    if (engine->worker_count() != 0) co_return co_await drive(std::move(engine), on_progress);
    target = engine->take_destination();
  }
  auto engine = std::make_shared<Extraction>(std::move(opened.archive), std::move(target), std::move(options.clock));
  co_return co_await drive(std::move(engine), on_progress);
}

file::modify_guard::ZipExtractor importer_extractor() {
  return [](stdfs::path source, stdfs::path destination) -> boost::asio::awaitable<core::Result<void>> {
    ProgressCallback ignore = [](const std::string&, double) {};
    co_return co_await extract_zip(std::move(source), std::move(destination), std::move(ignore));
  };
}

}  // namespace archive::zip_extract
