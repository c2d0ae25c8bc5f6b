// The goals a benchmark's summary checks. Each goal line ends with whether
// its goal was met ("met" or "missed", coloured only on a terminal), the
// summary ends with the count, and the program's exit status says whether
// every goal measured was met: a goal that was not measured (a contender
// missing, a size beyond the client's cap) is reported as such and counts
// neither way. Header only, without the benchmark library, so that the
// plain lifecycle program and the tests use it too.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench {

// Whether colour codes may go to `out`: only when it is a terminal.
inline bool onTerminal(std::FILE* out) { return ::isatty(::fileno(out)) == 1; }

// The cores this process may run on (its affinity, as `taskset -c` sets it)
// and the machine's: "2 of 8 cores usable", or "8 cores" when it may use all.
inline std::string coresText() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  long usable = online;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) usable = CPU_COUNT(&set);
  if (usable == online) return std::to_string(online) + " cores";
  return std::to_string(usable) + " of " + std::to_string(online) + " cores usable";
}

class Goals {
 public:
  explicit Goals(std::FILE* out = stdout) : out_(out), colour_(onTerminal(out)) {}

  // "(goal >= 3): met" for a figure that must reach `limit`.
  std::string atLeast(double value, double limit) { return check(value >= limit, "goal >= " + number(limit)); }
  // "(goal <= 1.5): missed" for a figure that must stay within `limit`.
  std::string atMost(double value, double limit) { return check(value <= limit, "goal <= " + number(limit)); }
  // "(goal: <what>): met" for a goal that is a condition.
  std::string holds(bool met, const std::string& what) { return check(met, "goal: " + what); }

  int met() const { return met_; }
  int missed() const { return missed_; }

  // Prints the count of goals met and missed; the program's exit status:
  // 0 when none was missed, 1 otherwise.
  int finish() const {
    std::fprintf(out_, "goals: %d met, %d missed\n", met_, missed_);
    return missed_ == 0 ? 0 : 1;
  }

 private:
  std::string check(bool met, const std::string& goal) {
    (met ? met_ : missed_)++;
    const char* word = met ? "met" : "missed";
    std::string shown = colour_ ? std::string(met ? "\033[32m" : "\033[1;31m") + word + "\033[0m" : word;
    return "(" + goal + "): " + shown;
  }
  static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

  std::FILE* out_;
  bool colour_;
  int met_ = 0;
  int missed_ = 0;
};

}  // namespace bench
