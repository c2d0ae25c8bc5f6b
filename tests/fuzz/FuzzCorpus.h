// The seed corpus of a fuzzer, read from the directory an environment
// variable names (set by the test's registration), for the tests that run
// the fuzz entry over it in every build.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_corpus {

// (file name, content) in name order; empty when the variable or the
// directory is missing.
inline std::vector<std::pair<std::string, std::string>> read(const char* variable) {
    std::vector<std::pair<std::string, std::string>> out;
    const char* dir = std::getenv(variable);
    if (dir == nullptr || !std::filesystem::is_directory(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        out.emplace_back(e.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace fuzz_corpus
