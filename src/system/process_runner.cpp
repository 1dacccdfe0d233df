/*
 * Starts one child in a process group of its own, trades bytes with it over up to three pipes and
 * reports how it ended. run_process fixes the deadline, resolves the program, plans the child's
 * streams and spawns it, then hands our pipe ends to ChildExchange, which polls until the pipes
 * are closed and the child is reaped. Errors up to the spawn become start_failed; later ones come
 * out of the loop as a result. Cleanup rests on destructors: Fd closes descriptors, SigpipeBlock
 * restores the signal mask, and ChildGuard kills and reaps a child not yet reaped.
 */
#include "system/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/spawn_setup.h"

extern char** environ;

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

// Owns one descriptor, with -1 for none. Declaring the moves rules out copies, so two objects
// cannot close the same number.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) { reset(); fd_ = other.fd_; other.fd_ = -1; }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// O_CLOEXEC is set as the pipe is made, so a child another thread spawns at that moment does not
// keep an end open and hold off end of stream. The copies dup2 makes in our own child do not carry
// the flag.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("cannot make a pipe: " + errno_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Kills the child's whole group and reaps the child unless it was reaped already, so no run
// leaves a process behind, whichever way it ends.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    // Zero marks a child already reaped; passed on, it would make kill signal our own process
    // group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

  // The child's status if it has exited (reaping it), nothing while it runs.
  Result<std::optional<int>> poll_exit() {
    int status;
    pid_t got;
    do got = ::waitpid(pid_, &status, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got < 0) return make_error("cannot wait for the child: " + errno_text(errno));
    if (got == 0) return std::optional<int>{};
    // Once reaped, the id may be given to another process, so the guard forgets it and the
    // destructor does nothing.
    pid_ = 0;
    if (WIFEXITED(status)) return std::optional<int>{WEXITSTATUS(status)};
    // A child ended by SIGKILL (9) gives 137, as a shell would report it.
    if (WIFSIGNALED(status)) return std::optional<int>{128 + WTERMSIG(status)};
    return std::optional<int>{1};
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Blocks SIGPIPE for this thread while it writes to a child, and swallows the one a write to a
// closed pipe raises: the write then fails with EPIPE instead of ending the program.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (raised_) {
      // The blocked signal is still pending and would strike once the old mask is back, so it is
      // taken off first. The zero timeout keeps this from waiting if none is pending.
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_{}, old_{};
  bool raised_ = false;
};

bool is_executable_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<fs::path> resolve_program(const ProcessRequest& request) {
  if (request.program.empty()) return make_error("no program named");
  OMBREL_TRY(check_spawn_argument(request.program, "the program name"));
  // A name with a slash is not checked here: a missing file comes back as the spawn's error. A
  // relative one is looked up after the child has changed to its working folder.
  if (request.program.find('/') != std::string::npos) return fs::path(request.program);
  std::string search;
  if (request.search_path) {
    search = *request.search_path;
  } else if (const char* env = std::getenv("PATH")) {
    search = env;
  }
  return find_on_search_path(request.program, search);
}

Status add_output(SpawnSetup& setup, ChildOutput kind, std::optional<Pipe>& pipe, int target) {
  // Here `pipe` stays empty, so our end is never open and the poll loop leaves this stream out.
  if (kind == ChildOutput::null_device) {
    posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_WRONLY, 0);
    return {};
  }
  pipe = OMBREL_TRY(make_pipe());
  posix_spawn_file_actions_adddup2(setup.actions(), pipe->write.get(), target);
  return {};
}

// Builds a fresh result: exit_code stays -1, and output drained before the failure is not carried
// over.
ProcessResult failed(ProcessEnding ending, std::string text) {
  ProcessResult result;
  result.ending = ending;
  result.failure = std::move(text);
  return result;
}

// Appends what one read gives to `into` up to `limit`; answers false at end of stream.
Result<bool> drain(int fd, std::string& into, bool& cut, std::size_t limit) {
  std::array<char, kReadChunk> buffer;
  ssize_t n;
  do n = ::read(fd, buffer.data(), buffer.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Nothing to read yet is not end of stream, so the caller must keep the pipe open.
    if (errno == EAGAIN) return true;
    return make_error("cannot read the child's output: " + errno_text(errno));
  }
  if (n == 0) return false;
  // With a limit of 100, 90 bytes held and 30 read, room is 10: 10 are kept, 20 dropped and `cut`
  // is set. Reading goes on past the limit so the child does not block on a full pipe. Output that
  // ends exactly at the limit is not cut.
  const std::size_t room = limit > into.size() ? limit - into.size() : 0;
  const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
  into.append(buffer.data(), keep);
  if (keep < static_cast<std::size_t>(n)) cut = true;
  return true;
}

