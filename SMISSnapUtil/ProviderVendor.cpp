/*
 * Recognises a provider by a marker inside a CIM class name and gives that provider's class prefix
 * or default namespace from two constant tables. The overloads for an object path reduce it to its
 * class name, get the vendor id and read the table by that id. An unrecognised name ends as
 * OM_VENDOR_UNKNOWN, for which neither table has a row, so the text comes back empty.
 */
#include "ProviderVendor.h"

const OMProviderVendorInfo OMProviderVendor::vInfo[OMProviderVendor::kVendorRows] = {
    {OM_VENDOR_HP_EVA, "HPEVA"},   {OM_VENDOR_HP_XP, "HPXP"},       {OM_VENDOR_LSI, "LSISSI"},
    {OM_VENDOR_DCIM, "DCIM"},      {OM_VENDOR_IBM_SVC, "IBMTSSVC"}, {OM_VENDOR_3PAR, "3PAR"},
    {OM_VENDOR_FUJITSU, "FUJITSU"}, {OM_VENDOR_EMC, "EMC"},         {OM_VENDOR_NETAPP, "NETAPP"},
};

const OMProviderVendorInfo OMProviderVendor::nInfo[OMProviderVendor::kVendorRows] = {
    {OM_VENDOR_HP_EVA, "root/eva"},
    {OM_VENDOR_HP_XP, "root/xp"},
    {OM_VENDOR_LSI, "root/LsiArray13"},
    {OM_VENDOR_DCIM, "root/DCIM/MDStorageArray13"},
    {OM_VENDOR_IBM_SVC, "root/ibm"},
    {OM_VENDOR_3PAR, "root/tpd"},
    {OM_VENDOR_FUJITSU, "root/eternus"},
    {OM_VENDOR_EMC, "root/emc"},
    {OM_VENDOR_NETAPP, "root/netapp/santricity"},
};

namespace {

// Two markers may lead to one vendor: a class named TPD_StorageVolume matches TPD_, gives
// OM_VENDOR_3PAR, and its prefix is then 3PAR, not TPD.
struct Marker {
    const char* text;
    OM_PROVIDER_VENDOR vendor;
};

// In the order they are tested; the first one found decides.
const Marker kMarkers[] = {
    {"HPEVA_", OM_VENDOR_HP_EVA}, {"HPXP_", OM_VENDOR_HP_XP},       {"LSISSI_", OM_VENDOR_LSI},
    {"DCIM_", OM_VENDOR_DCIM},    {"IBMTSSVC_", OM_VENDOR_IBM_SVC}, {"3PAR_", OM_VENDOR_3PAR},
    {"TPD_", OM_VENDOR_3PAR},     {"FUJITSU_", OM_VENDOR_FUJITSU},  {"Symm_", OM_VENDOR_EMC},
    {"SE_", OM_VENDOR_EMC},       {"NETAPP_", OM_VENDOR_NETAPP},
};

// Rows are matched by id and not by position, since the ids have gaps: OM_VENDOR_EMC is 7 but sits
// in the eighth row.
std::string Lookup(const OMProviderVendorInfo (&table)[OMProviderVendor::kVendorRows], OM_PROVIDER_VENDOR vendor) {
    for (const OMProviderVendorInfo& row : table)
        if (row.nVendorId == static_cast<int>(vendor)) return row.pText;
    return std::string();
}

}  // namespace

OM_PROVIDER_VENDOR OMProviderVendor::GetVendorId(std::string className) {
    for (const Marker& m : kMarkers)
        if (className.find(m.text) != std::string::npos) return m.vendor;
    return OM_VENDOR_UNKNOWN;
}

OM_PROVIDER_VENDOR OMProviderVendor::GetVendorId(const char* className) {
    // The null test must come first, as building a std::string from a null pointer is undefined.
    return className == nullptr ? OM_VENDOR_UNKNOWN : GetVendorId(std::string(className));
}

OM_PROVIDER_VENDOR OMProviderVendor::GetVendorId(Pegasus::CIMObjectPath objectPath) {
    return GetVendorId(objectPath.getClassName().getString().str());
}

std::string OMProviderVendor::GetVendorPrefix(OM_PROVIDER_VENDOR vendor) {
    return Lookup(vInfo, vendor);
}

std::string OMProviderVendor::GetVendorPrefix(Pegasus::CIMObjectPath objectPath) {
    return GetVendorPrefix(GetVendorId(objectPath));
}

std::string OMProviderVendor::GetVendorNameSpace(OM_PROVIDER_VENDOR vendor) {
    return Lookup(nInfo, vendor);
}

std::string OMProviderVendor::GetVendorNameSpace(Pegasus::CIMObjectPath objectPath) {
    return GetVendorNameSpace(GetVendorId(objectPath));
}
