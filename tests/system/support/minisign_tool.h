// Keys and signatures made by the real minisign program (/usr/bin/minisign), so the verification
// is tested against what the release process really produces.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrel::testing {

enum class SignatureForm {
  prehashed,  // "ED", minisign's default
  legacy,     // "Ed", minisign -l
};

struct MinisignKeyPair {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;

  std::string public_key_text() const;    // the public-key file
  std::string public_key_base64() const;  // the form the updater settings hold
};

// Makes an unencrypted key pair in `folder` under `name`.pub and `name`.key.
MinisignKeyPair minisign_generate(const std::filesystem::path& folder, std::string_view name);

// Signs `bytes` and answers the signature file's text.
std::string minisign_sign(const MinisignKeyPair& keys, std::string_view bytes, SignatureForm form,
                          const std::filesystem::path& scratch_folder);

}  // namespace ombrel::testing
