// The inflater against zlib for deflate, and against hand-made streams for what only deflate64
// has (length code 285 with 16 extra bits, distance codes 30 and 31, 64 KiB reach).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/zip_writer.h"
#include "zip/inflate64.h"
#include "zip/tests/test_files.h"

namespace {

using zip::inflate64::Format;
using zip::inflate64::Inflater;

// Hands the compressed bytes out in chunks of a fixed size.
class ChunkedInput final : public zip::inflate64::Input {
 public:
  // Keeps a reference to the data, so the string must outlive this object and the spans it hands
  // out. The chunk size must be at least 1, or each chunk would be empty.
  ChunkedInput(const std::string& data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  // Returns views into the string without copying. The last chunk may be shorter, and once the
  // data is used up each further call gives an empty span, which stands for the end of the input.
  // pos_ never passes the size, so the subtraction cannot wrap.
  core::Result<std::span<const std::uint8_t>> next_chunk() override {
    const std::size_t n = std::min(chunk_, data_.size() - pos_);
    std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(data_.data()) + pos_, n);
    pos_ += n;
    return out;
  }

 private:
  const std::string& data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Reads until a zero count and joins the pieces. On an error the output so far is dropped and only
// the error is returned. The chunk and buffer sizes set where the inflater has to stop and resume,
// which is what many of the tests vary.
core::Result<std::string> inflate(const std::string& compressed, Format format, std::size_t chunk = 1 << 16,
                                  std::size_t out_size = 1 << 16) {
  ChunkedInput input(compressed, chunk);
  Inflater inflater(format);
  std::string out;
  std::vector<std::uint8_t> buffer(out_size);
  for (;;) {
    auto n = inflater.read(buffer, input);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

std::string zlib_deflate(const std::string& data, int level, int strategy) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate with a 32 KiB window and no header or
  // checksum, the form the inflater reads.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  // deflateBound is asked after the init, so it accounts for the level and strategy. With that
  // much room a single Z_FINISH call completes the stream, and total_out then gives its true
  // length.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's stream of the pieces with the given flush after each: every sync or full flush ends in
// an empty stored block, whose header lands anywhere, the stream's last bytes included. The
// offsets where the flushes end are added to `flush_ends`.
std::string zlib_flushed(const std::vector<std::string>& pieces, int flush, int level, int strategy,
                         std::vector<std::size_t>* flush_ends = nullptr) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::size_t total = 0;
  for (const std::string& piece : pieces) total += piece.size();
  // The bound covers one finishing call without flushes. Each flush adds a few bytes of its own,
  // hence the extra 16 per piece and the 64 on top.
  std::string out(deflateBound(&z, total) + pieces.size() * 16 + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (const std::string& piece : pieces) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    // An empty piece after a flush of the same kind gives zlib nothing to do: it returns
    // Z_BUF_ERROR, writes nothing and can carry on. Two recorded flush ends can then be equal.
    deflate(&z, flush);
    if (flush_ends != nullptr) flush_ends->push_back(z.total_out);
  }
  // Closes the stream with a block marked final, so the last flush is still followed by a few
  // bytes.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string unhex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit is ignored, and std::stoi throws on a pair that
  // does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Writes deflate bit streams: values LSB first, Huffman codes MSB first.
class BitWriter {
 public:
  // Used for header fields, extra bits and stored bytes. With a width of 0 it writes nothing,
  // which is how codes without extra bits pass through.
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) put_bit((value >> i) & 1);
  }
  // Counts down from the top bit; testing before the decrement lets the unsigned index stop at 0
  // without wrapping.
  void put_code(std::uint32_t code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) put_bit((code >> i) & 1);
  }
  void align() {
    while (count_ != 0) put_bit(0);
  }
  // Does not align first, so a stored block's caller has to call align() before its lengths and
  // bytes.
  void put_byte(std::uint8_t b) { put(b, 8); }
  // Fixed-code literal/length symbol.
  void fixed_symbol(unsigned symbol) {
    // The four ranges are deflate's fixed code. For example, 'a' (97) becomes 0x91 in 8 bits, the
    // end of block (256) seven zero bits, and 285 becomes 0xC5 in 8 bits. Symbols 286 and 287 can
    // be written too, though they are not valid in a stream.
    if (symbol < 144)
      put_code(0x30 + symbol, 8);
    else if (symbol < 256)
      put_code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      put_code(symbol - 256, 7);
    else
      put_code(0xC0 + symbol - 280, 8);
  }
  // Pads the last byte with zero bits; without that, up to seven bits still waiting in current_
  // would be lost.
  std::string finish() {
    align();
    return out_;
  }

