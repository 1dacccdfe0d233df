// The usage scan over a generated corpus (session_log_corpus.h), made at start in a temporary
// folder and removed at the end: 1 GiB in 1,000 logs (half Codex, half Claude Code), and one
// 700 MiB Claude Code log. Each first scan (every log read from its start, on one thread) runs
// beside a plain read of the same bytes in the same chunks, so the cost of counting shows as a
// ratio; a rescan of the 1,000 unchanged logs costs their listing and one stat each. The peak RSS
// of a fresh process that scans the 700 MiB log once is reported as peak_rss_MiB.
//
//   build/bench/usage_scan_bench [--benchmark_filter=...]
//   OMBREL_USAGE_CORPUS=DIR build/bench/usage_scan_bench   (the corpus made once in DIR, kept)
//   build/bench/usage_scan_bench --make-corpus DIR      (then, to profile one scan alone:)
//   build/bench/usage_scan_bench --scan-once DIR/many    (or DIR/big)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/event_sink.h"
#include "bridge/usage/session_logs.h"
#include "bridge/usage/usage_scan.h"
#include "session_log_corpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using bridge::UsageSource;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr int kManyLogs = 1000;
constexpr std::uint64_t kManyBytes = 1024 * kMiB;
constexpr std::uint64_t kBigBytes = 700 * kMiB;

class StillClock final : public Clock {
 public:
  std::uint64_t now() const override { return 1'757'930'400; }
};

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

struct Corpus {
  fs::path root;
  fs::path many;  // a home with 1,000 logs
  fs::path big;   // a home with one 700 MiB log
  std::uint64_t many_tokens = 0, big_tokens = 0;

  // Made in a new temporary folder that goes with the object, or kept in `kept`: made there when
  // it holds no corpus yet (its token sums in the file "tokens"), else taken as it is.
  explicit Corpus(const char* kept = nullptr) : keep(kept != nullptr) {
    std::string tmpl = (fs::temp_directory_path() / "ombrel-usage-bench-XXXXXX").string();
    root = kept != nullptr ? fs::path(kept) : fs::path(mkdtemp(tmpl.data()));
    many = root / "many";
    big = root / "big";
    if (keep) {
      if (std::FILE* f = std::fopen((root / "tokens").c_str(), "r")) {
        const int read = std::fscanf(f, "%lu %lu", &many_tokens, &big_tokens);
        std::fclose(f);
        if (read == 2) return;
      }
    }
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kManyLogs; ++i) {
      const bool codex = i % 2 == 0;
      const fs::path path = codex ? many / ".codex/sessions/2025/09" / std::to_string(1 + i % 28) /
                                        ("rollout-" + std::to_string(i) + ".jsonl")
                                  : many / ".claude/projects" / ("-home-me-work-" + std::to_string(i % 40)) /
                                        (std::to_string(i) + ".jsonl");
      many_tokens += bench::write_session_log(path, codex ? UsageSource::codex : UsageSource::claude,
                                              kManyBytes / kManyLogs, 1000 + static_cast<std::uint64_t>(i));
    }
    big_tokens = bench::write_session_log(big / ".claude/projects/-home-me-work/big.jsonl", UsageSource::claude,
                                          kBigBytes, 7);
    std::fprintf(stderr, "corpus of %s made in %.1f s\n", root.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (keep) {
      if (std::FILE* f = std::fopen((root / "tokens").c_str(), "w")) {
        std::fprintf(f, "%lu %lu\n", many_tokens, big_tokens);
        std::fclose(f);
      }
    }
  }
  ~Corpus() {
    std::error_code ec;
    if (!keep) fs::remove_all(root, ec);
  }
  bool keep;
};

// OMBREL_USAGE_CORPUS names a folder to keep the corpus in between runs.
Corpus& corpus() {
  static Corpus c(std::getenv("OMBREL_USAGE_CORPUS"));
  return c;
}

// A scan over a home, booking on a pet in a folder of its own.
struct Scan {
  explicit Scan(const fs::path& home) : app_dir(home.parent_path() / (home.filename().string() + "-app")) {
    fs::create_directories(app_dir);
    pet.state_file = (app_dir / "petstate.json").string();
    scan = std::make_unique<bridge::UsageScan>(app_dir, home, bridge::UsageScanServices{pet, clock, events, {}, {}});
  }
  // Every log to be read from its start.
  void from_the_start() {
    (void)replace_file_atomically(app_dir / bridge::kUsageCursorsFile, R"({"offsets": {}})");
    scan->start();
  }

