/*
 * Exercises zip extraction end to end: a test builds an archive in a temporary folder, unpacks it
 * and compares the files, error text, logs, times or progress with what is expected. Archives come
 * from a writer whose header fields can be falsified, or from the zip and 7z tools; unzip is the
 * reference for times and placement. Several failure tests put a good entry before the failing one
 * and another after it, because extraction stops at the failure and keeps what it wrote earlier.
 * The parallel tests run the same archive on one thread and on several and expect the same
 * outcome. Clock and thread count go in through the options, which lets progress be tested without
 * waiting.
 */
#include "archive/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "app/commands/file/importer.h"
#include "archive_tools.h"
#include "file/tests/support.h"
#include "runtime/spawn.h"
#include "testing/small_disk.h"
#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/byte_source.h"

namespace archive {
namespace {

namespace stdfs = std::filesystem;
namespace zw = testing_support::zip_writer;
using file::testing::read_file;
using file::testing::run;
using file::testing::TempDir;
using file::testing::tree_of;
using file::testing::write_file;
using testing::quote;
using testing::sh;

struct Report {
  std::string name;
  double percentage;
};

// Runs the extraction with its default options and hands back its result. With a null `reports`
// the callback still exists but drops what it is told; otherwise the vector must outlive the call,
// because the callback keeps only the pointer.
core::Result<void> extract(const stdfs::path& archive, const stdfs::path& destination,
                           std::vector<Report>* reports = nullptr) {
  zip_extract::ProgressCallback callback = [reports](const std::string& name, double pct) {
    if (reports) reports->push_back({name, pct});
  };
  return run(zip_extract::extract_zip(archive, destination, callback));
}

void write_zip(const stdfs::path& path, const std::vector<zw::Entry>& entries) {
  write_file(path, zw::write_zip(entries));
}

// The default data is one byte, so folder entries pass "" explicitly. Tests that need false
// headers change the returned entry before writing it.
zw::Entry raw(std::string name, std::string data = "x") {
  zw::Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  // Without a Unix mode nothing but the name can tell a folder from a file, which is what the name
  // tests rely on.
  e.version_made_by = 0x0014;  // MS-DOS: no Unix mode
  e.external_attributes = 0;
  return e;
}

// Covers both separators, names in Shift-JIS, a leading byte order mark, and parents that have no
// entry of their own, such as x/ and x/y/.
TEST(ExtractZipTest, NamesBecomeFoldersAndFiles) {
  TempDir dir;
  // 0x5C is also the ASCII backslash, so turning backslashes into slashes before decoding the name
  // would cut this character in two.
  const std::string sjis_folder = "\x95\x5c\x8e\xa6/";  // 表示: the first character's second byte is 0x5C
  write_zip(dir / "a.zip", {raw("dir/", ""), raw("dir/a.txt", "a"), raw("x/y/z.txt", "z"), raw("a\\b.txt", "b"),
                            raw(sjis_folder, ""), raw("\x95\x5c\x8e\xa6\\\x93\xfa.txt", "jp"), raw("\x93\xfa\\", ""),
                            raw("\xef\xbb\xbf"
                                "bom.txt",
                                "bom"),
                            raw("./", ""), raw("empty.txt", "")});
  auto& logs = file::testing::capture_logs();
  ASSERT_TRUE(extract(dir / "a.zip", dir / "out/deeper"));
  EXPECT_EQ(tree_of(dir / "out/deeper"),
            (std::vector<std::string>{"a/", "a/b.txt", "bom.txt", "dir/", "dir/a.txt", "empty.txt", "x/", "x/y/",
                                      "x/y/z.txt", "\xe6\x97\xa5/", "\xe8\xa1\xa8\xe7\xa4\xba/",
                                      "\xe8\xa1\xa8\xe7\xa4\xba/\xe6\x97\xa5.txt"}));
  EXPECT_EQ(read_file(dir / "out/deeper/x/y/z.txt"), "z");
  EXPECT_EQ(stdfs::file_size(dir / "out/deeper/empty.txt"), 0u);
  auto lines = logs.take_messages(zip_extract::kLogTarget);
  // Ten entries give ten messages, although "./" adds nothing to the tree. Index 1 is therefore
  // the second entry, dir/a.txt.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "Extracting: " + (dir / "out/deeper/dir/a.txt").string());
}

// The counterpart of the Shift-JIS name in the test above: there a trailing backslash makes a
// folder, here the backslash is dropped and the entry's data lands in a file.
TEST(ExtractZipTest, UnicodeNamesEndingInABackslashAreFiles) {
  TempDir dir;
  zw::Entry entry = raw("caf\xc3\xa9\\", "f");
  // Bit 11 of the flags marks the name as UTF-8.
  entry.flags = 0x0800;
  write_zip(dir / "a.zip", {entry});
  ASSERT_TRUE(extract(dir / "a.zip", dir / "out"));
  EXPECT_EQ(read_file(dir / "out/caf\xc3\xa9"), "f");
}

TEST(ExtractZipTest, EmptyNamesAreSkippedWithAWarning) {
  TempDir dir;
  // The second name consists of a byte order mark alone, so it is empty once the mark is stripped.
  // Both entries lose their data, yet the extraction succeeds and goes on to kept.txt.
  write_zip(dir / "a.zip", {raw("", "lost"), raw("\xef\xbb\xbf", "lost"), raw("kept.txt", "k")});
  auto& logs = file::testing::capture_logs();
  ASSERT_TRUE(extract(dir / "a.zip", dir / "out"));
  EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"kept.txt"});
  int warnings = 0;
  for (const auto& r : logs.take())
    warnings += r.level == logging::Level::Warn && r.message == "Ignoring empty filename";
  // One warning for each of the two empty names.
  EXPECT_EQ(warnings, 2);
}