 private:
  void put_bit(unsigned bit) {
    // Fills each byte from its lowest bit upwards, and hands it over once eight bits are in.
    current_ |= bit << count_;
    if (++count_ == 8) {
      out_.push_back(static_cast<char>(current_));
      current_ = 0;
      count_ = 0;
    }
  }
  std::string out_;
  // The bits not yet written out; count_ says how many there are, from 0 to 7 between calls.
  unsigned current_ = 0;
  unsigned count_ = 0;
};

// Smallest length for each of the symbols 257 to 284. kLengthExtra runs parallel to it and gives
// the number of extra bits that are added to the base.
constexpr unsigned kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                    27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
constexpr unsigned kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Smallest distance for each of the 32 codes. The last two exist only in deflate64; with 14 extra
// bits, code 31 reaches 49,153 + 16,383 = 65,536.
constexpr unsigned kDistanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                      49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                      2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};

// A match in a fixed-code block; lengths past 257 use deflate64's code 285.
void fixed_match(BitWriter& w, unsigned length, unsigned distance) {
  // Deflate64 stores such a length minus 3 in 16 bits, so 258 is written as 255 and 65,538 as
  // 65,535. Plain deflate would read those bits as something else, so this branch is for deflate64
  // streams only.
  if (length > 257) {
    w.fixed_symbol(285);
    w.put(length - 3, 16);
  } else {
    // Searches down for the largest base that is not above the length. Length 100 stops at base
    // 99, which gives symbol 279 and the value 1 in 4 extra bits. The length must be at least 3,
    // or the search would run off the front of the table.
    unsigned code = 27;
    while (kLengthBase[code] > length) --code;
    w.fixed_symbol(257 + code);
    w.put(length - kLengthBase[code], kLengthExtra[code]);
  }
  // The same search for the distance, which must be at least 1. Distance 40,000 stops at code 30
  // with base 32,769, leaving 7,231 for the extra bits.
  unsigned dcode = 31;
  while (kDistanceBase[dcode] > distance) --dcode;
  w.put_code(dcode, 5);
  // From code 4 on, each pair of codes has one more extra bit than the pair before: 1 bit for code
  // 4, 14 for code 30. The first four have none and are kept out of the formula, which would wrap
  // for codes 0 and 1.
  w.put(distance - kDistanceBase[dcode], dcode < 4 ? 0 : dcode / 2 - 1);
}

// Appends what a decoder should produce for the match. It copies byte by byte because the source
// may overlap the bytes being written: "ab" with length 5 and distance 2 becomes "abababa". The
// start is fixed before the string grows, and the distance must not exceed its size.
void expect_match(std::string& out, unsigned length, unsigned distance) {
  const std::size_t from = out.size() - distance;
  for (unsigned i = 0; i < length; ++i) out.push_back(out[from + i]);
}

TEST(Inflate, DeflateMatchesZlibForEveryBlockKindAndChunking) {
  const std::string data = zip::test_files::sample_data(300'000, 1);
  struct Compression {
    int level;
    int strategy;
  };
  // Level 0 gives stored blocks, and 300,000 bytes need several, as one holds at most 65,535.
  // Z_FIXED forces the fixed codes, while the other settings vary how matches are found and leave
  // zlib to choose the block kind.
  const Compression compressions[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY},
                                      {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},
                                      {6, Z_HUFFMAN_ONLY},     {6, Z_RLE}};
  for (const auto& c : compressions) {
    const std::string compressed = zlib_deflate(data, c.level, c.strategy);
    // One byte at a time stops the inflater inside nearly every field, 5 bytes shifts those stops
    // about, and 1 MiB gives it the whole stream at once.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      for (const std::size_t out : {std::size_t{1}, std::size_t{777}, std::size_t{1} << 20}) {
        if (chunk == 1 && out == 1) continue;  // the slowest pair adds nothing the others miss
        auto result = inflate(compressed, Format::Deflate, chunk, out);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(*result == data) << "level " << c.level << " strategy " << c.strategy << " chunk " << chunk;
      }
    }
  }
}

