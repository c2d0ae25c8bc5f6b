// The other vendors' namespaces hold what the lookups walk: the storage
// system first among CIM_ComputerSystem with a controller and a host after
// it, pools with an ElementName, the vendor's synchronization class between
// two volumes, the IBM SVC concise volumes and nodes, Fujitsu thin pools.
#include "SimHarness.h"

#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace vendor_fixtures_test {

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
    // An enumeration by class also returns instances of its subclasses. The tests rely on this
    // when they ask for a CIM_ base class and get the vendor's own classes back.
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
    // A null syncClass marks a namespace for which no synchronization instance is looked up; its
    // systems and pools are still checked.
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
        // The same assertions run for each row, so the trace is what tells which namespace a
        // failure belongs to.
        SCOPED_TRACE(c.ns);
        Array<CIMObjectPath> systems = names(c.ns, "CIM_ComputerSystem");
        // The system, one controller and one host make three. This is an ASSERT because systems[0]
        // is read next; a failure ends the whole test, so the namespaces after it are not checked
        // in that run.
        ASSERT_GE(systems.size(), 3u);
        // Position matters here: the vendor's system must come first in the enumeration, not
        // merely be somewhere in it.
        EXPECT_EQ(c.systemClass, systems[0].getClassName().getString().str());
        const std::string systemName = key(systems[0], "Name");
        // A controller whose name holds the system's, and a host, after it.
        bool controller = false, host = false;
        // Index 0 is the system itself, whose name trivially holds its own name, so the search
        // begins at 1.
        for (Uint32 i = 1; i < systems.size(); ++i) {
            controller = controller || (!(systems[i].getClassName() == CIMName(c.systemClass)) &&
                                        key(systems[i], "Name").find(systemName) != std::string::npos);
            // The class must be exactly the base class. The vendor's subclasses come back from the
            // same enumeration and do not count as a host.
            host = host || systems[i].getClassName() == CIMName("CIM_ComputerSystem");
        }
        EXPECT_TRUE(controller);
        EXPECT_TRUE(host);
        Array<CIMInstance> pools = instances(c.ns, "CIM_StoragePool");
        // Without this check an empty list would let the loop below pass without looking at a
        // single pool.
        ASSERT_GT(pools.size(), 0u);
        for (const auto& p : pools) EXPECT_FALSE(p.getProperty(p.findProperty("ElementName")).getValue().isNull());
        if (c.syncClass) {
            Array<CIMObjectPath> sync = names(c.ns, c.syncClass);
            // Exactly one relation is expected, and its path is indexed below.
            ASSERT_EQ(1u, sync.size());
            // A reference key's value is the text of the path it refers to. Finding the key name
            // DeviceID in it shows that each end points at a device, as a volume's path does.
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
        // A Cluster of "00A1:svc", for example, gives the SystemName "00A1:0". If there is no ':',
        // find returns npos and substr keeps the whole string. The quotes are escaped because the
        // text is parsed as an object path.
        get.objectName = CIMObjectPath(String(
            "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"" + key(c, "DeviceID") +
            "\",SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"" + cluster.substr(0, cluster.find(':')) +
            ":0\""));
        CIMInstance v = call(get).instances[0];
        // Equal identifiers prove that the built path leads to the same volume and not just to
        // some existing one.
        EXPECT_EQ(key(c, "UniqueID"), v.getProperty(v.findProperty("Name")).getValue().toString().str());
    }
    for (const auto& n : names("root/ibm", "IBMTSSVC_Node")) EXPECT_NE(std::string::npos, key(n, "Name").find(':'));
    Array<CIMInstance> thin = instances("root/eternus", "FUJITSU_ThinProvisioningPool");
    EXPECT_EQ(2u, thin.size());
}

