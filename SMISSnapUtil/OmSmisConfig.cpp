#include "OmSmisConfig.h"

#include <host/OMPlatformInfo.h>

namespace OmSmisConfig {

std::string HostmodSection() {
    OMPlatformInfo info;
    return info.getSectionName("Hostmod");
}

unsigned long GetNumber(const char* name) {
    if (name == nullptr) return 0;
    OMPlatformInfo info;
    unsigned long value = 0;
    if (info.getNumber(HostmodSection().c_str(), name, &value) == 0) return 0;
    return value;
}

int GetInt(const char* name) {
    if (name == nullptr) return 0;
    OMPlatformInfo info;
    int value = 0;
    if (!info.getRegInt(HostmodSection().c_str(), name, &value)) return 0;
    return value;
}

bool GetString(const char* name, std::string& value) {
    if (name == nullptr) return false;
    OMPlatformInfo info;
    return info.getString(HostmodSection().c_str(), name, value) != 0;
}

}  // namespace OmSmisConfig
