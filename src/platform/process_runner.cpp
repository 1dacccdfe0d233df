/*
 * Runs a child process to its end within a deadline, feeding its input and collecting its output
 * from one poll loop on the calling thread. run_process resolves the program, lists the descriptor
 * changes in a SpawnSetup, spawns the child as leader of its own process group, and loops until
 * the pipes are closed and the child is reaped. Failures come back as a ProcessResult with an
 * ending and a text. An early return relies on ChildGuard's destructor to kill the group and on
 * Fd's to close the pipes.
 */
#include "platform/process_runner.h"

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

#include "platform/spawn_setup.h"

extern char** environ;

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  // The source is set to -1, so exactly one Fd closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // Without the self test, reset would close the descriptor that is about to be kept.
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

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of children spawned elsewhere in the program; the copy dup2
  // makes in our own child does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("cannot make a pipe: " + errno_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Kills the child's whole group and reaps the child unless it was reaped already, so no run
// leaves a process behind, whichever way it ends.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    // After poll_exit has reaped the child, pid_ is 0: the old number may be reused by another
    // process, and a kill with 0 would signal our own group. While the child is unreaped its
    // number stays reserved, so the kill reaches the right group, and it comes first so that
    // waitpid does not wait for a child that is still running.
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
    // Reaped: from here on the destructor must leave this number alone.
    pid_ = 0;
    if (WIFEXITED(status)) return std::optional<int>{WEXITSTATUS(status)};
    // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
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
    // The pending signal must be taken before the old mask returns, or it would be delivered on
    // unblocking. The zero timeout keeps this from waiting when none is pending, as when the
    // program ignores SIGPIPE.
    if (raised_) {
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

// The regular-file test matters because a folder with search permission also passes X_OK. stat
// follows links, so a link to a program counts.
bool is_executable_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<fs::path> resolve_program(const ProcessRequest& request) {
  if (request.program.empty()) return make_error("no program named");
  OMBREL_TRY(check_spawn_argument(request.program, "the program name"));
  // A name with a slash is taken as a path and is not searched for; if it does not exist, the
  // spawn reports it.
  if (request.program.find('/') != std::string::npos) return fs::path(request.program);
  std::string search;
  // A search path given in the request replaces PATH even when it is empty. With neither, the
  // search string is empty and the lookup fails.
  if (request.search_path) {
    search = *request.search_path;
  } else if (const char* env = std::getenv("PATH")) {
    search = env;
  }
  return find_on_search_path(request.program, search);
}

// For the null device `pipe` stays empty, which later tells run_process that there is nothing to
// read. Otherwise the file action holds just the descriptor number, so the caller must keep the
// pipe open until the spawn.
Status add_output(SpawnSetup& setup, ChildOutput kind, std::optional<Pipe>& pipe, int target) {
  if (kind == ChildOutput::null_device) {
    posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_WRONLY, 0);
    return {};
  }
  pipe = OMBREL_TRY(make_pipe());
  posix_spawn_file_actions_adddup2(setup.actions(), pipe->write.get(), target);
  return {};
}

// Starts from a fresh result, so output gathered before a timeout or an error is not handed back.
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
    // Nothing to read yet is not the end of the stream.
    if (errno == EAGAIN) return true;
    return make_error("cannot read the child's output: " + errno_text(errno));
  }
  if (n == 0) return false;
  // Bytes over the limit are still read and dropped, so the child does not block on a full pipe.
  // With a limit of 100 and 90 bytes held, a read of 30 keeps 10 and sets cut; a read of exactly
  // 10 leaves cut as it was.
  const std::size_t room = limit > into.size() ? limit - into.size() : 0;
  const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
  into.append(buffer.data(), keep);
  if (keep < static_cast<std::size_t>(n)) cut = true;
  return true;
}

}  // namespace

Result<fs::path> find_on_search_path(const std::string& name, const std::string& search_path) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return make_error("not a bare program name: " + name);
  std::size_t start = 0;
  // The bound includes size() so that an empty last entry is visited too; start then becomes
  // size() + 1 and ends the loop.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string entry = search_path.substr(start, end - start);
    // Empty and relative entries are skipped, so the current folder is not searched: "/a::bin:/b"
    // looks in /a and /b.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return make_error(name + " was not found on the search path");
}

