// The masking views of initiator ports (port forms) and of volumes for those
// ports (volume forms) on Fujitsu Eternus, EMC, 3PAR and IBM SVC, against an
// in-process smis-sim with the shipped masking scenes (fixtures/masking, and
// for EMC the symsim scenario on the simulated SAN): system S; host A (ports
// PA1, PA2) with view VA holding V1; host B (PB1) with view VB holding V1
// and V2; V3 in no view. Views are told apart by their DeviceID key.
#include "LookupHarness.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Masking.h>
#include <smissim/Twin.h>

#include <host/SnapInfo.h>

#include <simarray/control.h>
#include <simarray/store.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_views_test {

using namespace Pegasus;
using namespace lookuptest;
namespace masking = smissim::masking;

namespace {

const std::string kPA1 = masking::kPA1;
const std::string kPA2 = masking::kPA2;
const std::string kPB1 = masking::kPB1;
const char kIqn[] = "iqn.1994-05.com.example:hosti";

using PortForm = Array<CIMObjectPath> (OmCimUtil::*)(OmCimConnection&, CIMObjectPath&, Array<String>&);
using VolumeForm = Array<CIMObjectPath> (OmCimUtil::*)(OmCimConnection&, CIMObjectPath&, Array<CIMObjectPath>&,
                                                       Array<String>&);

// One vendor of the scenes.
struct Vendor {
    const char* name;
    const char* ns;
    const char* system;  // system path text
    const char* tag;     // port form's tag
    PortForm portForm;
    VolumeForm volumeForm;
    const char* v1;  // ElementName of V1 and V2
    const char* v2;
    bool ibm;
};

const Vendor kVendors[] = {
    {"fujitsu", "root/eternus",
     "FUJITSU_StorageComputerSystem.CreationClassName=\"FUJITSU_StorageComputerSystem\",Name=\"ET092DCU#4601234567\"",
     "SMIS::GetEternusCtlrListByHwIDs", &OmCimUtil::GetEternusCtlrListByHwIDs, &OmCimUtil::GetEternusCtlrListByHwIDs,
     "V1", "V2", false},
    {"emc", "root/emc", "Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000197900321\"",
     "SMIS::GetEMCVMAXCtlrListByHwIDs", &OmCimUtil::GetEMCVMAXCtlrListByHwIDs, &OmCimUtil::GetEMCVMAXCtlrListByHwIDs,
     "00B01", "00B02", false},
    {"3par", "root/tpd", "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"",
     "SMIS::Get3PARCtlrListByHwIDs2", &OmCimUtil::Get3PARCtlrListByHwIDs, &OmCimUtil::Get3PARCtlrListByHwIDs, "V1",
     "V2", false},
    {"ibmsvc", "root/ibm", "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\"",
     "GetIBMSVCCtlrListByHwIDs", &OmCimUtil::GetIBMSVCCtlrListByHwIDs, &OmCimUtil::GetIBMSVCCtlrListByHwIDs, "V1", "V2",
     true},
};

const Vendor& vendor(const std::string& name) {
    for (const Vendor& v : kVendors)
        if (name == v.name) return v;
    throw std::invalid_argument(name);
}

Array<String> ports(std::initializer_list<std::string> list) {
    Array<String> out;
    for (const std::string& p : list) out.append(String(p));
    return out;
}

std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count(const Strings& list, const std::string& wanted) {
    return static_cast<int>(std::count(list.begin(), list.end(), wanted));
}

bool hasLine(const Strings& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class ViewsTest : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        OmCimUtil::ClearIBMSVCHwIdCache();
        smissim::loadFixtureDir(*sim->provider, std::string(SMIS_FIXTURES_DIR) + "/masking");
        seedEmc(readFile(std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json"));
    }
    void TearDown() override {
        OmCimUtil::ClearIBMSVCHwIdCache();
        LookupTest::TearDown();
        std::error_code ec;
        if (!stateDir.empty()) std::filesystem::remove_all(stateDir, ec);
    }

    void seedEmc(const std::string& scenario) {
        std::string t = (std::filesystem::temp_directory_path() / "om-views-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        stateDir = t;
        store = std::make_unique<simarray::Store>(stateDir + "/state");
        simarray::Controller(*store).seed(nlohmann::json::parse(scenario));
        san = smissim::EmcSanModel::attach(*sim->provider, store->dir());
    }

    // A fresh provider holding the shipped fixtures and the given scene text.
    void replaceScene(const std::string& text) {
        sim = std::make_unique<Sim>(false);
        sim->load(text);
    }

    CIMObjectPath system(const Vendor& v) {
        CIMObjectPath p{String(v.system)};
        p.setNameSpace(CIMNamespaceName(v.ns));
        return p;
    }
    // A volume of the vendor's system by its ElementName (asked before the
    // log is cleared).
    CIMObjectPath volume(const Vendor& v, OmCimConnection& conn, const char* elementName) {
        CIMObjectPath p = util.GetObjPathByPropName(conn, key(system(v), "Name"), "CIM_StorageVolume", "ElementName",
                                                    elementName, true);
        EXPECT_FALSE(p.getClassName().getString().empty()) << elementName;
        return p;
    }

    Strings portViews(const Vendor& v, OmCimConnection& conn, Array<String> list) {
        CIMObjectPath sys = system(v);
        return ids((util.*v.portForm)(conn, sys, list));
    }
    Strings volumeViews(const Vendor& v, OmCimConnection& conn, std::vector<CIMObjectPath> vols, Array<String> list) {
        CIMObjectPath sys = system(v);
        Array<CIMObjectPath> volumes;
        for (auto& p : vols) volumes.append(p);
        return ids((util.*v.volumeForm)(conn, sys, volumes, list));
    }
    static Strings ids(const Array<CIMObjectPath>& views) {
        Strings out;
        for (const CIMObjectPath& p : views) out.push_back(key(p, "DeviceID"));
        return out;
    }
    static Strings systems(const Array<CIMObjectPath>& views) {
        Strings out;
        for (const CIMObjectPath& p : views) out.push_back(key(p, "SystemName"));
        return out;
    }

    std::string stateDir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::EmcSanModel> san;
};

// ---------------------------------------------------------------------------
// Port forms

TEST_F(ViewsTest, PortFormsAnswerTheHostsViewsPortByPort) {
    struct Case {
        const char* vendor;
        Array<String> ports;
        Strings views;
    } cases[] = {
        {"fujitsu", ports({kPA1, kPA2}), {"VA", "VA2", "VA", "VA3"}},  // per port and privilege
        {"emc", ports({kPA1, kPA2}), {"VA", "VA"}},
        {"3par", ports({kPA1, kPA2}), {"VA", "VA"}},
        {"ibmsvc", ports({kPA1, kPA2}), {"VA"}},  // the first hardware ID's first privilege
        {"fujitsu", ports({"NOSUCHPORT", kPB1}), {"VB"}},
        {"emc", ports({"NOSUCHPORT", kPB1}), {"VB"}},
        {"3par", ports({"NOSUCHPORT", kPB1}), {"VB"}},
        {"ibmsvc", ports({"NOSUCHPORT", kPB1}), {"VB"}},
        {"fujitsu", ports({lowerText(kPA1)}), {"VA", "VA2"}},  // StorageID ignoring case
        {"emc", ports({lowerText(kPA1)}), {"VA"}},
        {"3par", ports({lowerText(kPA1)}), {"VA"}},
        {"ibmsvc", ports({lowerText(kPA1)}), {"VA"}},  // portWWN ignoring case
        {"ibmsvc", ports({"10000000C9A1B2C1"}), {"VC1"}},  // only the first privilege
    };
    for (Case& c : cases) {
        const Vendor& v = vendor(c.vendor);
        OmCimConnection& conn = connect(v.ns);
        EXPECT_EQ(c.views, portViews(v, conn, c.ports)) << c.vendor << " " << c.ports[0].str();
    }
}

TEST_F(ViewsTest, NoPortsAnswerNothingWithoutARequest) {
    for (const Vendor& v : kVendors) {
        OmCimConnection& conn = connect(v.ns);
        EXPECT_TRUE(portViews(v, conn, Array<String>()).empty()) << v.name;
        EXPECT_TRUE(operations().empty()) << v.name;
        const char* line = v.ibm ? "The initiator port list provided is empty. The view controllers cannot be fetched "
                                   "without it."
                                 : "no initiator ports supplied";
        EXPECT_EQ(1, count(lines(v.tag), line)) << v.name;
        EXPECT_EQ(0, count(lines(v.tag), "Controller list size [0]")) << v.name;
    }
}

TEST_F(ViewsTest, AFailureOnTheSecondPortReachesTheCallerWithoutAPartialList) {
    for (const char* name : {"fujitsu", "3par"}) {
        const Vendor& v = vendor(name);
        OmCimConnection& conn = connect(v.ns);
        int enumerations = 0;
        sim->provider->setBeforeOperation([&](smissim::Repository&, const CimXml::Request& r) {
            if (r.op == CimXml::Operation::EnumerateInstances && ++enumerations == 2)
                throw CIMException(CIM_ERR_FAILED, "injected");
        });
        CIMObjectPath sys = system(v);
        Array<String> list = ports({kPA1, kPB1});
        EXPECT_THROW((util.*v.portForm)(conn, sys, list), CIMException) << name;
        EXPECT_TRUE(hasLine(lines(v.tag), "Caught CIMException: ")) << name;
        sim->provider->setBeforeOperation(nullptr);
    }
}

TEST_F(ViewsTest, ARefusedLoginIsNoEmptyAnswer) {
    for (const Vendor& v : kVendors) {
        OmCimConnection& conn = connect(v.ns);
        sim->server->faults().unauthorized(1);
        CIMObjectPath sys = system(v);
        Array<String> list = ports({kPA1});
        EXPECT_THROW((util.*v.portForm)(conn, sys, list), Exception) << v.name;
        EXPECT_TRUE(conn.GetErrorFlag()) << v.name;
        EXPECT_TRUE(hasLine(lines(v.tag), "refused the login")) << v.name;
    }
}

// ---------------------------------------------------------------------------
// Volume forms

TEST_F(ViewsTest, VolumeFormsKeepTheVolumesViewsThatThePortsReach) {
    for (const Vendor& v : kVendors) {
        OmCimConnection& conn = connect(v.ns);
        const CIMObjectPath v1 = volume(v, conn, v.v1), v2 = volume(v, conn, v.v2);
        clear();
        EXPECT_EQ(Strings({"VA"}), volumeViews(v, conn, {v1}, ports({kPA1}))) << v.name;
        EXPECT_TRUE(volumeViews(v, conn, {v2}, ports({kPA1})).empty()) << v.name;
        EXPECT_EQ(Strings({"VA", "VA"}), volumeViews(v, conn, {v1, v1}, ports({kPA1}))) << v.name;
        EXPECT_EQ(Strings({"VB", "VB"}), volumeViews(v, conn, {v1, v2}, ports({kPB1}))) << v.name;

        clear();
        EXPECT_TRUE(volumeViews(v, conn, {v1}, ports({"NOSUCHPORT"})).empty()) << v.name;
        EXPECT_EQ(1, count(lines(v.ibm ? "SMIS::GetIBMSVCCtlrListByHwIDs" : v.name == std::string("3par")
                                                                              ? "SMIS::Get3PARCtlrListByHwIDs"
                                                                              : v.tag),
                           "Not able to derive protocol controllers from the initiator ports"))
            << v.name;
        EXPECT_EQ(0, count(operations(), "AssociatorNames")) << v.name;
    }
}

// A second storage system behind the provider: PA1 has a hardware ID there
// too, enumerated first, reaching a view with VB's DeviceID that holds the
// other system's volume. Only this system's views answer.
TEST_F(ViewsTest, AnotherSystemsHardwareIdAndViewsAreNotTakenForThisSystems) {
    masking::SceneOptions second;
    second.secondSystemFirst = true;
    for (const char* name : {"fujitsu", "3par", "ibmsvc", "emc"}) {
        const Vendor& v = vendor(name);
        if (v.name == std::string("emc")) {
            // A second array, seeded first, grouping PA1 in a view named VB.
            nlohmann::json scenario = nlohmann::json::parse(readFile(std::string(SYMSIM_SCENARIOS_DIR) +
                                                                     "/masking-emc.json"));
            nlohmann::json other = scenario["arrays"][0];
            other["symmId"] = "000197900111";
            other["initiatorGroups"] = {{{"name", "other_ig"}, {"initiators", {kPA1}}}};
            other["maskingViews"] = {{{"name", "VB"}, {"storageGroup", "VB_sg"}, {"portGroup", "all_pg"},
                                      {"initiatorGroup", "other_ig"}}};
            scenario["arrays"] = {other, scenario["arrays"][0]};
            sim = std::make_unique<Sim>(false);
            std::error_code ec;
            std::filesystem::remove_all(stateDir, ec);
            seedEmc(scenario.dump());
        } else {
            replaceScene(masking::scene(name, second).dump());
        }
        OmCimConnection& conn = connect(v.ns);
        const CIMObjectPath v1 = volume(v, conn, v.v1);
        clear();
        const std::string own = key(system(v), "Name");
        CIMObjectPath sys = system(v);
        Array<String> list = ports({kPA1});
        const Array<CIMObjectPath> views = (util.*v.portForm)(conn, sys, list);
        EXPECT_FALSE(views.size() == 0) << name;
        for (const std::string& s : systems(views)) EXPECT_EQ(own, s) << name;
        Array<CIMObjectPath> volumes;
        volumes.append(v1);
        const Array<CIMObjectPath> found = (util.*v.volumeForm)(conn, sys, volumes, list);
        EXPECT_EQ(Strings({"VA"}), ids(found)) << name;
    }
}

// ---------------------------------------------------------------------------
// 3PAR host collections

TEST_F(ViewsTest, ThreeParHostCollectionsDecide) {
    const Vendor& v = vendor("3par");
    struct Case {
        const char* port;
        Strings views;
        const char* line;
    } cases[] = {
        {"10000000C9A1B2D1", {}, "[***] 3PAR device has 2 Host-paths, which is not expected [10000000C9A1B2D1]"},
        {"10000000C9A1B2E1", {"VE"}, "Host Path Association not found, so trying to find HWID-Association"},
        {masking::kPA1, {"VA"}, "Found Host Path - "},        // "HostA" is not "hostA"
        {"10000000C9A1B2F1", {"VU"}, "ctlr path "},            // both names unreadable
    };
    for (const Case& c : cases) {
        OmCimConnection& conn = connect(v.ns);
        EXPECT_EQ(c.views, portViews(v, conn, ports({c.port}))) << c.port;
        EXPECT_TRUE(hasLine(lines(v.tag), c.line)) << c.port;
    }
}

// ---------------------------------------------------------------------------
// IBM SVC hardware-ID cache

void setIbmCaching(const char* value) {
    const std::string section = OmSmisConfig::HostmodSection();
    if (value == nullptr)
        OMPlatformInfo::removeValue(section, OM_IBMSVC_CACHE_HBA_INSTANCES);
    else
        OMPlatformInfo::setValue(section, OM_IBMSVC_CACHE_HBA_INSTANCES, value);
}

TEST_F(ViewsTest, IbmSvcCachingOffEnumeratesOnEveryCall) {
    const Vendor& v = vendor("ibmsvc");
    for (const char* setting : {static_cast<const char*>(nullptr), "0"}) {
        setIbmCaching(setting);
        OmCimConnection& conn = connect(v.ns);
        for (int call = 0; call < 2; ++call) EXPECT_EQ(Strings({"VA"}), portViews(v, conn, ports({kPA1})));
        EXPECT_EQ(2, count(operations(), "EnumerateInstances"));
        EXPECT_EQ(setting ? 2 : 0,
                  count(lines(v.tag), "The setting-[OM_IBMSVC_CACHE_HBA_INSTANCES] to cache storage hardware "
                                      "instances is enabled. Value-[0]"));
    }
}

TEST_F(ViewsTest, IbmSvcCacheServesLaterCallsAndIsRefreshedOncePerCall) {
    const Vendor& v = vendor("ibmsvc");
    setIbmCaching("1");
    OmCimConnection& conn = connect(v.ns);
    EXPECT_EQ(Strings({"VA"}), portViews(v, conn, ports({kPA1})));
    EXPECT_EQ(0, count(lines(v.tag, 1), "HBA not found in the old list. Refreshed the cached storage hardware id "
                                        "list and going to check in the new list."));
    clear();
    EXPECT_EQ(Strings({"VB"}), portViews(v, conn, ports({kPB1})));
    EXPECT_EQ(0, count(operations(), "EnumerateInstances"));
    EXPECT_TRUE(hasLine(lines(v.tag, -1), "Found [CIM_StorageHardwareID] cache with ["));

    // A host added after the fill: one refresh finds it.
    sim->load(R"({"namespace": "root/ibm", "instances": [
        {"class": "IBMTSSVC_StorageHardwareID", "id": "late", "properties": {
           "InstanceID": "IBMTSSVC:StorageHardwareID-0000020060C14A2C-LATE", "StorageID": "10000000C9A1B2L1",
           "portWWN": ["10000000C9A1B2L1"]}},
        {"class": "CIM_AuthorizedSubject", "properties": {"Privilege": {"ref": "mask-PrB"}, "PrivilegedElement": {"ref": "late"}}}]})");
    clear();
    EXPECT_EQ(Strings({"VB"}), portViews(v, conn, ports({"10000000C9A1B2L1"})));
    EXPECT_EQ(1, count(operations(), "EnumerateInstances"));
    EXPECT_TRUE(hasLine(lines(v.tag, -1), "Found storage hardware id path-["));

    // Still absent after the refresh: nothing, and no second refresh.
    clear();
    EXPECT_TRUE(portViews(v, conn, ports({"10000000C9A1B2Z9"})).empty());
    EXPECT_EQ(1, count(operations(), "EnumerateInstances"));
}

TEST_F(ViewsTest, IbmSvcPortKindAndSystemName) {
    const Vendor& v = vendor("ibmsvc");
    OmCimConnection& conn = connect(v.ns);
    // The first port decides the property for all of them.
    EXPECT_EQ(Strings({"VI"}), portViews(v, conn, ports({kIqn, kPA1})));
    EXPECT_EQ(Strings({"VA"}), portViews(v, conn, ports({kPA1, kIqn})));
    // The system Name is cut at its first ':'.
    CIMObjectPath cut{String("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C:x:y\"")};
    Array<String> list = ports({kPA1});
    EXPECT_EQ(Strings({"VA"}), ids(util.GetIBMSVCCtlrListByHwIDs(conn, cut, list)));
    EXPECT_TRUE(hasLine(lines(v.tag), "Got system name-[0000020060C14A2C] from system path-["));
}

// Clusters whose ids differ only in case, or are this id followed by "-B",
// listed first, list the same host ports under hardware IDs whose InstanceID
// holds this id too: only this cluster's views answer, with the hardware IDs
// cached or not.
TEST_F(ViewsTest, IbmSvcViewsOfAClusterWhoseIdHoldsThisOneAreNotTaken) {
    const Vendor& v = vendor("ibmsvc");
    const std::string cluster = "0000020060C14A2C";
    for (const char* twin : {"0000020060c14a2c", "0000020060C14A2C-B"})
        smissim::twinSystem(*sim->provider, CIMNamespaceName(v.ns), cluster, twin);
    for (const char* caching : {"0", "1"}) {
        setIbmCaching(caching);
        OmCimConnection& conn = connect(v.ns);
        for (const std::string& port : {kPA1, std::string(kIqn)}) {
            SCOPED_TRACE(port + ", caching " + caching);
            CIMObjectPath sys = system(v);
            Array<String> list = ports({port});
            const Array<CIMObjectPath> views = util.GetIBMSVCCtlrListByHwIDs(conn, sys, list);
            ASSERT_EQ(1u, views.size());
            EXPECT_EQ(cluster, key(views[0], "SystemName"));
            EXPECT_EQ(port == kPA1 ? "VA" : "VI", key(views[0], "DeviceID"));
        }
    }
    setIbmCaching(nullptr);
}

// A twin of another class that keeps the system's Name, listed first: the
// views a host's port reaches are the system's own (of its class), as they
// are without the twin.
TEST_F(ViewsTest, APortReachesTheViewsOfTheSystemsClassOnly) {
    const struct {
        const char* vendor;
        const char* twinClass;
    } cases[] = {{"fujitsu", "FUJITSU_ArraySystem"}, {"3par", "TPD_ArraySystem"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const Vendor& v = vendor(c.vendor);
        const Strings alone = portViews(v, connect(v.ns), ports({kPA1}));
        ASSERT_FALSE(alone.empty());
        const std::string name = key(system(v), "Name");
        smissim::twinSystem(*sim->provider, CIMNamespaceName(v.ns), name, name, true, c.twinClass);
        OmCimConnection& conn = connect(v.ns);
        CIMObjectPath sys = system(v);
        Array<String> list = ports({kPA1});
        const Array<CIMObjectPath> views = (util.*v.portForm)(conn, sys, list);
        EXPECT_EQ(alone, ids(views));
        for (const CIMObjectPath& view : views)
            EXPECT_EQ(sys.getClassName().getString().str(), key(view, "SystemCreationClassName"));
    }
}

TEST_F(ViewsTest, IbmSvcFailureEmptiesTheCacheAndFreesTheLock) {
    const Vendor& v = vendor("ibmsvc");
    setIbmCaching("1");
    OmCimConnection& conn = connect(v.ns);
    EXPECT_EQ(Strings({"VA"}), portViews(v, conn, ports({kPA1})));
    sim->failNext(CIM_ERR_FAILED, "AssociatorNames");
    CIMObjectPath sys = system(v);
    Array<String> list = ports({kPA1});
    EXPECT_THROW(util.GetIBMSVCCtlrListByHwIDs(conn, sys, list), CIMException);
    // The failed question stays on the connection until a new command's
    // frame begins; this test asks again without one.
    conn.SetErrorFlag(false);
    conn.ClearErrorCause();
    clear();
    EXPECT_EQ(Strings({"VA"}), portViews(v, conn, ports({kPA1})));  // the lock is free
    EXPECT_EQ(1, count(operations(), "EnumerateInstances"));        // the cache was emptied
}

// Two providers on the same namespace: each call works on its own
// provider's cached hardware IDs, also from many threads at once.
TEST_F(ViewsTest, IbmSvcCacheIsKeptPerProvider) {
    const Vendor& v = vendor("ibmsvc");
    setIbmCaching("1");
    sims.push_back(std::make_unique<Sim>(false));  // no masking scene: no host there
    Sim* other = sims.back().get();
    OmCimConnection& mine = connect(v.ns);
    OmCimConnection& theirs = connect(v.ns, other);
    EXPECT_EQ(Strings({"VA"}), portViews(v, mine, ports({kPA1})));
    EXPECT_TRUE(portViews(v, theirs, ports({kPA1})).empty());
    EXPECT_EQ(1, count(other->operations(), "EnumerateInstances"));
    EXPECT_EQ(0, count(other->operations(), "AssociatorNames"));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t]() {
            Sim& target = t % 2 == 0 ? *sim : *other;
            auto conn = connectTo(target, v.ns);
            OmCimUtil lookup;
            CIMObjectPath sys{String(v.system)};
            for (int call = 0; call < 10; ++call) {
                Array<String> list = ports({call % 2 == 0 ? kPA1 : kPB1});
                const Strings got = ids(lookup.GetIBMSVCCtlrListByHwIDs(*conn, sys, list));
                const Strings want = t % 2 != 0 ? Strings() : Strings({call % 2 == 0 ? "VA" : "VB"});
                if (got != want) ++wrong;
            }
            conn->DisconnectCimom();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
}

// ---------------------------------------------------------------------------
// The front doors: volumes as texts, vendor dispatch

// A provider of each vendor id, its system path and its V1 and V2.
struct Door {
    int vendorId;
    const char* ns;
    const char* system;
    const char* v1Name;
    const char* v2Name;
    Strings allOfV1;    // no ports
    Strings hostAOfV1;  // ports PA1, PA2
};

const Door kDoors[] = {
    {1, "root/eva", "HPEVA_StorageSystem.CreationClassName=\"HPEVA_StorageSystem\",Name=\"5000-1FE1-5000-A9F0\"",
     "60000000000000000000000000000001", "60000000000000000000000000000002", {"VA", "VB", "VC"},
     {"VA", "VA", "VC"}},  // VC: the array's Name in lower case, listing PA1
    {2, "root/xp", "HPXP_StorageSystem.CreationClassName=\"HPXP_StorageSystem\",Name=\"HPXP-53036\"",
     "60000000000000000000000000000001", "60000000000000000000000000000002", {"VA", "VB"}, {}},
    {7, "root/emc", "Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000197900321\"",
     nullptr, nullptr, {"VA", "VB"}, {"VA", "VA"}},
    {8, "root/LsiArray13", "LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"60080e500023c7340000\"",
     "60080e500023c7340000000000000001", "60080e500023c7340000000000000002", {"VA", "VB"}, {"VA", "VA"}},
    {9, "root/DCIM/MDStorageArray13",
     "DCIM_StorageSystem.CreationClassName=\"DCIM_StorageSystem\",Name=\"6782bcb00043a47b0000\"",
     "6782bcb00043a47b0000000000000001", "6782bcb00043a47b0000000000000002", {"VA", "VB"}, {"VA", "VA"}},
    {10, "root/ibm", "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C:x\"",
     "60000000000000000000000000000001", "60000000000000000000000000000002", {"VA", "VB"}, {"VA"}},
    {11, "root/tpd", "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"",
     "60002AC0000000000000000000000001", "60002AC0000000000000000000000002", {"VA", "VB"}, {"VA", "VA"}},
    {12, "root/eternus",
     "FUJITSU_StorageComputerSystem.CreationClassName=\"FUJITSU_StorageComputerSystem\",Name=\"ET092DCU#4601234567\"",
     "60000000000000000000000000000001", "60000000000000000000000000000002", {"VA", "VB"}, {"VA", "VA"}},
    {13, "root/netapp/santricity",
     "NETAPP_StorageSystem.CreationClassName=\"NETAPP_StorageSystem\",Name=\"60080e50001f6d300000\"",
     "60080e50001f6d300000000000000001", "60080e50001f6d300000000000000002", {"VA", "VB"}, {"VA", "VA"}},
    {14, "root/eternus", "ACME_StorageSystem.CreationClassName=\"ACME_StorageSystem\",Name=\"ET092DCU#4601234567\"",
     "60000000000000000000000000000001", "60000000000000000000000000000002", {"VA", "VB"}, {}},
};

class CtlrPathsTest : public ViewsTest {
protected:
    // The first volume whose property is the value.
    CIMObjectPath volumeBy(OmCimConnection& conn, const char* property, const std::string& value) {
        Array<String> values = ports({value});
        Array<CIMObjectPath> found = util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", property, values, "");
        EXPECT_EQ(1u, found.size()) << value;
        return found.size() ? found[0] : CIMObjectPath();
    }
    Strings paths(OmCimConnection& conn, const Door& d, Strings texts, Array<String> list) {
        Array<String> volumes;
        for (const auto& t : texts) volumes.append(String(t));
        Strings out = ids(util.GetCtlrPathList(conn, CIMObjectPath(String(d.system)), volumes, list));
        for (auto& id : out) id = lsiName(id);
        return out;
    }
    // The LSI scenes' view DeviceIDs "<system>:<id>" by their view names.
    static std::string lsiName(const std::string& deviceId) {
        const std::size_t colon = deviceId.find(':');
        if (colon == std::string::npos) return deviceId;
        const std::string id = deviceId.substr(colon + 1);
        return id == "1" ? "VA" : id == "2" ? "VB" : id == std::string(40, '7') ? "VG" : "V" + id;
    }
    // The EMC volumes' Names are their WWNs, read from the provider.
    std::string name(OmCimConnection& conn, const Door& d, bool second) {
        if (d.vendorId != 7) return second ? d.v2Name : d.v1Name;
        const CIMObjectPath p = volume(vendor("emc"), conn, second ? "00B02" : "00B01");
        return util.GetCIMProp(conn, const_cast<CIMObjectPath&>(p), "Name");
    }
};

TEST_F(CtlrPathsTest, VolumesAsTextsReachTheirViewsByVendor) {
    const char* tag = "SMIS::GetCtlrPathList";
    for (const Door& d : kDoors) {
        SCOPED_TRACE(d.vendorId);
        OmCimConnection& conn = connect(d.ns);
        const std::string v1 = name(conn, d, false), v2 = name(conn, d, true);

        // A Name: one enumeration of the volumes, asking for Name alone.
        clear();
        EXPECT_EQ(d.allOfV1, paths(conn, d, {v1}, Array<String>()));
        EXPECT_EQ(1, count(lines(tag, 1), "Supplied source volume value [" + v1 +
                                              "] is not an object path, trying with UUID(Name)"));
        EXPECT_EQ(1, count(operations(), "EnumerateInstances"));
        const auto entries = sim->server->log().entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ("CIM_StorageVolume", entries.front().object);

        // A path text: no enumeration. (The unknown vendor's system is of
        // another class than the one its volumes' keys name: their paths
        // are not its own.)
        CIMObjectPath v1Path = volumeBy(conn, "Name", v1);
        clear();
        EXPECT_EQ(d.vendorId == 14 ? Strings{} : d.allOfV1, paths(conn, d, {v1Path.toString().str()}, Array<String>()));
        EXPECT_EQ(0, count(operations(), "EnumerateInstances"));

        // Two Names: one enumeration, the volumes in the provider's order.
        clear();
        Strings both = paths(conn, d, {v2, v1}, Array<String>());
        EXPECT_EQ(1, count(operations(), "EnumerateInstances"));
        ASSERT_GE(both.size(), d.allOfV1.size());
        EXPECT_EQ(d.allOfV1, Strings(both.begin(), both.begin() + d.allOfV1.size()));

        // A Name in other case is the same volume; an unknown Name and no
        // texts: nothing.
        if (lowerText(v1) != v1) {
            clear();
            EXPECT_EQ(d.allOfV1, paths(conn, d, {lowerText(v1)}, Array<String>()));
        }
        clear();
        EXPECT_TRUE(paths(conn, d, {"X" + v1}, Array<String>()).empty());
        clear();
        EXPECT_TRUE(paths(conn, d, {}, Array<String>()).empty());
        EXPECT_TRUE(operations().empty());
        EXPECT_EQ(1, count(lines(tag, -1), "Instances not found for class [CIM_StorageVolume]"));

        // Ports: only host A's views (none where the vendor has no lookup).
        clear();
        EXPECT_EQ(d.hostAOfV1, paths(conn, d, {v1}, ports({kPA1, kPA2})));
        if (d.hostAOfV1.empty()) {
            EXPECT_EQ(1, count(lines("SMIS::GetctlrPathListByAssn", -1), "Ctlr paths not found for storage volumes paths "));
        }
    }
}

TEST_F(CtlrPathsTest, HpEvaViewsListTheirPorts) {
    const char* tag = "SMIS::GetHPCtlrListByHwIDs";
    const Door& eva = kDoors[0];
    CIMObjectPath sys{String(eva.system)};
    {
        OmCimConnection& conn = connect("root/ibm");
        CIMObjectPath ibm{String(vendor("ibmsvc").system)};
        Array<String> list = ports({kPA1});
        EXPECT_EQ(0u, util.GetHPCtlrListByHwIDs(conn, ibm, list).size());
        EXPECT_EQ(1, count(lines(tag, 1), "Got vendor IBMTSSVC object path for HP SMIS operation"));
        EXPECT_TRUE(operations().empty());
    }
    OmCimConnection& conn = connect(eva.ns);
    struct Case {
        Array<String> ports;
        Strings views;
    } cases[] = {
        {ports({kPA1}), {"VA", "VC"}},      // VC's SystemName is the array's Name in lower case: the array's too
        {ports({kPA1, kPA2}), {"VA", "VA", "VC"}},
        {ports({kIqn}), {"VI"}},
        {ports({lowerText(kPA1)}), {"VA", "VC"}},  // WWNs ignoring case
    };
    for (Case& c : cases) EXPECT_EQ(c.views, ids(util.GetHPCtlrListByHwIDs(conn, sys, c.ports))) << c.ports[0].str();

    // The volume form takes every view of the system holding V1 that lists
    // a port (VA for each of A's ports, VC for A1), reading each view once:
    // stopping once every port was matched would leave V1 in VC.
    Array<CIMObjectPath> v1;
    v1.append(volumeBy(conn, "Name", eva.v1Name));
    clear();
    Array<String> both = ports({kPA1, kPA2});
    EXPECT_EQ(Strings({"VA", "VA", "VC"}), ids(util.GetHPCtlrListByHwIDs(conn, sys, v1, both)));
    EXPECT_EQ(0, count(lines(tag, 1), "Ctlr paths not found for some of the initiator ports"));
    EXPECT_EQ(3, count(operations(), "GetInstance"));
    Array<String> partly = ports({kPB1, "NOSUCHPORT"});
    EXPECT_EQ(Strings({"VB"}), ids(util.GetHPCtlrListByHwIDs(conn, sys, v1, partly)));
    EXPECT_EQ(1, count(lines(tag, 1), "Ctlr paths not found for some of the initiator ports"));

    // A failed fetch goes through the retry policy as every question does:
    // tried again, it answers as without the failure.
    clear();
    sim->provider->setBeforeOperation([&](smissim::Repository&, const CimXml::Request& r) {
        if (r.op == CimXml::Operation::AssociatorNames) sim->server->faults().failHttp(500, 1);
    });
    EXPECT_EQ(Strings({"VA", "VA", "VC"}), ids(util.GetHPCtlrListByHwIDs(conn, sys, v1, both)));
    sim->provider->setBeforeOperation(nullptr);
    EXPECT_EQ(4, count(operations(), "GetInstance"));
}

// ---------------------------------------------------------------------------
// The LSI family

struct Lsi {
    const char* ns;
    const char* system;
    const char* prefix;
};
const Lsi kLsi[] = {
    {"root/LsiArray13", "LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"60080e500023c7340000\"",
     "LSISSI"},
    {"root/DCIM/MDStorageArray13",
     "DCIM_StorageSystem.CreationClassName=\"DCIM_StorageSystem\",Name=\"6782bcb00043a47b0000\"", "DCIM"},
    {"root/netapp/santricity",
     "NETAPP_StorageSystem.CreationClassName=\"NETAPP_StorageSystem\",Name=\"60080e50001f6d300000\"", "NETAPP"},
};

TEST_F(CtlrPathsTest, LsiHostsGroupsAndTheFallback) {
    const char* tag = "SMIS::GetLSICtlrListByHwIDs";
    for (const Lsi& l : kLsi) {
        SCOPED_TRACE(l.prefix);
        OmCimConnection& conn = connect(l.ns);
        CIMObjectPath sys{String(l.system)};
        struct Case {
            const char* port;
            bool clusterMapping;
            Strings views;
            const char* line;
        } cases[] = {
            {masking::kPA1, true, {"VA", "VG"}, "The path ["},
            {masking::kPA1, false, {"VA"}, "Skipping, the path ["},
            // The fallback: a short id is a whole ':'-piece of HostID.
            {"10000000C9A1B2F1", false, {"V12"}, "Executing the workaround for LSI lun Mapping and Masking"},
            {"10000000C9A1B2F1", true, {"V12"}, "as it represents the Default Group"},
            {"10000000C9A1B2F2", false, {"VA"}, "HostID [4:1:9]"},
            {"10000000C9A1B2F3", true, {"V77", "V77"}, "Cluster host group Protocol ControllerID [77]"},
            {"10000000C9A1B2F3", false, {"V77"}, "HostID [77]"},
            {"10000000C9A1B2F4", false, {}, "HostID [99]"},  // the view without ':' ends the scan
        };
        for (const Case& c : cases) {
            cap.clear();
            Array<String> list = ports({c.port});
            Strings got = ids(util.GetLSICtlrListByHwIDs(conn, sys, list, c.clusterMapping));
            for (auto& g : got) g = lsiName(g);
            EXPECT_EQ(c.views, got) << c.port << " " << c.clusterMapping;
            EXPECT_TRUE(hasLine(lines(tag), c.line)) << c.port << " " << c.clusterMapping;
        }

        // The volume form: cluster host groups count unless nLSIDisableCtlrAll.
        Array<CIMObjectPath> v2;
        v2.append(volumeBy(conn, "ElementName", "V2"));
        Array<String> pa1 = ports({kPA1});
        EXPECT_EQ(1u, util.GetLSICtlrListByHwIDs(conn, sys, v2, pa1).size());
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), nLSIDisableCtlrAll, "1");
        EXPECT_EQ(0u, util.GetLSICtlrListByHwIDs(conn, sys, v2, pa1).size());
        OMPlatformInfo::removeValue(OmSmisConfig::HostmodSection(), nLSIDisableCtlrAll);
    }
}

