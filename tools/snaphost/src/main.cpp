// snaphost: loads the snapshot-engine plug-in as the host backup framework
// does and runs its entry points on snapshots described by a job file.
#include <iostream>

#include "SnapHost.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return snaphost::snaphostMain(args, std::cout, std::cerr);
}