// Stored-block headers near the end of the stream, fed at every chunk size and output size: the
// byte alignment must survive the end of the input and every chunk boundary.
TEST(Inflate, StoredBlocksAtEveryChunkBoundary) {
  struct Case {
    std::string what;
    std::string stream;
    std::string expected;
    bool deflate64_too;  // no length-258 matches, so the stream means the same in deflate64
  };
  std::vector<Case> cases = {
      {"fixed block, empty stored block, final stored block", unhex("aaaaaa00040000ffff"), "zzx", true},
      {"shorter form of the same", unhex("aaaa00040000ffff"), "zx", true},
      {"fixed block, empty stored block, empty final block", unhex("620a00000000ffff0300"), "\x02P", true},
  };
  // A fixed seed repeats the same random numbers, so a failing case can be run again.
  std::mt19937 rng(15);
  for (const int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
    for (const int level : {0, 1, 6, 9}) {
      for (const int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY}) {
        std::vector<std::string> pieces;
        std::string data;
        for (int i = 0; i < 12; ++i) {
          // Up to 19 copies of one letter, possibly none, so that flushes come close together and
          // some follow no new data.
          std::string piece(rng() % 20, static_cast<char>('a' + rng() % 3));
          if (i % 3 == 0) piece.push_back(static_cast<char>(rng()));
          data += piece;
          pieces.push_back(std::move(piece));
        }
        // Huffman-only streams contain no matches at all, so they are the generated ones that may
        // also be read as deflate64.
        cases.push_back({std::string(flush == Z_SYNC_FLUSH ? "sync" : "full") + " flush, level " +
                             std::to_string(level) + (strategy == Z_HUFFMAN_ONLY ? ", Huffman only" : ""),
                         zlib_flushed(pieces, flush, level, strategy), data, strategy == Z_HUFFMAN_ONLY});
      }
    }
  }
  for (const Case& c : cases) {
    std::vector<std::size_t> chunks;
    // With chunk size k the first boundary falls after byte k, so over the loop each byte of the
    // stream gets its turn next to a boundary. The largest size takes in the whole stream with
    // room to spare.
    for (std::size_t chunk = 1; chunk <= c.stream.size() + 1; ++chunk) chunks.push_back(chunk);
    chunks.push_back(42'001);
    for (const Format format : {Format::Deflate, Format::Deflate64}) {
      if (format == Format::Deflate64 && !c.deflate64_too) continue;
      for (const std::size_t chunk : chunks) {
        // Varies the output size without doubling the runs: even chunk sizes write one byte per
        // read, odd ones up to 64 KiB.
        const std::size_t out = chunk % 2 == 0 ? 1 : std::size_t{1} << 16;
        auto result = inflate(c.stream, format, chunk, out);
        ASSERT_TRUE(result.has_value()) << c.what << ", chunk " << chunk << ": " << result.error();
        EXPECT_TRUE(*result == c.expected) << c.what << ", chunk " << chunk;
      }
    }
  }
}

