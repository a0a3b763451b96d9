// Opening archives, listing their entries and streaming entry data, on archives our writer makes.
#include <gtest/gtest.h>

#include <thread>

#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/tests/test_files.h"

namespace {

namespace zw = testing_support::zip_writer;
using zip::test_files::open_bytes;
using zip::test_files::read_entry;

struct Layout {
  const char* what;
  bool data_descriptor;
  bool zip64;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.what; }

class RoundTrip : public testing::TestWithParam<std::tuple<std::uint16_t, Layout>> {};

// Writes a folder, a 200,000-byte file and a small one, then expects the listing to match what was
// written and each entry to read back unchanged, so a method that works in one layout alone fails
// here.
TEST_P(RoundTrip, EveryMethodAndLayoutGivesTheSameBytes) {
  const auto [method, layout] = GetParam();
  const std::string big = zip::test_files::sample_data(200'000, method);
  std::vector<zw::Entry> entries(3);
  entries[0].name = "dir/";
  entries[0].method = zw::Stored;
  entries[0].external_attributes = 040755u << 16;
  entries[1].name = "dir/big.bin";
  entries[1].data = big;
  entries[2].name = "small.txt";
  entries[2].data = "hello";
  for (auto& e : entries) {
    // The empty folder entry keeps Stored; the two files take the method under test.
    if (!e.data.empty()) e.method = method;
    e.data_descriptor = layout.data_descriptor;
    e.zip64 = layout.zip64;
  }
  zw::Options options;
  options.zip64_end = layout.zip64;
  auto archive = open_bytes(zw::write_zip(entries, options));
  ASSERT_TRUE(archive.has_value()) << archive.error();
  ASSERT_EQ(archive->size(), 3u);

  const auto& dir = archive->entry(0);
  EXPECT_EQ(dir.name, "dir/");
  EXPECT_TRUE(dir.is_directory);
  // The Unix mode is the upper half of the external attributes, which is why it was shifted by 16
  // above.
  EXPECT_EQ(dir.unix_mode(), 040755u);
  const auto& file = archive->entry(1);
  EXPECT_EQ(file.index, 1u);
  EXPECT_EQ(file.name, "dir/big.bin");
  EXPECT_FALSE(file.is_directory);
  EXPECT_EQ(file.method, method);
  EXPECT_EQ(file.uncompressed_size, big.size());
  EXPECT_EQ(file.crc32, zw::crc32_of(big));
  EXPECT_EQ(file.has_data_descriptor(), layout.data_descriptor);

  for (std::size_t i = 0; i < 3; ++i) {
    auto data = read_entry(*archive, i);
    ASSERT_TRUE(data.has_value()) << data.error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200,000 raw bytes.
    EXPECT_TRUE(*data == entries[i].data) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RoundTrip,
    testing::Combine(testing::Values<std::uint16_t>(zw::Stored, zw::Deflate, zw::Bzip2, zw::Lzma, zw::Zstd, zw::Xz),
                     testing::Values(Layout{"plain", false, false}, Layout{"descriptor", true, false},
                                     Layout{"zip64", false, true}, Layout{"zip64 and descriptor", true, true})),
    [](const auto& info) {
      // Test names may hold just letters, digits and underscores, so "zip64 and descriptor"
      // becomes zip64_and_descriptor after the method number.
      std::string name = std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

TEST(Archive, LzmaWithAndWithoutEndMarker) {
  const std::string data = zip::test_files::sample_data(100'000, 9);
  for (const bool marker : {true, false}) {
    zw::Entry e;
    e.name = "a.bin";
    e.data = data;
    e.method = zw::Lzma;
    e.lzma_end_marker = marker;
    auto archive = open_bytes(zw::write_zip({e}));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    // Flag bit 1 tells an LZMA reader whether the stream closes with an end marker; without one
    // the end must come from the recorded size.
    EXPECT_EQ(archive->entry(0).flags & 0x2, marker ? 0x2 : 0);
    auto out = read_entry(*archive, 0);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(*out == data);
  }
}

TEST(Archive, ReadsInTinySteps) {
  const std::string data = zip::test_files::sample_data(70'000, 4);
  for (const std::uint16_t method : {zw::Stored, zw::Deflate, zw::Xz}) {
    zw::Entry e;
    e.name = "a.bin";
    e.data = data;
    e.method = method;
    auto archive = open_bytes(zw::write_zip({e}));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    // The step of 1 asks for the output byte by byte, which brings out state lost between two
    // reads.
    auto out = read_entry(*archive, 0, 1);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(*out == data) << method;
  }
}

TEST(Archive, ListsWhatTheCentralDirectoryRecords) {
  std::vector<zw::Entry> entries(4);
  entries[0].name = "link";
  entries[0].data = "target";
  entries[0].method = zw::Stored;
  // 0120000 is the symbolic link type and 0777 the permissions.
  entries[0].external_attributes = 0120777u << 16;
  // Extended timestamp: flags 1, mtime 2024-05-01T00:00:00Z.
  entries[0].central_extra = std::string("\x55\x54\x05\x00\x01", 5) + std::string("\x00\x86\x31\x66", 4);
  entries[1].name = "\x93\xFA\x96\x7B\\";  // Shift_JIS "日本" + "\": a raw folder name
  entries[1].method = zw::Stored;
  // The raw Shift_JIS name decodes to the same text as the Unicode Path field, so the text alone
  // cannot show which was used; name_from_unicode_path below tells.
  entries[2].name = "\x93\xFA.txt";
  entries[2].unicode_path = "日.txt";
  entries[2].data = "x";
  entries[3].name = "dos.txt";
  entries[3].version_made_by = 0x0014;  // MS-DOS: no Unix mode
  entries[3].external_attributes = 0x20;
  auto archive = open_bytes(zw::write_zip(entries, {.comment = "made by a test"}));
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(archive->comment(), "made by a test");

  const auto& link = archive->entry(0);
  EXPECT_TRUE(link.is_symlink());
  // The extra field's last four bytes 00 86 31 66 are little-endian 0x66318600 = 1714521600, the
  // start of 2024-05-01 in UTC.
  EXPECT_EQ(link.modified_unix, 1714521600);
  // The DOS time is a value of its own: the extra field says May, while this is the time the
  // writer records when the entry sets none.
  const auto dos = link.modified_dos();
  EXPECT_EQ(std::tie(dos.year, dos.month, dos.day, dos.hour, dos.minute, dos.second),
            std::make_tuple(2024, 1, 1, 12, 0, 0));

  const auto& folder = archive->entry(1);
  EXPECT_FALSE(folder.name_is_utf8);
  EXPECT_EQ(folder.name, "日本\\");
  EXPECT_EQ(folder.normalized_name(), "日本/");
  EXPECT_TRUE(folder.is_directory);
  EXPECT_EQ(folder.stored_name, entries[1].name);
  // For a raw name, name_bytes() gives the stored bytes, not the UTF-8 text.
  EXPECT_EQ(std::string(folder.name_bytes().begin(), folder.name_bytes().end()), entries[1].name);

  const auto& unicode = archive->entry(2);
  EXPECT_TRUE(unicode.name_is_utf8);
  EXPECT_TRUE(unicode.name_from_unicode_path);
  EXPECT_EQ(unicode.name, "日.txt");
  EXPECT_EQ(unicode.stored_name, "\x93\xFA.txt");

  // The high byte of version_made_by, 0 here, names the host system; for MS-DOS the upper
  // attribute half is not taken as a Unix mode, so no link type can be read from it either.
  EXPECT_FALSE(archive->entry(3).unix_mode().has_value());
  EXPECT_FALSE(archive->entry(3).is_symlink());
}

TEST(Archive, LeadingDataAndEmptyArchives) {
  zw::Entry e;
  e.name = "a.txt";
  e.data = zip::test_files::sample_data(5000, 2);
  for (const bool zip64 : {false, true}) {
    // A self-extractor stub in front: every recorded offset is off by its length.
    auto archive = open_bytes(zw::write_zip({e}, {.leading_data = std::string(4321, 'M'), .zip64_end = zip64}));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    auto data = read_entry(*archive, 0);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_TRUE(*data == e.data);
  }
  auto empty = open_bytes(zw::write_zip({}));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->size(), 0u);
}

TEST(Archive, EntryCountKeptToSixteenBitsWithoutZip64) {
  // Some writers pass 65,535 entries without ZIP64 and keep only the low 16 bits of the count.
  zw::Writer writer;
  zw::Entry e;
  e.method = zw::Stored;
  // 70,000 & 0xFFFF is 4464, the count the end record will state; the reader has to list the
  // 70,000 entries that are really there.
  const std::size_t count = 70'000;
  for (std::size_t i = 0; i < count; ++i) {
    e.name = std::to_string(i);
    e.name.insert(0, 1, 'f');  // not "f" + …: g++ 12 warns falsely on that (-Wrestrict)
    writer.add(e);
  }
  auto archive = open_bytes(writer.finish({.recorded_entry_count = count & 0xFFFF}));
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(archive->size(), count);
  EXPECT_EQ(archive->entry(count - 1).name, "f69999");
}

TEST(Archive, ReadersOfOneFileRunSideBySide) {
  zip::test_files::TempDir dir;
  std::vector<zw::Entry> entries(4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = "e" + std::to_string(i);
    entries[i].data = zip::test_files::sample_data(300'000, static_cast<std::uint32_t>(i));
    // Odd entries use Deflate and even ones Zstd, so two kinds of decoder can run at once.
    entries[i].method = i % 2 ? zw::Deflate : zw::Zstd;
  }
  zip::test_files::write_file(dir.path() / "a.zip", zw::write_zip(entries));
  auto archive = zip::test_files::open_path(dir.path() / "a.zip");
  ASSERT_TRUE(archive.has_value()) << archive.error();
  std::vector<std::string> results(entries.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each thread writes its own slot of results, sized beforehand, so no lock is needed. i is
    // copied because the loop changes it while threads run.
    threads.emplace_back([&, i] {
      auto data = read_entry(*archive, i, 4096);
      // An error becomes text that cannot equal the sample data, so the comparison after the joins
      // reports it.
      results[i] = data ? *data : "error: " + data.error();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(results[i] == entries[i].data) << i;
}

TEST(Archive, FileSourceErrorsAreTheSystemsText) {
  zip::test_files::TempDir dir;
  auto missing = zip::byte_source::FileSource::open(dir.path() / "missing.zip");
  ASSERT_FALSE(missing.has_value());
  // 2 is ENOENT and, below, 21 is EISDIR on Linux, with the system's wording before the number.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // On Linux a folder can be opened for plain reading, so a successful system call alone does not
  // show that the path is a file.
  auto folder = zip::byte_source::FileSource::open(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
