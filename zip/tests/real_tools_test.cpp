// Archives made by real tools (7-Zip, Python's zipfile, Info-ZIP zip, the zstd and xz programs)
// read back byte for byte. Contents are longer than 64 KiB and reach back past 32 KiB.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace zw = testing_support::zip_writer;

// Fixture for tests that let an outside program compress one fixed set of files. SetUp writes the
// set under "in", a test packs those files, and the entries read back are compared with files_,
// which keeps the same bytes in memory. Archives and scratch files go next to "in", not inside it,
// or the tools that pack the whole folder would pick them up as entries.
class RealTools : public testing::Test {
 protected:
  void SetUp() override {
    files_["big.txt"] = zip::test_files::sample_data(600'000, 11);
    files_["zeros.bin"] = std::string(300'000, '\0');  // the longest deflate64 lengths
    // The fixed seed gives the same bytes on every run. The finished file is 210,000 bytes long,
    // and its repeat lies beyond even Deflate64's 64 KiB window.
    std::mt19937 rng(5);
    std::string noise(150'000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    files_["noise.bin"] = noise + noise.substr(0, 60'000);  // a repeat 150,000 bytes back
    files_["sub/small.txt"] = "small file\n";
    files_["sub/empty.txt"] = "";
    files_["sub/日本語.txt"] = zip::test_files::sample_data(40'000, 12);
    for (const auto& [name, data] : files_) zip::test_files::write_file(dir_.path() / "in" / name, data);
  }

  void require(const char* tool) {
    ASSERT_TRUE(zip::test_files::have_tool(tool)) << tool << " is not installed (scripts/setup installs it)";
  }

  // Every file entry holds the file of that name; every folder entry names a folder we made.
  void expect_archive_matches(const fs::path& path, std::uint16_t method) {
    auto archive = zip::test_files::open_path(path);
    ASSERT_TRUE(archive.has_value()) << archive.error();
    // Counts file entries only. The loop looks just at what the archive holds, so without the
    // final comparison with files_.size(), six here, a dropped file would go unnoticed.
    std::size_t seen = 0;
    bool method_seen = false;
    for (const auto& entry : archive->entries()) {
      if (entry.is_directory) {
        EXPECT_EQ(entry.name, "sub/");
        continue;
      }
      const auto it = files_.find(entry.name);
      ASSERT_NE(it, files_.end()) << entry.name;
      // Tools store what does not compress, so the method shows on the big entries only.
      method_seen = method_seen || entry.method == method;
      // A 10,000-byte buffer splits big.txt into at least 60 reads, so decoding has to stop and
      // resume in the middle of an entry.
      auto data = zip::test_files::read_entry(*archive, entry.index, 10'000);
      ASSERT_TRUE(data.has_value()) << entry.name << ": " << data.error();
      // Compared as a bool so that a mismatch prints the entry's name rather than hundreds of
      // kilobytes of binary data.
      EXPECT_TRUE(*data == it->second) << entry.name;
      ++seen;
    }
    EXPECT_EQ(seen, files_.size()) << path;
    EXPECT_TRUE(method_seen) << "no entry used method " << method;
  }

  // Already quoted for the shell, unlike out(), whose plain path must go through quote() before it
  // is put in a command.
  std::string in() const { return zip::test_files::quote(dir_.path() / "in"); }
  fs::path out(const std::string& name) const { return dir_.path() / name; }

  zip::test_files::TempDir dir_;
  std::map<std::string, std::string> files_;
};

TEST_F(RealTools, SevenZip) {
  require("7z");
  struct Case {
    const char* option;
    std::uint16_t method;
  };
  const Case cases[] = {{"-mm=Deflate64 -mx=9", zw::Deflate64},
                        {"-mm=Deflate64 -mx=1", zw::Deflate64},
                        {"-mm=BZip2", zw::Bzip2},
                        {"-mm=LZMA", zw::Lzma},
                        {"-mm=LZMA:eos=off", zw::Lzma},
                        {"-mm=XZ", zw::Xz}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a new file, 7z-0.zip to 7z-5.zip, because "7z a" adds to an archive that
    // already exists and would mix in entries of the case before.
    const fs::path archive = out("7z-" + std::to_string(n++) + ".zip");
    // Changing into the folder first makes names come out as "big.txt", without the folder in
    // front, which is how files_ is keyed.
    ASSERT_EQ(zip::test_files::run("cd " + in() + " && 7z a -tzip " + c.option + " " + zip::test_files::quote(archive) +
                                   " . >/dev/null"),
              0)
        << c.option;
    SCOPED_TRACE(c.option);
    expect_archive_matches(archive, c.method);
  }
}

TEST_F(RealTools, SevenZipPpmdIsRefusedWhenOpening) {
  require("7z");
  const fs::path archive = out("ppmd.zip");
  ASSERT_EQ(zip::test_files::run("cd " + in() + " && 7z a -tzip -mm=PPMd " + zip::test_files::quote(archive) +
                                 " . >/dev/null"),
            0);
  // The refusal has to come from opening itself, before any entry is read. Only the start of the
  // message is compared, so more detail may follow the number.
  auto opened = zip::test_files::open_path(archive);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().starts_with("unsupported compression method 98")) << opened.error();
}

TEST_F(RealTools, PythonZipfile) {
  require("python3");
  // The third argument names a zipfile constant and is looked up with getattr, so the strings in
  // cases must match those constants exactly. Folders are written too, which gives the "sub/"
  // entry that expect_archive_matches allows for.
  const char* script = R"(
import os, sys, zipfile
root, target, method = sys.argv[1], sys.argv[2], getattr(zipfile, sys.argv[3])
with zipfile.ZipFile(target, "w", compression=method) as z:
    for base, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            full = os.path.join(base, name)
            z.write(full, os.path.relpath(full, root))
)";
  zip::test_files::write_file(out("make.py"), script);
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"ZIP_BZIP2", zw::Bzip2}, {"ZIP_LZMA", zw::Lzma}, {"ZIP_DEFLATED", zw::Deflate}, {"ZIP_STORED", zw::Stored}};
  for (const auto& [name, method] : cases) {
    const fs::path archive = out(std::string(name) + ".zip");
    ASSERT_EQ(zip::test_files::run("python3 " + zip::test_files::quote(out("make.py")) + " " + in() + " " +
                                   zip::test_files::quote(archive) + " " + name),
              0);
    SCOPED_TRACE(name);
    expect_archive_matches(archive, method);
  }
}