// A second system whose name holds this one's (one more digit), its
// hardware ID for PA1 enumerated first: it is not this system's, so PA1
// reaches this system's views only (IBM SVC by the hardware ID's InstanceID,
// the LSI family by its collections' SystemName or InstanceID). On the LSI
// family this system's PA1 and PF1 are also members of a host hostZ of the
// second system, and PA1 is privileged to that system's view of hostZ: a
// system test by containment would take hostZ for this system's, reach its
// view, and answer hostZ's ports for PF1.
TEST_F(CtlrPathsTest, ASystemWhoseNameHoldsThisOnesIsNotTakenForIt) {
    struct Case {
        const char* scene;
        const char* ns;
        const char* system;
    };
    const Case cases[] = {{"ibmsvc", "root/ibm", vendor("ibmsvc").system}, {"lsi", kLsi[0].ns, kLsi[0].system}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        CIMObjectPath sys{String(c.system)};
        const std::string own = key(sys, "Name");
        masking::SceneOptions second;
        second.secondSystemFirst = true;
        second.otherSystemName = own + "7";
        nlohmann::json doc = masking::scene(c.scene, second);
        const bool lsi = std::string(c.scene) == "lsi";
        if (lsi) {
            const std::string other = second.otherSystemName;
            auto link = [&](const char* cls, const char* role1, const char* id1, const char* role2, const char* id2) {
                doc["instances"].push_back(
                    {{"class", cls}, {"properties", {{role1, {{"ref", id1}}}, {role2, {{"ref", id2}}}}}});
            };
            doc["instances"].push_back({{"class", "LSISSI_Host"}, {"id", "z-host"},
                                        {"properties", {{"InstanceID", "LSISSI:Host-" + other + "-HostZ"},
                                                        {"SystemName", other}, {"ElementName", "hostZ"}}}});
            doc["instances"].push_back({{"class", "LSISSI_SCSIProtocolController"}, {"id", "z-view"},
                                        {"properties", {{"SystemCreationClassName", "LSISSI_StorageSystem"},
                                                        {"SystemName", other}, {"CreationClassName", "LSISSI_SCSIProtocolController"},
                                                        {"DeviceID", other + ":5"}, {"ElementName", "hostZ"}}}});
            doc["instances"].push_back({{"class", "CIM_AuthorizedPrivilege"}, {"id", "z-priv"},
                                        {"properties", {{"InstanceID", "LSISSI:Privilege-" + other + "-PrZ"},
                                                        {"PrivilegeGranted", true}}}});
            link("CIM_MemberOfCollection", "Collection", "z-host", "Member", "mask-PA1");
            link("CIM_MemberOfCollection", "Collection", "z-host", "Member", "mask-PF1");
            link("CIM_AuthorizedSubject", "Privilege", "z-priv", "PrivilegedElement", "mask-PA1");
            link("CIM_AuthorizedTarget", "Privilege", "z-priv", "TargetElement", "z-view");
        }
        replaceScene(doc.dump());
        OmCimConnection& conn = connect(c.ns);
        Array<String> list = ports({kPA1});
        const Array<CIMObjectPath> views =
            lsi ? util.GetLSICtlrListByHwIDs(conn, sys, list, false) : util.GetIBMSVCCtlrListByHwIDs(conn, sys, list);
        EXPECT_FALSE(views.size() == 0);
        for (const std::string& s : systems(views)) EXPECT_EQ(own, s);
        if (lsi) {
            Array<String> hostless = ports({"10000000C9A1B2F1"});
            EXPECT_EQ(0u, util.GetLSIHwIDs(conn, sys, hostless).size());
        }
    }
}

