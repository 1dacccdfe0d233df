/*
 * Keeps the registry in memory and its file in step: changes made through these operations end in
 * a save of the whole map. At start the file is read and detected agents are approved on top of
 * it. Later, a caller's first contact adds a waiting record and a pending mark, and the user's
 * answer settles the record and clears the mark. Pending marks are not written to the file, so an
 * agent still waiting after a restart is announced again at its next contact.
 */
#include "bridge/agents/agents_state.h"

#include <utility>

#include "base/json_write.h"
#include "base/state_file.h"

namespace ombrel::bridge {

Status read_value(const JsonValue& v, AgentRecord& out) {
  return FieldReader(v, RecordForm::object_or_array)
      .required("approved", out.approved)
      .required("denied", out.denied)
      .required("first_seen", out.first_seen)
      .finish();
}

void apply_agent_approval(AgentsState& state, std::string_view name, bool approved, const Clock& clock) {
  auto it = state.agents.find(name);
  if (it == state.agents.end()) it = state.agents.emplace(std::string(name), AgentRecord{}).first;
  AgentRecord& record = it->second;
  record.approved = approved;
  record.denied = !approved;
  // Set once and then kept through later answers; a new record starts at 0 and is stamped here.
  if (record.first_seen == 0) record.first_seen = clock.now();
  // The mark goes with the answer, whether it was yes or no.
  if (auto waiting = state.pending.find(name); waiting != state.pending.end()) state.pending.erase(waiting);
  save_agents(state);
}

AgentApproval lookup_agent_approval(const AgentsState& state, std::string_view name) {
  auto it = state.agents.find(name);
  if (it == state.agents.end()) return {};
  return {it->second.approved, it->second.denied};
}

std::vector<AgentListRow> list_registered_agents(const AgentsState& state) {
  std::vector<AgentListRow> rows;
  for (const auto& [name, record] : state.agents)
    if (name != kLocalAgent) rows.push_back({name, record.approved, record.denied});
  return rows;
}

namespace {

bool waiting(const AgentRecord& record) { return !record.approved && !record.denied; }

// Drops the oldest waiting records but `kept` until kMaxWaitingAgents are left.
void drop_oldest_waiting(AgentsState& state, std::string_view kept) {
  // Each pass counts the waiting records afresh and removes at most one. With 33 waiting, the
  // first pass drops the oldest and the second counts 32 and returns; a file that brought in more
  // is cut down the same way.
  for (;;) {
    std::size_t count = 0;
    auto oldest = state.agents.end();
    for (auto it = state.agents.begin(); it != state.agents.end(); ++it) {
      if (!waiting(it->second)) continue;
      ++count;
      // On equal times the earlier name in byte order counts as older, since only a strictly
      // smaller first_seen replaces it. A waiting record with first_seen 0 goes before any stamped
      // one.
      if (it->first != kept && (oldest == state.agents.end() || it->second.first_seen < oldest->second.first_seen)) {
        oldest = it;
      }
    }
    if (count <= kMaxWaitingAgents || oldest == state.agents.end()) return;
    if (auto mark = state.pending.find(oldest->first); mark != state.pending.end()) state.pending.erase(mark);
    state.agents.erase(oldest);
  }
}

}  // namespace

bool register_agent_seen(AgentsState& state, std::string_view name, const Clock& clock) {
  auto it = state.agents.find(name);
  if (it == state.agents.end()) {
    it = state.agents.emplace(std::string(name), AgentRecord{false, false, clock.now()}).first;
    // Passing the new name protects its record even if the clock went backwards, and keeps `it`
    // valid for the checks below: erasing from a map invalidates only iterators to the erased
    // element.
    drop_oldest_waiting(state, name);
    save_agents(state);
  }
  if (it->second.approved || it->second.denied) return false;
  // The set refuses a name it already holds, so a repeated contact answers false and is not
  // announced twice.
  return state.pending.emplace(std::string(name)).second;
}

void save_agents(const AgentsState& state) {
  (void)save_state_file(state.agents_file, write_agents_json(state.agents));
}

std::string write_agents_json(const AgentRegistry& agents) {
  auto file = nlohmann::ordered_json::object();
  for (const auto& [name, record] : agents) {
    // An ordered object writes its members in the order they are assigned here.
    nlohmann::ordered_json entry;
    entry["approved"] = record.approved;
    entry["denied"] = record.denied;
    entry["first_seen"] = record.first_seen;
    file[name] = std::move(entry);
  }
  return write_json(file, {.layout = JsonLayout::pretty});
}

Result<AgentRegistry> read_agents_json(std::string_view text) {
  const JsonValue value = OMBREL_TRY(parse_strict_json(text));
  if (!value.is_object()) return json_detail::expected("an object", value);
  AgentRegistry agents;
  for (const auto& [name, entry] : value.get_ref<const JsonValue::object_t&>()) {
    AgentRecord record;
    if (Status s = read_value(entry, record); !s.ok()) return json_detail::at(name, s.error());
    agents.insert_or_assign(name, record);
  }
  return agents;
}

AgentRegistry load_agents_file(const std::filesystem::path& agents_file, std::uint64_t now) {
  auto agents = read_state_file(
      agents_file, now, [](const std::string& bytes) { return read_agents_json(bytes); },
      "the agent registry starts empty");
  return agents ? std::move(*agents) : AgentRegistry{};
}

std::unique_ptr<AgentsState> load_agents_state(const std::filesystem::path& app_dir,
                                               const std::vector<std::string>& detected, const Clock& clock) {
  auto state = std::make_unique<AgentsState>();
  state->agents_file = app_dir / kAgentsFile;
  state->agents = load_agents_file(state->agents_file, clock.now());
  // Nobody else can reach the state yet, so its lock is not taken. A detected agent the user
  // denied stays denied: installing a program is no answer to the user's refusal.
  for (const std::string& name : detected) {
    if (lookup_agent_approval(*state, name).denied) continue;
    // Waiting records are approved by this as well; one already approved keeps its flags and any
    // first_seen it has.
    apply_agent_approval(*state, name, true, clock);
  }
  return state;
}

}  // namespace ombrel::bridge
