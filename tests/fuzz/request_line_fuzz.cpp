// Request lines of `ombrel --headless`, through the driver and the real dispatcher: whatever the
// lines hold, the program stays up and every line it writes is one JSON object in valid UTF-8.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_app.h"
#include "shell/headless/json_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  char* out_text = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  if (!out) std::abort();
  {
    fuzz::FuzzApp fuzz_app;
    shell::JsonLinesDriver driver(out);
    driver.observe(fuzz_app.app());
    for (std::string_view line : fuzz::input_lines({reinterpret_cast<const char*>(data), size})) {
      driver.handle_line(fuzz_app.app(), line);
      fuzz_app.settle();
    }
  }
  std::fclose(out);
  for (std::string_view line : fuzz::input_lines({out_text, out_size}))
    fuzz::require_json_object(line, "an output line");
  std::free(out_text);
  return 0;
}