// The pipes of one run, both ends open until the spawn.
struct ChildPipes {
  std::optional<Pipe> in, out, err;
};

// Wires the child's three standard streams, its working folder and its descriptors.
Status plan_child_streams(const ProcessRequest& request, SpawnSetup& setup, ChildPipes& pipes) {
  if (request.input) {
    pipes.in = OMBREL_TRY(make_pipe());
    posix_spawn_file_actions_adddup2(setup.actions(), pipes.in->read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  OMBREL_TRY(add_output(setup, request.output, pipes.out, STDOUT_FILENO));
  OMBREL_TRY(add_output(setup, request.error, pipes.err, STDERR_FILENO));
  if (!request.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(setup.actions(), request.working_folder.c_str());
  // Comes last because the pipe ends that the dup2 actions copy from must still be open when those
  // run.
  setup.close_inherited();
  return {};
}

Result<pid_t> spawn_child(const fs::path& program, const ProcessRequest& request, SpawnSetup& setup) {
  std::vector<std::string> argv_text;
  argv_text.push_back(request.program);
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = null_terminated(argv_text);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno. argv[0] is the name as
  // requested, while `program` is the path resolved from it.
  const int spawn_err = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  if (spawn_err != 0) return make_error(errno_text(spawn_err));
  return pid;
}

// Our ends of the pipes, non-blocking, during the run.
struct ParentEnds {
  Fd in, out, err;
};

// Only our ends stay open, so end of stream means every writer in the group has let go.
ParentEnds keep_parent_ends(ChildPipes& pipes) {
  ParentEnds ends;
  if (pipes.in) { pipes.in->read.reset(); ends.in = std::move(pipes.in->write); }
  if (pipes.out) { pipes.out->write.reset(); ends.out = std::move(pipes.out->read); }
  if (pipes.err) { pipes.err->write.reset(); ends.err = std::move(pipes.err->read); }
  // poll promises room for some bytes, not for the whole input, so a blocking write could hold us
  // past the deadline. The flag touches our ends alone; the child's ends stay blocking.
  for (const Fd* fd : {&ends.in, &ends.out, &ends.err})
    if (fd->open()) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  return ends;
}

// The poll loop of one started child: writes its input, drains its outputs and waits for its
// exit, all under the request's deadline.
class ChildExchange {
 public:
  ChildExchange(const ProcessRequest& request, Clock::time_point deadline, ChildGuard& child, ParentEnds ends)
      : request_(request), deadline_(deadline), child_(child), ends_(std::move(ends)),
        input_(request.input ? std::string_view(*request.input) : std::string_view()) {
    // With nothing to write, closing at once gives the child its end of file.
    if (ends_.in.open() && input_.empty()) ends_.in.reset();
  }

  ProcessResult run() {
    for (;;) {
      // The exit is asked for only once all our ends are closed, so output still in a pipe when
      // the child exits is read first. A grandchild that holds a pipe open keeps the loop going,
      // at most until the deadline.
      if (!ends_.out.open() && !ends_.err.open() && !ends_.in.open()) {
        auto exited = child_.poll_exit();
        if (!exited) return failed(ProcessEnding::wait_failed, exited.message());
        if (*exited) {
          exit_code_ = **exited;
          break;
        }
      }
      if (auto ended = step()) return std::move(*ended);
    }
    result_.ending = ProcessEnding::exited;
    result_.exit_code = *exit_code_;
    return std::move(result_);
  }

 private:
  // One poll and the work it makes ready; a result when the run has failed.
  std::optional<ProcessResult> step() {
    const auto now = Clock::now();
    if (now >= deadline_) return failed(ProcessEnding::timed_out, "the deadline passed");
    // Rounded up: 0.4 ms left becomes 1, where 0 would make poll return at once and the loop spin
    // until the deadline.
    auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (ends_.in.open()) fds[count++] = {ends_.in.get(), POLLOUT, 0};
    if (ends_.out.open()) fds[count++] = {ends_.out.get(), POLLIN, 0};
    if (ends_.err.open()) fds[count++] = {ends_.err.get(), POLLIN, 0};
    // With every pipe closed only the exit is left to wait for; look again soon.
    if (count == 0) wait_ms = std::min<decltype(wait_ms)>(wait_ms, 10);
    // The cap of one minute keeps the value within poll's int; a longer deadline just takes more
    // rounds.
    const int ready = ::poll(fds.data(), count, static_cast<int>(std::min<decltype(wait_ms)>(wait_ms, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) return std::nullopt;
      return failed(ProcessEnding::wait_failed, "cannot poll the child's pipes: " + errno_text(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Hang-up and error flags count as well: the read or write that follows finds out what
      // happened.
      if (fds[i].revents == 0) continue;
      if (auto ended = serve(fds[i].fd)) return ended;
    }
    return std::nullopt;
  }

  std::optional<ProcessResult> serve(int fd) {
    // Matched by descriptor and not by position, since closed ends are left out of the poll array
    // and the positions shift.
    if (ends_.in.open() && fd == ends_.in.get()) return write_input();
    if (ends_.out.open() && fd == ends_.out.get()) return read_output(ends_.out, result_.out, result_.out_cut);
    if (ends_.err.open() && fd == ends_.err.get()) return read_output(ends_.err, result_.err, result_.err_cut);
    return std::nullopt;
  }

  std::optional<ProcessResult> write_input() {
    ssize_t n;
    // A write may take only part: if 65,536 of 100,000 bytes go in, written_ becomes 65,536 and
    // the next round sends the other 34,464.
    do n = ::write(ends_.in.get(), input_.data() + written_, input_.size() - written_);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return std::nullopt;
    if (n < 0) {
      if (errno == EPIPE) sigpipe_.note_raised();
      return failed(ProcessEnding::write_failed, errno_text(errno));
    }
    written_ += static_cast<std::size_t>(n);
    if (written_ == input_.size()) ends_.in.reset();
    return std::nullopt;
  }

  std::optional<ProcessResult> read_output(Fd& end, std::string& into, bool& cut) {
    auto more = drain(end.get(), into, cut, request_.output_limit);
    if (!more) return failed(ProcessEnding::wait_failed, more.message());
    if (!*more) end.reset();
    return std::nullopt;
  }

  const ProcessRequest& request_;
  const Clock::time_point deadline_;
  ChildGuard& child_;
  ParentEnds ends_;
  // A view into the request's own string, so the request must outlive the exchange.
  const std::string_view input_;
  std::size_t written_ = 0;
  SigpipeBlock sigpipe_;
  ProcessResult result_;
  std::optional<int> exit_code_;
};

}  // namespace

Result<fs::path> find_on_search_path(const std::string& name, const std::string& search_path) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return make_error("not a bare program name: " + name);
  std::size_t start = 0;
  // For "/a:/b" (size 5) the entries start at 0 and 3, and start 6 ends the loop. An empty search
  // path gives one empty entry, which is skipped, and the lookup fails.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string entry = search_path.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return make_error(name + " was not found on the search path");
}

ProcessResult run_process(const ProcessRequest& request) {
  // Taken first so that the lookup and the spawn count against it. They are not cut short
  // themselves; the loop's first step notices a deadline that passed meanwhile.
  const auto deadline = Clock::now() + request.deadline;
  auto program = resolve_program(request);
  if (!program) return failed(ProcessEnding::start_failed, program.message());
  for (const auto& arg : request.args)
    if (auto ok = check_spawn_argument(arg, "an argument"); !ok) return failed(ProcessEnding::start_failed, ok.message());

  SpawnSetup setup(POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which lets ChildGuard reach
  // grandchildren through kill(-pid).
  posix_spawnattr_setpgroup(setup.attributes(), 0);
  ChildPipes pipes;
  if (auto ok = plan_child_streams(request, setup, pipes); !ok)
    return failed(ProcessEnding::start_failed, ok.message());
  auto pid = spawn_child(*program, request, setup);
  if (!pid) return failed(ProcessEnding::start_failed, pid.message());
  // Guards the child before the exchange is built, so an exception there still kills and reaps it.
  ChildGuard child(*pid);
  return ChildExchange(request, deadline, child, keep_parent_ends(pipes)).run();
}

}  // namespace ombrel::platform
