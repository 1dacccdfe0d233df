/*
 * Turns base64 key and signature texts into raw bytes and checks a message against them with
 * libsodium. The base64 entry points take off one outer layer and hand the inner text to parse or
 * minisign_verify, which split it into lines and decode the base64 lines again. Verification goes
 * step by step through text shape, algorithm, key id, the signature over the message and last the
 * global signature. The calls share nothing but the remembered result of starting libsodium.
 */
#include "system/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ombrel::platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm bytes, an 8-byte key id, then the key or signature: 2 + 8 + 32 = 42 bytes here and
// 2 + 8 + 64 = 74 below. The offsets 2 and 10 used later follow from this layout.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
// Any blank or line end around base64 text is not part of it.
constexpr const char* kBase64Blanks = " \t\r\n";

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

bool init_sodium() {
  // sodium_init answers 1 when it has already run, so 0 and 1 both count as success. The static
  // keeps the first answer, a failure included.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 cover a remainder: 56 characters get 45
  // bytes, enough for a 42-byte key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early at a foreign
  // character. Comparing `end` with the end of the text is what refuses trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        kBase64Blanks, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\n" gives one line, but "a\n\n" gives
  // "a" and an empty line, which counts in the callers' checks of the number of lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  std::string_view key_line;
  if (lines.size() == 1)
    key_line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix))
    key_line = lines[1];
  else
    return make_error(kInvalidEncoding);
  const auto raw = decode_base64(key_line);
  if (!raw || raw->size() != kPublicKeyBytes || raw->compare(0, 2, "Ed") != 0) return make_error(kInvalidEncoding);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

Result<MinisignPublicKey> MinisignPublicKey::parse_base64(std::string_view base64_text) {
  const auto text = decode_base64(base64_text);
  if (!text) return make_error("The updater public key is not valid base64");
  return parse(*text);
}

Status minisign_verify(const MinisignPublicKey& key, std::string_view signature_file_text,
                       std::string_view message) {
  if (!init_sodium()) return make_error("the signature library could not be initialised");
  const auto lines = lines_of(signature_file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return make_error(kInvalidEncoding);
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!signature || signature->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES)
    return make_error(kInvalidEncoding);

  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return make_error("Unexpected signature algorithm");
  // A matching id proves nothing yet; a mismatch just gets a clearer text than a failed
  // verification would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), bytes(*signature) + 2))
    return make_error("The signature was created with a different key than the one provided");

  const unsigned char* sig = bytes(*signature) + 10;
  int verified;
  if (prehashed) {
    // BYTES_MAX is 64 bytes, the digest length minisign signs in this form. Another length would
    // make valid signatures fail.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes(message), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, bytes(message), message.size(), key.key.data());
  }
  if (verified != 0) return make_error("The signature verification failed");

  // The global signature covers the signature bytes followed by the trusted comment.
  std::string signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  // The prefix is not part of the signed bytes: a trusted comment of "v1" gives 64 + 2 = 66 bytes
  // to check.
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) != 0)
    return make_error("The signature verification failed");
  return {};
}

Status minisign_verify_base64(const MinisignPublicKey& key, std::string_view signature_base64,
                              std::string_view message) {
  const auto text = decode_base64(signature_base64);
  if (!text) return make_error("The signature is not valid base64");
  return minisign_verify(key, *text, message);
}

}  // namespace ombrel::platform
