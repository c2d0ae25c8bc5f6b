// JSON fixture files of the simulated SMI-S provider.
#pragma once

#include <string>

namespace smissim {

class Provider;

// Loads every *.json file of `dir` in file-name order. Throws
// std::runtime_error naming the file and the fault on bad content.
void loadFixtureDir(Provider& provider, const std::string& dir);
void loadFixtureFile(Provider& provider, const std::string& file);

}  // namespace smissim
