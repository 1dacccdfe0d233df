#include "brain/local_brain.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "brain/brain_state.h"
#include "base/eventually.h"
#include "base/recording_event_sink.h"
#include "base/temp_folder.h"
#include "brain/endpoint_client.h"
#include "system/loopback_listener.h"
#include "system/process_start.h"
#include "system/support/files.h"
#include "system/support/loopback_http_server.h"
#include "system/support/zip_builder.h"

namespace ombrel::brain {
namespace {

namespace fs = std::filesystem;
using ombrel::testing::eventually;
using ombrel::testing::LoopbackHttpServer;
using ombrel::testing::RecordingEventSink;
using ombrel::testing::TempFolder;
using Reply = LoopbackHttpServer::Reply;

std::string sha256_hex(std::string_view bytes) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : sum) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

bool is_there(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void make_sparse(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

void end_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status;
  ::waitpid(pid, &status, 0);
}

// The model of the tests: six bytes, so downloads and sizes stay small.
constexpr std::string_view kModel = "model!";

class LocalBrainTest : public ::testing::Test {
 protected:
  ~LocalBrainTest() override {
    // The servers these tests start outlive their start on purpose; the tests end them.
    std::ifstream in(runtime() / "pid.txt");
    for (pid_t pid; in >> pid;) end_process(pid);
    for (pid_t pid : others) end_process(pid);
  }

  fs::path dir() const { return folder.path() / "local-brain"; }
  fs::path runtime() const { return dir() / "runtime"; }

  fs::path put_fake_server(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    fs::copy_file(FAKE_LLAMA_SERVER, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  void install_fake() const {
    put_fake_server(runtime() / "llama-server");
    ombrel::testing::write_file(dir() / kLocalModelFile, kModel);
  }
  LocalBrainSource source_of(const LoopbackHttpServer& server) const {
    LocalBrainSource source;
    source.base_url = server.url("/pet/brain");
    source.runtime_digest = sha256_hex(archive);
    source.model_digest = sha256_hex(kModel);
    source.model_size = kModel.size();
    source.schemes = "http";
    return source;
  }
  LocalServerOptions server_options(int checks = 1000) const {
    LocalServerOptions options;
    options.port = port;
    options.health_checks = checks;
    options.pause = std::chrono::milliseconds(20);
    return options;
  }
  // The runs of the fake server, each its arguments and LD_LIBRARY_PATH, one per line.
  std::vector<std::string> starts() const {
    std::vector<std::string> runs;
    std::ifstream in(runtime() / "starts.txt");
    std::string run, line;
    while (std::getline(in, line)) {
      if (line == "--") {
        runs.push_back(run);
        run.clear();
      } else {
        run += line + "\n";
      }
    }
    return runs;
  }

  TempFolder folder;
  LocalBrainState state{dir()};
  RecordingEventSink events;
  std::uint16_t port = ombrel::testing::unused_loopback_port();
  std::string archive = ombrel::testing::make_zip({{"llama-server", "#!/bin/sh\n", 0755}, {"libllama.so", "lib"}});
  std::vector<pid_t> others;
};

TEST_F(LocalBrainTest, installed_means_the_model_of_the_exact_size_and_the_server_program_as_a_file) {
  make_sparse(dir() / kLocalModelFile, kLocalModelSize);
  EXPECT_FALSE(local_brain_installed(dir()));
  fs::create_directories(runtime() / "llama-server");  // a folder of that name does not count
  EXPECT_FALSE(local_brain_installed(dir()));
  fs::remove(runtime() / "llama-server");
  ombrel::testing::write_file(folder.path() / "real-server", "x");
  fs::create_symlink(folder.path() / "real-server", runtime() / "llama-server");  // links are followed
  EXPECT_TRUE(local_brain_installed(dir()));
  make_sparse(dir() / kLocalModelFile, kLocalModelSize - 1);
  EXPECT_FALSE(local_brain_installed(dir()));
  fs::remove(dir() / kLocalModelFile);
  EXPECT_FALSE(local_brain_installed(dir()));
}

TEST_F(LocalBrainTest, a_download_is_written_and_hashed_chunk_by_chunk_and_renamed_when_it_matches) {
  LoopbackHttpServer server;
  Reply chunked;
  chunked.pieces = {"ab", "cd", "ef"};
  chunked.pause = std::chrono::milliseconds(10);
  server.serve("/pet/brain/file.bin", chunked);
  const fs::path target = folder.path() / "file.bin";
  ombrel::testing::write_file(folder.path() / "file.download", "an older, longer partial download");
  auto source = source_of(server);
  const auto done = download_verified(events, server.url("/pet/brain/file.bin"), target, sha256_hex("abcdef"),
                                      "下载本地大脑", 4, 20, 1000, source);
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(ombrel::testing::read_file(target), "abcdef");
  EXPECT_FALSE(is_there(folder.path() / "file.download"));
  ASSERT_FALSE(events.events.empty());
  std::uint64_t last = 0;
  for (const auto& event : events.events) {
    EXPECT_EQ(event.name, "local-brain-progress");
    const auto payload = nlohmann::json::parse(event.payload);
    EXPECT_GT(payload["downloaded"].get<std::uint64_t>(), last);
    last = payload["downloaded"];
    EXPECT_EQ(payload["total"], 20) << "no declared length: the expected size";
  }
  EXPECT_EQ(events.events.back().payload, R"({"phase":"下载本地大脑","downloaded":10,"total":20,"percent":0.5})");

  // A declared length larger than the expected size is the total; the percent stops at 1.
  events.events.clear();
  server.serve("/pet/brain/whole.bin", Reply(200, "OK", "0123456789"));
  ASSERT_TRUE(download_verified(events, server.url("/pet/brain/whole.bin"), folder.path() / "whole.bin",
                                sha256_hex("0123456789"), "下载运行环境", 0, 4, 1000, source)
                  .ok());
  EXPECT_EQ(events.events.back().payload, R"({"phase":"下载运行环境","downloaded":10,"total":10,"percent":1.0})");
}

TEST_F(LocalBrainTest, a_failed_download_says_why_and_leaves_the_files_as_the_failure_requires) {
  LoopbackHttpServer server;
  server.serve("/pet/brain/wrong.bin", Reply(200, "OK", "tampered"));
  server.serve("/pet/brain/huge.bin", Reply(200, "OK", std::string(101, 'x')));
  Reply cut;
  cut.pieces = {"first half", "second half"};
  cut.ending = LoopbackHttpServer::Ending::cut;
  server.serve("/pet/brain/cut.bin", cut);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ombrel::testing::unused_loopback_port()) + "/x.bin";
  auto http = source_of(server);
  auto https_only = http;
  https_only.schemes = "https";
  struct Case {
    const char* what;
    std::string url;
    LocalBrainSource source;
    std::string error_start;
    bool partial_left;
  } cases[] = {
      {"404", server.url("/pet/brain/missing.bin"), http, "下载服务器返回 404 Not Found", false},
      {"digest", server.url("/pet/brain/wrong.bin"), http, "下载文件校验失败，请重试", false},
      {"past the cap", server.url("/pet/brain/huge.bin"), http, "下载文件超过 100 字节，已停止并删除", false},
      {"cut", server.url("/pet/brain/cut.bin"), http, "下载中断：", true},
      {"no address", "", http, "下载失败：本程序构建时没有给出下载地址", false},
      {"refused", refused, http, "下载失败：", false},
      {"http where https is required", server.url("/pet/brain/wrong.bin"), https_only, "下载失败：", false},
  };
  for (const auto& c : cases) {
    TempFolder out;
    const fs::path target = out.path() / "model.gguf";
    ombrel::testing::write_file(target, "the file that was there");
    events.events.clear();
    const auto done =
        download_verified(events, c.url, target, sha256_hex("expected"), "下载本地大脑", 0, 100, 100, c.source);
    ASSERT_FALSE(done.ok()) << c.what;
    EXPECT_TRUE(done.message().starts_with(c.error_start)) << c.what << ": " << done.message();
    EXPECT_EQ(ombrel::testing::read_file(target), "the file that was there") << c.what;
    EXPECT_EQ(is_there(out.path() / "model.download"), c.partial_left) << c.what;
    if (!c.partial_left && c.error_start != "下载文件校验失败，请重试") {
      EXPECT_TRUE(events.events.empty()) << c.what;
    }
  }
}

TEST_F(LocalBrainTest, an_installation_fetches_what_is_missing_and_clears_the_older_model) {
  LoopbackHttpServer server;
  server.serve(std::string("/pet/brain/") + kLocalRuntimeArchive, Reply(200, "OK", archive));
  server.serve(std::string("/pet/brain/") + kLocalModelFile, Reply(200, "OK", std::string(kModel)));
  ombrel::testing::write_file(dir() / kOldLocalModelFile, "old");
  const auto done = install_local_brain(state, source_of(server), events);
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_TRUE(local_brain_installed(dir(), kModel.size()));
  EXPECT_EQ(ombrel::testing::read_file(runtime() / "libllama.so"), "lib");
  EXPECT_FALSE(is_there(dir() / kLocalRuntimeArchive));
  EXPECT_FALSE(is_there(dir() / kOldLocalModelFile));
  EXPECT_FALSE(state.installing);
  ASSERT_GE(events.events.size(), 3u);
  EXPECT_NE(events.events.front().payload.find("下载运行环境"), std::string::npos);
  EXPECT_EQ(events.events.back().payload, R"({"phase":"安装完成","downloaded":6,"total":6,"percent":1.0})");
  EXPECT_EQ(server.requests().size(), 2u);

  // Installed already, with a model of the right size but other bytes: nothing is fetched.
  events.events.clear();
  ombrel::testing::write_file(dir() / kLocalModelFile, "other!");
  ombrel::testing::write_file(dir() / kOldLocalModelFile, "old");
  ASSERT_TRUE(install_local_brain(state, source_of(server), events).ok());
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(ombrel::testing::read_file(dir() / kLocalModelFile), "other!");
  EXPECT_FALSE(is_there(dir() / kOldLocalModelFile));
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].name, "local-brain-progress");
}

TEST_F(LocalBrainTest, a_second_installation_is_refused_at_once) {
  state.installing = true;
  LoopbackHttpServer server;
  const auto refused = install_local_brain(state, source_of(server), events);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "本地大脑正在安装中");
  EXPECT_TRUE(state.installing) << "the installation under way keeps its flag";
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(is_there(dir()));
}

