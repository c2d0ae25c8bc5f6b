// smis-scene NAME: prints the masking scene NAME as a fixture document (the
// shipped files of fixtures/masking/ are its output); without a name, lists
// the scene names and their files.
#include "smissim/Masking.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        for (const std::string& n : smissim::masking::sceneNames())
            std::cout << n << " " << smissim::masking::sceneFileName(n) << "\n";
        return argc == 1 ? 0 : 2;
    }
    try {
        std::cout << smissim::masking::scene(argv[1]).dump(1) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "smis-scene: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
