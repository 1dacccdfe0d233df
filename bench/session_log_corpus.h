// A deterministic generator of coding agents' session logs in their own shapes, for the usage
// scan's benchmark: Codex rollouts (response items, function calls with escaped JSON arguments,
// their outputs, token counts) and Claude Code projects (assistant messages with usage, user
// lines with tool results). Texts mix ASCII, escapes and Chinese, as real logs do. The same seed
// gives the same bytes; each writer answers the tokens its lines count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bridge/usage/usage_lines.h"

namespace ombrel::bench {

class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

// Text as a JSON string's inside: words, now and then an escaped line break or quotation mark,
// some Chinese.
inline void append_text(std::string& out, SplitMix& rng, std::size_t length) {
  static const char* const kWords[] = {"the", "scan", "reads", "function", "return", "const", "value", "error",
                                       "test", "build", "整理", "代码", "好的", "file", "line", "offset"};
  const std::size_t end = out.size() + length;
  while (out.size() < end) {
    out += kWords[rng.below(16)];
    switch (rng.below(12)) {
      case 0: out += "\\n"; break;
      case 1: out += "\\\""; break;
      case 2: out += "\\t"; break;
      default: out += ' ';
    }
  }
}

inline std::string uuid(SplitMix& rng) {
  char text[40];
  std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-8%03llx-%012llx", (unsigned long long)(rng.next() & 0xffffffff),
                (unsigned long long)(rng.next() & 0xffff), (unsigned long long)(rng.next() & 0xfff),
                (unsigned long long)(rng.next() & 0xfff), (unsigned long long)(rng.next() & 0xffffffffffffull));
  return text;
}

// One line of a Codex rollout; adds its tokens to `tokens`.
inline void codex_line(std::string& out, SplitMix& rng, std::uint64_t& tokens) {
  out += R"({"timestamp":"2025-09-15T10:)" + std::to_string(10 + rng.below(50)) + R"(:00.123Z",)";
  switch (rng.below(4)) {
    case 0: {
      const std::uint64_t in = 2000 + rng.below(30000), cached = rng.below(in), outp = 10 + rng.below(4000);
      tokens += in + outp;
      out += R"("type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
             std::to_string(in * 7) + R"(,"cached_input_tokens":)" + std::to_string(cached * 7) +
             R"(,"output_tokens":)" + std::to_string(outp * 7) + R"(,"total_tokens":)" +
             std::to_string((in + outp) * 7) + R"(},"last_token_usage":{"input_tokens":)" + std::to_string(in) +
             R"(,"cached_input_tokens":)" + std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(outp) +
             R"(,"reasoning_output_tokens":0,"total_tokens":)" + std::to_string(in + outp) +
             R"(},"model_context_window":272000}}})";
      break;
    }
    case 1:
      out += R"("type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")";
      append_text(out, rng, 200 + rng.below(1500));
      out += R"("}]}})";
      break;
    case 2:
      out += R"("type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\")";
      append_text(out, rng, 40 + rng.below(200));
      out += R"(\"],\"workdir\":\"/home/me/work\"}","call_id":"call_)" + uuid(rng) + R"("}})";
      break;
    default:
      out += R"("type":"response_item","payload":{"type":"function_call_output","call_id":"call_)" + uuid(rng) +
             R"(","output":"{\"output\":\")";
      append_text(out, rng, 500 + rng.below(6000));
      out += R"(\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.1}}"}})";
  }
  out += '\n';
}

// One line of a Claude Code project log; adds its tokens to `tokens`.
inline void claude_line(std::string& out, SplitMix& rng, std::uint64_t& tokens) {
  const std::string head = R"({"parentUuid":")" + uuid(rng) +
                           R"(","isSidechain":false,"userType":"external","cwd":"/home/me/work","sessionId":")" +
                           uuid(rng) + R"(","version":"1.0.98","gitBranch":"main",)";
  out += head;
  if (rng.below(2) == 0) {
    const std::uint64_t in = rng.below(20), create = rng.below(9000), read = 10000 + rng.below(90000),
                        outp = 1 + rng.below(3000);
    tokens += in + create + read + outp;
    out += R"("message":{"id":"msg_01)" + std::to_string(rng.next()) +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")";
    append_text(out, rng, 100 + rng.below(2500));
    out += R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" + std::to_string(in) +
           R"(,"cache_creation_input_tokens":)" + std::to_string(create) + R"(,"cache_read_input_tokens":)" +
           std::to_string(read) + R"(,"output_tokens":)" + std::to_string(outp) +
           R"(,"service_tier":"standard"}},"requestId":"req_011)" + std::to_string(rng.next()) +
           R"(","type":"assistant","uuid":")" + uuid(rng) + R"(","timestamp":"2025-09-15T10:00:00.000Z"})";
  } else {
    out += R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01)" + std::to_string(rng.next()) +
           R"(","type":"tool_result","content":")";
    append_text(out, rng, 300 + rng.below(5000));
    out += R"("}]},"uuid":")" + uuid(rng) + R"(","timestamp":"2025-09-15T10:00:01.000Z"})";
  }
  out += '\n';
}

// Writes a log of `source`'s shape, of at least `bytes` bytes, in whole lines; answers its tokens.
inline std::uint64_t write_session_log(const std::filesystem::path& path, bridge::UsageSource source,
                                       std::uint64_t bytes, std::uint64_t seed) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  SplitMix rng(seed);
  std::uint64_t tokens = 0, written = 0;
  std::string chunk;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20) && written + chunk.size() < bytes) {
      if (source == bridge::UsageSource::codex) {
        codex_line(chunk, rng, tokens);
      } else {
        claude_line(chunk, rng, tokens);
      }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), file);
    written += chunk.size();
  }
  std::fclose(file);
  return tokens;
}

}  // namespace ombrel::bench
