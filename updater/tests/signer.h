#pragma once
// A minisign key made at test time, and signatures in minisign's text form made with it.
#include <string>
#include <string_view>

namespace updater::test_signer {

class Signer {
 public:
  Signer();  // a fresh key pair

  // "untrusted comment: …" + the key line.
  std::string public_key_file() const;
  // The four-line signature file; `prehashed` signs the BLAKE2b-512 hash ("ED").
  std::string sign(std::string_view message, bool prehashed = false,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;
  // The same, base64-encoded as a whole, as release manifests carry it.
  std::string sign_base64(std::string_view message, bool prehashed = false,
                          std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;

 private:
  unsigned char key_id_[8];
  unsigned char public_key_[32];
  unsigned char secret_key_[64];
};

std::string base64(std::string_view bytes);

// The trusted comment of a release signed for `version`, as the release steps write it.
std::string release_comment(std::string_view version);

}  // namespace updater::test_signer