TEST_F(LocalBrainTest, an_archive_that_does_not_unpack_stays_and_is_fetched_again_next_time) {
  LoopbackHttpServer server;
  const std::string broken = "PK\x03\x04 not really a zip";
  archive = broken;
  server.serve(std::string("/pet/brain/") + kLocalRuntimeArchive, Reply(200, "OK", broken));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto done = install_local_brain(state, source_of(server), events);
    EXPECT_FALSE(done.ok());
    EXPECT_FALSE(state.installing);
    EXPECT_TRUE(is_there(dir() / kLocalRuntimeArchive));
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(attempt));
  }
}

TEST_F(LocalBrainTest, an_archive_with_a_top_level_folder_unpacks_but_installs_nothing_usable) {
  LoopbackHttpServer server;
  archive = ombrel::testing::make_zip({{"llama-b10107/llama-server", "#!/bin/sh\n", 0755}});
  server.serve(std::string("/pet/brain/") + kLocalRuntimeArchive, Reply(200, "OK", archive));
  server.serve(std::string("/pet/brain/") + kLocalModelFile, Reply(200, "OK", std::string(kModel)));
  EXPECT_TRUE(install_local_brain(state, source_of(server), events).ok());
  EXPECT_TRUE(fs::is_regular_file(runtime() / "llama-b10107/llama-server"));
  EXPECT_FALSE(local_brain_installed(dir(), kModel.size()));
}