// The error names the path after "..", backslashes and absolute names have been resolved, so a
// case lists both the raw name and the path it would have reached. The name ../pack2/x.txt matters
// because "pack2" begins with "pack": comparing the paths as plain strings would take it for
// something inside the destination.
TEST(ExtractZipTest, NamesThatLeaveTheDestinationAreRefused) {
  TempDir dir;
  const struct {
    std::string name;
    stdfs::path refused;
  } cases[] = {
      {"../evil.txt", dir / "evil.txt"}, {"../pack2/x.txt", dir / "pack2/x.txt"}, {"/etc/evil", "/etc/evil"},
      {"\\tmp\\evil", "/tmp/evil"},      {"ok/../../evil.txt", dir / "evil.txt"},
  };
  for (const auto& c : cases) {
    // The previous case left before.txt behind, and an existing file makes extraction fail, so the
    // folder must go before each round.
    stdfs::remove_all(dir / "pack");
    write_zip(dir / "a.zip", {raw("before.txt", "b"), raw(c.name, "evil"), raw("after.txt", "a")});
    auto result = extract(dir / "a.zip", dir / "pack");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "Invalid path: " + c.refused.string());
    // Only the entry before the refused one is there: after.txt was never reached, and
    // ok/../../evil.txt did not leave an ok/ folder either.
    EXPECT_EQ(tree_of(dir / "pack"), std::vector<std::string>{"before.txt"}) << c.name;
  }
  EXPECT_FALSE(stdfs::exists(dir / "evil.txt"));
  EXPECT_FALSE(stdfs::exists(dir / "pack2"));
}