TEST_F(RealTools, InfoZipStreamingAndZip64) {
  require("zip");
  // Written to a pipe, zip cannot seek back: sizes follow the data in descriptors. -fz forces ZIP64
  // (and then records the directory's offset as 0xFFFFFFFF without a ZIP64 end record).
  const fs::path streamed = out("streamed.zip");
  ASSERT_EQ(zip::test_files::run("cd " + in() + " && zip -q -r -fz - . | cat > " + zip::test_files::quote(streamed)),
            0);
  auto archive = zip::test_files::open_path(streamed);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  // Shows that the archive really has the streamed form; without it the test would also pass on
  // one that has no descriptors at all.
  bool any_descriptor = false;
  for (const auto& entry : archive->entries()) {
    any_descriptor = any_descriptor || entry.has_data_descriptor();
    if (entry.is_directory) continue;
    // zip writes UTF-8 names without the flag; a name that is not plain ASCII is then raw bytes.
    const std::string name = entry.name_is_utf8 ? entry.name : entry.stored_name;
    const auto it = files_.find(name.starts_with("./") ? name.substr(2) : name);
    ASSERT_NE(it, files_.end()) << name;
    auto data = zip::test_files::read_entry(*archive, entry.index);
    ASSERT_TRUE(data.has_value()) << name << ": " << data.error();
    EXPECT_TRUE(*data == it->second) << name;
  }
  EXPECT_TRUE(any_descriptor);
}

TEST_F(RealTools, ZstdAndXzPrograms) {
  require("zstd");
  require("xz");
  struct Case {
    const char* command;
    std::uint16_t method;
  };
  const Case cases[] = {{"zstd -q -19 -c", zw::Zstd},
                        {"zstd -q -3 --long=27 -c", zw::Zstd},
                        {"xz -q -9 -c", zw::Xz},
                        {"xz -q -1 --check=sha256 -c", zw::Xz}};
  for (const Case& c : cases) {
    std::vector<zw::Entry> entries;
    for (const auto& [name, data] : files_) {
      // These programs write bare streams, not ZIP files, so each file is compressed alone and
      // wrapped by write_zip afterwards. "body" is overwritten for each file, which works because
      // its bytes are read into the entry before the next command runs.
      const fs::path compressed = out("body");
      ASSERT_EQ(zip::test_files::run(std::string(c.command) + " " + zip::test_files::quote(dir_.path() / "in" / name) +
                                     " > " + zip::test_files::quote(compressed)),
                0);
      zw::Entry e;
      e.name = name;
      e.flags = 0x800;  // UTF-8 names
      e.data = data;
      e.method = c.method;
      e.compressed = zip::test_files::read_file(compressed);
      entries.push_back(std::move(e));
    }
    zip::test_files::write_file(out("tool.zip"), zw::write_zip(entries));
    SCOPED_TRACE(c.command);
    expect_archive_matches(out("tool.zip"), c.method);
  }
}

}  // namespace
