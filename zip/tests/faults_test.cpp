// Damaged and hostile archives: every fault ends in an error, never in wrong data reported as
// success, and nothing is allocated from a size an archive declares.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/tests/test_files.h"

namespace {

namespace zw = testing_support::zip_writer;
using zip::test_files::open_bytes;
using zip::test_files::read_entry;

// The methods the per-method tests loop over; zw::compress is called with each of them. Tests that
// need compressed bytes to damage either skip Stored or list the other five themselves.
const std::uint16_t kAllMethods[] = {zw::Stored, zw::Deflate, zw::Bzip2, zw::Lzma, zw::Zstd, zw::Xz};

// Fills in only the name, data and method. The tests then set the recorded_* and compressed fields
// by hand, so that what the archive declares and what it holds can differ in one chosen way.
zw::Entry file_entry(std::uint16_t method, std::string data) {
  zw::Entry e;
  e.name = "a.bin";
  e.data = std::move(data);
  e.method = method;
  return e;
}

// Folds both stages into one string. The "open: " prefix marks a fault caught while opening, so a
// test that expects a bare message also proves that the archive opened and that the fault came
// from the entry.
std::string read_error(const std::string& archive_bytes, std::size_t index = 0) {
  auto archive = open_bytes(archive_bytes);
  if (!archive) return "open: " + archive.error();
  auto data = read_entry(*archive, index);
  return data ? "read succeeded" : data.error();
}

// For faults that must be caught before any entry is read. The message carries no prefix here,
// unlike the one read_error gives for a failed open.
std::string open_error(const std::string& archive_bytes) {
  auto archive = open_bytes(archive_bytes);
  return archive ? "opened" : archive.error();
}

TEST(Faults, RecordedCrcOrSizeThatDoNotMatchFailTheRead) {
  const std::string data = zip::test_files::sample_data(100'000, 5);
  for (const std::uint16_t method : kAllMethods) {
    auto e = file_entry(method, data);
    // Flipping the lowest bit guarantees a value other than the true CRC, whatever the data is.
    e.recorded_crc = zw::crc32_of(data) ^ 1;
    EXPECT_EQ(read_error(zw::write_zip({e})),
              fmt::format("CRC-32 mismatch: recorded {:08x}, computed {:08x}", *e.recorded_crc, zw::crc32_of(data)))
        << method;

    // Stored data carries no end of its own, so only the compressed methods can tell these apart.
    if (method == zw::Stored) continue;
    // A fresh entry drops the altered CRC, which leaves the size as the only fault.
    e = file_entry(method, data);
    e.recorded_size = data.size() + 10;
    EXPECT_EQ(read_error(zw::write_zip({e})), "entry data is shorter than its recorded size: 100000 of 100010 bytes")
        << method;
    // Replaces the size set above on the same entry: 100,000 real bytes against 99,990 recorded,
    // so the decoder still has output when the recorded size is reached.
    e.recorded_size = data.size() - 10;
    EXPECT_EQ(read_error(zw::write_zip({e})), "entry data is longer than its recorded size of 99990 bytes") << method;
  }
}

TEST(Faults, CutShortDataFails) {
  const std::string data = zip::test_files::sample_data(100'000, 6);
  for (const std::uint16_t method : kAllMethods) {
    auto e = file_entry(method, data);
    std::string body = zw::compress(method, data);
    // The entry's data stays whole, so it still records 100,000 bytes while only half of the body
    // is there.
    body.resize(body.size() / 2);
    e.compressed = body;
    const std::string error = read_error(zw::write_zip({e}));
    // A stored entry's two sizes must be equal, so 50,000 against 100,000 is refused by comparing
    // the records.
    if (method == zw::Stored) {
      EXPECT_EQ(error, "stored entry 0 records a compressed size of 50000 bytes and a size of 100000 bytes");
    } else {
      // Decoders notice a cut in different ways and at different points, so one of three phrasings
      // is enough. A read that succeeds matches none of them and fails the test.
      EXPECT_TRUE(error.find("unexpected end of compressed data") != std::string::npos ||
                  error.find("corrupt") != std::string::npos || error.find("invalid") != std::string::npos)
          << method << ": " << error;
    }
  }
}

TEST(Faults, EntriesWithNoCompressedBytesFailAsCutShort) {
  // No bytes at all: for LZMA not even its 9-byte header (its reader once copied from the empty
  // chunk's null pointer, which the sanitizer build aborted on).
  for (const std::uint16_t method : {zw::Deflate, zw::Bzip2, zw::Lzma, zw::Zstd, zw::Xz}) {
    auto e = file_entry(method, "some data");
    e.compressed = "";
    EXPECT_EQ(read_error(zw::write_zip({e})), "unexpected end of compressed data") << method;
  }
}

TEST(Faults, DamagedCompressedDataFailsWithTheDecodersWords) {
  const std::string data = zip::test_files::sample_data(100'000, 8);
  for (const std::uint16_t method : {zw::Deflate, zw::Bzip2, zw::Lzma, zw::Zstd, zw::Xz}) {
    auto e = file_entry(method, data);
    std::string body = zw::compress(method, data);
    // XOR with a nonzero value changes each of the 64 bytes, a third of the way in and so past the
    // leading headers. The length stays the same, which keeps this apart from the cut-short case.
    // The body must be at least 96 bytes long for the range to fit.
    for (std::size_t i = body.size() / 3; i < body.size() / 3 + 64; ++i) body[i] = static_cast<char>(body[i] ^ 0x5A);
    e.compressed = body;
    const std::string error = read_error(zw::write_zip({e}));
    // Any error text passes. Damaged input may be rejected by the decoder, or may decode to wrong
    // bytes that only the size or CRC check can catch.
    EXPECT_NE(error, "read succeeded") << method;
  }
}

TEST(Faults, SmallArchiveThatExpandsPastItsRecordedSizeStopsThere) {
  // 64 MiB of zeros deflate to about 64 KiB; recorded as 1,000 bytes, reading must stop at 1,001.
  const std::string zeros(64u << 20, '\0');
  // The data is left empty because the compressed bytes, the CRC and the size are all set by hand
  // below.
  auto e = file_entry(zw::Deflate, "");
  e.compressed = zw::compress(zw::Deflate, zeros);
  // The CRC is right for the first 1,000 zeros. A reader that stopped there and checked only the
  // CRC would report success, so the excess length is the one thing left to detect.
  e.recorded_crc = zw::crc32_of(zeros.substr(0, 1000));
  e.recorded_size = 1000;
  auto archive = open_bytes(zw::write_zip({e}));
  ASSERT_TRUE(archive.has_value());
  auto reader = archive->open_entry(0);
  ASSERT_TRUE(reader.has_value());
  // At 1 MiB the buffer is far larger than the recorded size, so it is not the caller's buffer
  // that limits the output.
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t total = 0;
  std::string error;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n) {
      error = n.error();
      break;
    }
    // A count of zero means a good end of the data, which must not happen here; the assertion also
    // keeps the loop from running on.
    ASSERT_NE(*n, 0u) << "reported success";
    total += *n;
  }
  EXPECT_EQ(error, "entry data is longer than its recorded size of 1000 bytes");
  // Bytes handed out before the error may number up to the recorded size but never more.
  EXPECT_LE(total, 1000u);
}

TEST(Faults, HugeDeclaredSizesAllocateNothing) {
  // A tiny entry that claims 1 TiB, and an LZMA header that asks for a 4 GiB dictionary: neither
  // reserves that memory (the sanitizer build would abort on such an allocation).
  auto e = file_entry(zw::Deflate, "tiny");
  // 1 << 40 is the 1,099,511,627,776 in the message; the read must get through the 4 real bytes
  // and then report the shortfall.
  e.recorded_size = std::uint64_t{1} << 40;
  EXPECT_EQ(read_error(zw::write_zip({e})), "entry data is shorter than its recorded size: 4 of 1099511627776 bytes");

  const std::string data = zip::test_files::sample_data(50'000, 1);
  auto lzma = file_entry(zw::Lzma, data);
  std::string body = zw::compress(zw::Lzma, data);
  // The dictionary size is the little-endian number in the last four bytes of the 9-byte header,
  // offsets 5 to 8. The bytes before it are left alone so that the stream still decodes.
  body[5] = body[6] = body[7] = body[8] = '\xFF';  // dictionary size 0xFFFFFFFF
  lzma.compressed = body;
  auto archive = open_bytes(zw::write_zip({lzma}));
  ASSERT_TRUE(archive.has_value());
  auto out = read_entry(*archive, 0);
  // Success is required: a dictionary declared larger than needed does not change the decoded
  // bytes, so refusing the entry would be wrong too.
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(*out == data);
}

TEST(Faults, OverlappingEntriesAreRefused) {
  // Two directory records that share one local header and its data.
  auto a = file_entry(zw::Deflate, zip::test_files::sample_data(1000, 1));
  // The copy gets its own name, and its offset of 0 points it at the first entry's local header.
  auto b = a;
  b.name = "b.bin";
  b.recorded_offset = 0;
  EXPECT_EQ(open_error(zw::write_zip({a, b})), "entries 0 and 1 overlap");

  // An entry whose recorded compressed size runs over the next entry's header (the quoted-block bomb).
  auto c = file_entry(zw::Stored, std::string(100, 'x'));
  // Both sizes are raised together, since a stored entry with unequal sizes has a fault of its
  // own. The data really ends after 100 bytes, so the 200 recorded ones reach into the entry that
  // follows.
  c.recorded_compressed_size = 200;
  c.recorded_size = 200;
  auto d = c;
  d.name = "d";
  // d was copied from c, so the false sizes are cleared to leave c as the only entry that lies.
  d.recorded_compressed_size.reset();
  d.recorded_size.reset();
  EXPECT_EQ(open_error(zw::write_zip({c, d})), "entries 0 and 1 overlap");

  // The last entry's data running into the central directory.
  auto last = file_entry(zw::Deflate, "abc");
  // With no entry after it, the limit is the central directory, and the message names the one
  // entry instead of a pair.
  last.recorded_compressed_size = 10'000;
  EXPECT_EQ(open_error(zw::write_zip({last})), "entry 0 lies outside the archive");
}

// The listing's check takes no memory for entries in file order; in any order it must answer
// what the reader's limits answer, with the same positions in the text.
TEST(Faults, TheOverlapCheckAnswersAsTheLimitsDo) {
  using zip::archive::Extent;
  // Adding a header's 30 bytes to this value wraps around to 29, which would seem to fit. The two
  // cases that use it fail if a check adds before it compares.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* what;
    // Each pair is an offset and a compressed size, and every entry also needs 30 bytes for its
    // local header. So {0, 10} ends at 40, {40, 0} at 70 and {70, 5} at 105, which fits exactly;
    // moving the second to 39 makes it overlap the first.
    std::vector<Extent> extents;
    std::uint64_t directory_start;
    std::string error;  // empty: accepted
  } cases[] = {
      {"no entries", {}, 0, ""},
      {"in file order, each fitting", {{0, 10}, {40, 0}, {70, 5}}, 105, ""},
      {"in file order, a header left no room", {{0, 10}, {39, 0}, {70, 5}}, 105, "entries 0 and 1 overlap"},
      {"two records of one header", {{0, 0}, {0, 0}}, 60, "entries 0 and 1 overlap"},
      {"the last running into the directory", {{0, 10}, {40, 0}, {70, 6}}, 105, "entry 2 lies outside the archive"},
      {"a size no file holds", {{0, kMax}, {40, 0}}, 70, "entries 0 and 1 overlap"},
      {"an offset past the directory", {{kMax, 0}}, 70, "entry 0 lies outside the archive"},
      {"out of order, each fitting", {{70, 5}, {0, 10}, {40, 0}}, 105, ""},
      {"out of order, overlapping", {{70, 5}, {0, 10}, {39, 0}}, 105, "entries 1 and 2 overlap"},
      {"out of order, sharing a header", {{40, 0}, {0, 0}, {40, 0}}, 70, "entries 0 and 2 overlap"},
  };
  for (const auto& c : cases) {
    // Both functions get the same input and must give the same text. Positions in the messages are
    // those in the list, not in offset order: with {70, 5}, {0, 10}, {39, 0} the clash is between
    // entries 1 and 2.
    auto checked = zip::archive::check_no_overlap(c.extents, c.directory_start);
    auto limits = zip::archive::data_limits(c.extents, c.directory_start);
    EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.what;
    EXPECT_EQ(limits ? "" : limits.error(), c.error) << c.what;
  }
}

TEST(Faults, DamagedCentralDirectoriesFailToOpen) {
  const auto entry = file_entry(zw::Deflate, "data");
  struct Case {
    const char* what;
    std::string archive;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"text", "just some text, not an archive", "not a ZIP archive: no end of central directory record"});
  cases.push_back({"empty file", "", "not a ZIP archive: no end of central directory record"});
  {
    std::string bytes = zw::write_zip({entry});
    // The end record is 22 bytes long, so losing 5 leaves no complete one to find.
    cases.push_back(
        {"cut at the end", bytes.substr(0, bytes.size() - 5), "not a ZIP archive: no end of central directory record"});
    // The end record survives at the tail, but the recorded offsets are now 20 bytes too large for
    // the bytes that remain.
    cases.push_back({"cut at the start", bytes.substr(20), "entry 0 lies outside the archive"});
  }
  {
    auto e = entry;
    e.method = 98;  // PPMd
    e.compressed = "whatever";
    cases.push_back({"unsupported method", zw::write_zip({e}), "unsupported compression method 98 (entry 0)"});
  }
  {
    auto e = entry;
    // The explicit length keeps the final zero byte, where a plain C string would end. Both
    // numbers are little-endian: ID 0x1234, then length 0x0040.
    e.central_extra = std::string("\x34\x12\x40\x00", 4);  // says 64 bytes, has none
    cases.push_back({"extra field overflow", zw::write_zip({e}), "extra field longer than the space left (entry 0)"});
  }
  {
    auto e = entry;
    // Here the declared length of 2 does fit, but a Unicode Path field needs a version byte and a
    // 4-byte CRC before its name.
    e.central_extra = std::string("\x75\x70\x02\x00\x01\x00", 6);
    cases.push_back(
        {"incomplete Unicode Path", zw::write_zip({e}), "incomplete Info-ZIP Unicode Path extra field (entry 0)"});
  }
  {
    // The record asks for three ZIP64 values; its field, cut to 8 bytes, holds one.
    auto e = entry;
    e.zip64 = true;
    std::string bytes = zw::write_zip({e});
    // The pattern is the field's ID 1 and its length 0x18, or 24 bytes for three 8-byte values.
    // Searching from the end finds the copy in the central directory, which comes after the local
    // headers; lowering the length byte to 8 leaves one value.
    const std::size_t field = bytes.rfind(std::string("\x01\x00\x18\x00", 4));
    bytes[field + 2] = 8;
    cases.push_back({"incomplete ZIP64 field", bytes, "incomplete ZIP64 extra field (entry 0)"});
  }
  cases.push_back({"count mismatch", zw::write_zip({entry, entry}, {.recorded_entry_count = 3}),
                   "central directory holds 2 entries where its end record says 3"});
  {
    std::string bytes = zw::write_zip({entry});
    // The index relies on the archive ending in a 22-byte end record with no comment after it; the
    // disk number is at offset 4 of that record.
    bytes[bytes.size() - 22 + 4] = 1;  // this disk's number
    cases.push_back({"split archive", bytes, "archives split over several disks are not supported"});
  }
  {
    std::string bytes = zw::write_zip({entry, entry});
    // The last match is the second entry's record, so the error must name entry 1 and the first
    // record must still parse.
    const std::size_t second = bytes.rfind("PK\x01\x02");
    bytes[second + 3] = 9;
    cases.push_back({"bad record signature", bytes, "invalid central directory record signature (entry 1)"});
  }
  for (const Case& c : cases) EXPECT_EQ(open_error(c.archive), c.error) << c.what;
}

TEST(Faults, EntriesThatCannotBeOpened) {
  auto encrypted = file_entry(zw::Deflate, "secret");
  // Bit 0 of the flags marks an encrypted entry. The message comes without "open: ", so such an
  // archive still opens and only reading the entry fails.
  encrypted.flags = 0x1;
  EXPECT_EQ(read_error(zw::write_zip({encrypted})), "encrypted entries are not supported");

  std::string bytes = zw::write_zip({file_entry(zw::Deflate, "data")});
  bytes[0] = 'X';  // the local header's signature
  EXPECT_EQ(read_error(bytes), "invalid local file header signature (entry 0)");

  auto archive = open_bytes(zw::write_zip({}));
  ASSERT_TRUE(archive.has_value());
  // An archive without entries is valid, so it opens; a position past the end comes back as an
  // error result.
  auto none = archive->open_entry(0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no entry at position 0");
}

TEST(Faults, ErrorsStick) {
  auto e = file_entry(zw::Deflate, "data");
  e.recorded_crc = 1;
  auto archive = open_bytes(zw::write_zip({e}));
  ASSERT_TRUE(archive.has_value());
  auto reader = archive->open_entry(0);
  ASSERT_TRUE(reader.has_value());
  // The buffer is larger than the 4 bytes of data, and the very first read must fail instead of
  // handing them out unverified.
  std::vector<std::uint8_t> buffer(100);
  ASSERT_FALSE(reader->read(buffer).has_value());
  // The second read must repeat the error. A zero count here would look like a good end to a
  // caller that tried again.
  auto again = reader->read(buffer);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().starts_with("CRC-32 mismatch"));
}

}  // namespace