TEST(ExtractZipTest, NamesNestedTooDeeplyAreRefused) {
  TempDir dir;
  std::string name;
  // Makes a name of 60,001 bytes with the final "x", which still fits the 65,535 bytes a zip
  // header allows, while its 30,000 levels are far beyond the limit of 1024.
  for (int i = 0; i < 30'000; ++i) name += "d/";
  write_zip(dir / "a.zip", {raw("before.txt", "b"), raw(name + "x", "deep")});
  auto result = extract(dir / "a.zip", dir / "pack");
  ASSERT_FALSE(result);
  // The message leaves out the name itself, unlike the other invalid paths, so it stays short
  // however long the name is.
  EXPECT_EQ(result.error(), "Invalid path: the entry name nests deeper than 1024 folders");
  EXPECT_EQ(tree_of(dir / "pack"), std::vector<std::string>{"before.txt"});
}

// Two ways to be led outside are tried: a link that the archive brings along, and a link that
// already stands in the destination. In both, `outside` must still be empty at the end.
TEST(ExtractZipTest, LinksNeverCarryWritesOutOfTheDestination) {
  TempDir dir;
  stdfs::create_directories(dir / "outside");
  stdfs::create_directories(dir / "src");
  stdfs::create_directory_symlink(dir / "outside", dir / "src/link");
  write_file(dir / "src/link_note.txt", "n");
  // A symlink entry made by zip -y, then a file through it.
  ASSERT_TRUE(sh(dir / "src", "zip -q -y ../links.zip link"));
  write_file(dir / "through/link/evil.txt", "evil");
  // zip adds to an existing archive, so links.zip now holds the link first and then a file below
  // the same name.
  ASSERT_TRUE(sh(dir / "through", "zip -q ../links.zip link/evil.txt"));
  auto result = extract(dir / "links.zip", dir / "out");
  ASSERT_FALSE(result);
  // The link was unpacked as a plain file, so the second entry finds a file where it needs a
  // folder.
  EXPECT_EQ(result.error(), "Failed to create directory: Not a directory (os error 20)");
  EXPECT_FALSE(stdfs::is_symlink(dir / "out/link"));
  EXPECT_EQ(read_file(dir / "out/link"), (dir / "outside").string());  // the target as text

  // A link already in the destination is not followed either.
  stdfs::create_directories(dir / "ready");
  stdfs::create_directory_symlink(dir / "outside", dir / "ready/link");
  // Extraction stops at the first entry, so the second one, which would write to the link itself,
  // is not reached here; c.zip tries it alone.
  write_zip(dir / "b.zip", {raw("link/evil.txt", "evil"), raw("link", "evil")});
  result = extract(dir / "b.zip", dir / "ready");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create directory: Not a directory (os error 20)");
  write_zip(dir / "c.zip", {raw("link", "evil")});
  result = extract(dir / "c.zip", dir / "ready");
  ASSERT_FALSE(result);
  // Creating a file refuses a name that is already taken, even by a link, instead of opening what
  // the link points to.
  EXPECT_EQ(result.error(), "Failed to create file: File exists (os error 17)");
  EXPECT_TRUE(stdfs::is_empty(dir / "outside"));
}

// The recorded values go into the headers while the data stays as it is, so header and content
// disagree. The comparison is on the start of the message only, as more text may follow it.
TEST(ExtractZipTest, DamagedDataFailsTheEntryInsteadOfSucceeding) {
  TempDir dir;
  zw::Entry bad_crc = raw("bad.txt", "payload");
  bad_crc.recorded_crc = 0x12345678;
  zw::Entry bomb = raw("bomb.bin", "tiny");
  bomb.recorded_size = 1ull << 20;  // claims more than it holds (a claim beyond the free space is refused earlier)
  // The opposite of the bomb: 10,000 real bytes behind a claim of 100. The size is too small to
  // trip the free-space check, so the mismatch has to be found while unpacking.
  zw::Entry short_claim = raw("short.bin", std::string(10000, 'z'));
  short_claim.recorded_size = 100;
  const struct {
    zw::Entry entry;
    std::string error_start;
  } cases[] = {
      {bad_crc, "Failed to write file: CRC-32 mismatch"},
      {bomb, "Failed to write file: entry data is shorter than its recorded size: 4 of 1048576 bytes"},
      {short_claim, "Failed to write file: entry data is longer than its recorded size of 100 bytes"},
  };
  for (const auto& c : cases) {
    stdfs::remove_all(dir / "out");
    // first.txt shows that earlier work survives the failure, never.txt that nothing after the
    // failing entry is started.
    write_zip(dir / "a.zip", {raw("first.txt", "1"), c.entry, raw("never.txt", "n")});
    auto result = extract(dir / "a.zip", dir / "out");
    ASSERT_FALSE(result) << c.entry.name;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_FALSE(stdfs::exists(dir / "out/never.txt"));
    EXPECT_EQ(read_file(dir / "out/first.txt"), "1");
  }
}

// Archives whose files would not fit on the destination's file system are refused before
// anything is written; their sizes are declared only, so the disk is never really filled.
TEST(ExtractZipTest, ArchivesLargerThanTheFreeSpaceAreRefusedBeforeWriting) {
  TempDir dir;
  struct statvfs st{};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
  // f_bavail counts the blocks open to ordinary users in units of f_frsize. The destination lies
  // below this folder, so the figure holds for it too.
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  // Four real bytes with any size claimed for them, so an archive of a few hundred bytes can ask
  // for more than the disk has.
  auto declaring = [](std::string name, std::uint64_t size) {
    zw::Entry e = raw(std::move(name), "0000");
    e.recorded_size = size;
    return e;
  };
  // The factor of two and the extra 1 GiB in the first case, and the third entry in the second,
  // leave a margin in case other programs free some space meanwhile: three times free / 2 + 1 is
  // about one and a half times the free space. In the last case 2^63 + 2^63 is 2^64, which wraps
  // to 0 in 64 bits; a plain sum would then seem to fit.
  const struct {
    std::string what;
    std::vector<zw::Entry> entries;
  } cases[] = {
      {"one entry larger than the free space",
       {raw("small.txt", "s"), declaring("zeros.bin", 2 * free + (1ull << 30))}},
      {"entries that fit one by one but not together",
       {declaring("a.bin", free / 2 + 1), declaring("b.bin", free / 2 + 1), declaring("c.bin", free / 2 + 1)}},
      {"sizes whose sum overflows", {declaring("a.bin", 1ull << 63), declaring("b.bin", 1ull << 63)}},
  };
  for (const auto& c : cases) {
    stdfs::remove_all(dir / "out");
    write_zip(dir / "a.zip", c.entries);
    auto result = extract(dir / "a.zip", dir / "out");
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().starts_with("Not enough free space: the archive's files need ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(" bytes are free at " + (dir / "out").string())) << result.error();
    // is_empty throws when the path does not exist, so this also requires that the destination
    // folder was made before the refusal.
    EXPECT_TRUE(stdfs::is_empty(dir / "out")) << c.what;
  }
  // Folders take no room of their own, and what fits is unpacked.
  write_zip(dir / "fits.zip", {raw("dir/", ""), declaring("dir/f.bin", 4)});
  stdfs::remove_all(dir / "out");
  ASSERT_TRUE(extract(dir / "fits.zip", dir / "out"));
  EXPECT_EQ(read_file(dir / "out/dir/f.bin"), "0000");
}

// The text in front of the colon tells which step failed. The twice.zip case is the exception to
// the test's name: its first entry is written and only the second, of the same name, fails.
TEST(ExtractZipTest, FailuresBeforeAnyEntryNameTheirStep) {
  TempDir dir;
  write_file(dir / "text.zip", "not an archive");
  write_file(dir / "file", "x");
  write_zip(dir / "ok.zip", {raw("a", "a")});
  write_zip(dir / "twice.zip", {raw("same.txt", "1"), raw("same.txt", "2")});
  // dir / "file" is a regular file, so it is refused as a destination in itself, whereas dir /
  // "file/sub" fails only when a folder has to be made below it.
  const struct {
    stdfs::path archive;
    stdfs::path destination;
    std::string error;
  } cases[] = {
      {dir / "missing.zip", dir / "out", "Failed to open zip file: No such file or directory (os error 2)"},
      {dir / "ok.zip", "", "Failed to get absolute path: cannot make an empty path absolute"},
      {dir / "ok.zip", dir / "file", "Invalid path: " + (dir / "file").string()},
      {dir / "ok.zip", dir / "file/sub", "Failed to create directory: Not a directory (os error 20)"},
      {dir / "twice.zip", dir / "twice", "Failed to create file: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    auto result = extract(c.archive, c.destination);
    ASSERT_FALSE(result) << c.archive;
    EXPECT_EQ(result.error(), c.error);
  }
  // Kept out of the table because only the start of this message is fixed.
  auto text = extract(dir / "text.zip", dir / "out");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to read zip file: ")) << text.error();
  // The duplicate did not overwrite the first entry's content.
  EXPECT_EQ(read_file(dir / "twice/same.txt"), "1");
}

TEST(ExtractZipTest, EveryMethodThatRealToolsWriteUnpacks) {
  TempDir dir;
  std::string big;
  // i * 7919 % 1000 runs through all 1000 remainders before it repeats (0, 919, 838, ...), so the
  // text is a block of 3,890 bytes written 20 times, 77,800 bytes in all. It looks irregular but
  // compresses well, which gives each method real work.
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 1000) + " ";
  write_file(dir / "src/big.txt", big);
  write_file(dir / "src/sub/small.txt", "small");
  // Each command runs inside src and writes its archive one level up, so the archive does not
  // become part of its own input.
  const std::string commands[] = {
      "zip -q -r ../out.zip .",
      "zip -q -0 -r ../out.zip .",
      "7z a -bd -tzip -mm=Deflate64 ../out.zip . ",
      "7z a -bd -tzip -mm=BZip2 ../out.zip .",
      "7z a -bd -tzip -mm=LZMA ../out.zip .",
  };
  for (const auto& command : commands) {
    // Both tools add to an archive that exists, which would mix the methods, and extraction
    // refuses files that exist; old archive and old output therefore go first.
    stdfs::remove(dir / "out.zip");
    stdfs::remove_all(dir / "x");
    ASSERT_TRUE(sh(dir / "src", command)) << command;
    auto result = extract(dir / "out.zip", dir / "x");
    ASSERT_TRUE(result) << command << ": " << result.error();
    EXPECT_EQ(read_file(dir / "x/big.txt"), big) << command;
    EXPECT_EQ(read_file(dir / "x/sub/small.txt"), "small") << command;
  }
}

TEST(ExtractZipTest, ProgressIsTheEntrysShareOfTheWhole) {
  // Half of entry 2 (counted from 0) out of 4 is (2 + 0.5) / 4, or 62.5 percent.
  EXPECT_DOUBLE_EQ(zip_extract::progress_percentage(50, 100, 2, 4), 62.5);
  EXPECT_DOUBLE_EQ(zip_extract::progress_percentage(0, 10, 0, 3), static_cast<double>(0.0f / 3.0f) * 100.0);
  // Single precision first, then widened: not the exact double 100/3.
  EXPECT_DOUBLE_EQ(zip_extract::progress_percentage(1, 1, 0, 3), static_cast<double>(1.0f / 3.0f) * 100.0);
  // The float nearest to 1/3 is about 0.33333334, so the result is near 33.333334 and differs
  // visibly from the double 33.333333...
  EXPECT_NE(zip_extract::progress_percentage(1, 1, 0, 3), 100.0 / 3.0);
}

// Drives the reader by hand with a clock that moves only when the test says so, which makes the
// 100 ms interval exact.
TEST(ExtractZipTest, TheProgressReaderReportsAtMostOncePerInterval) {
  const std::string data(1000, 'd');
  zw::Entry stored = raw("d.bin", data);
  // Stored data passes through unchanged, so four reads of 250 bytes use up exactly the 1000
  // bytes.
  stored.method = zw::Stored;
  auto bytes = zw::write_zip({stored, raw("zero", "")});
  auto archive = zip::archive::ZipArchive::open(
      std::make_shared<zip::byte_source::MemorySource>(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  ASSERT_TRUE(archive);
  std::chrono::steady_clock::time_point now{};
  // The clock refers to `now`, which therefore has to outlive both readers.
  auto clock = [&now] { return now; };
  auto entry = archive->open_entry(0);
  zip_extract::ProgressReader reader(*entry, 1000, 0, 2, clock);
  std::vector<std::uint8_t> chunk(250);
  std::vector<std::optional<double>> seen;
  // The reads happen at 0, 99, 100 and 150 ms. Only the third is a full interval after the start;
  // by then 750 of 1000 bytes are read in entry 0 of 2, which gives 0.75 / 2 = 37.5 percent. The
  // fourth comes just 50 ms after that report and stays silent.
  for (auto step : {0, 99, 1, 50}) {
    now += std::chrono::milliseconds(step);
    ASSERT_TRUE(reader.read(chunk));
    seen.push_back(reader.take_report());
  }
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, 37.5, std::nullopt}));

  auto zero = archive->open_entry(1);
  zip_extract::ProgressReader empty(*zero, 0, 1, 2, clock);
  now += std::chrono::seconds(1);
  ASSERT_TRUE(empty.read(chunk));
  // A full second has passed, so a report would be due by time; the entry is empty and has no
  // share to compute, and dividing by its size would be a division by zero.
  EXPECT_EQ(empty.take_report(), std::nullopt);
}

TEST(ExtractZipTest, ALongEntryReportsItsNameWithRisingPercentages) {
  TempDir dir;
  // Incompressible enough that copying it takes well over 100 ms under the sanitizers.
  std::string data;
  // The start value must not be zero: shifts and XORs of zero give zero for ever, and the data
  // would be trivially compressible.
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 16 * 1024 * 1024 / 8; ++i) {
    // The three steps depend on each other and the comma runs them from left to right. The loop
    // makes 2,097,152 numbers of 8 bytes, 16 MiB.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    data.append(reinterpret_cast<const char*>(&x), 8);
  }
  write_zip(dir / "a.zip", {raw("small", "s"), raw("big.bin", data)});
  std::vector<Report> reports;
  ASSERT_TRUE(extract(dir / "a.zip", dir / "out", &reports));
  // big.bin is entry 1 of 2, so its progress runs from 50 to 100 percent. How many reports arrive
  // depends on the machine; the loop checks whatever came and accepts none at all.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].name, "big.bin");
    EXPECT_GE(reports[i].percentage, 50.0);
    EXPECT_LE(reports[i].percentage, 100.0);
    if (i != 0) {
      EXPECT_GE(reports[i].percentage, reports[i - 1].percentage);
    }
  }
}

