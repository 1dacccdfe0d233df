#include "system/folder_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "base/eventually.h"
#include "base/fake_sleeper.h"
#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

using namespace std::chrono_literals;

class FolderLockTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::FakeSleeper sleeper;

  std::optional<FolderLock> take(Sleeper::Duration wait = 0ms) {
    auto lock = lock_folder(folder.path(), wait, sleeper);
    EXPECT_TRUE(lock.ok()) << lock.message();
    return lock.ok() ? std::move(*lock) : std::nullopt;
  }

  // The deadline a taker on another thread sleeps towards next; nothing once it has ended
  // instead, so a taker that gives up early fails the test rather than hanging it.
  std::optional<Sleeper::Duration> next_sleep(std::future<std::optional<FolderLock>>& taker) {
    std::optional<Sleeper::Duration> deadline;
    const bool settled = testing::eventually([&] {
      deadline = sleeper.sleeping_until();
      return deadline || taker.wait_for(0ms) == std::future_status::ready;
    });
    EXPECT_TRUE(settled) << "the taker neither slept nor ended";
    return deadline;
  }

  // The taker's answer once it has ended; a taker that sleeps again is stopped and fails.
  std::optional<FolderLock> answer(std::future<std::optional<FolderLock>>& taker) {
    if (const auto deadline = next_sleep(taker)) {
      ADD_FAILURE() << "the taker slept again, towards " << deadline->count() << " ms";
      sleeper.stop();
    }
    return taker.get();
  }
};

TEST_F(FolderLockTest, a_second_taker_is_refused_until_the_first_lets_go) {
  auto first = take();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(take().has_value()) << "a second lock on the folder, at once";
  EXPECT_EQ(sleeper.sleeps(), 0);
  first.reset();
  EXPECT_TRUE(take().has_value());
}

TEST_F(FolderLockTest, a_waiting_taker_gets_the_lock_once_it_is_free) {
  auto first = take();
  ASSERT_TRUE(first.has_value());
  auto waiting = std::async(std::launch::async, [&] { return take(kReplacingLockWait); });
  EXPECT_EQ(next_sleep(waiting), kFolderLockRetry);  // it tried once and went to sleep
  first.reset();
  sleeper.advance(kFolderLockRetry);
  EXPECT_TRUE(answer(waiting).has_value());
}

TEST_F(FolderLockTest, a_waiting_taker_gives_up_at_its_deadline) {
  auto first = take();
  ASSERT_TRUE(first.has_value());
  auto waiting = std::async(std::launch::async, [&] { return take(200ms); });
  // It tries again every retry interval, never sleeping past its deadline nor giving up before.
  for (;;) {
    const auto deadline = next_sleep(waiting);
    if (!deadline) {
      ADD_FAILURE() << "gave up at " << sleeper.now().count() << " ms";
      break;
    }
    if (*deadline > 200ms) {
      ADD_FAILURE() << "slept past the deadline";
      sleeper.stop();
      break;
    }
    sleeper.advance(*deadline - sleeper.now());
    if (*deadline == 200ms) break;
  }
  EXPECT_FALSE(answer(waiting).has_value());
}

TEST_F(FolderLockTest, a_folder_that_cannot_hold_the_lock_file_is_an_error) {
  auto lock = lock_folder(folder.path() / "missing", 0ms, sleeper);
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.message().find("ombrel.lock"), std::string::npos) << lock.message();
}

TEST(ReplacingMark, only_the_updaters_mark_counts_and_it_is_taken_once) {
  struct Case {
    const char* value;  // nullptr: unset
    bool marked;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{nullptr, false}}) {
    if (c.value) ::setenv(kReplacingVariable, c.value, 1); else ::unsetenv(kReplacingVariable);
    EXPECT_EQ(take_replacing_mark(), c.marked) << (c.value ? c.value : "unset");
    EXPECT_EQ(std::getenv(kReplacingVariable), nullptr) << "children do not inherit it";
    EXPECT_FALSE(take_replacing_mark());
  }
}

}  // namespace
}  // namespace ombrel::platform