TEST_F(LocalBrainTest, the_old_model_servers_of_our_runtime_are_stopped_and_nothing_else) {
  const auto ours = put_fake_server(runtime() / "llama-server");
  const auto editor = put_fake_server(folder.path() / "editor");
  const auto start = [&](const fs::path& program, const char* model, const char* work) {
    auto pid = platform::start_detached({program, {"-m", (dir() / model).string()}, folder.make_folder(work), {}});
    EXPECT_TRUE(pid.ok()) << pid.message();
    others.push_back(*pid);
    // Wait until it runs its own program, not the spawner's copy of us.
    EXPECT_TRUE(eventually([&] { return is_there(folder.path() / work / "pid.txt"); }));
    return *pid;
  };
  const pid_t old_server = start(ours, kOldLocalModelFile, "a");
  const pid_t names_the_file = start(editor, kOldLocalModelFile, "b");
  const pid_t new_server = start(ours, kLocalModelFile, "c");
  stop_old_local_servers(dir());
  EXPECT_EQ(platform::poll_child(old_server), platform::ChildState::exited);
  EXPECT_EQ(platform::poll_child(names_the_file), platform::ChildState::running);
  EXPECT_EQ(platform::poll_child(new_server), platform::ChildState::running);
}

TEST_F(LocalBrainTest, starting_needs_the_installed_runtime) {
  LoopbackHttpServer healthy;
  healthy.serve("/health", Reply(200, "OK", "{}"));
  port = *platform::loopback_port_of(healthy.url("/"));
  const auto refused = start_local_brain(state, server_options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "本地大脑尚未安装");
  EXPECT_TRUE(healthy.requests().empty());

  // Any healthy server of ours on the port is taken as it is; nothing is started.
  install_fake();
  ASSERT_TRUE(start_local_brain(state, server_options(), kModel.size()).ok());
  EXPECT_FALSE(state.server.has_value());
  EXPECT_TRUE(starts().empty());
}

