/*
 * Turns minisign text into fixed-size key and signature records and checks a message against them
 * with libsodium. Both parsers take the same path: file_text finds the minisign text, lines cuts
 * it, base64_decode yields the bytes, and exact lengths are tested before fields are copied from
 * fixed offsets. The parsers judge form only; the cryptography is in verify, which needs one
 * result of each. Malformed input comes back as a core::fail text.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing blank belongs to the prefix, so what follows it is exactly the text the global
// signature covers.
constexpr std::string_view kTrusted = "trusted comment: ";

// The static local runs sodium_init once, even when several threads arrive together. It returns 0
// on success and 1 when already initialised, so both count as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Room for the longest result: four characters give three bytes and the extra 3 cover an
  // incomplete last group. A 56-character key line gets 45 bytes and needs 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // Blanks and line ends are skipped. As no end pointer is passed, libsodium fails on text it
  // cannot consume to the end, so trailing junk is an error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, so its owner must outlive them. A final line end adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The text itself when it reads as a minisign file, else the file it base64-encodes.
std::optional<std::string> file_text(std::string_view text, bool key_may_be_bare) {
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded && decoded->starts_with(kUntrusted)) return decoded;
  // A bare key decodes to bytes that start with "Ed", not to a comment line, so it ends up here
  // and is decoded by the caller.
  if (key_may_be_bare && text.find('\n') == std::string_view::npos) return std::string(text);
  return std::nullopt;
}

}  // namespace

core::Result<PublicKey> parse_public_key(std::string_view text) {
  const auto invalid = [] { return core::fail(std::string("invalid minisign public key")); };
  auto file = file_text(text, true);
  if (!file) return invalid();
  auto all = lines(*file);
  std::string_view line = all.empty() ? std::string_view() : all[0];
  if (line.starts_with(kUntrusted)) line = all.size() > 1 ? all[1] : std::string_view();
  auto raw = base64_decode(line);
  // 2 algorithm bytes + 8 of key id + 32 of key = 42; the copies below rely on this length.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return invalid();
  PublicKey key;
  std::copy_n(raw->data() + 2, 8, key.key_id.begin());
  std::copy_n(raw->data() + 10, 32, key.key.begin());
  return key;
}

core::Result<Signature> parse_signature(std::string_view text) {
  const auto invalid = [] { return core::fail(std::string("invalid minisign signature")); };
  auto file = file_text(text, false);
  if (!file) return invalid();
  auto all = lines(*file);
  while (!all.empty() && all.back().empty()) all.pop_back();
  if (all.size() != 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted)) return invalid();
  auto raw = base64_decode(all[1]);
  // 2 algorithm bytes + 8 of key id + 64 of signature = 74.
  if (!raw || raw->size() != 74) return invalid();
  Signature s;
  if (raw->compare(0, 2, "Ed") == 0)
    s.prehashed = false;
  else if (raw->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else
    return invalid();
  std::copy_n(raw->data() + 2, 8, s.key_id.begin());
  std::copy_n(raw->data() + 10, 64, s.signature.begin());
  s.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  auto global = base64_decode(all[3]);
  if (!global || global->size() != 64) return invalid();
  std::copy_n(global->data(), 64, s.global_signature.begin());
  return s;
}

core::Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  if (!sodium_ready()) return core::fail(std::string("the signature library could not be initialised"));
  // Compared before any cryptography, so that a package signed with another key gets an error
  // naming both ids.
  if (key.key_id != signature.key_id)
    return core::fail(fmt::format("the signature was made with key {}, not with the trusted key {}",
                                  key_id_text(signature.key_id), key_id_text(key.key_id)));
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  int checked;
  if (signature.prehashed) {
    // The maximum is 64 bytes, the BLAKE2b-512 length that the "ED" form signs; any other length
    // would give a different hash.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data, message.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), data, message.size(), key.key.data());
  }
  if (checked != 0) return core::fail(std::string("signature verification failed"));
  // Signature bytes first, then the comment without its prefix: the same bytes in the same order
  // as were signed. This ties the comment to this very signature, so a comment moved from another
  // package fails.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0)
    return core::fail(std::string("the trusted comment's signature does not verify"));
  return {};
}

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  std::string out;
  // Starts at the last byte, the most significant one: 01 02 … 08 prints as 0807060504030201.
  // Decrementing inside the test lets the unsigned index stop after 0.
  for (size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

}  // namespace updater::minisign