// A long flushed stream cut into chunks so that a boundary falls on or just before the end of a
// flush (the empty stored block's header and lengths), at 42,001 bytes and around it.
TEST(Inflate, FlushesAtTheEdgeOfLargeChunks) {
  std::mt19937 rng(42);
  std::vector<std::string> pieces;
  std::string data;
  // Pieces of 50 to 449 bytes make for hundreds of flushes, so one ends soon after any given
  // offset.
  while (data.size() < 300'000) {
    std::string piece = zip::test_files::sample_data(50 + rng() % 400, rng());
    data += piece;
    pieces.push_back(std::move(piece));
  }
  for (const int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
    std::vector<std::size_t> ends;
    const std::string compressed = zlib_flushed(pieces, flush, 6, Z_DEFAULT_STRATEGY, &ends);
    // Ensures that the 42,001-byte chunks really cut the stream at least twice.
    ASSERT_GT(compressed.size(), 2 * 42'001u);
    std::vector<std::size_t> chunks = {42'001};
    // The ends are recorded in rising order, so this is the first flush to end at or after that
    // offset.
    const auto end = std::ranges::find_if(ends, [](std::size_t e) { return e >= 42'001; });
    ASSERT_NE(end, ends.end());
    // The first chunk then stops from 0 to 8 bytes before the flush ends. A flush closes with four
    // bytes of lengths after its padded block header, so these cuts land after the lengths, inside
    // them, and in the header or the data before it.
    for (std::size_t back = 0; back <= 8; ++back) chunks.push_back(*end - back);
    for (const std::size_t chunk : chunks) {
      auto result = inflate(compressed, Format::Deflate, chunk, 65'536);
      ASSERT_TRUE(result.has_value()) << "chunk " << chunk << ": " << result.error();
      EXPECT_TRUE(*result == data) << "chunk " << chunk;
    }
  }
}

// What a user saw: a valid deflate64 entry whose stream ends in a flush failed to read.
TEST(Inflate, Deflate64EntryEndingInAFlushReads) {
  namespace zw = testing_support::zip_writer;
  const std::string data = zip::test_files::sample_data(100'000, 9);
  std::vector<std::string> pieces;
  // Gives 15 pieces, the last of 2,000 bytes, since substr stops at the end of the string.
  for (std::size_t at = 0; at < data.size(); at += 7'000) pieces.push_back(data.substr(at, 7'000));
  zw::Entry entry;
  entry.name = "flushed.bin";
  // The plain data is set along with the ready-made stream, so the size and CRC the entry records
  // describe what the stream must decode to.
  entry.data = data;
  entry.method = zw::Deflate64;
  // Literals only: zlib's length code 285 would mean something else in deflate64.
  entry.compressed = zlib_flushed(pieces, Z_SYNC_FLUSH, 6, Z_HUFFMAN_ONLY);
  auto archive = zip::test_files::open_bytes(zw::write_zip({entry}));
  ASSERT_TRUE(archive.has_value()) << archive.error();
  for (const std::size_t buffer : {std::size_t{1'000}, std::size_t{1} << 16}) {
    auto read = zip::test_files::read_entry(*archive, 0, buffer);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(*read == data);
  }
}

TEST(Inflate, EmptyAndTinyStreams) {
  // Even the empty string compresses to a final block, which must give no bytes and no error. The
  // 70,000 equal letters bring in long overlapping matches and more output than inflate's 64 KiB
  // buffer takes in one read.
  for (const std::string& data : {std::string(), std::string("a"), std::string(70'000, 'z')}) {
    auto result = inflate(zlib_deflate(data, 6, Z_DEFAULT_STRATEGY), Format::Deflate);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, data);
  }
}

TEST(Inflate, Deflate64ReachesBack64KiBWithLongLengths) {
  std::mt19937 rng(7);
  std::string stored(50'000, '\0');
  // Random contents make a copy from a wrong distance show up as different bytes.
  for (char& c : stored) c = static_cast<char>(rng());

  BitWriter w;
  w.put(0, 1);  // not final
  w.put(0, 2);  // stored
  // The lengths of a stored block start on a byte boundary, so the rest of the header's byte is
  // padded.
  w.align();
  // Stored blocks hold at most 65,535 bytes; one is enough here.
  w.put(static_cast<std::uint32_t>(stored.size()), 16);
  // The second length is the first with its bits inverted, as a check: 50,000 is 0xC350, so this
  // is 0x3CAF. The mask cuts the wider complement down to 16 bits.
  w.put(static_cast<std::uint32_t>(~stored.size() & 0xFFFF), 16);
  for (const char c : stored) w.put_byte(static_cast<std::uint8_t>(c));
  w.put(1, 1);  // final
  w.put(1, 2);  // fixed codes
  std::string expected = stored;
  // A length of 0 stands for the literal 'Z' instead of a match.
  struct Step {
    unsigned length;
    unsigned distance;
  };
  // Distance codes 30 and 31, length code 285 with its 16 extra bits up to the largest, 65,538.
  const Step steps[] = {{100, 40'000}, {0, 0}, {65'538, 1}, {500, 60'000}, {70, 65'536}, {258, 49'153}, {3, 32'769}};
  // The order matters because a distance may not exceed the output so far. After 50,000 stored
  // bytes, 40,000 is in reach; the match of 65,538 brings the output to 115,639 bytes, and only
  // then can 60,000 and 65,536 be used.
  for (const Step& s : steps) {
    if (s.length == 0) {
      w.fixed_symbol('Z');
      expected.push_back('Z');
      continue;
    }
    // The stream and the expected text are extended by the same step, so they cannot drift apart.
    fixed_match(w, s.length, s.distance);
    expect_match(expected, s.length, s.distance);
  }
  w.fixed_symbol(256);
  const std::string compressed = w.finish();

  // The 1,000-byte output buffer is far smaller than the longest match, so a match has to be
  // carried on across many reads.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
    auto result = inflate(compressed, Format::Deflate64, chunk, 1000);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result == expected);
  }
  // Plain deflate has no distance code 30.
  auto plain = inflate(compressed, Format::Deflate);
  // The first match already fails: length 100 is coded alike in both formats, but distance 40,000
  // needs code 30.
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "invalid distance code");
}

TEST(Inflate, LengthCode285IsFixedAt258InPlainDeflate) {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  w.fixed_symbol('a');
  // No extra bits follow the symbol here. One literal plus a match of 258 gives 259 letters; a
  // decoder that took 16 extra bits would swallow the distance and the end of the block.
  w.fixed_symbol(285);
  w.put_code(0, 5);  // distance 1
  w.fixed_symbol(256);
  auto result = inflate(w.finish(), Format::Deflate);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, std::string(259, 'a'));
}

TEST(Inflate, EveryCutShortStreamFails) {
  const std::string data = zip::test_files::sample_data(4'000, 3);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const std::string compressed = zlib_deflate(data, 6, strategy);
    // Covers every proper prefix, from no bytes at all to all but the last. The end-of-block code
    // finishes in the last byte, so even that one missing byte must be reported as a cut.
    for (std::size_t n = 0; n < compressed.size(); ++n) {
      auto result = inflate(compressed.substr(0, n), Format::Deflate, 512);
      ASSERT_FALSE(result.has_value()) << "prefix " << n;
      EXPECT_EQ(result.error(), "unexpected end of compressed data") << "prefix " << n;
    }
  }
  // A cut inside a stored block too.
  const std::string stored = zlib_deflate(data, 0, Z_DEFAULT_STRATEGY);
  auto result = inflate(stored.substr(0, stored.size() / 2), Format::Deflate);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "unexpected end of compressed data");
}

TEST(Inflate, DamagedStreamsFailWithZlibsWords) {
  struct Case {
    const char* what;
    std::string stream;
    const char* error;
  };
  std::vector<Case> cases;
  // The low three bits are all ones: a final block of type 3, which deflate does not define.
  // Explicit string lengths matter in the next case, whose zero bytes would end a C string.
  cases.push_back({"block type 3", std::string("\x07", 1), "invalid block type"});
  // A length of 5 needs the inverted value 0xFFFA after it, not 0.
  cases.push_back({"stored lengths", std::string("\x01\x05\x00\x00\x00", 5), "invalid stored block lengths"});
  {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    // Even the smallest distance is too far when nothing has been written yet.
    fixed_match(w, 3, 1);
    cases.push_back({"distance before any output", w.finish(), "invalid distance too far back"});
  }
  {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    // The fixed code has a bit pattern for 286, so it decodes to a symbol and must be refused for
    // having no meaning.
    w.fixed_symbol(286);
    cases.push_back({"length symbol 286", w.finish(), "invalid literal/length code"});
  }
  {
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    // The field counts from 257, so 29 means 286, the most deflate allows. That leaves the
    // distance count, which starts from 1, as the only fault.
    w.put(29, 5);  // 286 literal/length codes
    w.put(31, 5);  // 32 distance codes: too many for deflate, fine for deflate64
    w.put(0, 4);
    // The zero bytes keep the input from running out first, which would give the cut-short error
    // instead.
    cases.push_back({"32 distance codes", w.finish() + std::string(8, '\0'), "too many length or distance symbols"});
  }
  for (const Case& c : cases) {
    auto result = inflate(c.stream, Format::Deflate);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

}  // namespace
