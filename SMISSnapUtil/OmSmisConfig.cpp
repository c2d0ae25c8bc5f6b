/*
 * Reads settings from the host's section, building the platform object and section name anew on
 * each call. The one-argument forms start from 0 and call the two-argument forms, so an absent
 * setting reads as 0.
 */
#include "OmSmisConfig.h"

#include <host/OMPlatformInfo.h>

namespace OmSmisConfig {

std::string HostmodSection() {
    OMPlatformInfo info;
    return info.getSectionName("Hostmod");
}

unsigned long GetNumber(const char* name) {
    unsigned long value = 0;
    GetNumber(name, value);
    return value;
}

int GetInt(const char* name) {
    int value = 0;
    GetInt(name, value);
    return value;
}

bool GetNumber(const char* name, unsigned long& value) {
    if (name == nullptr) return false;
    OMPlatformInfo info;
    // Read into a local first, so that a failed read cannot disturb the caller's preset.
    unsigned long read = 0;
    if (info.getNumber(HostmodSection().c_str(), name, &read) == 0) return false;
    value = read;
    return true;
}

bool GetInt(const char* name, int& value) {
    if (name == nullptr) return false;
    OMPlatformInfo info;
    int read = 0;
    if (!info.getRegInt(HostmodSection().c_str(), name, &read)) return false;
    value = read;
    return true;
}

bool GetString(const char* name, std::string& value) {
    if (name == nullptr) return false;
    OMPlatformInfo info;
    return info.getString(HostmodSection().c_str(), name, value) != 0;
}

}  // namespace OmSmisConfig
