// Canned Symmetrix devices of the host stand-in as the unit tests describe
// them: the device's SCSI inquiry on an array, and an ESX server's text for it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/OmDeviceTree.h"

namespace devicetexts {

// The array of the canned devices, and bytes 8-13 of their identification
// page (fixed prefix, then the array id's first two bytes).
inline const char kArray[] = "000197800123";
inline const char kSymm3[] = "600009700001";

// Lower-case hexadecimal of the bytes.
inline std::string hexOf(const std::vector<unsigned char>& v) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// The inquiry of Symmetrix device `dev` on the array.
inline OMSO::DeviceInquiry symmDevice(const std::string& dev, const std::string& array = kArray) {
    OMSO::DeviceInquiry d;
    EXPECT_TRUE(OmDeviceTree::buildSymmetrixInquiry(array, dev, "5977", d));
    return d;
}

// An ESX server's description of the device, with the LUN UUID carrying the
// array id when withUuid.
inline std::string esxText(const std::string& dev, bool withUuid, const std::string& array = kArray) {
    std::string s = "{hmdtype:vmware,standardinqury:" + hexOf(symmDevice(dev, array).standard);
    if (withUuid) s += ",lunuuid:020000000060000970" + array + "530053594d4d4554";
    return s + "}";
}

}  // namespace devicetexts
