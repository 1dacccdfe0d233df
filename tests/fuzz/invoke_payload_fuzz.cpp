// Calls from a page, one per line as the web view hands them over (the JSON text of {cmd, args}),
// read as the desktop backend reads them and answered by the real dispatcher: every call is
// answered once, and the answer is JSON the page's promise can settle with, its error a string.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "fuzz_app.h"
#include "platform/page_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  fuzz::FuzzApp fuzz_app;
  for (std::string_view message : fuzz::input_lines({reinterpret_cast<const char*>(data), size})) {
    Result<platform::PageCall> call = platform::read_page_call(message);
    if (!call.ok()) continue;  // refused before any command sees it
    int answers = 0;
    std::string answer;
    bool rejected = false;
    fuzz_app.app().invoke("pet", std::move(call->command), std::move(call->args),
                          platform::Reply([&](platform::ReplyMessage m) {
                            ++answers;
                            rejected = m.outcome == platform::ReplyMessage::Outcome::rejected;
                            answer = platform::page_reply_json(m);
                          }));
    fuzz_app.settle();
    if (answers != 1) {
      std::fprintf(stderr, "fuzz: a call got %d answers: %.*s\n", answers, static_cast<int>(message.size()),
                   message.data());
      std::abort();
    }
    fuzz::require_json_object(answer, "an answer");
    if (rejected && !parse_strict_json(answer)->at("error").is_string()) {
      std::fprintf(stderr, "fuzz: an error that is no text: %s\n", answer.c_str());
      std::abort();
    }
  }
  return 0;
}