// Every vendor namespace has a hardware-ID management service that creates
// collections and fills them; a bad call changes nothing; jobPolls delays
// the change to the job's poll.
TEST_F(VendorFixtures, HardwareIdServiceOfEveryNamespaceCreatesAndFillsCollections) {
    auto invoke = [&](const char* ns, const CIMObjectPath& target, const char* method,
                      std::vector<CIMParamValue> in) {
        auto rq = request(Operation::InvokeMethod, ns);
        rq.objectName = target;
        rq.methodName = CIMName(method);
        for (auto& p : in) rq.inParameters.append(p);
        return call(rq);
    };
    // 99 is none of the return codes compared in this test, so an answer that leaves v unset
    // cannot pass for a success, a refusal or a started job.
    auto rc = [](const CimXml::Response& r) {
        Uint32 v = 99;
        r.returnValue.get(v);
        return v;
    };
    Array<String> wwn;
    wwn.append("10000000C9A1B2C3");
    // This list also has root/emc and root/xp, which the case table of the first test leaves out.
    for (const char* ns : {"root/emc", "root/ibm", "root/tpd", "root/eternus", "root/LsiArray13",
                           "root/DCIM/MDStorageArray13", "root/netapp/santricity", "root/eva", "root/xp"}) {
        SCOPED_TRACE(ns);
        Array<CIMObjectPath> services = names(ns, "CIM_StorageHardwareIDManagementService");
        ASSERT_EQ(1u, services.size());
        auto made = invoke(ns, services[0], "CreateHardwareIDCollection",
                           {CIMParamValue("ElementName", CIMValue(String("host9")))});
        // 0 means that the work was done within the call, without a job, so the collection can be
        // filled straight away. Both this and the next check must hold before outParameters[0] is
        // read.
        ASSERT_EQ(0u, rc(made));
        ASSERT_EQ(1u, made.outParameters.size());
        CIMObjectPath collection;
        made.outParameters[0].getValue().get(collection);
        EXPECT_EQ(0u, rc(invoke(ns, services[0], "AddHardwareIDsToCollection",
                                {CIMParamValue("Collection", CIMValue(collection)),
                                 CIMParamValue("HardwareIDs", CIMValue(wwn))})));
        // The count is taken after the successful call, so that it is the baseline for the refused
        // calls only.
        const Uint32 members = names(ns, "CIM_MemberOfCollection").size();
        // Refused, nothing changed: the same name again, an unknown
        // collection, an unknown parameter, no IDs.
        CIMObjectPath unknown = collection;
        // Only the keys are replaced. The class stays that of a real collection, so the InstanceID
        // is what makes the path unknown.
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding(CIMName("InstanceID"), String("no-such-collection"), CIMKeyBinding::STRING));
        unknown.setKeyBindings(keys);
        EXPECT_EQ(5u, rc(invoke(ns, services[0], "CreateHardwareIDCollection",
                                {CIMParamValue("ElementName", CIMValue(String("host9")))})));
        EXPECT_EQ(5u, rc(invoke(ns, services[0], "AddHardwareIDsToCollection",
                                {CIMParamValue("Collection", CIMValue(unknown)),
                                 CIMParamValue("HardwareIDs", CIMValue(wwn))})));
        // Collection and HardwareIDs are the values accepted above, which leaves Force as the sole
        // reason for the refusal.
        EXPECT_EQ(5u, rc(invoke(ns, services[0], "AddHardwareIDsToCollection",
                                {CIMParamValue("Collection", CIMValue(collection)),
                                 CIMParamValue("HardwareIDs", CIMValue(wwn)), CIMParamValue("Force", CIMValue(true))})));
        // The parameter is present and of the right type, but its array has no elements.
        EXPECT_EQ(5u, rc(invoke(ns, services[0], "AddHardwareIDsToCollection",
                                {CIMParamValue("Collection", CIMValue(collection)),
                                 CIMParamValue("HardwareIDs", CIMValue(Array<String>()))})));
        EXPECT_EQ(members, names(ns, "CIM_MemberOfCollection").size());
    }
    // IBM SVC collections list their ports by kind.
    Array<CIMInstance> ibm = instances("root/ibm", "IBMTSSVC_StorageHardwareIDCollection");
    // The port was added in the loop's pass over root/ibm. One collection listing it is enough,
    // whatever others the namespace holds.
    bool listed = false;
    for (const auto& c : ibm)
        listed = listed || c.getProperty(c.findProperty("portWWN")).getValue().toString().str() == "10000000C9A1B2C3";
    EXPECT_TRUE(listed);

    // With jobPolls the change waits for the job's poll.
    smissim::ProviderOptions o = provider->options();
    // This has to come after the loop, whose calls expect 0 and a finished change. Changing one
    // field of the current options keeps the rest as they were.
    o.jobPolls = 1;
    provider->setOptions(o);
    Array<CIMObjectPath> services = names("root/xp", "CIM_StorageHardwareIDManagementService");
    auto started = invoke("root/xp", services[0], "CreateHardwareIDCollection",
                          {CIMParamValue("ElementName", CIMValue(String("later")))});
    EXPECT_EQ(4096u, rc(started));
    // The count is taken after the call on purpose: had the call already made the collection, it
    // would be included here and the final before + 1 would not be reached.
    const Uint32 before = names("root/xp", "CIM_SystemSpecificCollection").size();
    CIMObjectPath job;
    for (const auto& p : started.outParameters)
        if (p.getParameterName().str() == "Job") p.getValue().get(job);
    // Reading the job's instance is the poll. With jobPolls at 1 this single read completes the
    // job and makes the collection, so the instance itself is not needed.
    auto get = request(Operation::GetInstance, "root/xp");
    get.objectName = job;
    call(get);
    EXPECT_EQ(before + 1, names("root/xp", "CIM_SystemSpecificCollection").size());
}

}  // namespace

}  // namespace vendor_fixtures_test
