#include <smissim/Fixtures.h>

#include <stdexcept>

namespace smissim {

void loadFixtureDir(Provider&, const std::string& dir) {
    throw std::runtime_error("fixtures are not supported yet: " + dir);
}

void loadFixtureFile(Provider&, const std::string& file) {
    throw std::runtime_error("fixtures are not supported yet: " + file);
}

}  // namespace smissim
