#pragma once
// Reader and checker of minisign Ed25519 signatures. A public key is "Ed" + an 8-byte key id + the
// 32-byte key, base64 on one line (optionally after an "untrusted comment:" line). A signature is
// four lines: an untrusted comment, base64 of the algorithm ("Ed": the message is signed as it is,
// "ED": its BLAKE2b-512 hash is signed) + key id + the 64-byte signature, "trusted comment: " +
// text, and base64 of a global signature over the signature followed by the trusted comment.
// Either text may also come base64-encoded as a whole, as release manifests carry them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updater::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

core::Result<PublicKey> parse_public_key(std::string_view text);
core::Result<Signature> parse_signature(std::string_view text);

// Succeeds only when the key ids match, the message's signature holds and the trusted comment's
// global signature holds.
core::Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view message);

// Key id in the form minisign prints (upper-case hex, most significant byte first).
std::string key_id_text(const std::array<unsigned char, 8>& id);

}  // namespace updater::minisign