// Entries decoded on several threads: every outcome is the one of entries unpacked one after
// another.
core::Result<void> extract_with(const stdfs::path& archive, const stdfs::path& destination, std::size_t threads,
                                std::vector<Report>* reports = nullptr, zip_extract::ExtractOptions options = {}) {
  // The `threads` argument replaces whatever the caller's options say, so one options object can
  // serve several runs.
  options.threads = threads;
  zip_extract::ProgressCallback callback = [reports](const std::string& name, double pct) {
    if (reports) reports->push_back({name, pct});
  };
  return run(zip_extract::extract_zip(archive, destination, callback, std::move(options)));
}

// Builds a repeatable mix: a new folder every 37 files, compression methods in turn, mostly small
// sizes, and one file of 300,000 bytes in every fifty (i = 7, 57, 107, ...). Folder entries take
// places of their own, so position and number differ: file e37 is at index 39, after 37 files and
// two folders.
std::vector<zw::Entry> many_entries(int count) {
  std::vector<zw::Entry> entries;
  const std::uint16_t methods[] = {zw::Deflate, zw::Stored, zw::Bzip2, zw::Zstd, zw::Xz, zw::Lzma};
  for (int i = 0; i < count; ++i) {
    if (i % 37 == 0) entries.push_back(raw("f" + std::to_string(i / 37) + "/", ""));
    std::string data;
    const int size = i % 50 == 7 ? 300'000 : (i * 7919) % 3000;
    // The numbers start at i * 31, so neighbouring files differ in content and a mix-up between
    // them shows in the comparison. The text is cut to the exact size afterwards.
    for (int k = 0; data.size() < static_cast<std::size_t>(size); ++k) data += std::to_string(i * 31 + k) + ",";
    data.resize(static_cast<std::size_t>(size));
    zw::Entry e = raw("f" + std::to_string(i / 37) + "/e" + std::to_string(i) + ".txt", data);
    // Large files are always Deflate, whatever their turn; the others take the method at i % 6.
    e.method = size > 100'000 ? std::uint16_t{zw::Deflate} : methods[i % 6];
    e.compressed = zw::compress(e.method, e.data, 1);
    entries.push_back(e);
  }
  return entries;
}

// Folders are kept as names ending in "/" with empty content, so comparing two maps also finds a
// missing or additional empty folder.
std::map<std::string, std::string> contents_of(const stdfs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& name : tree_of(folder)) out[name] = name.ends_with("/") ? "" : read_file(folder / name);
  return out;
}

