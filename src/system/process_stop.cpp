/*
 * Finds processes by walking /proc and stops them in two stages. find_processes narrows the
 * entries by id, owner, executable and at last arguments, dropping one as soon as a test fails or
 * cannot be made. stop_processes takes such a list of positive ids, asks them all to end, and
 * kills what is left when the shared grace time is over.
 */
#include "system/process_stop.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/atomic_file.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

// How often the wait after SIGTERM looks again.
constexpr std::chrono::milliseconds kStopPoll{20};

bool parse_pid(const std::string& name, pid_t& pid) {
  const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The whole name must be digits: "12a" stops early and "self" does not parse. Zero and below are
  // refused because kill would take them for process groups.
  return err == std::errc() && end == name.data() + name.size() && pid > 0;
}

bool has_argument_ending_in(const fs::path& proc, const std::string& suffix) {
  const auto read = read_regular_file(proc / "cmdline");
  if (!read) return false;
  const std::string& line = *read;
  std::size_t start = 0;
  // Arguments are separated by NUL bytes: in "node\0/x/server.js\0" the first runs from 0 to 4 and
  // the next starts at 5, where the suffix "server.js" matches.
  while (start < line.size()) {
    std::size_t end = line.find('\0', start);
    if (end == std::string::npos) end = line.size();
    if (std::string_view(line).substr(start, end - start).ends_with(suffix)) return true;
    start = end + 1;
  }
  return false;
}

// Gone, or a zombie that is not ours to reap; reaps it when it is our child.
bool has_ended(pid_t pid) {
  int status;
  if (::waitpid(pid, &status, WNOHANG) == pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // sought. In "42 (a) b) Z 1" the state letter is two places after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

std::vector<pid_t> find_processes(const ProcessMatch& match) {
  std::vector<pid_t> found;
  std::error_code error;
  // The exe links in /proc hold resolved paths, so the wanted path is resolved too before they are
  // compared.
  const fs::path wanted = fs::weakly_canonical(match.executable, error);
  if (error) return found;
  const pid_t self = ::getpid();
  const uid_t user = ::getuid();
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    pid_t pid = 0;
    if (!parse_pid(it->path().filename().string(), pid) || pid == self) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != user) continue;
    std::error_code link_error;
    const fs::path exe = fs::read_symlink(it->path() / "exe", link_error);
    if (link_error || exe != wanted) continue;
    if (has_argument_ending_in(it->path(), match.argument_suffix)) found.push_back(pid);
  }
  return found;
}

void stop_processes(const std::vector<pid_t>& ids, std::chrono::milliseconds grace) {
  if (ids.empty()) return;
  // All are signalled before the wait begins, so they share one grace time instead of each having
  // its own.
  for (pid_t pid : ids) ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + grace;
  std::vector<pid_t> left = ids;
  while (!left.empty()) {
    std::erase_if(left, has_ended);
    if (left.empty() || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(kStopPoll);
  }
  for (pid_t pid : left) {
    ::kill(pid, SIGKILL);
    int status;
    // Reaps a killed child of ours; for any other process waitpid fails at once with ECHILD and
    // the loop ends.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace ombrel::platform
