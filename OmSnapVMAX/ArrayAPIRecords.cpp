#include "ArrayAPIRecords.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char kSystemPrefix[] = "SYMMETRIX-+-";

}  // namespace

Device::Device() = default;

Device::~Device() = default;

void Device::setId(std::uint32_t value) {
    id = value;
    char text[16];
    std::snprintf(text, sizeof text, "%05X", static_cast<unsigned int>(value));
    name = text;
    updateStr();
}

void Device::setName(std::string text) {
    // strtoul takes blanks, a sign and "0x" as a "%x" read does; a value out
    // of range is clamped rather than undefined, then cut to 32 bits.
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    setId(static_cast<std::uint32_t>(value));
    updateStr();
}

void Device::setArray(std::string systemName) {
    // The provider's volumes name their system "SYMMETRIX-+-<id>": that form
    // gives the bare id, so that a device read from a volume equals one
    // given by its array id.
    if (systemName.compare(0, sizeof kSystemPrefix - 1, kSystemPrefix) == 0) {
        array = systemName.substr(sizeof kSystemPrefix - 1);
    } else {
        const std::string::size_type plus = systemName.find('+');
        array = plus == std::string::npos ? systemName : systemName.substr(plus + 1);
    }
    updateStr();
}

bool Device::operator==(const Device& other) const {
    return array == other.array && id == other.id;
}

void Device::updateStr() {
    const std::string tail = array.size() > 2 ? array.substr(array.size() - 2) : array;
    displayStr = tail + ":" + name;
}

bool CopySessions::hasSource() const {
    return sourceSession.source.getId() != 0 && sourceSession.target.getId() != 0;
}
