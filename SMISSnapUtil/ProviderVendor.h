// Provider vendors: which SMI-S provider a CIM class or object path belongs
// to (by the markers in its class name, case-sensitive, anywhere in the
// name, the first marker of the list deciding), and each provider's class
// prefix and default namespace. Static, stateless, never throws or logs.
#pragma once

#include <cim/Pegasus.h>

#include <string>

enum OM_PROVIDER_VENDOR : int {
    OM_VENDOR_HP_EVA = 1,
    OM_VENDOR_HP_XP = 2,
    OM_VENDOR_EMC = 7,
    OM_VENDOR_LSI = 8,
    OM_VENDOR_DCIM = 9,
    OM_VENDOR_IBM_SVC = 10,
    OM_VENDOR_3PAR = 11,
    OM_VENDOR_FUJITSU = 12,
    OM_VENDOR_NETAPP = 13,
    OM_VENDOR_UNKNOWN = 14,
};

struct OMProviderVendorInfo {
    int nVendorId;
    const char* pText;
};

class OMProviderVendor {
public:
    static constexpr int kVendorRows = 9;
    // Class-name prefix and default namespace of each provider.
    static const OMProviderVendorInfo vInfo[kVendorRows];
    static const OMProviderVendorInfo nInfo[kVendorRows];

    static OM_PROVIDER_VENDOR GetVendorId(std::string className);
    static OM_PROVIDER_VENDOR GetVendorId(Pegasus::CIMObjectPath objectPath);
    // A class name given as a literal (null: not recognised).
    static OM_PROVIDER_VENDOR GetVendorId(const char* className);

    static std::string GetVendorPrefix(OM_PROVIDER_VENDOR vendor);
    static std::string GetVendorPrefix(Pegasus::CIMObjectPath objectPath);
    static std::string GetVendorNameSpace(OM_PROVIDER_VENDOR vendor);
    static std::string GetVendorNameSpace(Pegasus::CIMObjectPath objectPath);
};
