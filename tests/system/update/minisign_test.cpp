/*
 * Checks minisign key parsing and signature verification against keys and signatures made by the
 * test support's minisign helpers. Each test gets a fresh key pair in its own temporary folder,
 * signs a short message, usually alters one thing, and compares the exact error text. Those texts
 * tell a foreign key, a failed signature, an unknown algorithm and unreadable data apart.
 */
#include "system/update/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include <sodium.h>

#include "system/support/minisign_tool.h"
#include "base/temp_folder.h"
#include "system/support/files.h"

namespace ombrel::platform {
namespace {

using testing::SignatureForm;

class MinisignTest : public ::testing::Test {
 protected:
  MinisignTest()
      : keys_(testing::minisign_generate(folder_.path(), "maker")),
        key_(MinisignPublicKey::parse_base64(keys_.public_key_base64()).value()) {}

  std::string sign(std::string_view message, SignatureForm form = SignatureForm::prehashed) {
    return testing::minisign_sign(keys_, message, form, folder_.path());
  }

  // Declaration order matters here: the path of folder_ goes to the generator of keys_, and key_
  // is parsed from keys_. Members are initialised in the order they are declared, whatever the
  // constructor's list says.
  testing::TempFolder folder_;
  testing::MinisignKeyPair keys_;
  MinisignPublicKey key_;
};

// 152 base64 characters are 38 groups of four, so the encoded text is 112 to 114 bytes: the whole
// key file with its comment line, not the bare key.
TEST_F(MinisignTest, configured_key_is_the_152_character_base64_of_the_key_file) {
  EXPECT_EQ(keys_.public_key_base64().size(), 152u);
  EXPECT_TRUE(MinisignPublicKey::parse(keys_.public_key_text()).ok());
}

TEST_F(MinisignTest, both_signature_forms_of_minisign_verify) {
  const std::string message = "PK\x03\x04 package bytes";
  for (auto form : {SignatureForm::prehashed, SignatureForm::legacy}) {
    const auto signature = sign(message, form);
    EXPECT_TRUE(minisign_verify(key_, signature, message).ok()) << signature;
    EXPECT_TRUE(minisign_verify_base64(key_, base64_encode(signature), message).ok());
  }
}

// Both messages have the same length and differ in one letter, so a length check alone could not
// catch the change.
TEST_F(MinisignTest, a_changed_message_fails_in_both_forms) {
  for (auto form : {SignatureForm::prehashed, SignatureForm::legacy}) {
    const auto status = minisign_verify(key_, sign("package", form), "packagE");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "The signature verification failed");
  }
}

TEST_F(MinisignTest, another_key_is_named_as_such) {
  const auto other = testing::minisign_generate(folder_.path(), "stranger");
  const auto signature = testing::minisign_sign(other, "package", SignatureForm::prehashed, folder_.path());
  const auto status = minisign_verify(key_, signature, "package");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "The signature was created with a different key than the one provided");
}

// The message and its own signature stay intact. What breaks is the second signature, which covers
// the first signature together with the trusted comment.
TEST_F(MinisignTest, an_altered_trusted_comment_fails_the_global_signature) {
  auto signature = sign("package");
  // The leading newline keeps the search off the first line, whose "untrusted comment: " contains
  // the same words.
  const auto at = signature.find("\ntrusted comment: ") + std::string_view("\ntrusted comment: ").size();
  signature.insert(at, "not ");
  const auto status = minisign_verify(key_, signature, "package");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "The signature verification failed");
}

// The signature line decoded, changed by `edit`, and encoded again.
std::string with_signature_bytes(const std::string& signature_file, void (*edit)(std::string&)) {
  const auto start = signature_file.find('\n') + 1;
  const auto end = signature_file.find('\n', start);
  // Two bytes of algorithm, eight of key id and 64 of signature make 74, exactly what the line
  // decodes to. The buffer is not cut to len afterwards, so its size has to match.
  std::string raw(74, '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), signature_file.data() + start,
                    end - start, nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  edit(raw);
  return signature_file.substr(0, start) + base64_encode(raw) + signature_file.substr(end);
}

// Only the second letter of the algorithm changes; the key id still matches, so the failure cannot
// be put down to a foreign key.
TEST_F(MinisignTest, an_unknown_algorithm_is_unexpected) {
  const auto signature = with_signature_bytes(sign("package"), [](std::string& raw) { raw[1] = 'X'; });
  const auto status = minisign_verify(key_, signature, "package");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "Unexpected signature algorithm");
}

// The third case needs rfind, since find would already stop inside "untrusted comment" on the
// first line. The last case keeps a valid signature and spoils just the first line's prefix.
TEST_F(MinisignTest, malformed_minisign_data_is_an_encoding_failure) {
  const auto good = sign("package");
  const std::string cases[] = {
      "",
      "untrusted comment: x\n",
      good.substr(0, good.rfind("trusted comment")),               // no trusted comment
      "untrusted comment: x\n!!!!\ntrusted comment: y\nAAAA\n",    // not base64
      "untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n",    // far too short
      "comment: x" + good.substr(good.find('\n')),                 // first line is no comment
  };
  for (const auto& signature : cases) {
    const auto status = minisign_verify(key_, signature, "package");
    ASSERT_FALSE(status.ok()) << signature;
    EXPECT_EQ(status.message(), "Invalid encoding in minisign data") << signature;
  }
  for (const char* key_text : {"", "untrusted comment: x\nAAAA\n", "a\nb\nc\n"})
    EXPECT_EQ(MinisignPublicKey::parse(key_text).message(), "Invalid encoding in minisign data");
}

// This base64 wraps the whole signature file. Failing to undo that wrapper has its own text,
// distinct from the one for bad data inside it.
TEST_F(MinisignTest, a_signature_that_is_not_base64_says_so) {
  const auto status = minisign_verify_base64(key_, "not base64 at all!", "package");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "The signature is not valid base64");
}

}  // namespace
}  // namespace ombrel::platform
