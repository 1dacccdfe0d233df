// Minisign signature verification with libsodium, for the packages the updater installs.
//
// Both forms minisign writes are accepted: "Ed" (Ed25519 over the file) and "ED" (Ed25519 over
// the file's BLAKE2b-512 digest). The signature's key id must match the public key, and the global
// signature over the signature and its trusted comment must verify too, so a trusted comment
// cannot be swapped. Failure texts are the updater's own and reach the user unchanged.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // From the text of a minisign public-key file (its comment line and key line), or from the key
  // line alone.
  static Result<MinisignPublicKey> parse(std::string_view file_text);
  // From the base64 text of a minisign public-key file: the form the configuration holds.
  static Result<MinisignPublicKey> parse_base64(std::string_view base64_text);
};

// Verifies `message` against the text of a minisign signature file.
Status minisign_verify(const MinisignPublicKey& key, std::string_view signature_file_text,
                       std::string_view message);

// Verifies `message` against the base64 text of a minisign signature file: the form of the update
// manifest's "signature".
Status minisign_verify_base64(const MinisignPublicKey& key, std::string_view signature_base64,
                              std::string_view message);

}  // namespace ombrel::platform
