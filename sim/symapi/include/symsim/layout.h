// Test helper: places a built simulated SYMAPI library as <home>/shlib/<name>,
// the path under which the plug-in looks for it. Needs the om::symsim_testing
// target (it defines SYMSIM_LIB_DIR).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#ifndef SYMSIM_LIB_DIR
#error "link om::symsim_testing to use symsim/layout.h"
#endif

namespace symsim {

/** The built libraries. */
inline const char* kFullLibrary = "libsymapi64.so";
inline const char* kAlternateLibrary = "libsymapi.so";
inline const char* kMissingTwoLibrary = "libsymapi64_missing2.so";

/** Path of a built library in the build's library directory. */
inline std::string builtLibrary(const std::string& which) {
  return std::string(SYMSIM_LIB_DIR) + "/" + which;
}

/** Makes <home>/shlib/<name> a symbolic link to the built library `which`
 *  and returns that path. A link (rather than a copy) keeps one file, so a
 *  test that dlopens it shares the mapping with the plug-in. */
inline std::string installLibrary(const std::string& home, const std::string& name,
                                  const std::string& which = kFullLibrary) {
  std::string shlib = home + "/shlib";
  if (::mkdir(home.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + home);
  if (::mkdir(shlib.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + shlib);
  std::string target = builtLibrary(which);
  if (::access(target.c_str(), R_OK) != 0)
    throw std::runtime_error("simulated library not built: " + target);
  std::string path = shlib + "/" + name;
  ::unlink(path.c_str());
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot link " + path);
  return path;
}

}  // namespace symsim
