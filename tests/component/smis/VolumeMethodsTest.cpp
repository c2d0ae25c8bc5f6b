// The storage configuration service's volume methods of smis-sim through
// the project's CIM client: what they refuse, and a creation whose volume
// appears only when its job completes, a device of its system.
#include "SimHarness.h"

#include <smissim/Jobs.h>

#include <cim/CIMClient.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace volume_methods_test {

using namespace Pegasus;

namespace {

const CIMNamespaceName kNs("root/ibm");

class VolumeMethodsTest : public simtest::SimHarness {
protected:
    void SetUp() override {
        SimHarness::SetUp();
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        service = first("IBMTSSVC_StorageConfigurationService");
        pool = first("IBMTSSVC_StoragePool");
        volume = first("IBMTSSVC_StorageVolume");
        relation = first("IBMTSSVC_LocalStorageSynchronized");
    }
    void TearDown() override { client.disconnect(); }

    CIMObjectPath first(const char* cls) {
        return provider->withRepository([&](smissim::Repository& repo) {
            CIMObjectPath p = repo.instancesOf(kNs, CIMName(cls)).at(0)->getPath();
            p.setNameSpace(kNs);
            return p;
        });
    }
    Uint32 call(const char* method, const Array<CIMParamValue>& in, Array<CIMParamValue>& out) {
        Uint32 rv = 0;
        client.invokeMethod(kNs, service, CIMName(method), in, out).get(rv);
        return rv;
    }
    static Array<CIMParamValue> params(std::initializer_list<CIMParamValue> list) {
        Array<CIMParamValue> a;
        for (const auto& p : list) a.append(p);
        return a;
    }
    std::size_t volumes() {
        return provider->withRepository(
            [](smissim::Repository& repo) { return repo.instancesOf(kNs, CIMName("CIM_StorageVolume")).size(); });
    }

    CIMClient client;
    CIMObjectPath service, pool, volume, relation;
};

TEST_F(VolumeMethodsTest, RefusalsChangeNothing) {
    const CIMParamValue inPool("InPool", CIMValue(pool), true);
    const CIMParamValue size("Size", CIMValue(Uint64(4096)), true);
    struct Case {
        const char* what;
        const char* method;
        Array<CIMParamValue> in;
    } cases[] = {
        {"unknown pool", "CreateOrModifyElementFromStoragePool",
         params({CIMParamValue("InPool", CIMValue(volume), true), size})},
        {"size 0", "CreateOrModifyElementFromStoragePool",
         params({inPool, CIMParamValue("Size", CIMValue(Uint64(0)), true)})},
        {"size of another type", "CreateOrModifyElementFromStoragePool",
         params({inPool, CIMParamValue("Size", CIMValue(Uint32(4096)), true)})},
        {"no pool", "CreateOrModifyElementFromStoragePool", params({size})},
        {"unknown parameter", "CreateOrModifyElementFromStoragePool",
         params({inPool, size, CIMParamValue("Colour", CIMValue(String("red")), true)})},
        {"unknown node", "CreateOrModifyElementFromStoragePool",
         params({inPool, size, CIMParamValue("PreferredNode", CIMValue(pool), true)})},
        {"no relation", "ModifySynchronization",
         params({CIMParamValue("Operation", CIMValue(Uint16(2)), true),
                 CIMParamValue("Synchronization", CIMValue(volume), true)})},
        {"no operation", "ModifySynchronization", params({CIMParamValue("Synchronization", CIMValue(relation), true)})},
        {"pool returned", "ReturnToStoragePool", params({CIMParamValue("TheElement", CIMValue(pool), true)})},
        {"no processor", "AssignStorageResourceAffinity",
         params({CIMParamValue("StorageProcessor", CIMValue(volume), true)})},
    };
    const std::size_t before = volumes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array<CIMParamValue> out;
        EXPECT_EQ(5u, call(c.method, c.in, out));
        EXPECT_EQ(0u, out.size());
    }
    EXPECT_EQ(before, volumes());
    EXPECT_EQ(1u, provider->withRepository([](smissim::Repository& repo) {
        return repo.instancesOf(kNs, CIMName("CIM_StorageSynchronized")).size();
    }));

    // A volume that is not there: CIM error 6.
    CIMObjectPath gone = volume;
    Array<CIMKeyBinding> keys = gone.getKeyBindings();
    for (auto& k : keys)
        if (k.getName().getString() == String("DeviceID")) k = CIMKeyBinding(k.getName(), "404", CIMKeyBinding::STRING);
    gone.setKeyBindings(keys);
    Array<CIMParamValue> out;
    try {
        call("ReturnToStoragePool", params({CIMParamValue("TheElement", CIMValue(gone), true)}), out);
        ADD_FAILURE() << "no CIM error";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());
    }
}

// With jobPolls the new volume is named at once and made when the job
// completes.
TEST_F(VolumeMethodsTest, CreatedVolumeAppearsWhenItsJobCompletes) {
    smissim::ProviderOptions o = provider->options();
    o.jobPolls = 2;
    provider->setOptions(o);
    const std::size_t before = volumes();
    Array<CIMParamValue> out;
    ASSERT_EQ(4096u, call("CreateOrModifyElementFromStoragePool",
                          params({CIMParamValue("InPool", CIMValue(pool), true),
                                  CIMParamValue("Size", CIMValue(Uint64(1000)), true)}),
                          out));
    CIMObjectPath job, element;
    for (const auto& p : out) {
        if (p.getParameterName() == "Job") p.getValue().get(job);
        if (p.getParameterName() == "TheElement") p.getValue().get(element);
    }
    ASSERT_FALSE(element.getClassName().isNull());
    EXPECT_EQ(before, volumes());
    client.getInstance(kNs, job);
    EXPECT_EQ(before, volumes());
    client.getInstance(kNs, job);
    EXPECT_EQ(before + 1, volumes());
    const CIMInstance made = client.getInstance(kNs, element);
    Uint64 blocks = 0;
    made.getProperty(made.findProperty("NumberOfBlocks")).getValue().get(blocks);
    EXPECT_EQ(2u, blocks);  // 1000 bytes in 512-byte blocks, rounded up
    // A device of the service's storage system (the cluster, not its I/O group).
    const Array<CIMObjectPath> systems =
        client.associatorNames(kNs, element, CIMName("CIM_SystemDevice"), CIMName(), String(), String());
    ASSERT_EQ(1u, systems.size());
    EXPECT_EQ(CIMName("IBMTSSVC_Cluster"), systems[0].getClassName());
}

}  // namespace

}  // namespace volume_methods_test
