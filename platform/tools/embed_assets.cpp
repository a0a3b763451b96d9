// Build tool: turns the interface's build folder into the program's asset table. Each file
// becomes one brotli stream in a binary blob (pulled into the object file with .incbin, so the
// compiler never parses megabytes of literals); the generated source holds the sorted key table,
// the SHA-256 script hashes of the security policy and the per-page inline hashes.
//
//   embed_assets --input DIR [--fallback DIR] --cpp OUT.cpp --blob OUT.bin --symbol NAME
//
// Compressed streams are kept in OUT.bin.cache/ by the SHA-256 of their plain bytes, so a rebuild
// only compresses files that changed; outputs are rewritten only when their bytes differ.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::string plain;
  std::string compressed;
  std::string sha256_hex;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_if_changed(const fs::path& path, const std::string& bytes) {
  if (auto old = read_file(path); old && *old == bytes) return true;
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hash_source(std::string_view bytes) { return "'sha256-" + base64(sha256(bytes)) + "'"; }

std::optional<std::string> compress(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return std::nullopt;
  out.resize(size);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A C++ string literal; octal escapes because hex escapes swallow following hex digits.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The contents of the page's inline <script> (without src) and <style> elements.
struct Inline {
  bool script;
  std::string text;
};
std::vector<Inline> inline_blocks(std::string_view html) {
  std::vector<Inline> out;
  const std::string low = lower(html);
  for (const auto& [tag, script] : {std::pair<std::string, bool>{"script", true}, {"style", false}}) {
    std::size_t at = 0;
    while ((at = low.find("<" + tag, at)) != std::string::npos) {
      const std::size_t name_end = at + 1 + tag.size();
      if (name_end < low.size() && std::isalnum(static_cast<unsigned char>(low[name_end]))) {
        at = name_end;
        continue;
      }
      const std::size_t open_end = low.find('>', at);
      if (open_end == std::string::npos) break;
      const std::string_view attributes = std::string_view(low).substr(name_end, open_end - name_end);
      const std::size_t close = low.find("</" + tag, open_end);
      if (close == std::string::npos) break;
      const bool external = script && attributes.find("src=") != std::string_view::npos;
      if (!external) out.push_back({script, std::string(html.substr(open_end + 1, close - open_end - 1))});
      at = close;
    }
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: embed_assets --input DIR [--fallback DIR] --cpp OUT.cpp --blob OUT.bin --symbol NAME\n");
  return 2;
}

bool has_files(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  for (int i = 1; i + 1 < argc; i += 2) opts[argv[i]] = argv[i + 1];
  if (!opts.contains("--input") || !opts.contains("--cpp") || !opts.contains("--blob") || !opts.contains("--symbol"))
    return usage();
  fs::path input = opts["--input"];
  if (!has_files(input)) {
    if (!opts.contains("--fallback")) {
      std::fprintf(stderr, "embed_assets: %s holds no files\n", input.c_str());
      return 1;
    }
    input = opts["--fallback"];
  }
  const fs::path cpp_path = opts["--cpp"];
  const fs::path blob_path = fs::absolute(opts["--blob"]);
  const std::string symbol = opts["--symbol"];
  const fs::path cache = blob_path.string() + ".cache";
  std::error_code ec;
  fs::create_directories(cache, ec);

  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(input, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    File f;
    f.key = "/" + fs::relative(it->path(), input).generic_string();
    auto plain = read_file(it->path());
    if (!plain) {
      std::fprintf(stderr, "embed_assets: cannot read %s\n", it->path().c_str());
      return 1;
    }
    f.plain = std::move(*plain);
    f.sha256_hex = hex(sha256(f.plain));
    const fs::path cached = cache / (f.sha256_hex + ".br");
    if (auto c = read_file(cached)) {
      f.compressed = std::move(*c);
    } else {
      auto c2 = compress(f.plain);
      if (!c2) {
        std::fprintf(stderr, "embed_assets: brotli failed on %s\n", f.key.c_str());
        return 1;
      }
      f.compressed = std::move(*c2);
      write_if_changed(cached, f.compressed);
    }
    files.push_back(std::move(f));
  }
  if (ec) {
    std::fprintf(stderr, "embed_assets: cannot walk %s: %s\n", input.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::string blob;
  std::string assets_rows;
  std::size_t plain_total = 0;
  for (const auto& f : files) {
    assets_rows += fmt::format("    {{{}, {}u, {}u}},\n", literal(f.key), blob.size(), f.compressed.size());
    blob += f.compressed;
    plain_total += f.plain.size();
  }

  std::vector<const File*> scripts;
  for (const auto& f : files)
    if (f.key.ends_with(".js")) scripts.push_back(&f);
  std::sort(scripts.begin(), scripts.end(), [](const File* a, const File* b) {
    const auto la = lower(fs::path(a->key).filename().string()), lb = lower(fs::path(b->key).filename().string());
    return la != lb ? la < lb : a->key < b->key;
  });
  std::string hash_rows;
  for (const File* f : scripts)
    hash_rows += fmt::format("    {{HashKind::Script, {}}},\n", literal(hash_source(f->plain)));

  std::string page_rows, page_entry_rows;
  std::size_t page_entries = 0;
  for (const auto& f : files) {
    if (!f.key.ends_with(".html")) continue;
    const auto blocks = inline_blocks(f.plain);
    page_rows += fmt::format("    {{{}, {}u, {}u}},\n", literal(f.key), page_entries, blocks.size());
    for (const auto& b : blocks) {
      page_entry_rows +=
          fmt::format("    {{HashKind::{}, {}}},\n", b.script ? "Script" : "Style", literal(hash_source(b.text)));
      ++page_entries;
    }
  }

  // Escaped once for the assembler's string and once more for the C++ literal around it.
  auto escape = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  const std::string escaped_blob = escape(escape(blob_path.string()));
  const std::string blob_symbol = symbol + "_blob";
  std::string cpp = fmt::format(
      "// Generated by embed_assets from {files} files ({compressed} compressed bytes, {plain} plain); do not edit.\n"
      "// blob sha256 {blob_hash}\n"
      "#include <array>\n\n"
      "#include \"platform/assets.h\"\n\n"
      "extern \"C\" const unsigned char {blob_symbol}[];\n"
      "__asm__(\".pushsection .rodata.{blob_symbol},\\\"a\\\",@progbits\\n\"\n"
      "        \".balign 16\\n\"\n"
      "        \".globl {blob_symbol}\\n\"\n"
      "        \".hidden {blob_symbol}\\n\"\n"
      "        \"{blob_symbol}:\\n\"\n"
      "        \".incbin \\\"{blob_path}\\\"\\n\"\n"
      "        \".byte 0\\n\"\n"
      "        \".popsection\\n\");\n\n"
      "namespace platform::assets {{\nnamespace {{\n"
      "constexpr AssetEntry kAssets[] = {{\n{assets}    {{\"\", 0u, 0u}}}};\n"
      "constexpr CspHash kCspHashes[] = {{\n{hashes}    {{HashKind::Script, \"\"}}}};\n"
      "constexpr PageHashes kPages[] = {{\n{pages}    {{\"\", 0u, 0u}}}};\n"
      "constexpr CspHash kPageHashEntries[] = {{\n{page_entries}    {{HashKind::Script, \"\"}}}};\n"
      "}}  // namespace\n\n"
      "const AssetTable& embedded_table() {{\n"
      "  // Each array ends with one sentinel row so that none is empty; the spans leave it out.\n"
      "  static const AssetTable table{{{blob_symbol}, {{kAssets, std::size(kAssets) - 1}},\n"
      "                               {{kCspHashes, std::size(kCspHashes) - 1}}, {{kPages, std::size(kPages) - 1}},\n"
      "                               {{kPageHashEntries, std::size(kPageHashEntries) - 1}}}};\n"
      "  return table;\n"
      "}}\n\n"
      "}}  // namespace platform::assets\n",
      fmt::arg("files", files.size()), fmt::arg("compressed", blob.size()), fmt::arg("plain", plain_total),
      fmt::arg("blob_hash", hex(sha256(blob))), fmt::arg("blob_symbol", blob_symbol),
      fmt::arg("blob_path", escaped_blob), fmt::arg("assets", assets_rows), fmt::arg("hashes", hash_rows),
      fmt::arg("pages", page_rows), fmt::arg("page_entries", page_entry_rows));

  if (!write_if_changed(blob_path, blob) || !write_if_changed(cpp_path, cpp)) {
    std::fprintf(stderr, "embed_assets: cannot write the outputs\n");
    return 1;
  }
  return 0;
}
