// The goals a benchmark's summary checks, on fabricated figures: each goal
// says met or missed, colour codes go only to a terminal, and a missed goal
// makes the run's exit status non-zero.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Goals.h"

namespace goals_test {
namespace {

// What was written to `f`, a file.
std::string written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(BenchGoals, EachGoalSaysMetOrMissedAndOneMissFailsTheRun) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  bench::Goals goals(out);
  // A figure on its limit meets the goal.
  EXPECT_EQ("(goal >= 3): met", goals.atLeast(3.0, 3));
  EXPECT_EQ("(goal >= 50000): missed", goals.atLeast(49999.5, 50000));
  EXPECT_EQ("(goal <= 1.5): met", goals.atMost(1.5, 1.5));
  EXPECT_EQ("(goal <= 1.5): missed", goals.atMost(1.51, 1.5));
  EXPECT_EQ("(goal: linear): met", goals.holds(true, "linear"));
  EXPECT_EQ(1, goals.finish());
  EXPECT_EQ("goals: 3 met, 2 missed\n", written(out)) << "no colour codes in a file";
  std::fclose(out);
}

TEST(BenchGoals, EveryGoalMetOrNoneMeasuredExitsZero) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  bench::Goals none(out);
  EXPECT_EQ(0, none.finish());
  bench::Goals all(out);
  all.atMost(0.9, 1);
  all.atLeast(120000, 50000);
  EXPECT_EQ(0, all.finish());
  EXPECT_EQ("goals: 0 met, 0 missed\ngoals: 2 met, 0 missed\n", written(out));
  std::fclose(out);
}

TEST(BenchGoals, ColoursOnlyOnATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  std::FILE* terminal = std::fopen(::ptsname(master), "w");
  ASSERT_NE(nullptr, terminal);
  bench::Goals goals(terminal);
  EXPECT_EQ("(goal <= 2): \033[32mmet\033[0m", goals.atMost(1, 2));
  EXPECT_EQ("(goal <= 2): \033[1;31mmissed\033[0m", goals.atMost(3, 2));
  std::fclose(terminal);
  ::close(master);
}

// The summary names the cores the run may use, as taskset pins it, not the
// machine's.
TEST(BenchGoals, CoresAreThoseTheAffinityAllows) {
  cpu_set_t all;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof all, &all));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (CPU_COUNT(&all) == online) {
    EXPECT_EQ(std::to_string(online) + " cores", bench::coresText());
  }
  if (online < 2) {
    GTEST_SKIP() << "one core: a pinned run looks like an unpinned one";
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  CPU_SET(first, &one);
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof one, &one));
  const std::string pinned = bench::coresText();
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof all, &all));
  EXPECT_EQ("1 of " + std::to_string(online) + " cores usable", pinned);
}

}  // namespace
}  // namespace goals_test
