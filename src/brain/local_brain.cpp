/*
 * Installs a llama-server runtime with its model, starts it on loopback and checks its health. An
 * install runs behind the state's installing flag: it stops old servers, fetches what is missing
 * through download_verified, unpacks the runtime and removes the old model last. Starting requires
 * a complete install, keeps the child process in state.server under server_mutex and then polls
 * the health address. The automatic upgrade chains install and start, then switches the shared
 * brain state under that state's own mutex. Failures travel back as Status, download progress as
 * events.
 */
#include "brain/local_brain.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "base/page_events.h"
#include "base/pbp_command.h"
#include "base/stderr_line.h"
#include "brain/brain_state.h"
#include "platform/app.h"
#include "platform/app_event_sink.h"
#include "system/http_get.h"
#include "system/http_stream.h"
#include "system/loopback_listener.h"
#include "system/process_start.h"
#include "system/process_stop.h"
#include "system/zip_unpack.h"

#ifndef OMBREL_LOCAL_BRAIN_URL
#define OMBREL_LOCAL_BRAIN_URL ""
#endif
#ifndef OMBREL_LOCAL_RUNTIME_SHA256
#define OMBREL_LOCAL_RUNTIME_SHA256 ""
#endif
#ifndef OMBREL_LOCAL_MODEL_SHA256
#define OMBREL_LOCAL_MODEL_SHA256 ""
#endif

namespace ombrel::brain {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRuntimePhase = "下载运行环境";
constexpr const char* kModelPhase = "下载本地大脑";
constexpr const char* kDonePhase = "安装完成";
constexpr const char* kInstalling = "本地大脑正在安装中";
constexpr const char* kNoAddress = "本程序构建时没有给出下载地址";
constexpr const char* kUpgradeNotice = "我正在把本地大脑升级到更聪明的 4B 版本，下载完成后会自动连接～";
// llama-server gets this long after SIGTERM before SIGKILL.
constexpr std::chrono::milliseconds kStopGrace{2000};
// A download's connection may take as long as curl's own default allows.
constexpr std::chrono::milliseconds kDownloadConnect{300'000};

fs::path server_program(const fs::path& dir) { return dir / "runtime" / kLocalServerProgram; }

// The error_code overload makes a missing or unreadable path read as false instead of throwing.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

// The exact size is the test for a complete model: a file one byte short counts as absent and is
// downloaded again.
bool has_size(const fs::path& path, std::uint64_t size) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || error) return false;
  const auto found = fs::file_size(path, error);
  return !error && found == size;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The ".download" sibling: the extension replaced, or added to a name without one.
fs::path temporary_path(const fs::path& target) {
  // "model.bin" becomes "model.download" in the same folder. Two targets that differ only in their
  // extension would share one temporary file.
  fs::path temporary = target;
  temporary.replace_extension(".download");
  return temporary;
}

// The digits are lower case, and download_verified compares the text exactly, so a configured
// digest must be lower case as well. The byte 0xA3 gives "a3".
std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xf];
  }
  return out;
}