ProcessResult run_process(const ProcessRequest& request) {
  // Taken first, so the lookup and the spawn use up part of the allowed time.
  const auto deadline = Clock::now() + request.deadline;
  auto program = resolve_program(request);
  if (!program) return failed(ProcessEnding::start_failed, program.message());
  for (const auto& arg : request.args)
    if (auto ok = check_spawn_argument(arg, "an argument"); !ok) return failed(ProcessEnding::start_failed, ok.message());

  SpawnSetup setup(POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a new group numbered as its own pid, which ChildGuard's kill of
  // -pid depends on.
  posix_spawnattr_setpgroup(setup.attributes(), 0);

  std::optional<Pipe> in_pipe, out_pipe, err_pipe;
  if (request.input) {
    auto made = make_pipe();
    if (!made) return failed(ProcessEnding::start_failed, made.message());
    in_pipe = std::move(*made);
    posix_spawn_file_actions_adddup2(setup.actions(), in_pipe->read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (auto ok = add_output(setup, request.output, out_pipe, STDOUT_FILENO); !ok)
    return failed(ProcessEnding::start_failed, ok.message());
  if (auto ok = add_output(setup, request.error, err_pipe, STDERR_FILENO); !ok)
    return failed(ProcessEnding::start_failed, ok.message());
  if (!request.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(setup.actions(), request.working_folder.c_str());
  // The dup2 actions above need their source pipes still open, so the closing comes after them.
  setup.close_inherited();

  std::vector<std::string> argv_text;
  // The child sees the name as requested in argv[0], not the path it was resolved to.
  argv_text.push_back(request.program);
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = null_terminated(argv_text);

  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted. The child gets our
  // environment unchanged; request.search_path affects the lookup alone.
  const int spawn_err = ::posix_spawn(&pid, program->c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  if (spawn_err != 0) return failed(ProcessEnding::start_failed, errno_text(spawn_err));
  ChildGuard child(pid);

  // Only our ends stay open, so end of stream means every writer in the group has let go.
  Fd in, out, err;
  if (in_pipe) { in_pipe->read.reset(); in = std::move(in_pipe->write); }
  if (out_pipe) { out_pipe->write.reset(); out = std::move(out_pipe->read); }
  if (err_pipe) { err_pipe->write.reset(); err = std::move(err_pipe->read); }
  // Without O_NONBLOCK, a write larger than the pipe's free space could hold the loop past the
  // deadline. The child's ends are separate open file descriptions and stay blocking.
  for (const Fd* fd : {&in, &out, &err})
    if (fd->open()) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

  ProcessResult result;
  const std::string_view input = request.input ? std::string_view(*request.input) : std::string_view();
  std::size_t written = 0;
  // There is nothing to write, so closing now gives the child end of file at once.
  if (in.open() && input.empty()) in.reset();
  SigpipeBlock sigpipe;
  std::optional<int> exit_code;

  for (;;) {
    // The exit is asked for only when all pipes are closed, so the output is complete by then. A
    // descendant that keeps an output pipe open therefore keeps the run going until the deadline,
    // even after the child itself has exited.
    if (!out.open() && !err.open() && !in.open()) {
      auto exited = child.poll_exit();
      if (!exited) return failed(ProcessEnding::wait_failed, exited.message());
      if (*exited) { exit_code = **exited; break; }
    }
    const auto now = Clock::now();
    if (now >= deadline) return failed(ProcessEnding::timed_out, "the deadline passed");
    // Rounded up: with 0.4 ms left this waits 1 ms, where rounding down would give 0 and spin
    // until the deadline.
    auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (in.open()) fds[count++] = {in.get(), POLLOUT, 0};
    if (out.open()) fds[count++] = {out.get(), POLLIN, 0};
    if (err.open()) fds[count++] = {err.get(), POLLIN, 0};
    // With every pipe closed only the exit is left to wait for; look again soon.
    if (count == 0) wait_ms = std::min<decltype(wait_ms)>(wait_ms, 10);
    // The cap keeps a long deadline within int; when it expires, no revents are set and the loop
    // simply computes the wait again.
    const int ready = ::poll(fds.data(), count, static_cast<int>(std::min<decltype(wait_ms)>(wait_ms, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failed(ProcessEnding::wait_failed, "cannot poll the child's pipes: " + errno_text(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Hang-ups and errors are reported without being asked for; the read or write below turns
      // them into end of stream or a failure.
      if (fds[i].revents == 0) continue;
      if (in.open() && fds[i].fd == in.get()) {
        ssize_t n;
        do n = ::write(in.get(), input.data() + written, input.size() - written);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno == EAGAIN) continue;
        // A child that closes its input before taking all of it ends the run as write_failed,
        // whatever its exit code would have been.
        if (n < 0) {
          if (errno == EPIPE) sigpipe.note_raised();
          return failed(ProcessEnding::write_failed, errno_text(errno));
        }
        written += static_cast<std::size_t>(n);
        // Closing tells the child that its input is complete; one that reads to end of file would
        // otherwise wait until the deadline.
        if (written == input.size()) in.reset();
      } else if (out.open() && fds[i].fd == out.get()) {
        auto more = drain(out.get(), result.out, result.out_cut, request.output_limit);
        if (!more) return failed(ProcessEnding::wait_failed, more.message());
        if (!*more) out.reset();
      } else if (err.open() && fds[i].fd == err.get()) {
        auto more = drain(err.get(), result.err, result.err_cut, request.output_limit);
        if (!more) return failed(ProcessEnding::wait_failed, more.message());
        if (!*more) err.reset();
      }
    }
  }

  result.ending = ProcessEnding::exited;
  result.exit_code = *exit_code;
  return result;
}

}  // namespace ombrel::platform
