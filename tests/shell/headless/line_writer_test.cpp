#include "shell/headless/line_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::shell {
namespace {

constexpr auto kGenerous = std::chrono::seconds(60);

// A reader that stops reading: the sink blocks on its first line until open(), and keeps what it
// got. wait_started() counts the lines it has been handed, the one it blocks on included.
class StalledReader {
 public:
  LineWriter::Sink sink() {
    return [this](std::string_view line) {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      lines_.emplace_back(line);
    };
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return started_ >= n; });
  }
  bool opened() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
  std::vector<std::string> lines_;
};

TEST(LineWriter, latest_lines_never_wait_on_a_stalled_reader_and_order_holds) {
  StalledReader reader;
  LineWriter writer(reader.sink(), 4);
  writer.write(LineKind::kept, "k0");
  ASSERT_TRUE(reader.wait_started(1));  // the sink holds k0 and reads no more
  auto writes = std::async(std::launch::async, [&] {
    for (const char* delta : {"d1", "d2"}) writer.write(LineKind::latest, delta);
    writer.write(LineKind::kept, "k1");
    writer.write(LineKind::latest, "d3");
    writer.write(LineKind::kept, "k2");  // the queue is at its bound of 4 now
    for (int i = 4; i <= 10000; ++i) writer.write(LineKind::latest, "d" + std::to_string(i));
  });
  const auto done = writes.wait_for(kGenerous);
  reader.open();
  ASSERT_EQ(done, std::future_status::ready) << "a latest line waited on the reader";
  writer.seal();
  EXPECT_EQ(reader.lines(), (std::vector<std::string>{"k0", "d2", "k1", "d3", "k2", "d10000"}));
}

TEST(LineWriter, a_kept_line_at_the_bound_waits_for_room_and_is_never_dropped) {
  StalledReader reader;
  LineWriter writer(reader.sink(), 2);
  writer.write(LineKind::kept, "k0");
  ASSERT_TRUE(reader.wait_started(1));
  std::promise<void> third_called;
  auto writes = std::async(std::launch::async, [&] {
    writer.write(LineKind::kept, "k1");
    writer.write(LineKind::kept, "k2");
    third_called.set_value();
    writer.write(LineKind::kept, "k3");
    // k3 finds room only once k1 leaves the queue, which waits for the sink to let k0 go.
    return reader.opened();
  });
  third_called.get_future().wait();
  // A writer that did not wait would be done at once; a slow one only makes this look pass.
  EXPECT_EQ(writes.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  reader.open();
  ASSERT_EQ(writes.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(writes.get()) << "a kept line found room while the reader read nothing";
  writer.seal();
  EXPECT_EQ(reader.lines(), (std::vector<std::string>{"k0", "k1", "k2", "k3"}));
}

TEST(LineWriter, seal_returns_once_every_line_is_out_and_drops_later_ones) {
  std::vector<std::string> lines;
  {
    LineWriter writer([&](std::string_view line) {
      std::this_thread::yield();  // a reader a little slower than the writer
      lines.emplace_back(line);
    });
    for (int i = 0; i < 100; ++i) writer.write(LineKind::kept, std::to_string(i));
    writer.seal();
    EXPECT_EQ(lines.size(), 100u);
    writer.write(LineKind::kept, "after");
    writer.write(LineKind::latest, "after");
  }  // the writer's thread has ended
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.back(), "99");
}

}  // namespace
}  // namespace ombrel::shell