  fs::path app_dir;
  pet::AppState pet;
  StillClock clock;
  NoEvents events;
  std::unique_ptr<bridge::UsageScan> scan;
};

std::uint64_t read_all(const fs::path& home) {
  std::vector<char> buffer(bridge::kLogReadChunk);
  std::uint64_t bytes = 0;
  for (const bridge::SessionLog& log : bridge::list_session_logs(home)) {
    const int fd = ::open(log.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t at = 0;
    for (ssize_t got; (got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at))) > 0;) {
      at += static_cast<std::uint64_t>(got);
      // Find every line break, as the scan must.
      const char* p = buffer.data();
      const char* end = p + got;
      while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) ++p;
    }
    ::close(fd);
    bytes += at;
  }
  return bytes;
}

void first_scan(benchmark::State& s, const fs::path& home, std::uint64_t expected_tokens, std::uint64_t bytes) {
  Scan scan(home);
  for (auto _ : s) {
    s.PauseTiming();
    scan.pet.data = {};
    scan.from_the_start();
    s.ResumeTiming();
    scan.scan->scan_once();
  }
  if (scan.pet.data.tokens_total != expected_tokens) s.SkipWithError("the scan counted other tokens than the logs hold");
  s.SetBytesProcessed(static_cast<std::int64_t>(bytes) * s.iterations());
}

void BM_plain_read_1000_logs(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(read_all(corpus().many));
  s.SetBytesProcessed(static_cast<std::int64_t>(read_all(corpus().many)) * s.iterations());
}
void BM_first_scan_1000_logs(benchmark::State& s) {
  first_scan(s, corpus().many, corpus().many_tokens, read_all(corpus().many));
}
void BM_plain_read_700_MiB_log(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(read_all(corpus().big));
  s.SetBytesProcessed(static_cast<std::int64_t>(read_all(corpus().big)) * s.iterations());
}
void BM_first_scan_700_MiB_log(benchmark::State& s) {
  first_scan(s, corpus().big, corpus().big_tokens, read_all(corpus().big));
}

void BM_rescan_1000_unchanged_logs(benchmark::State& s) {
  Scan scan(corpus().many);
  scan.from_the_start();
  scan.scan->scan_once();
  for (auto _ : s) scan.scan->scan_once();
}

// A fresh process scans the 700 MiB log once; its peak resident set is the scan's.
void BM_peak_rss_700_MiB_scan(benchmark::State& s) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    s.SkipWithError("no /proc/self/exe");
    return;
  }
  self[n] = '\0';
  long peak_kib = 0;
  for (auto _ : s) {
    std::string home = corpus().big.string();
    char flag[] = "--scan-once";
    char* argv[] = {self, flag, home.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) {
      s.SkipWithError("the child did not start");
      return;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.SkipWithError("the child failed");
    peak_kib = usage.ru_maxrss;
  }
  s.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

BENCHMARK(BM_plain_read_1000_logs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_first_scan_1000_logs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_plain_read_700_MiB_log)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_first_scan_700_MiB_log)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_rescan_1000_unchanged_logs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peak_rss_700_MiB_scan)->Unit(benchmark::kMillisecond)->Iterations(1);

// The child of BM_peak_rss_700_MiB_scan: one scan of the home's logs from their start.
int scan_once(const char* home) {
  Scan scan(home);
  scan.from_the_start();
  scan.scan->scan_once();
  return scan.pet.data.tokens_total > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // For profiling: make the corpus in a folder that stays, then scan one of its homes alone.
  if (argc == 3 && std::strcmp(argv[1], "--make-corpus") == 0) return Corpus(argv[2]).many_tokens > 0 ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--scan-once") == 0) return scan_once(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corpus();  // made before any timing starts, and read once so the cache is warm
  read_all(corpus().many);
  read_all(corpus().big);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
