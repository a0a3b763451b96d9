/*
 * Builds ZIP archives record by record, in memory or straight into a file. Each `add` compresses
 * the data, writes local header, body and optional descriptor, and collects the matching central
 * record in memory. `finish` then writes those records and the end structures, so it comes once,
 * after the last `add`. Offsets come from a running byte position less the length of any leading
 * data. Recorded overrides replace the computed values in the headers but do not change the body.
 */
#include "testing/zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace testing_support::zip_writer {
namespace {

// Low byte first: 0x0403 becomes 03 04. Bits above the field's width are dropped, which also lets
// the wider writers split their value into halves.
void le16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, std::uint64_t v) {
  le16(out, v & 0xFFFF);
  le16(out, (v >> 16) & 0xFFFF);
}
void le64(std::string& out, std::uint64_t v) {
  le32(out, v & 0xFFFFFFFF);
  le32(out, v >> 32);
}

std::string deflate(std::string_view data, int level) {
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream, since ZIP carries no zlib header or
  // trailer.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // The bound depends on the initialised stream, so it comes after the init; with that much room
  // one Z_FINISH call completes.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The pointer to zlib's global stream type brings zlib's own `deflate` into overload resolution,
  // so this is not a recursive call.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2(std::string_view data, int level) {
  // bzip2's guaranteed bound is one percent plus 600 bytes: 1000 bytes of input get 1610.
  auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                               std::max(1, std::min(level, 9)), 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

std::string lzma_zip(std::string_view data, int level, bool end_marker) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::max(0, std::min(level, 9)))))
    throw std::runtime_error("preset");
  // Without an end marker a reader must stop by the recorded uncompressed size; `add` sets a flag
  // bit to tell the two forms apart.
  options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5];
  lzma_filter props_filter{LZMA_FILTER_LZMA1, &options};
  if (lzma_properties_encode(&props_filter, props) != LZMA_OK) throw std::runtime_error("props");
  std::string out;
  out.push_back(9);  // LZMA SDK version 9.20, as 7-Zip writes it
  out.push_back(20);
  // Length of the property bytes that follow. With the two version bytes and this field, 9 bytes
  // precede the raw stream.
  le16(out, 5);
  out.append(reinterpret_cast<const char*>(props), 5);
  // Room for half as much again plus 1024 bytes; if that is not enough the encoder reports an
  // error and this throws.
  std::string body(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                             reinterpret_cast<std::uint8_t*>(body.data()), &pos, body.size()) != LZMA_OK) {
    throw std::runtime_error("lzma");
  }
  body.resize(pos);
  return out + body;
}

std::string xz(std::string_view data, int level) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(static_cast<std::uint32_t>(std::max(0, std::min(level, 9))), LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(pos);
  return out;
}

std::string zstd(std::string_view data, int level) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

}  // namespace

std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string compress(std::uint16_t method, std::string_view data, int level, bool lzma_end_marker) {
  switch (method) {
    case Stored: return std::string(data);
    case Deflate: return deflate(data, level);
    case Bzip2: return bzip2(data, level);
    case Lzma: return lzma_zip(data, level, lzma_end_marker);
    case Zstd: return zstd(data, level);
    case Xz: return xz(data, level);
    // Deflate64 ends here too, so such an entry must bring its own `compressed` bytes, for which
    // `add` skips this function.
    default: throw std::runtime_error("the writer cannot compress this method");
  }
}

// `base_` is where the archive proper starts: after a 100-byte stub the first entry sits at
// position 100 but records offset 0. The file remains the caller's to close.
Writer::Writer(std::FILE* file, std::string leading_data) : file_(file), base_(leading_data.size()) {
  put(leading_data);
}

void Writer::put(std::string_view bytes) {
  position_ += bytes.size();
  if (file_) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) throw std::runtime_error("fwrite");
  } else {
    out_.append(bytes);
  }
}