TEST_F(CtlrPathsTest, LsiClassPrefix) {
    const Lsi& l = kLsi[1];
    struct Case {
        const char* what;
        const char* descriptor;
        const char* hostSetting;
        const char* system;
        const char* cluster;
    } cases[] = {
        {"descriptor", "ACME", nullptr, l.system, "ACME_Cluster"},
        {"host setting wins", "ACME", "OEM", l.system, "OEM_Cluster"},
        {"neither", nullptr, nullptr, l.system, "DCIM_Cluster"},
        {"no marker", nullptr, nullptr, "ACME_Array.CreationClassName=\"ACME_Array\",Name=\"6782bcb00043a47b0000\"",
         "LSISSI_Cluster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMPlatformInfo::reset();
        if (c.hostSetting) OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), LSI_OEM_CLASSNAME_PREFIX, c.hostSetting);
        OMSO::HostSnapInfo info;
        OmCimUtil lookup;
        if (c.descriptor) {
            info.setSnapConfigString(SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX, c.descriptor);
            lookup.SetSnapInfo(&info);
        }
        OmCimConnection& conn = connect(l.ns);
        CIMObjectPath sys{String(c.system)};
        Array<String> list = ports({kPA1});
        try {
            lookup.GetLSICtlrListByHwIDs(conn, sys, list, false);
        } catch (const Exception&) {
            // an undeclared cluster class: the provider answers 5
        }
        const auto entries = sim->server->log().entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(c.cluster, entries.front().object);
    }
}

