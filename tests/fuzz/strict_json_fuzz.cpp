// The strict reader of state files, and the readers of the program's own files on top of it.
// Any text either rejects with a reason or reads; what reads writes back to a text that reads
// to the same value (a file we write must always be one we can read back).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_write.h"
#include "base/strict_json.h"
#include "config/skin.h"
#include "pet/pet_file.h"
#include "shell/mcp_config.h"
#include "shell/placement.h"
#include "shell/ui_config.h"

namespace {

using namespace ombrel;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz: %s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 2000)),
               text.data());
  std::abort();
}

// A record read from text writes a text that reads back and writes the same text again.
template <class Parse, class Write>
void require_round_trip(std::string_view text, Parse&& parse, Write&& write, const char* name) {
  auto record = parse(text);
  if (!record.ok()) {
    if (record.message().empty()) fail(name, "rejected without a reason");
    return;
  }
  const std::string written = write(*record);
  auto again = parse(written);
  if (!again.ok()) fail(name, written);
  if (write(*again) != written) fail(name, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Result<JsonValue> value = parse_strict_json(text);
  if (value.ok()) {
    for (JsonLayout layout : {JsonLayout::compact, JsonLayout::pretty}) {
      const std::string written = write_json(*value, {.layout = layout});
      Result<JsonValue> again = parse_strict_json(written);
      if (!again.ok()) fail("a written value does not read back", written);
      if (*again != *value) fail("a written value reads back changed", written);
    }
    config::SkinConfig skin;
    (void)read_value(*value, skin);
  } else if (value.message().empty()) {
    fail("a text rejected without a reason", text);
  }

  require_round_trip(text, pet::parse_pet_state, pet::pet_state_text, "petstate.json");
  require_round_trip(text, shell::parse_ui_config, shell::ui_config_file_text, "ui.json");
  require_round_trip(text, shell::parse_mcp_config, shell::mcp_config_file_text, "mcp.json");
  if (auto position = shell::parse_winpos(text)) {
    if (shell::parse_winpos(shell::winpos_text(*position)) != position) fail("winpos.json", text);
  }
  return 0;
}