// The temporary file of one download, written chunk by chunk.
class DownloadFile {
 public:
  // Covers the early returns of a download that never reach close().
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  Status open(const fs::path& path) {
    // O_TRUNC discards what an interrupted attempt left behind, so each download starts from an
    // empty file, matching its freshly started hash.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return make_error(std::string("写入失败：") + std::strerror(errno));
    return {};
  }
  bool is_open() const { return fd_ >= 0; }
  Status write(std::string_view bytes) {
    // A write may take only part of the data: if 6 of 10 bytes are accepted, the loop goes on with
    // the other 4. An interrupted call is simply repeated.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(std::string("写入失败：") + std::strerror(errno));
      if (n == 0) return make_error("写入失败：the file accepts no more bytes");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Status close() {
    // The member is cleared before closing, so the destructor cannot close the same descriptor
    // number again after it may have been reused. A failing close is reported because a delayed
    // write error can first show up there.
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return make_error(std::string("写入失败：") + std::strerror(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

Status install_steps(LocalBrainState& state, const LocalBrainSource& source, EventSink& events) {
  const fs::path& dir = state.dir;
  std::error_code made;
  fs::create_directories(dir, made);
  if (made) return make_error("创建目录失败：" + made.message());

  // Done before any file in the folder is replaced or removed.
  stop_old_local_servers(dir);

  // An empty base address gives an empty URL, which download_verified refuses. An install with
  // both parts already present never asks for one and still succeeds.
  const auto url_of = [&source](const std::string& name) {
    return source.base_url.empty() ? std::string() : source.base_url + "/" + name;
  };
  // Each part is fetched only when missing, so a retry after a failed model download does not
  // fetch the runtime again.
  if (!is_file(server_program(dir))) {
    const fs::path archive = dir / kLocalRuntimeArchive;
    // The archive cannot be larger than what it may unpack to.
    OMBREL_TRY(download_verified(events, url_of(kLocalRuntimeArchive), archive, source.runtime_digest, kRuntimePhase,
                                 0, source.model_size, source.runtime_total_limit, source));
    OMBREL_TRY(unpack_runtime_zip(archive, dir, source));
    std::error_code ignored;
    fs::remove(archive, ignored);
  }
  const fs::path model = dir / kLocalModelFile;
  if (!has_size(model, source.model_size))
    OMBREL_TRY(download_verified(events, url_of(kLocalModelFile), model, source.model_digest, kModelPhase, 0,
                                 source.model_size, source.model_size, source));
  std::error_code ignored;
  // The old model goes only after the new one is in place. A failed upgrade therefore keeps it,
  // and auto_upgrade_local_brain, which looks for this file, can try again.
  fs::remove(dir / kOldLocalModelFile, ignored);
  emit_local_brain_progress(events, {kDonePhase, source.model_size, source.model_size, 1.0});
  return {};
}

}  // namespace


// Address and digests come from the build's macros; the other fields keep the defaults of
// LocalBrainSource.
LocalBrainSource built_in_local_brain_source() {
  LocalBrainSource source;
  source.base_url = OMBREL_LOCAL_BRAIN_URL;
  source.runtime_digest = OMBREL_LOCAL_RUNTIME_SHA256;
  source.model_digest = OMBREL_LOCAL_MODEL_SHA256;
  return source;
}

// Checks presence and model size only; the digest is compared during the download and not again
// here.
bool local_brain_installed(const fs::path& dir, std::uint64_t model_size) {
  return has_size(dir / kLocalModelFile, model_size) && is_file(server_program(dir));
}

bool local_brain_server_running(LocalBrainState& state) {
  // start_local_brain replaces state.server under the same mutex.
  std::lock_guard lock(state.server_mutex);
  return state.server && platform::poll_child(*state.server) != platform::ChildState::exited;
}

void emit_local_brain_progress(EventSink& events, const LocalBrainProgress& progress) {
  nlohmann::ordered_json payload;
  payload["phase"] = progress.phase;
  payload["downloaded"] = progress.downloaded;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  // Invalid UTF-8 is replaced, since a strict dump would throw on it. The ordered object keeps the
  // keys in the order they were set.
  events.emit_json_text(kLocalBrainProgressEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Streams the URL into the temporary file while hashing it, and renames it to the target only once
// the digest matches, so the target never holds a partial or mismatched download.
Status download_verified(EventSink& events, const std::string& url, const fs::path& target, const std::string& digest,
                         const std::string& phase, std::uint64_t offset, std::uint64_t expected_size,
                         std::uint64_t max_bytes, const LocalBrainSource& source) {
  if (url.empty()) return make_error(std::string("下载失败：") + kNoAddress);
  const fs::path temporary = temporary_path(target);
  platform::HttpStreamClient client(
      {kDownloadConnect, std::chrono::duration_cast<std::chrono::milliseconds>(source.timeout)});
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return make_error("下载失败：the digest library cannot start");
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  DownloadFile file;
  std::optional<Error> write_error;
  bool too_large = false;
  std::uint64_t received = 0;
  std::uint64_t declared = 0;
  long status = 0;

  const auto on_head = [&](long answer, std::string_view) {
    status = answer;
    // The file is opened only for a 2xx answer, so an error page is never stored. An open failure
    // is kept in write_error, and the first piece then stops the transfer.
    if (!is_success(status)) return;
    declared = client.declared_length().value_or(0);
    if (auto opened = file.open(temporary); !opened) write_error = opened.error();
  };
  const auto on_piece = [&](std::string_view bytes) {
    if (!is_success(status) || write_error) return false;
    // A server must not fill the disk before the digest can tell the file is wrong.
    if (received + offset + bytes.size() > max_bytes) {
      too_large = true;
      return false;
    }
    if (auto written = file.write(bytes); !written) {
      write_error = written.error();
      return false;
    }
    // Hashed only after the write succeeded, so the digest covers exactly the bytes in the file.
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    received += bytes.size();
    const std::uint64_t done = received + offset;
    // An expected size of 0 would divide by zero, so 1 stands in. The percent is a fraction capped
    // at 1.0: 50 of 200 bytes gives 0.25, 250 gives 1.0.
    const double whole = expected_size == 0 ? 1.0 : static_cast<double>(expected_size);
    emit_local_brain_progress(events, {phase, done, std::max(declared, expected_size),
                                       std::min(1.0, static_cast<double>(done) / whole)});
    return true;
  };
  const platform::HttpGetRoute route{source.schemes, source.schemes};
  const auto outcome = client.get(url, route, on_head, on_piece);

  using Failure = platform::HttpStreamOutcome::Failure;
  // The order matters. Without a response the status is still 0, and a bad status, an oversized
  // body or a write error all make on_piece stop the transfer; testing outcome.ok() earlier would
  // hide those causes behind a general interruption message.
  if (outcome.failure == Failure::no_response) return make_error("下载失败：" + outcome.error);
  if (!is_success(status)) return make_error("下载服务器返回 " + platform::http_status_text(status));
  if (too_large) {
    (void)file.close();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return make_error("下载文件超过 " + std::to_string(max_bytes) + " 字节，已停止并删除");
  }
  if (write_error) return *write_error;
  if (!outcome.ok()) return make_error("下载中断：" + outcome.error);
  if (!file.is_open()) return make_error("写入失败：the file was never created");
  // Closed before the digest is judged and the file renamed, so a late write error still fails the
  // download.
  OMBREL_TRY(file.close());

  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, sum);
  if (to_hex(sum, sizeof sum) != digest) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return make_error("下载文件校验失败，请重试");
  }
  std::error_code moved;
  // Both names are in one folder, so the rename replaces the target in a single step and readers
  // see either the old file or the complete new one.
  fs::rename(temporary, target, moved);
  if (moved) return make_error("安装文件失败：" + moved.message());
  return {};
}

Status unpack_runtime_zip(const fs::path& archive, const fs::path& dir, const LocalBrainSource& source) {
  return platform::unpack_zip_file_into(archive, dir / "runtime",
                                        {source.runtime_entry_limit, source.runtime_total_limit});
}

void stop_old_local_servers(const fs::path& dir) {
  // Looks for processes by this folder's server program and by the old model's name; the grace
  // period separates SIGTERM from SIGKILL.
  platform::stop_processes(platform::find_processes({server_program(dir), kOldLocalModelFile}), kStopGrace);
}

Status install_local_brain(platform::App& app, LocalBrainState& state) {
  platform::AppEventSink events(app);
  return install_local_brain(state, built_in_local_brain_source(), events);
}

Status install_local_brain(LocalBrainState& state, const LocalBrainSource& source, EventSink& events) {
  bool idle = false;
  // The exchange lets one caller turn the flag from false to true; a second install running at the
  // same time gets an error and touches no files.
  if (!state.installing.compare_exchange_strong(idle, true)) return make_error(kInstalling);
  Status result = [&]() -> Status {
    try {
      return install_steps(state, source, events);
    } catch (const std::exception& e) {  // no exception may end the installing task
      return make_error(e.what());
    }
  }();
  // Reached after errors and caught exceptions too; a flag left set would refuse every later
  // install.
  state.installing.store(false);
  return result;
}

bool check_local_brain_health(const LocalServerOptions& options) {
  // The port's owner is checked before any request, so a listener that is not ours is never
  // contacted or taken for the local brain.
  if (platform::loopback_listener_owner(options.port) != platform::ListenerOwner::ours) return false;
  platform::HttpStreamClient client({options.connect_timeout, options.health_timeout});
  long status = 0;
  // Only the status is needed, so the body callback stops the transfer at once. That ends as
  // Failure::stopped, which therefore counts as an answer just like a normal end.
  const auto outcome = client.get(
      "http://127.0.0.1:" + std::to_string(options.port) + "/health", platform::HttpGetRoute{"http", ""},
      [&status](long answer, std::string_view) { status = answer; }, [](std::string_view) { return false; });
  const bool answered = outcome.ok() || outcome.failure == platform::HttpStreamOutcome::Failure::stopped;
  return answered && is_success(status);
}

Status start_local_brain(LocalBrainState& state) { return start_local_brain(state, LocalServerOptions{}); }

Status start_local_brain(LocalBrainState& state, const LocalServerOptions& options, std::uint64_t model_size) {
  if (!local_brain_installed(state.dir, model_size)) return make_error(kLocalBrainMissing);
  // A server that already answers is reused, even if this process did not start it.
  if (check_local_brain_health(options)) return {};
  {
    std::lock_guard lock(state.server_mutex);
    // A child still alive is success without waiting: it may still be loading its model. Checking
    // and starting under one lock keeps two callers from launching two servers.
    if (state.server && platform::poll_child(*state.server) != platform::ChildState::exited) return {};
    const fs::path runtime = state.dir / "runtime";
    std::string libraries = runtime.string();
    // The runtime's own libraries come first: with "/opt/lib" inherited, the value is the runtime
    // folder, a colon, then "/opt/lib". An empty inherited value is skipped because the loader
    // reads an empty entry as the current directory.
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"); inherited != nullptr && *inherited != '\0')
      libraries += std::string(":") + inherited;
    platform::DetachedRequest request;
    request.program = server_program(state.dir);
    // Binds to loopback only, with a context of 4096 tokens and no layers offloaded to a GPU.
    request.args = {"-m",    (state.dir / kLocalModelFile).string(),
                    "--host", "127.0.0.1",
                    "--port", std::to_string(options.port),
                    "-c",     "4096",
                    "--jinja", "--sleep-idle-seconds", "300",
                    "-ngl",   "0"};
    request.working_folder = runtime;
    request.environment = {{"LD_LIBRARY_PATH", libraries}};
    auto started = platform::start_detached(request);
    if (!started) return make_error("启动本地大脑失败：" + started.message());
    state.server = *started;
  }
  // The mutex is free again by now, so status queries are not held up while the server loads.
  SteadySleeper steady;
  Sleeper& sleeper = options.sleeper != nullptr ? *options.sleeper : steady;
  for (int i = 0; i < options.health_checks; ++i) {
    // A sleep that is cut short ends the waiting and is reported as a timeout. The child stays in
    // state.server, so a later call finds it instead of starting another.
    if (!sleeper.sleep_for(options.pause)) break;
    if (check_local_brain_health(options)) return {};
  }
  return make_error("本地大脑启动超时");
}

void auto_upgrade_local_brain(platform::App& app, const RefreshBrainStatus& refresh) {
  auto* state = app.try_state<LocalBrainState>();
  auto* brain = app.try_state<SharedBrainState>();
  if (state == nullptr || brain == nullptr) return;  // set up before any task starts; cannot happen
  platform::AppEventSink events(app);
  auto_upgrade_local_brain(*state, *brain, events, built_in_local_brain_source(), LocalServerOptions{}, refresh);
}

void auto_upgrade_local_brain(LocalBrainState& state, SharedBrainState& brain, EventSink& events,
                              const LocalBrainSource& source, const LocalServerOptions& server,
                              const RefreshBrainStatus& refresh) {
  // The old model next to a server program marks an earlier installation. A successful install
  // removes that file, so this branch does not run again afterwards.
  if (is_file(state.dir / kOldLocalModelFile) && is_file(server_program(state.dir))) {
    bool local = false;
    {
      // Held just long enough to read the provider; the download that may follow can be long and
      // must not block other users of the brain state.
      MutexLock lock(brain.mutex);
      local = brain.state.config.provider == "local";
    }
    if (local && !local_brain_installed(state.dir, source.model_size)) {
      emit_pbp_command(events, PbpCommand::say(kUpgradeNotice, "excited", Origin::own_remark));
      if (auto installed = install_local_brain(state, source, events); !installed)
        write_stderr_line("[local-brain] automatic 4B upgrade failed: " + installed.message());
    }
  }
  // Also reached when no upgrade was needed, so an installed brain is started here too. After a
  // failed upgrade the model is still missing and the configuration stays as it was.
  if (!local_brain_installed(state.dir, source.model_size)) return;
  if (!start_local_brain(state, server, source.model_size)) return;
  {
    // The switch happens only after a successful start, and the event and refresh follow once the
    // lock is released, so a refresh may take it itself.
    MutexLock lock(brain.mutex);
    use_local_brain(brain.state);
  }
  events.emit(kBrainOptionsChangedEvent, nullptr);
  if (refresh) refresh();
}

}  // namespace ombrel::brain