TEST_F(CtlrPathsTest, LsiHardwareIdsOfAHost) {
    const char* tag = "SMIS::GetLSIHwIDs";
    const Lsi& l = kLsi[0];
    sim->load(R"({"namespace": "root/LsiArray13", "instances": [
        {"class": "LSISSI_StorageHardwareID", "id": "x1", "properties": {"InstanceID": "x1",
           "SystemName": "60080e500023c7340000", "StorageID": "10000000C9A1B2X1"}},
        {"class": "LSISSI_Host", "id": "xh", "properties": {"InstanceID": "xh", "SystemName": "OTHER", "ElementName": "hostX"}},
        {"class": "CIM_MemberOfCollection", "properties": {"Collection": {"ref": "xh"}, "Member": {"ref": "x1"}}}]})");
    OmCimConnection& conn = connect(l.ns);
    CIMObjectPath sys{String(l.system)};
    Array<String> a = ports({kPA1, kPB1});
    Array<String> found = util.GetLSIHwIDs(conn, sys, a);
    Strings got;
    for (const String& s : found) got.push_back(s.str());
    EXPECT_EQ(Strings({kPA1, kPA2, "10000000C9A1B2A3"}), got);
    for (const char* line : {"StorageID[1] 10000000C9A1B2A1", "StorageID[2] 10000000C9A1B2A2",
                             "StorageID[3] 10000000C9A1B2A3"})
        EXPECT_EQ(1, count(lines(tag, 1), line));

    Array<String> unknown = ports({"NOSUCHPORT"});
    EXPECT_EQ(0u, util.GetLSIHwIDs(conn, sys, unknown).size());
    EXPECT_EQ(1, count(lines(tag, 1), "There is no record of HBA port NOSUCHPORT on Storage Array 60080e500023c7340000"));
    Array<String> other = ports({"10000000C9A1B2X1"});
    EXPECT_EQ(0u, util.GetLSIHwIDs(conn, sys, other).size());
}

TEST_F(CtlrPathsTest, ARefusedLoginIsNoMissingVolume) {
    const Door& d = kDoors[7];  // Fujitsu
    OmCimConnection& conn = connect(d.ns);
    sim->server->faults().unauthorized(1);
    Array<String> volumes = ports({d.v1Name});
    EXPECT_THROW(util.GetCtlrPathList(conn, CIMObjectPath(String(d.system)), volumes, Array<String>()), Exception);
    EXPECT_TRUE(conn.GetErrorFlag());
}

}  // namespace

}  // namespace om_cim_util_views_test