void Writer::add(const Entry& e) {
  const std::string body = e.compressed ? *e.compressed : compress(e.method, e.data, e.level, e.lzma_end_marker);
  const std::uint32_t crc = e.recorded_crc.value_or(crc32_of(e.data));
  const std::uint64_t size = e.recorded_size.value_or(e.data.size());
  const std::uint64_t csize = e.recorded_compressed_size.value_or(body.size());
  const std::uint64_t offset = e.recorded_offset.value_or(position_ - base_);
  std::uint16_t flags = e.flags;
  if (e.data_descriptor) flags |= 0x8;
  if (e.method == Lzma && e.lzma_end_marker) flags |= 0x2;
  // The comparison includes 0xFFFFFFFF because that value itself means "see the ZIP64 field".
  // Overrides count too: a recorded size of 5000000000 makes a tiny entry ZIP64.
  const bool big = e.zip64 || size >= 0xFFFFFFFF || csize >= 0xFFFFFFFF || offset >= 0xFFFFFFFF;
  // The version needed to extract, times ten: 4.5 for ZIP64, 6.3 for LZMA, otherwise 2.0. ZIP64
  // takes precedence over LZMA.
  const std::uint16_t needed = big ? 45 : (e.method == Lzma ? 63 : 20);

  std::string both_extra;  // fields written in the local header and the central directory alike
  if (e.unicode_path) {
    le16(both_extra, 0x7075);
    // One version byte and a four-byte CRC come before the path, so a 6-byte path gives 11.
    le16(both_extra, 5 + e.unicode_path->size());
    both_extra.push_back(1);
    // Ties the field to the stored name: readers ignore the Unicode path when this CRC does not
    // match, which an override can provoke.
    le32(both_extra, e.unicode_path_crc.value_or(crc32_of(e.name)));
    both_extra += *e.unicode_path;
  }
  if (e.extended_mtime) {
    le16(both_extra, 0x5455);
    le16(both_extra, 5);
    both_extra.push_back(1);
    le32(both_extra, *e.extended_mtime);
  }

  std::string local;
  le32(local, 0x04034b50);
  le16(local, needed);
  le16(local, flags);
  le16(local, e.method);
  le16(local, e.dos_time);
  le16(local, e.dos_date);
  const bool descriptor = e.data_descriptor;
  // With a descriptor the local CRC and sizes are zero and the real ones follow the body; the
  // central record carries them either way.
  le32(local, descriptor ? 0 : crc);
  le32(local, descriptor ? 0 : (big ? 0xFFFFFFFF : csize));
  le32(local, descriptor ? 0 : (big ? 0xFFFFFFFF : size));
  le16(local, e.name.size());
  std::string local_extra = both_extra;
  if (big) {
    le16(local_extra, 0x0001);
    le16(local_extra, 16);
    // The ZIP64 field puts the uncompressed size first, the reverse of the header and the
    // descriptor.
    le64(local_extra, descriptor ? 0 : size);
    le64(local_extra, descriptor ? 0 : csize);
  }
  le16(local, local_extra.size());
  local += e.name;
  local += local_extra;
  put(local);
  put(body);
  if (descriptor) {
    std::string dd;
    le32(dd, 0x08074b50);
    le32(dd, crc);
    // The descriptor's sizes widen to eight bytes exactly when the local header has a ZIP64 field,
    // which is how a reader can tell the width.
    if (big) {
      le64(dd, csize);
      le64(dd, size);
    } else {
      le32(dd, csize);
      le32(dd, size);
    }
    put(dd);
  }

  std::string extra = both_extra;
  if (big) {
    le16(extra, 0x0001);
    // Three eight-byte values here against two in the local header, which has no offset to record.
    le16(extra, 24);
    le64(extra, size);
    le64(extra, csize);
    le64(extra, offset);
  }
  extra += e.central_extra;
  le32(central_, 0x02014b50);
  le16(central_, e.version_made_by);
  le16(central_, needed);
  le16(central_, flags);
  le16(central_, e.method);
  le16(central_, e.dos_time);
  le16(central_, e.dos_date);
  le32(central_, crc);
  le32(central_, big ? 0xFFFFFFFF : csize);
  le32(central_, big ? 0xFFFFFFFF : size);
  le16(central_, e.name.size());
  le16(central_, extra.size());
  le16(central_, 0);  // comment
  le16(central_, 0);  // disk
  le16(central_, 0);  // internal attributes
  le32(central_, e.external_attributes);
  le32(central_, big ? 0xFFFFFFFF : offset);
  central_ += e.name;
  central_ += extra;
  ++count_;
}

std::string Writer::finish(const Options& options) {
  // Offsets count from the archive's own start, as when a stub is put in front of a finished archive.
  const std::uint64_t start = position_ - base_;
  put(central_);
  const std::uint64_t count = options.recorded_entry_count.value_or(count_);
  // An overridden count takes part, so recording 70000 entries forces the ZIP64 end even for a
  // small archive.
  const bool zip64 = options.zip64_end || count >= 0xFFFF || start >= 0xFFFFFFFF || central_.size() >= 0xFFFFFFFF;
  std::string end;
  if (zip64) {
    const std::uint64_t record = position_ - base_;
    le32(end, 0x06064b50);
    // The record's size leaves out its signature and this field: 56 - 12 = 44.
    le64(end, 44);
    le16(end, 0x031E);
    le16(end, 45);
    le32(end, 0);
    le32(end, 0);
    le64(end, count);
    le64(end, count);
    le64(end, central_.size());
    le64(end, start);
    le32(end, 0x07064b50);
    le32(end, 0);
    // Points the locator at the ZIP64 end record, whose position was taken after the central
    // directory was written.
    le64(end, record);
    le32(end, 1);
  }
  le32(end, 0x06054b50);
  le16(end, 0);
  le16(end, 0);
  le16(end, zip64 ? 0xFFFF : count);
  le16(end, zip64 ? 0xFFFF : count);
  le32(end, zip64 ? 0xFFFFFFFF : central_.size());
  le32(end, zip64 ? 0xFFFFFFFF : start);
  le16(end, options.comment.size());
  end += options.comment;
  put(end);
  // With a file nothing was gathered in `out_`, so the result is empty.
  return std::move(out_);
}

std::string write_zip(const std::vector<Entry>& entries, const Options& options) {
  // `finish` does not look at the leading data, so it has to be handed over here.
  Writer writer(nullptr, options.leading_data);
  for (const Entry& e : entries) writer.add(e);
  return writer.finish(options);
}

}  // namespace testing_support::zip_writer
