/*
 * Calls the minisign program to make key pairs and signatures as files, and hands their text back.
 * Every call goes through run_or_abort, so a failing tool ends the test program and callers need
 * no error handling.
 */
#include "system/support/minisign_tool.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/base64.h"
#include "system/support/child_process.h"
#include "base/temp_folder.h"
#include "system/support/files.h"

namespace ombrel::testing {
namespace {

constexpr const char* kMinisign = "/usr/bin/minisign";

// Names the failed action by argv[1], as in "-G failed", so argv needs at least two entries.
void run_or_abort(const std::vector<std::string>& argv) {
  if (run_program(argv) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[1].c_str());
    std::abort();
  }
}

}  // namespace

std::string MinisignKeyPair::public_key_text() const { return read_file(public_key_file); }
// Encodes the text of the whole file, line feeds included, not the key line alone.
std::string MinisignKeyPair::public_key_base64() const { return base64_encode(public_key_text()); }

MinisignKeyPair minisign_generate(const std::filesystem::path& folder, std::string_view name) {
  MinisignKeyPair keys{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key")};
  // -W asks for no password, which could not be typed with input on /dev/null; -f replaces an
  // existing pair.
  run_or_abort({kMinisign, "-G", "-W", "-f", "-p", keys.public_key_file.string(), "-s", keys.secret_key_file.string()});
  return keys;
}

std::string minisign_sign(const MinisignKeyPair& keys, std::string_view bytes, SignatureForm form,
                          const std::filesystem::path& scratch_folder) {
  // Numbers the files, signed-1 and signed-1.minisig first, so calls sharing a scratch folder keep
  // apart.
  static int serial = 0;
  const auto message = scratch_folder / ("signed-" + std::to_string(++serial));
  const auto signature = message.string() + ".minisig";
  write_file(message, bytes);
  std::vector<std::string> argv = {kMinisign, "-S", "-s", keys.secret_key_file.string(), "-m", message.string(),
                                   "-x", signature, "-t", "ombrel test package"};
  if (form == SignatureForm::legacy) argv.push_back("-l");
  run_or_abort(argv);
  return read_file(signature);
}

}  // namespace ombrel::testing
