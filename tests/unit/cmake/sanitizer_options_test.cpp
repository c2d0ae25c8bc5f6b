// The sanitizer settings a test runs with: the project's are added to the
// caller's (cmake/with-sanitizer-options.sh), so that a user's own, such as
// a log_path for the reports of child processes, reach every process a
// test starts.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace sanitizer_options_test {
namespace {

// The standard output of a shell command and its exit status.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// A child's view of the two variables and of its last argument.
const char kProbe[] =
    "/bin/sh -c 'printf \"%s|%s|%s\" \"${ASAN_OPTIONS-unset}\" \"${UBSAN_OPTIONS-unset}\" \"$1\"' probe 'one arg'";

TEST(SanitizerOptions, TheProjectsSettingsComeFirstAndTheCallersAreKept) {
  const std::string run = std::string("/bin/sh '") + SANITIZER_OPTIONS_SCRIPT +
                          "' ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1 -- ";
  struct Case {
    const char* caller;  // the caller's environment
    const char* child;
  } cases[] = {
      {"-u ASAN_OPTIONS -u UBSAN_OPTIONS", "detect_leaks=1:abort_on_error=0|halt_on_error=1|one arg"},
      {"-u UBSAN_OPTIONS ASAN_OPTIONS=log_path=/tmp/reports/asan",
       "detect_leaks=1:abort_on_error=0:log_path=/tmp/reports/asan|halt_on_error=1|one arg"},
      // The caller's setting comes last, and the sanitizer takes the last.
      {"ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=0",
       "detect_leaks=1:abort_on_error=0:detect_leaks=0|halt_on_error=1:print_stacktrace=0|one arg"},
      {"-u UBSAN_OPTIONS ASAN_OPTIONS=", "detect_leaks=1:abort_on_error=0|halt_on_error=1|one arg"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(c.child, shell(std::string("env ") + c.caller + " " + run + kProbe, &status)) << c.caller;
    EXPECT_EQ(0, status) << c.caller;
  }
  int status = -1;
  shell(std::string("/bin/sh '") + SANITIZER_OPTIONS_SCRIPT + "' ASAN_OPTIONS -- true 2>/dev/null", &status);
  EXPECT_EQ(2, status) << "a setting without a value";
}

// This program's tests get a log_path of the caller's in ASAN_OPTIONS (see
// CMakeLists.txt); in a sanitized build the project's settings come first.
TEST(SanitizerOptions, TheCallersLogPathReachesATestAndItsChildren) {
  std::string expected = std::string("log_path=") + CALLERS_LOG_PATH;
  std::istringstream project(PROJECT_SANITIZER_ENV);
  for (std::string setting; project >> setting;)
    if (setting.rfind("ASAN_OPTIONS=", 0) == 0) expected = setting.substr(13) + ":" + expected;
  const char* own = std::getenv("ASAN_OPTIONS");
  ASSERT_NE(nullptr, own) << "the caller's ASAN_OPTIONS did not reach the test";
  EXPECT_EQ(expected, own);
  EXPECT_EQ(expected + "|", shell(kProbe).substr(0, expected.size() + 1)) << "the test's child";
}

}  // namespace
}  // namespace sanitizer_options_test