// The run on one thread sets the expected result for 2 and 8 threads.
TEST(ParallelExtractTest, ManyEntriesUnpackAsOneAfterAnother) {
  TempDir dir;
  const auto entries = many_entries(300);
  write_zip(dir / "a.zip", entries);
  ASSERT_TRUE(extract_with(dir / "a.zip", dir / "one", 1));
  for (std::size_t threads : {2u, 8u}) {
    const stdfs::path out = dir / ("t" + std::to_string(threads));
    ASSERT_TRUE(extract_with(dir / "a.zip", out, threads)) << threads;
    EXPECT_EQ(contents_of(out), contents_of(dir / "one")) << threads;
  }
  // Compares with the source data as well, since equal trees alone would not reveal a mistake that
  // every run shares.
  for (const auto& e : entries) {
    if (!e.name.ends_with("/")) {
      EXPECT_EQ(read_file(dir / "t8" / e.name), e.data) << e.name;
    }
  }
}

// Puts one failing entry in the middle and requires the same remains and the same kind of error on
// one thread and on eight. Entries decoded ahead of the failure must therefore not appear on disk.
TEST(ParallelExtractTest, AFailingMiddleEntryLeavesWhatOneAfterAnotherLeaves) {
  TempDir dir;
  // A wrong checksum can only be known once all 300,000 bytes are decoded, so this failure shows
  // late, while smaller entries behind it may already be done.
  zw::Entry bad_crc = raw("f1/bad.txt", std::string(300'000, 'c'));
  bad_crc.recorded_crc = 0x12345678;
  zw::Entry damaged = raw("f1/damaged.txt", "payload payload payload");
  // The first three bits are ones: a final block of type 3, which Deflate reserves, so decoding
  // fails at once.
  damaged.compressed = std::string("\xff\xff\xff\xff\xff\xff", 6);
  zw::Entry encrypted = raw("f1/locked.txt", "secret");
  // Bit 0 of the flags marks an encrypted entry. The data is plain, so the refusal rests on the
  // flag alone.
  encrypted.flags = 0x1;
  const struct {
    zw::Entry entry;
    std::string error_start;
  } cases[] = {
      {bad_crc, "Failed to write file: CRC-32 mismatch"},
      {damaged, "Failed to write file: invalid deflate data"},
      {encrypted, "Failed to read zip entry: encrypted entries are not supported"},
      {raw("../evil.txt", "evil"), "Invalid path: " + (dir / "evil.txt").string()},
      {raw("f0/e3.txt", "again"), "Failed to create file: File exists (os error 17)"},
  };
  const auto base = many_entries(120);
  for (const auto& c : cases) {
    auto entries = base;
    // Index 60 is f1/e58.txt, as 58 files and two folders come before it. The new entry thus
    // stands directly behind f1/e57.txt, one of the 300,000-byte files, which may still be
    // decoding when the failure is found.
    entries.insert(entries.begin() + 60, c.entry);
    write_zip(dir / "a.zip", entries);
    std::optional<std::map<std::string, std::string>> sequential;
    // One thread must come first: its remains are stored in `sequential` and compared with those
    // of the eight-thread run.
    for (std::size_t threads : {1u, 8u}) {
      stdfs::remove_all(dir / "out");
      auto result = extract_with(dir / "a.zip", dir / "out", threads);
      ASSERT_FALSE(result) << c.entry.name;
      EXPECT_TRUE(result.error().starts_with(c.error_start)) << threads << ": " << result.error();
      auto contents = contents_of(dir / "out");
      EXPECT_TRUE(contents.contains("f0/e3.txt"));
      EXPECT_FALSE(contents.contains("f1/e60.txt")) << threads;  // the entry after the failing one
      if (sequential) {
        EXPECT_EQ(contents, *sequential) << c.entry.name;
      }
      sequential = std::move(contents);
    }
  }
  EXPECT_FALSE(stdfs::exists(dir / "evil.txt"));
}

// Several threads may make progress at once, but the callback has to hear of it in entry order,
// with percentages that never fall.
TEST(ParallelExtractTest, ProgressComesInEntryOrder) {
  TempDir dir;
  std::vector<zw::Entry> entries;
  for (int i = 0; i < 24; ++i) {
    // Every third entry is empty, which leaves 16 of the 24 with data.
    std::string data(i % 3 == 0 ? 0 : 1'200'000, static_cast<char>('a' + i % 26));
    for (std::size_t k = 0; k < data.size(); k += 97) data[k] = static_cast<char>(k * 131 + i);
    zw::Entry e = raw("e" + std::to_string(i), data);
    e.level = 1;
    entries.push_back(e);
  }
  write_zip(dir / "a.zip", entries);
  // Time moves 60 ms at every look, shared by the decoding threads: reports fall due often.
  std::atomic<std::int64_t> ticks{0};
  zip_extract::ExtractOptions options;
  // Two looks at the clock are 120 ms apart, more than the 100 ms interval. The counter is atomic
  // because several threads read the clock, and it simply runs on into the second run, since only
  // differences count.
  options.clock = [&ticks] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(60 * ticks++)); };
  for (std::size_t threads : {1u, 8u}) {
    std::vector<Report> reports;
    stdfs::remove_all(dir / "out");
    ASSERT_TRUE(extract_with(dir / "a.zip", dir / "out", threads, &reports, options));
    ASSERT_GE(reports.size(), 16u) << threads;
    int last_index = -1;
    double last = 0;
    std::set<int> reported;
    for (const auto& r : reports) {
      // The number follows the leading "e", so "e17" gives 17.
      const int index = std::stoi(r.name.substr(1));
      EXPECT_GE(index, last_index) << threads << " " << r.name;
      EXPECT_NE(index % 3, 0) << "an empty entry reported: " << r.name;
      EXPECT_GE(r.percentage, last) << threads << " " << r.name;
      // Entry 17 of 24 has to stay between 70.83 and 75 percent. The small allowance covers the
      // single-precision arithmetic behind the percentages.
      EXPECT_GE(r.percentage, 100.0 * index / 24 - 1e-3);
      EXPECT_LE(r.percentage, 100.0 * (index + 1) / 24 + 1e-3);
      last_index = index;
      last = r.percentage;
      reported.insert(index);
    }
    EXPECT_EQ(reported.size(), 16u) << threads;  // every entry with data, once or more
  }
}

