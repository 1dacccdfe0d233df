// A line of a coding agent's session log: the usage scan's own scanner counts exactly what the
// line rules give over the strict reader's tree, for either source, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bridge/usage/usage_line_reference.h"
#include "bridge/usage/usage_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel::bridge;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (const UsageSource source : {UsageSource::codex, UsageSource::claude}) {
    const std::uint64_t scanned = line_tokens(source, line);
    const std::uint64_t expected = testing::reference_line_tokens(source, line);
    if (scanned != expected) {
      std::fprintf(stderr, "fuzz: %s line counts %llu, the rules give %llu\n",
                   std::string(usage_source_name(source)).c_str(), static_cast<unsigned long long>(scanned),
                   static_cast<unsigned long long>(expected));
      std::abort();
    }
  }
  return 0;
}
