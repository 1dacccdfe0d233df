// Loading and saving a large petstate.json: 200 milestones and 50 agents, about 30 KB.
// The baseline pair parses and dumps the same text with nlohmann's own reader and writer, so the
// cost of strictness and of our number and string forms shows as a ratio beside it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/strict_json.h"
#include "pet/pet_file.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::pet;

class StillClock final : public Clock {
 public:
  std::uint64_t now() const override { return 1'704'067'200; }
};

Persisted large_pet() {
  Persisted p;
  p.updated = p.last_interaction = p.born_at = 1'704'067'200;
  p.resident_id = new_resident_id();
  p.named = true;
  p.name = "栗子";
  for (int i = 0; i < 200; ++i) {
    p.milestones.push_back({1'700'000'000u + static_cast<std::uint64_t>(i) * 3600, "kind_" + std::to_string(i),
                            "🥜 第 " + std::to_string(i) + " 天，我们一起写了很多代码 \"quoted\"\n"});
  }
  p.milestones.front().kind = "met";
  for (int i = 0; i < 50; ++i) {
    p.agent_stats["agent-" + std::to_string(i)] = {static_cast<std::uint32_t>(i * 7),
                                                   static_cast<std::uint64_t>(i) * 1'234'567, 1000};
  }
  for (int i = 0; i < 20; ++i) p.achievements.push_back("achievement_" + std::to_string(i));
  return p;
}

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "ombrel-bench-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void BM_save_pet_state(benchmark::State& s) {
  Folder dir;
  AppState state;
  state.data = large_pet();
  state.state_file = (dir.path / "petstate.json").string();
  for (auto _ : s) save_pet_state(state);
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * pet_state_text(state.data).size()));
}
BENCHMARK(BM_save_pet_state);

// The whole start-up path: read, check, fix up, roll the quest, catch up, save.
void BM_load_pet_state(benchmark::State& s) {
  Folder dir;
  AppState seed;
  seed.data = large_pet();
  seed.state_file = (dir.path / "petstate.json").string();
  save_pet_state(seed);
  const StillClock clock;
  for (auto _ : s) benchmark::DoNotOptimize(load_pet_state(dir.path, clock));
}
BENCHMARK(BM_load_pet_state);

void BM_pet_state_text(benchmark::State& s) {
  const Persisted pet = large_pet();
  for (auto _ : s) benchmark::DoNotOptimize(pet_state_text(pet));
}
BENCHMARK(BM_pet_state_text);

void BM_parse_pet_state(benchmark::State& s) {
  const std::string text = pet_state_text(large_pet());
  for (auto _ : s) benchmark::DoNotOptimize(parse_pet_state(text));
}
BENCHMARK(BM_parse_pet_state);

void BM_baseline_nlohmann_dump(benchmark::State& s) {
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(pet_state_text(large_pet()));
  for (auto _ : s) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(BM_baseline_nlohmann_dump);

void BM_baseline_nlohmann_parse(benchmark::State& s) {
  const std::string text = pet_state_text(large_pet());
  for (auto _ : s) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
}
BENCHMARK(BM_baseline_nlohmann_parse);

}  // namespace