// Aborts a run that is under way, then checks that what remains is an unbroken run of entries from
// the start, none cut short.
TEST(ParallelExtractTest, ACancelHalfwayLeavesOnlyWholeEntriesInOrder) {
  TempDir dir;
  std::vector<zw::Entry> entries;
  for (int i = 0; i < 4000; ++i) entries.push_back(raw("d/e" + std::to_string(i), std::string(2000 + i % 500, 'x')));
  write_zip(dir / "a.zip", entries);
  zip_extract::ExtractOptions options;
  options.threads = 8;
  auto handle =
      runtime::spawn(file::testing::test_runtime(), zip_extract::extract_zip(dir / "a.zip", dir / "out", {}, options));
  // Waiting for 50 files makes sure the abort strikes in the middle of the writing and not before
  // it begins.
  while (!stdfs::exists(dir / "out/d") || file::testing::names_in(dir / "out/d").size() < 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  handle.abort_handle().abort();
  auto ending = runtime::block_on(file::testing::test_runtime(), handle.join());
  EXPECT_TRUE(std::holds_alternative<runtime::Aborted>(ending)) << "ending " << ending.index();
  const auto names = file::testing::names_in(dir / "out/d");
  // The pause gives a decoding or writing thread that outlived the task time to show itself by
  // another file.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(file::testing::names_in(dir / "out/d"), names) << "written after the end";
  // Fewer files than entries proves that the abort came before the natural end; otherwise the
  // checks below would say nothing about cancelling.
  ASSERT_LT(names.size(), entries.size());
  // Exactly the first entries, each whole.
  std::set<std::string> present(names.begin(), names.end());
  // With N files present, the first N entries must all be among them, which leaves no room for a
  // later one. substr(2) takes off "d/".
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(present.contains(entries[i].name.substr(2))) << entries[i].name;
    EXPECT_EQ(read_file(dir / "out" / entries[i].name), entries[i].data);
  }
}

// The zone the test's own extraction and the reference tool read local times in.
class ZoneForTest {
 public:
  // Changes the variable for the whole process, so programs started meanwhile, such as unzip,
  // inherit the zone too. The old value is copied before setenv, which may invalidate the pointer
  // from getenv. tzset makes the C library read the new value.
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts back exactly what was there, also when a failed assertion leaves the test early.
  ~ZoneForTest() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, which is different from being set to an empty string.
  std::optional<std::string> old_;
};

// Whole seconds only, or -1 when the path can't be examined. lstat looks at a link itself and not
// at its target.
std::int64_t mtime_of(const stdfs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec;
}