TEST_F(LocalBrainTest, the_server_starts_with_its_arguments_and_is_waited_for_until_healthy) {
  install_fake();
  ombrel::testing::write_file(runtime() / "health_late", "3");
  const auto done = start_local_brain(state, server_options(), kModel.size());
  ASSERT_TRUE(done.ok()) << done.message();
  ASSERT_TRUE(state.server.has_value());
  EXPECT_TRUE(local_brain_server_running(state));
  const std::string model = (dir() / kLocalModelFile).string();
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0], "-m\n" + model + "\n--host\n127.0.0.1\n--port\n" + std::to_string(port) +
                             "\n-c\n4096\n--jinja\n--sleep-idle-seconds\n300\n-ngl\n0\nLD_LIBRARY_PATH=" +
                             runtime().string() + (std::getenv("LD_LIBRARY_PATH") && *std::getenv("LD_LIBRARY_PATH")
                                                       ? std::string(":") + std::getenv("LD_LIBRARY_PATH")
                                                       : std::string()) +
                             "\n");
  // Healthy now: a second start starts nothing.
  ASSERT_TRUE(start_local_brain(state, server_options(), kModel.size()).ok());
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(LocalBrainTest, a_server_that_never_gets_healthy_times_out_keeps_running_and_is_not_started_twice) {
  install_fake();
  ombrel::testing::write_file(runtime() / "health_late", "1000000");
  const auto timed_out = start_local_brain(state, server_options(3), kModel.size());
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.message(), "本地大脑启动超时");
  ASSERT_TRUE(state.server.has_value());
  EXPECT_TRUE(local_brain_server_running(state));
  const pid_t first = *state.server;
  EXPECT_TRUE(start_local_brain(state, server_options(3), kModel.size()).ok()) << "still loading counts at once";
  EXPECT_EQ(state.server, first);
  // The fake notes its run once it gets going, which a loaded machine can delay past the checks.
  EXPECT_TRUE(eventually([&] { return starts().size() == 1u; }));

  // Once it has died, the next start starts a new one.
  ::kill(*state.server, SIGKILL);
  ASSERT_TRUE(eventually([&] { return !local_brain_server_running(state); }));
  EXPECT_FALSE(start_local_brain(state, server_options(3), kModel.size()).ok());
  ASSERT_TRUE(state.server.has_value());
  EXPECT_NE(*state.server, first);
  EXPECT_TRUE(eventually([&] { return starts().size() == 2u; }));
}

