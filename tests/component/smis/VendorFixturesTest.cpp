// The other vendors' namespaces hold what the lookups walk: the storage
// system first among CIM_ComputerSystem with a controller and a host after
// it, pools with an ElementName, the vendor's synchronization class between
// two volumes, the IBM SVC concise volumes and nodes, Fujitsu thin pools.
#include "SimHarness.h"

using namespace Pegasus;
using CimXml::Operation;
using simtest::SimHarness;

namespace {

std::string key(const CIMObjectPath& p, const char* name) {
    for (const auto& k : p.getKeyBindings())
        if (k.getName() == CIMName(name)) return k.getValue().str();
    return "<none>";
}

class VendorFixtures : public SimHarness {
protected:
    Array<CIMObjectPath> names(const char* ns, const char* cls) {
        auto rq = request(Operation::EnumerateInstanceNames, ns);
        rq.className = cls;
        return call(rq).names;
    }
    Array<CIMInstance> instances(const char* ns, const char* cls) {
        auto rq = request(Operation::EnumerateInstances, ns);
        rq.className = cls;
        return call(rq).instances;
    }
};

TEST_F(VendorFixtures, EachVendorHoldsWhatItsLookupsWalk) {
    struct Case {
        const char* ns;
        const char* systemClass;
        const char* syncClass;
    };
    const Case cases[] = {
        {"root/ibm", "IBMTSSVC_Cluster", "IBMTSSVC_LocalStorageSynchronized"},
        {"root/tpd", "TPD_StorageSystem", "TPD_StorageSynchronized"},
        {"root/eternus", "FUJITSU_StorageComputerSystem", nullptr},
        {"root/LsiArray13", "LSISSI_StorageSystem", "LSISSI_VolumeCopySynchronized"},
        {"root/DCIM/MDStorageArray13", "DCIM_StorageSystem", "DCIM_VolumeCopySynchronized"},
        {"root/netapp/santricity", "NETAPP_StorageSystem", "NETAPP_VolumeCopySynchronized"},
        {"root/eva", "HPEVA_StorageSystem", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        Array<CIMObjectPath> systems = names(c.ns, "CIM_ComputerSystem");
        ASSERT_GE(systems.size(), 3u);
        EXPECT_EQ(c.systemClass, systems[0].getClassName().getString().str());
        const std::string systemName = key(systems[0], "Name");
        // A controller whose name holds the system's, and a host, after it.
        bool controller = false, host = false;
        for (Uint32 i = 1; i < systems.size(); ++i) {
            controller = controller || (!(systems[i].getClassName() == CIMName(c.systemClass)) &&
                                        key(systems[i], "Name").find(systemName) != std::string::npos);
            host = host || systems[i].getClassName() == CIMName("CIM_ComputerSystem");
        }
        EXPECT_TRUE(controller);
        EXPECT_TRUE(host);
        Array<CIMInstance> pools = instances(c.ns, "CIM_StoragePool");
        ASSERT_GT(pools.size(), 0u);
        for (const auto& p : pools) EXPECT_FALSE(p.getProperty(p.findProperty("ElementName")).getValue().isNull());
        if (c.syncClass) {
            Array<CIMObjectPath> sync = names(c.ns, c.syncClass);
            ASSERT_EQ(1u, sync.size());
            EXPECT_NE(std::string::npos, key(sync[0], "SystemElement").find("DeviceID"));
            EXPECT_NE(std::string::npos, key(sync[0], "SyncedElement").find("DeviceID"));
        }
    }
}

TEST_F(VendorFixtures, IbmConciseVolumesLeadToTheirVolumesAndNodesNameTheirSystem) {
    Array<CIMObjectPath> concise = names("root/ibm", "IBMTSSVC_ConciseVolume");
    ASSERT_EQ(2u, concise.size());
    for (const auto& c : concise) {
        // The volume path is built from the concise keys: Cluster cut at ':' plus ":0".
        std::string cluster = key(c, "Cluster");
        auto get = request(Operation::GetInstance, "root/ibm");
        get.objectName = CIMObjectPath(String(
            "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"" + key(c, "DeviceID") +
            "\",SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"" + cluster.substr(0, cluster.find(':')) +
            ":0\""));
        CIMInstance v = call(get).instances[0];
        EXPECT_EQ(key(c, "UniqueID"), v.getProperty(v.findProperty("Name")).getValue().toString().str());
    }
    for (const auto& n : names("root/ibm", "IBMTSSVC_Node")) EXPECT_NE(std::string::npos, key(n, "Name").find(':'));
    Array<CIMInstance> thin = instances("root/eternus", "FUJITSU_ThinProvisioningPool");
    EXPECT_EQ(2u, thin.size());
}

}  // namespace