// Every file and folder that has an entry carries the time unzip gives it, in zones with and
// without summer time, on one thread and on several (large entries take another path there).
TEST(ExtractZipTest, FilesAndFoldersGetTheirEntrysTimeAsUnzipGivesIt) {
  TempDir dir;
  // `extended` is a Unix time in seconds stored beside the DOS date; nullopt leaves the entry with
  // the DOS date alone, which has no zone and is read as local time.
  auto dated = [](std::string name, std::uint16_t date, std::uint16_t time, std::optional<std::uint32_t> extended,
                  std::string data = "x") {
    zw::Entry e = raw(std::move(name), std::move(data));
    e.dos_date = date;
    e.dos_time = time;
    e.extended_mtime = extended;
    return e;
  };
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 43
  // << 9 | 7 << 5 | 15 is 22255.
  constexpr std::uint16_t summer = (2023 - 1980) << 9 | 7 << 5 | 15;  // 2023-07-15
  constexpr std::uint16_t winter = (2021 - 1980) << 9 | 1 << 5 | 3;   // 2021-01-03
  constexpr std::uint16_t later = (2040 - 1980) << 9 | 2 << 5 | 1;    // 2040-02-01
  // A DOS time counts seconds in steps of two, so 15 stands for 30 seconds.
  constexpr std::uint16_t afternoon = 13 << 11 | 45 << 5 | 15;        // 13:45:30
  zw::Entry ntfs = dated("ntfs.txt", winter, afternoon, std::nullopt);
  ntfs.central_extra = std::string("\x0a\x00\x20\x00\x00\x00\x00\x00\x01\x00\x18\x00", 12) + std::string(24, '\x01');
  // The order matters: d/late.txt goes into d/ after the entry for d/ itself, and d/e/ appears
  // twice with different times. 0x90000000 is 2,415,919,104, beyond the signed 32-bit maximum of
  // 2,147,483,647. The folder implied/ has no entry, so its time is not compared.
  const std::vector<zw::Entry> entries = {
      dated("d/", winter, 0, 1'400'000'000),
      dated("d/e/", summer, afternoon, std::nullopt, ""),
      dated("d/e/summer.txt", summer, afternoon, std::nullopt),
      dated("d/winter.txt", winter, afternoon, std::nullopt),
      dated("extended.txt", winter, afternoon, 1'500'000'000),
      dated("before-1970.txt", summer, afternoon, 0xFFFFFF9Cu),  // -100: the DOS time is taken
      dated("after-2038.txt", later, 0, 0x90000000u),
      ntfs,
      dated("implied/large.bin", summer, 0, 1'600'000'000, std::string(600'000, 'L')),
      dated("d/late.txt", summer, 0, std::nullopt),         // written into d/ after d/e/
      dated("d/e/", winter, afternoon, 1'300'000'000, ""),  // the folder's first entry wins
  };
  write_zip(dir / "a.zip", entries);
  // In these zone strings the sign counts westward, so JST-9 is nine hours ahead of UTC. The last
  // one switches to summer time on the second Sunday in March and back on the first Sunday in
  // November, so the July and January dates get different offsets.
  for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    // Must exist before unzip and the extraction run, so that both turn DOS times into the same
    // instants.
    ZoneForTest in_zone(zone);
    stdfs::remove_all(dir / "unzip");
    ASSERT_TRUE(sh(dir.path(), "unzip -q a.zip -d unzip"));
    for (std::size_t threads : {1u, 8u}) {
      SCOPED_TRACE(threads);
      const stdfs::path ours = dir / ("t" + std::to_string(threads));
      stdfs::remove_all(ours);
      ASSERT_TRUE(extract_with(dir / "a.zip", ours, threads));
      for (const auto& e : entries) {
        EXPECT_EQ(mtime_of(ours / e.name), mtime_of(dir / "unzip" / e.name)) << e.name;
      }
    }
  }
  // Not the time of extraction.
  EXPECT_EQ(mtime_of(dir / "t8/d"), 1'400'000'000);
}

// An archive made by zip from dated files: its times come back on the files and folders.
TEST(ExtractZipTest, AZipToolArchiveGivesBackItsFilesTimes) {
  TempDir dir;
  write_file(dir / "src/top.txt", "t");
  write_file(dir / "src/sub/inner/deep.txt", "d");
  // The folders are dated after their contents exist, since creating something in a folder would
  // change its time again. All times have even seconds, so the two-second steps of DOS times could
  // not hide a difference.
  ASSERT_TRUE(sh(dir / "src",
                 "touch -d '2019-03-31 01:30:00' top.txt && touch -d '2020-10-25 02:30:00' sub/inner/deep.txt && "
                 "touch -d '2018-06-01 08:00:00' sub/inner && touch -d '2017-12-24 18:00:00' sub"));
  ASSERT_TRUE(sh(dir / "src", "zip -q -r ../made.zip ."));
  ASSERT_TRUE(sh(dir.path(), "unzip -q made.zip -d unzip"));
  ASSERT_TRUE(extract(dir / "made.zip", dir / "ours"));
  for (const char* name : {"top.txt", "sub", "sub/inner", "sub/inner/deep.txt"}) {
    // Compared with the source files as well as with unzip, so the test does not depend on unzip
    // alone.
    EXPECT_EQ(mtime_of(dir / "ours" / name), mtime_of(dir / "src" / name)) << name;
    EXPECT_EQ(mtime_of(dir / "ours" / name), mtime_of(dir / "unzip" / name)) << name;
  }
}

// Entries that move between many folders (more than stay open at once), into a destination that
// holds some of them already: every file lands where unzip puts it, on one thread and on several.
TEST(ParallelExtractTest, EntriesSpreadOverManyFoldersLandWhereUnzipPutsThem) {
  TempDir dir;
  std::vector<zw::Entry> entries;
  for (int i = 0; i < 1500; ++i) {
    // 7 and 300 share no factor, so 300 entries in a row visit 300 different folders and each
    // folder gets five files over the run. Entry 1 goes to a1/b7/c7/, entry 43 to a1/b1/c1/, since
    // 301 % 300 is 1.
    const int leaf = i * 7 % 300;
    const std::string folder =
        "a" + std::to_string(leaf % 3) + "/b" + std::to_string(leaf % 30) + "/c" + std::to_string(leaf) + "/";
    // Only six folders get an entry of their own (i = 0, 50, ..., 250); the others must be made
    // from the file names.
    if (i < 300 && i % 50 == 0) entries.push_back(raw(folder, ""));
    // Fifteen of the files carry 200,000 additional bytes, so large and small entries alternate
    // between folders.
    std::string data = std::to_string(i) + (i % 100 == 5 ? std::string(200'000, 'L') : std::string());
    entries.push_back(raw(folder + "f" + std::to_string(i), data));
  }
  write_zip(dir / "a.zip", entries);
  // Gives unzip and each of our runs the same starting state. Some entries land beside kept.txt in
  // a1/b1/c1/, which must survive.
  auto prepare = [&](const stdfs::path& out) {
    stdfs::create_directories(out / "a0/b0");
    stdfs::create_directories(out / "a1/b1/c1");
    write_file(out / "a1/b1/c1/kept.txt", "kept");
  };
  prepare(dir / "unzip");
  ASSERT_TRUE(sh(dir.path(), "unzip -q a.zip -d unzip"));
  for (std::size_t threads : {1u, 8u}) {
    const stdfs::path out = dir / ("t" + std::to_string(threads));
    prepare(out);
    ASSERT_TRUE(extract_with(dir / "a.zip", out, threads)) << threads;
    EXPECT_EQ(contents_of(out), contents_of(dir / "unzip")) << threads;
  }
}

// A name nested a thousand folders deep unpacks with few descriptors to spare: the folders kept
// open are bounded, not one per level.
TEST(ExtractZipTest, DeepNamesKeepFewFoldersOpen) {
  TempDir dir;
  std::string name;
  // 1000 levels stay below the limit of 1024, and at three bytes each they make 3,000 bytes, which
  // leaves room for the temporary folder within Linux's path limit of 4,096.
  for (int i = 0; i < 1000; ++i) name += "d" + std::to_string(i % 10) + "/";
  write_zip(dir / "a.zip", {raw(name, ""), raw(name + "x", "deep"), raw("top.txt", "t")});
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // 400 descriptors are too few for one per level. The minimum keeps a limit that is already
  // lower, so it is never raised here.
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 400);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto result = extract(dir / "a.zip", dir / "out");
  ::setrlimit(RLIMIT_NOFILE, &old);
  // Checked only after the old limit is back: a failing ASSERT leaves the test at once, and the
  // low limit would otherwise stay in force for the tests that follow.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(dir / "out" / (name + "x")), "deep");
  EXPECT_EQ(read_file(dir / "out/top.txt"), "t");
}

// The importer unpacks a dropped archive into the folder it reserved for it.
TEST(ExtractZipTest, TheImporterUnpacksDroppedArchives) {
  TempDir dir;
  write_file(dir / "drop/src/Body/tex.png", "png");
  ASSERT_TRUE(sh(dir / "drop/src", "zip -q -r ../Pack.ZIP ."));
  // With Pack taken, the importer has to reserve "Pack (1)" and leave the existing folder alone.
  // The archive's extension is in capitals, so it must be recognised regardless of case.
  write_file(dir / "Items/b42/Pack/keep.txt", "taken");  // the archive's name is taken already
  app::commands::task::ContainerState container(file::testing::test_runtime(), nullptr);
  app::commands::file::importer::ItemLookup lookup = [](std::string) -> boost::asio::awaitable<core::Result<bool>> {
    co_return true;
  };
  auto ids = run(app::commands::file::importer::import_file_to_item_directory(
      dir / "Items", "b42", {(dir / "drop/Pack.ZIP").string()}, std::nullopt, lookup, container));
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  // The import returns task ids, so the test must wait for the task before it looks at the files.
  // The two stars open the result and then the optional id in its first slot.
  auto status = run(app::commands::task::wait_for_task_completion(container, static_cast<task::TaskId>(*(*ids)[0])));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, task::TaskStatus::Completed);
  EXPECT_EQ(tree_of(dir / "Items/b42"), (std::vector<std::string>{"Pack (1)/", "Pack (1)/Body/",
                                                                  "Pack (1)/Body/tex.png", "Pack/", "Pack/keep.txt"}));
}

// The disk fills up while the archive is unpacked (the free-space check passed; another writer
// takes the rest): the extraction fails with the system's text at the entry that no longer fits.
// As with any failing entry, the entries before it stay whole, nothing after it is made, and only
// the failing entry's own file may be partly written (its caller removes the folder); one thread
// or eight leave the same.
TEST(FullDiskTest, AnArchiveThatRunsOutOfRoomHalfwayStopsAtTheEntryThatDoesNotFit) {
  testing_support::SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk.why_not();
  TempDir dir;
  std::vector<zw::Entry> entries;
  // 80 files of 40,000 bytes are 3,200,000 bytes, less than the disk's 4,194,304, so the
  // free-space check lets the archive through and the shortage comes later.
  for (int i = 0; i < 80; ++i) {
    entries.push_back(
        raw("d/f" + std::to_string(100 + i) + ".bin", std::string(40'000, static_cast<char>('a' + i % 26))));
  }
  write_zip(dir / "a.zip", entries);
  for (std::size_t threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    const stdfs::path out = disk.path() / "out";
    stdfs::remove_all(out);
    // Gives the room taken in the previous run back, so that the second run passes the free-space
    // check as well.
    stdfs::remove(disk.path() / ".filler");
    bool filled = false;
    // The first progress report serves as the moment to fill the disk: by then the free-space
    // check is over and the writing is not. The flag keeps later reports from filling again.
    zip_extract::ProgressCallback fill = [&](const std::string&, double) {
      if (!filled) disk.fill_leaving(0);
      filled = true;
    };
    zip_extract::ExtractOptions options;
    options.threads = threads;
    // Time moves on at every read, so that the first entry reports and the disk fills then.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    // Each look moves time by a whole second, past the 100 ms interval. The clock shares ownership
    // of its counter, so it stays valid after `options` is moved away.
    options.clock = [ticks] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++*ticks)); };
    auto result = run(zip_extract::extract_zip(dir / "a.zip", out, fill, std::move(options)));
    // Without a report the disk would never have filled and the failure below would mean something
    // else.
    ASSERT_TRUE(filled);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to write file: No space left on device")) << result.error();
    const auto contents = contents_of(out);
    std::size_t whole = 0, partial = 0;
    for (const auto& entry : entries) {
      const auto it = contents.find(entry.name);
      // Stops at the first entry that is absent; that none of the later ones exist follows from
      // the count at the end.
      if (it == contents.end()) break;
      if (it->second == entry.data) {
        EXPECT_EQ(partial, 0u) << entry.name << " follows a partly written file";
        ++whole;
      } else {
        EXPECT_LT(it->second.size(), entry.data.size()) << entry.name;
        ++partial;
      }
    }
    EXPECT_LT(whole, entries.size());
    EXPECT_LE(partial, 1u);
    // With 12 whole files and one partial file, for example, the map must hold exactly 14 names.
    EXPECT_EQ(contents.size(), 1 + whole + partial);  // "d/" and the entries in order, nothing after
  }
}

// Files, folders and archives dropped into an item's folder on a full disk: each task ends
// Failed with the writer's text and takes what it had made with it.
TEST(FullDiskTest, ImportsIntoAFullItemFolderFailAndRemoveWhatTheyMade) {
  testing_support::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk.why_not();
  TempDir dir;
  // Each source is larger than the whole 256 KiB disk: 1 MiB for the file and the folder's file, 2
  // MiB inside the archive. They lie in the temporary folder, so only the target runs out of room.
  write_file(dir / "drop/big.bin", std::string(1 << 20, 'b'));
  write_file(dir / "drop/Folder/inner/big.bin", std::string(1 << 20, 'f'));
  write_zip(dir / "drop/Pack.zip", {raw("tex/big.dat", std::string(2 << 20, 'z'))});
  const stdfs::path items = disk.path() / "Items";
  stdfs::create_directories(items / "b42");
  // Measured after b42 exists, so it is the level to which every failed import has to return.
  const std::uint64_t empty = disk.free_bytes();
  app::commands::task::ContainerState container(file::testing::test_runtime(), nullptr);
  app::commands::file::importer::ItemLookup lookup = [](std::string) -> boost::asio::awaitable<core::Result<bool>> {
    co_return true;
  };
  const struct {
    std::string source;
    std::string error_start;
    std::string made;
  } cases[] = {
      {"big.bin", "Failed to copy file: ", "big.bin"},
      {"Folder", "Failed to copy directory: ", "Folder"},
      {"Pack.zip", "Failed to extract zip: Not enough free space: ", "Pack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto ids = run(app::commands::file::importer::import_file_to_item_directory(
        items, "b42", {(dir / "drop" / c.source).string()}, std::nullopt, lookup, container));
    ASSERT_TRUE(ids) << ids.error();
    ASSERT_EQ(ids->size(), 1u);
    ASSERT_TRUE((*ids)[0]);
    const auto id = static_cast<task::TaskId>(*(*ids)[0]);
    auto status = run(app::commands::task::wait_for_task_completion(container, id));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, task::TaskStatus::Failed);
    auto error = run(app::commands::task::get_task_error(container, id));
    // The first test is for the query itself, the second for a text being present.
    ASSERT_TRUE(error && *error);
    EXPECT_TRUE((*error)->starts_with(c.error_start)) << **error;
    // The archive is refused by the size check before anything is written, so only the two copies
    // carry the system's own message.
    if (c.made != "Pack") {
      EXPECT_NE((*error)->find("No space left on device"), std::string::npos) << **error;
    }
    EXPECT_NE((*error)->find("; the incomplete import was removed: " + (items / "b42" / c.made).string()),
              std::string::npos)
        << **error;
    EXPECT_TRUE(tree_of(items / "b42").empty());
    // Free space back at its old level shows that the partial data is really gone, including
    // anything tree_of might not list. It also gives the next case the same starting point.
    EXPECT_EQ(disk.free_bytes(), empty);
  }
}

}  // namespace
}  // namespace archive