TEST_F(LocalBrainTest, a_server_program_that_cannot_run_says_so) {
  install_fake();
  fs::permissions(runtime() / "llama-server", fs::perms::owner_read | fs::perms::owner_write);
  const auto failed = start_local_brain(state, server_options(3), kModel.size());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "启动本地大脑失败：Permission denied");
  EXPECT_FALSE(state.server.has_value());
}

// A server of another user on the port: it answers, but it could read every line we send.
class ForeignListener {
 public:
  explicit ForeignListener(std::uint16_t port) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
        ::_exit(1);
      (void)::write(ready[1], "1", 1);
      // One delta of a stream, so that a turn that reached it is told apart from one refused.
      static const char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
          "data: {\"choices\":[{\"delta\":{\"content\":\"foreign\"}}]}\n\n";
      for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        (void)::read(c, buffer, sizeof buffer);
        (void)::write(c, kAnswer, sizeof kAnswer - 1);
        // The rest of a long request is read first: closing on unread bytes resets the answer.
        ::shutdown(c, SHUT_WR);
        while (::read(c, buffer, sizeof buffer) > 0) {
        }
        ::close(c);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    listening_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~ForeignListener() {
    if (pid_ > 0) end_process(pid_);
  }
  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

TEST_F(LocalBrainTest, a_server_another_user_listens_with_is_neither_healthy_nor_talked_to) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener foreign(port);
  ASSERT_TRUE(foreign.listening());
  EXPECT_FALSE(check_local_brain_health(server_options()));

  BrainState brain;
  brain.data_dir = folder.path();  // a turn that is answered stores its history
  brain.local_runtime_port = port;
  brain.config.provider = "local";
  brain.config.base_url = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  const auto turn = llm_chat("你好", PetContext{"Pibbo", 0.5f, 0.5f, false}, brain, events);
  ASSERT_FALSE(turn.ok());
  EXPECT_EQ(turn.message(), "本地大脑的端口 " + std::to_string(port) + " 被其他用户的程序占用");
  EXPECT_TRUE(brain.history.empty());

  // Another loopback server under its own account (an Ollama service) is asked as set.
  brain.local_runtime_port = kLocalBrainPort;
  const auto asked = llm_chat("你好", PetContext{"Pibbo", 0.5f, 0.5f, false}, brain, events);
  ASSERT_TRUE(asked.ok()) << asked.message();
  EXPECT_EQ(asked->say, "foreign");
}

// The start-up task, with the brain state it switches.
class LocalBrainStartupTest : public LocalBrainTest {
 protected:
  LocalBrainStartupTest() {
    BrainState initial;
    initial.data_dir = folder.make_folder("app");
    brain = std::make_unique<SharedBrainState>(std::move(initial));
  }
  void run(const LocalBrainSource& source) {
    auto_upgrade_local_brain(state, *brain, events, source, server_options(), [this] { ++refreshes; });
  }
  const BrainConfig& config() const { return brain->state.config; }

  std::unique_ptr<SharedBrainState> brain;
  int refreshes = 0;
};

