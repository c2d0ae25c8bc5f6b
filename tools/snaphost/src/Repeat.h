// snaphost repeat: runs snaphost command lines read from standard input, one
// a line (a JSON array of arguments), each in a process forked from this
// one, with the libraries named by --preload loaded once beforehand; one
// JSON line {"rc", "out", "err"} per command on standard output. A test that
// runs thousands of commands pays for loading the program and its
// libraries once; each command still starts from the same fresh image.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace snaphost {

int repeatMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace snaphost
