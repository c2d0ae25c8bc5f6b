/*
 * Pins how OMProviderVendor tells a storage vendor from a CIM class name, and which prefix and
 * namespace belong to each vendor. Vendors are written as plain numbers in the tables, so
 * renumbering the enum fails here. The last test goes through the overloads that take an object
 * path, which must give the answers its class name would.
 */
#include "ProviderVendor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProviderVendorTest, ClassNamesByMarker) {
    struct Case {
        const char* className;
        int vendor;
    };
    const std::vector<Case> cases = {
        {"HPEVA_StorageVolume", 1},
        {"HPXP_StorageVolume", 2},
        {"LSISSI_StorageSystem", 8},
        {"DCIM_StorageVolume", 9},
        {"IBMTSSVC_StorageVolume", 10},
        {"3PAR_Anything", 11},
        {"TPD_StorageSynchronized", 11},
        {"FUJITSU_StorageVolume", 12},
        {"Symm_StorageSystem", 7},
        {"SE_DeviceMaskingGroup", 7},
        {"NETAPP_StorageVolume", 13},
        {"CIM_StorageVolume", 14},
        {"", 14},
        // Anywhere in the name, first marker of the list wins.
        {"Clar_Symm_Thing", 7},
        {"NETAPP_SE_Volume", 7},
        {"TPD_HPEVA_Mixed", 1},
        // Case-sensitive.
        {"symm_StorageSystem", 14},
        {"SYMM_StorageSystem", 14},
        {"netapp_StorageVolume", 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.vendor, OMProviderVendor::GetVendorId(c.className)) << c.className;
        // The C string and std::string overloads must agree on each row.
        EXPECT_EQ(c.vendor, OMProviderVendor::GetVendorId(std::string(c.className))) << c.className;
    }
    // The cast makes the null a C string, so that this overload is chosen; null gives the unknown
    // vendor.
    EXPECT_EQ(OM_VENDOR_UNKNOWN, OMProviderVendor::GetVendorId(static_cast<const char*>(nullptr)));
}

TEST(ProviderVendorTest, PrefixAndNamespaceByVendor) {
    struct Case {
        int vendor;
        const char* prefix;
        const char* nameSpace;
    };
    // The rows with empty strings are ids without a vendor entry, among them numbers below and
    // above the others: they must give empty text, not a neighbour's entry.
    const std::vector<Case> cases = {
        {1, "HPEVA", "root/eva"},
        {2, "HPXP", "root/xp"},
        {7, "EMC", "root/emc"},
        {8, "LSISSI", "root/LsiArray13"},
        {9, "DCIM", "root/DCIM/MDStorageArray13"},
        {10, "IBMTSSVC", "root/ibm"},
        {11, "3PAR", "root/tpd"},
        {12, "FUJITSU", "root/eternus"},
        {13, "NETAPP", "root/netapp/santricity"},
        {14, "", ""},
        {0, "", ""},
        {3, "", ""},
        {6, "", ""},
        {15, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        const auto v = static_cast<OM_PROVIDER_VENDOR>(c.vendor);
        EXPECT_EQ(c.prefix, OMProviderVendor::GetVendorPrefix(v)) << c.vendor;
        EXPECT_EQ(c.nameSpace, OMProviderVendor::GetVendorNameSpace(v)) << c.vendor;
    }
}

TEST(ProviderVendorTest, ObjectPathsByTheirClassName) {
    // Host, namespace and keys are present, yet the vendor comes from the "Symm_" in the class
    // name.
    Pegasus::CIMObjectPath emc(
        "//host/root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\"");
    EXPECT_EQ(OM_VENDOR_EMC, OMProviderVendor::GetVendorId(emc));
    EXPECT_EQ("EMC", OMProviderVendor::GetVendorPrefix(emc));
    EXPECT_EQ("root/emc", OMProviderVendor::GetVendorNameSpace(emc));

    // This path has no namespace of its own, so "root/tpd" can come only from the vendor.
    Pegasus::CIMObjectPath tpd("TPD_StorageSynchronized.SystemElement=\"a\"");
    EXPECT_EQ(OM_VENDOR_3PAR, OMProviderVendor::GetVendorId(tpd));
    EXPECT_EQ("root/tpd", OMProviderVendor::GetVendorNameSpace(tpd));

    // A default path has no class name and ends as the empty class name does: unknown vendor,
    // empty prefix and namespace.
    Pegasus::CIMObjectPath empty;
    EXPECT_EQ(OM_VENDOR_UNKNOWN, OMProviderVendor::GetVendorId(empty));
    EXPECT_EQ("", OMProviderVendor::GetVendorPrefix(empty));
    EXPECT_EQ("", OMProviderVendor::GetVendorNameSpace(empty));
}

}  // namespace
