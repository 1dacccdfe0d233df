/*
 * Checks a bounded line queue that holds two kinds of line: kept ones come out exactly as added,
 * while a latest one replaces the latest line waiting directly before it. The first test stays
 * below the bound and compares what drains out. The second takes one queue of bound 2 through
 * filling, going one place over and draining, so each step depends on those before it.
 */
#include "shell/headless/output_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::shell {
namespace {

constexpr LineKind K = LineKind::kept;
constexpr LineKind L = LineKind::latest;

struct Added {
  LineKind kind;
  std::string line;
};

// Empties the caller's queue: take() gives nullopt once nothing waits, which ends the loop.
std::vector<std::string> drained(OutputQueue& queue) {
  std::vector<std::string> lines;
  while (auto line = queue.take()) lines.push_back(*line);
  return lines;
}

TEST(OutputQueue, consecutive_latest_lines_keep_the_newest_in_place) {
  struct Case {
    const char* what;
    std::vector<Added> added;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"a run of latest lines", {{L, "a"}, {L, "ab"}, {L, "abc"}}, {"abc"}},
      {"kept lines split the runs", {{L, "a"}, {K, "1"}, {L, "ab"}, {L, "abc"}, {K, "2"}, {L, "abcd"}},
       {"a", "1", "abc", "2", "abcd"}},
      {"kept lines are never merged", {{K, "1"}, {K, "1"}, {K, "2"}}, {"1", "1", "2"}},
      {"a latest line does not replace a kept one", {{K, "1"}, {L, "a"}}, {"1", "a"}},
  };
  for (const Case& c : cases) {
    OutputQueue queue(8);
    for (const Added& a : c.added) queue.add(a.kind, a.line);
    EXPECT_EQ(drained(queue), c.out) << c.what;
  }
}

TEST(OutputQueue, at_the_bound_only_latest_lines_have_room_and_one_place_beyond) {
  OutputQueue queue(2);
  EXPECT_TRUE(queue.has_room(K));
  queue.add(K, "1");
  queue.add(K, "2");
  EXPECT_FALSE(queue.has_room(K));
  EXPECT_TRUE(queue.has_room(L));
  // The bound is already reached, so "a" takes the one extra place, and "ab" then replaces it
  // instead of asking for a fourth.
  queue.add(L, "a");
  queue.add(L, "ab");
  EXPECT_EQ(queue.size(), 3u);  // the bound and the one place kept for a latest line
  EXPECT_FALSE(queue.has_room(K));
  EXPECT_EQ(queue.take(), "1");
  EXPECT_FALSE(queue.has_room(K));  // still two wait
  EXPECT_EQ(queue.take(), "2");
  EXPECT_TRUE(queue.has_room(K));
  queue.add(K, "3");
  EXPECT_EQ(drained(queue), (std::vector<std::string>{"ab", "3"}));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.take(), std::nullopt);
}

}  // namespace
}  // namespace ombrel::shell
