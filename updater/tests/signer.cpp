/*
 * Produces minisign key and signature texts with libsodium, so tests can sign any message under a
 * throwaway key. The constructor makes the key pair and a random key id; public_key_file and sign
 * both embed that id, which is how a verifier matches a signature to its key. sign_base64 wraps
 * the output of sign once more.
 */
#include "updater/tests/signer.h"

#include <sodium.h>

#include <stdexcept>

namespace updater::test_signer {

std::string base64(std::string_view bytes) {
  // The macro counts the terminating NUL: 42 bytes give 56 characters, so 57 are reserved.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Signer::Signer() {
  // Must come before the other sodium calls. It returns 1 when already initialised, so only a
  // negative value is a failure and several Signers can exist.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(public_key_, secret_key_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string Signer::public_key_file() const {
  // Algorithm, key id and key: 2 + 8 + 32 = 42 bytes.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_), 8);
  raw.append(reinterpret_cast<const char*>(public_key_), 32);
  return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
}

std::string Signer::sign(std::string_view message, bool prehashed, std::string_view trusted_comment) const {
  unsigned char signature[64];
  if (prehashed) {
    // The 64-byte hash takes the message's place as the signed data.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    crypto_sign_detached(signature, nullptr, hash, sizeof hash, secret_key_);
  } else {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_);
  }
  std::string raw = prehashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_), 8);
  raw.append(reinterpret_cast<const char*>(signature), 64);
  // The second signature covers the first one's 64 bytes plus the comment text, which ties the
  // comment to this signature. The "trusted comment: " label and the newline are left out.
  std::string global_message(reinterpret_cast<const char*>(signature), 64);
  global_message += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key_);
  return "untrusted comment: signature from minisign secret key\n" + base64(raw) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
}

std::string Signer::sign_base64(std::string_view message, bool prehashed, std::string_view trusted_comment) const {
  return base64(sign(message, prehashed, trusted_comment));
}

// Fields are separated by tabs; for "0.3.0" the last one is "version:0.3.0".
std::string release_comment(std::string_view version) {
  return "timestamp:1700000000\tfile:quorvel\tversion:" + std::string(version);
}

}  // namespace updater::test_signer
