// Small helpers the symsim tests share: running a tool from the command line
// and reading fields of the records the simulated library hands out.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace symsim_test {

/** What a tool run gave: its exit status (-1 when it did not exit) and its output. */
struct Result {
  int status;
  std::string out;
};

/** Runs `tool args` through the shell; out holds stdout and stderr together. */
inline Result runTool(const std::string& tool, const std::string& args) {
  std::string cmd = tool + " " + args + " 2>&1";
  Result r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

/** The 32-bit value at a byte offset of a record. */
inline uint32_t u32At(const void* base, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
  return v;
}

/** The pointer at a byte offset of a record. */
inline const void* ptrAt(const void* base, size_t offset) {
  const void* p;
  std::memcpy(&p, static_cast<const char*>(base) + offset, sizeof p);
  return p;
}

}  // namespace symsim_test
