#pragma once
// The security-policy source of a script, computed here with OpenSSL so that tests check the
// program's own hashes against an independent reckoning: "'sha256-<base64 of the digest>'".
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace testing_support {

inline std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(n))));
  return "'sha256-" + b64 + "'";
}

}  // namespace testing_support
