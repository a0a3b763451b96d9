/*
 * Signs messages with keys made at run time and feeds the resulting texts to the minisign parser
 * and verifier. Acceptance and tampering go through check, which chains key parsing, signature
 * parsing and verification; malformed texts go straight to the parsers. Refusals are mostly
 * compared by exact error text, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include "updater/minisign.h"
#include "updater/tests/signer.h"

namespace updater::minisign {
namespace {

using test_signer::Signer;

core::Result<void> check(const Signer& signer, std::string_view message, std::string_view signature_text) {
  auto key = parse_public_key(signer.public_key_file());
  EXPECT_TRUE(key) << key.error();
  auto signature = parse_signature(signature_text);
  // A parse error is passed on unchanged, so a caller sees either that or verify's own error.
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, message);
}

TEST(Minisign, PlainAndPrehashedSignaturesVerify) {
  Signer signer;
  // The explicit length keeps the bytes after the NUL: 13 before it, the NUL itself and 10 after
  // make 24. Without it the string would end at "bytes".
  const std::string message = std::string("package bytes\0with a NUL", 24);
  for (bool prehashed : {false, true}) {
    EXPECT_TRUE(check(signer, message, signer.sign(message, prehashed))) << prehashed;
    // The base64 form of the whole file, as manifests carry it.
    EXPECT_TRUE(check(signer, message, signer.sign_base64(message, prehashed))) << prehashed;
    auto parsed = parse_signature(signer.sign(message, prehashed));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1700000000\tfile:package");
  }
}

TEST(Minisign, ATamperedMessageCommentOrKeyIsRefused) {
  Signer signer;
  Signer other;
  const std::string message = "the real package";
  for (bool prehashed : {false, true}) {
    EXPECT_EQ(check(signer, "the real packagf", signer.sign(message, prehashed)).error(),
              "signature verification failed");
    EXPECT_EQ(check(signer, "", signer.sign(message, prehashed)).error(), "signature verification failed");
    // A trusted comment changed after signing: the global signature no longer holds.
    std::string text = signer.sign(message, prehashed, "timestamp:1");
    // Both comments are 11 characters long, so only one digit changes and the message signature
    // stays intact.
    text.replace(text.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(check(signer, message, text).error(), "the trusted comment's signature does not verify");
    // Another key's signature.
    auto wrong = check(signer, message, other.sign(message, prehashed));
    ASSERT_FALSE(wrong);
    // Key ids are random for each Signer, so only the fixed start of the text can be compared.
    EXPECT_TRUE(wrong.error().starts_with("the signature was made with key ")) << wrong.error();
  }
  // The algorithm bytes switched: "ED" over a plain signature does not verify.
  std::string text = signer.sign(message, false);
  auto parsed = parse_signature(text);
  ASSERT_TRUE(parsed);
  // Flipping the flag makes verify treat a signature over the raw message as one over its hash.
  parsed->prehashed = true;
  EXPECT_FALSE(verify(*parse_public_key(signer.public_key_file()), *parsed, message));
}

TEST(Minisign, MalformedTextsAreRefused) {
  Signer signer;
  const std::string good = signer.sign("m");
  // Each text breaks one step. The rfind starts before the final newline, so that entry loses its
  // whole last line, the global signature. The 74 'x' bytes have the right length (2 + 8 + 64) but
  // wrong algorithm bytes.
  std::vector<std::string> bad_signatures = {"",
                                             "not base64 !",
                                             "untrusted comment: x\n",
                                             good.substr(0, good.rfind('\n', good.size() - 2)),
                                             "untrusted comment: x\nAAAA\ntrusted comment: t\nAAAA\n",
                                             "untrusted comment: x\n" + test_signer::base64(std::string(74, 'x')) +
                                                 "\ntrusted comment: t\n" + test_signer::base64(std::string(64, 'x')) +
                                                 "\n",
                                             good + "extra line\n"};
  for (const auto& text : bad_signatures) {
    auto s = parse_signature(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error(), "invalid minisign signature");
  }
  // The last key decodes to the right 42 bytes (2 + 8 + 32), so only its "Xd" start can refuse it.
  const std::vector<std::string> bad_keys = {
      "", "RWQ", "untrusted comment: only a comment\n",
      "untrusted comment: k\n" + test_signer::base64("Xd" + std::string(40, 'k'))};
  for (const auto& text : bad_keys) {
    auto k = parse_public_key(text);
    ASSERT_FALSE(k) << text;
    EXPECT_EQ(k.error(), "invalid minisign public key");
  }
  // The bare key line and the base64 of the whole key file are both accepted.
  const std::string file = signer.public_key_file();
  // Takes what lies between the first newline and the final one; the 2 covers both newlines.
  const std::string line = file.substr(file.find('\n') + 1, file.size() - file.find('\n') - 2);
  EXPECT_TRUE(parse_public_key(line));
  EXPECT_TRUE(parse_public_key(test_signer::base64(file)));
}

}  // namespace
}  // namespace updater::minisign