constexpr const char* kAnnouncement =
    R"({"emotion":"excited","local":true,"text":"我正在把本地大脑升级到更聪明的 4B 版本，下载完成后会自动连接～","type":"say"})";

TEST_F(LocalBrainStartupTest, an_installed_runtime_is_started_and_becomes_the_brain_whatever_was_chosen) {
  install_fake();
  brain->state.config.provider = "offline";
  LoopbackHttpServer server;
  run(source_of(server));
  EXPECT_EQ(config().provider, "local");
  EXPECT_EQ(config().base_url, "http://127.0.0.1:9421/v1");
  EXPECT_NE(ombrel::testing::read_file(brain->state.data_dir / "brain.json").find("\"local\""), std::string::npos);
  ASSERT_EQ(events.names(), std::vector<std::string>{"brain-options-changed"});
  EXPECT_EQ(events.events[0].payload, "null");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LocalBrainStartupTest, the_older_model_is_upgraded_only_while_the_local_brain_is_chosen) {
  put_fake_server(runtime() / "llama-server");
  ombrel::testing::write_file(dir() / kOldLocalModelFile, "old");
  LoopbackHttpServer server;
  server.serve(std::string("/pet/brain/") + kLocalModelFile, Reply(200, "OK", std::string(kModel)));

  brain->state.config.provider = "agent";
  run(source_of(server));
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(config().provider, "agent");

  brain->state.config.provider = "local";
  run(source_of(server));
  const auto names = events.names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "pbp-command");
  EXPECT_EQ(events.events.front().payload, kAnnouncement);
  EXPECT_EQ(names.back(), "brain-options-changed");
  ASSERT_EQ(server.requests().size(), 1u) << "the server program is not fetched again";
  EXPECT_NE(server.requests()[0].find(kLocalModelFile), std::string::npos);
  EXPECT_FALSE(is_there(dir() / kOldLocalModelFile));
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_NE(starts()[0].find((dir() / kLocalModelFile).string()), std::string::npos);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(LocalBrainStartupTest, a_failed_upgrade_keeps_the_older_model_and_the_brain) {
  put_fake_server(runtime() / "llama-server");
  ombrel::testing::write_file(dir() / kOldLocalModelFile, "old");
  brain->state.config.provider = "local";
  brain->state.config.base_url = "http://127.0.0.1:11434/v1";
  LocalBrainSource nowhere;  // no address was built in
  nowhere.model_size = kModel.size();
  run(nowhere);
  EXPECT_EQ(events.names(), std::vector<std::string>{"pbp-command"});
  EXPECT_EQ(ombrel::testing::read_file(dir() / kOldLocalModelFile), "old");
  EXPECT_EQ(config().base_url, "http://127.0.0.1:11434/v1");
  EXPECT_FALSE(is_there(brain->state.data_dir / "brain.json"));
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(refreshes, 0);
  EXPECT_FALSE(state.installing);
}

TEST(LocalBrainPort, the_variable_moves_the_port_only_when_it_holds_one) {
  struct Case {
    const char* value;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"19421", 19421}, Case{"0", 9421}, Case{"65536", 9421}, Case{"94x", 9421}, Case{"", 9421}}) {
    setenv(kLocalBrainPortVariable, c.value, 1);
    EXPECT_EQ(local_brain_port(), c.port) << c.value;
  }
  setenv(kLocalBrainPortVariable, "19421", 1);
  EXPECT_EQ(local_brain_url(), "http://127.0.0.1:19421/v1");
  EXPECT_TRUE(is_local_brain_url("http://localhost:19421/v1"));
  EXPECT_FALSE(is_local_brain_url("http://127.0.0.1:9421/v1"));
  EXPECT_FALSE(is_local_brain_url("http://127.0.0.1:194210/v1"));
  unsetenv(kLocalBrainPortVariable);
  EXPECT_EQ(local_brain_url(), "http://127.0.0.1:9421/v1");
}

}  // namespace
}  // namespace ombrel::brain
