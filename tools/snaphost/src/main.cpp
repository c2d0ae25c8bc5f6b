// snaphost: loads the snapshot-engine plug-in as the host backup framework
// does and runs its entry points on snapshots described by a job file.
#include <iostream>

#include "Repeat.h"
#include "SnapHost.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "repeat") return snaphost::repeatMain(args, std::cout, std::cerr);
    return snaphost::snaphostMain(args, std::cout, std::cerr);
}
