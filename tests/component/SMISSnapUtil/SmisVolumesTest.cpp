// The volume commands of SmisAction ("createvol", "delvol", "detachvol",
// "modsync") against an in-process smis-sim on the shipped fixtures and a
// few volumes of their own (a mapped one, one of another cluster), seen from
// the provider's request log, its repository and the trace lines; job
// watches run on the virtual host sleep.
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/Volumes.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_volumes_test {

using namespace Pegasus;

namespace {

const char kUser[] = "volume-user";
const char kPassword[] = "V0lume-Pw-3";
const char kCluster[] = "0000020060C14A2C";  // IBM SVC, root/ibm
const char kTpd[] = "3PAR-1400123";          // 3PAR, root/tpd
const char kEternus[] = "ET092DCU#4601234567";
const char kLsi[] = "60080e500023c7340000";
const char kV16[] = "60050768018106A4A800000000000010";
const char kV17[] = "60050768018106A4A800000000000011";
const char kMapped[] = "60050768018106A4A800000000000018";
const char kUnmapped[] = "60050768018106A4A800000000000019";
const char kOtherCluster[] = "60050768018106A4A8000000000000FF";
const char kCreate[] = "CreateOrModifyElementFromStoragePool";

using Strings = std::vector<std::string>;

// IBM SVC volumes of the tests' own: one a host view presents, one no view
// presents, and one of another cluster.
const char kVolumesFixture[] = R"({
  "namespace": "root/ibm",
  "classes": [{"name": "IBMTSSVC_TestHostView", "superclass": "CIM_SCSIProtocolController"}],
  "instances": [
    {"class": "IBMTSSVC_StorageVolume", "id": "v18",
     "properties": {"CreationClassName": "IBMTSSVC_StorageVolume", "DeviceID": "18",
                    "SystemCreationClassName": "IBMTSSVC_IOGroup", "SystemName": "0000020060C14A2C:0",
                    "Name": "60050768018106A4A800000000000018", "ElementName": "vdisk18"}},
    {"class": "IBMTSSVC_StorageVolume", "id": "v19",
     "properties": {"CreationClassName": "IBMTSSVC_StorageVolume", "DeviceID": "19",
                    "SystemCreationClassName": "IBMTSSVC_IOGroup", "SystemName": "0000020060C14A2C:0",
                    "Name": "60050768018106A4A800000000000019", "ElementName": "vdisk19"}},
    {"class": "IBMTSSVC_StorageVolume",
     "properties": {"CreationClassName": "IBMTSSVC_StorageVolume", "DeviceID": "99",
                    "SystemCreationClassName": "IBMTSSVC_IOGroup", "SystemName": "0000020060C14B3D:0",
                    "Name": "60050768018106A4A8000000000000FF", "ElementName": "vdisk99"}},
    {"class": "IBMTSSVC_TestHostView", "id": "view",
     "properties": {"CreationClassName": "IBMTSSVC_TestHostView", "DeviceID": "host1",
                    "SystemCreationClassName": "IBMTSSVC_Cluster", "SystemName": "0000020060C14A2C"}},
    {"class": "CIM_ProtocolControllerForUnit", "properties": {"Antecedent": {"ref": "view"}, "Dependent": {"ref": "v18"}}}
  ]})";

class SmisVolumesTest : public smistest::SleepingProviderTest {
protected:
    SmisVolumesTest() : SleepingProviderTest(kUser, kPassword) {}

    void SetUp() override {
        SleepingProviderTest::SetUp();
        smissim::loadFixtureText(*provider, kVolumesFixture, "volumes");
    }

    bool logged(const std::string& part) const { return cap.contains(part); }
    void set(const char* name, const std::string& value) {
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), name, value);
    }

    // The first instance of the class in the namespace (path text with namespace).
    std::string first(const std::string& ns, const char* cls) {
        return provider->withRepository([&](smissim::Repository& repo) {
            CIMObjectPath p = repo.instancesOf(CIMNamespaceName(ns), CIMName(cls)).at(0)->getPath();
            p.setNameSpace(CIMNamespaceName(ns));
            return p.toString().str();
        });
    }
    // A property of an instance as text; nullopt when the instance is gone.
    std::optional<std::string> prop(const std::string& ns, const std::string& path, const char* name) {
        return provider->withRepository([&](smissim::Repository& repo) -> std::optional<std::string> {
            const CIMInstance* i = repo.findInstance(CIMNamespaceName(ns), CIMObjectPath(String(path)));
            if (i == nullptr) return std::nullopt;
            const Uint32 at = i->findProperty(CIMName(name));
            return at == PEG_NOT_FOUND ? std::string("<none>") : i->getProperty(at).getValue().toString().str();
        });
    }
    std::size_t count(const std::string& ns, const char* cls) {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return repo.instancesOf(CIMNamespaceName(ns), CIMName(cls)).size(); });
    }
    std::string volumePath(const std::string& ns, const std::string& name) {
        return provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* v : repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_StorageVolume"))) {
                const Uint32 at = v->findProperty(CIMName("Name"));
                if (at != PEG_NOT_FOUND && v->getProperty(at).getValue().toString().str() == name) {
                    CIMObjectPath p = v->getPath();
                    p.setNameSpace(CIMNamespaceName(ns));
                    return p.toString().str();
                }
            }
            return std::string();
        });
    }
    // The in-parameters of the one call of a method: name -> type|value ("null" for a null).
    std::map<std::string, std::string> params(const char* method) const {
        std::map<std::string, std::string> out;
        for (const auto& c : calls())
            if (c.operation == method)
                for (const auto& p : c.params) out[p.name] = p.type + "|" + (p.isNull ? "null" : p.value);
        return out;
    }
    // How many calls of a method were sent.
    std::size_t sent(const char* method) const {
        std::size_t n = 0;
        for (const auto& c : calls()) n += c.operation == method ? 1 : 0;
        return n;
    }
    void setRelation(const char* name, Uint16 value) {
        provider->withRepository([&](smissim::Repository& repo) {
            CIMInstance* r = const_cast<CIMInstance*>(
                repo.instancesOf(CIMNamespaceName("root/ibm"), CIMName("IBMTSSVC_LocalStorageSynchronized")).at(0));
            const Uint32 at = r->findProperty(CIMName(name));
            if (at == PEG_NOT_FOUND) r->addProperty(CIMProperty(CIMName(name), CIMValue(value)));
            else r->getProperty(at).setValue(CIMValue(value));
        });
    }

    SmisAction action;
};

// ---------------------------------------------------------------------------
// createvol

TEST_F(SmisVolumesTest, CreatesAVolumeOfThePoolOnEveryVendor) {
    struct Case {
        const char* ns;
        const char* system;
        const char* volumeClass;
    } cases[] = {
        {"root/ibm", kCluster, "IBMTSSVC_StorageVolume"},
        {"root/tpd", kTpd, "TPD_StorageVolume"},
        {"root/eternus", kEternus, "FUJITSU_StorageVolume"},
        {"root/LsiArray13", kLsi, "LSISSI_StorageVolume"},
        {"root/DCIM/MDStorageArray13", "6782bcb00043a47b0000", "DCIM_StorageVolume"},
        {"root/netapp/santricity", "60080e50001f6d300000", "NETAPP_StorageVolume"},
        {"root/eva", "5000-1FE1-5000-A9F0", "HPEVA_StorageVolume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = use(c.ns);
        const std::string pool = first(c.ns, "CIM_StoragePool");
        Strings args = {c.system, "c1", pool, "1073741824", "null"};
        std::string path;
        ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path)) << cap.dump();
        EXPECT_EQ(c.volumeClass, CIMObjectPath(String(path)).getClassName().getString().str());
        EXPECT_EQ(std::optional<std::string>("2097152"), prop(c.ns, path, "NumberOfBlocks"));
        EXPECT_EQ(std::optional<std::string>("512"), prop(c.ns, path, "BlockSize"));
        EXPECT_EQ(std::optional<std::string>("c1"), prop(c.ns, path, "ElementName"));
        const std::string name = prop(c.ns, path, "Name").value_or("");
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[0]))) << name;

        // Six parameters, in order and typed; the volume comes from the pool.
        const auto log = calls();
        ASSERT_EQ(1u, log.size());
        Strings sent;
        for (const auto& p : log[0].params) sent.push_back(p.name + ":" + p.type + (p.isNull ? ":null" : ""));
        EXPECT_EQ((Strings{"ElementName:string", "ElementType:uint16", "Goal:reference:null", "Size:uint64",
                           "InPool:reference", "TheElement:reference:null"}),
                  sent);
        EXPECT_EQ("1073741824", log[0].params[3].value);
        CIMObjectPath volume{String(path)};
        Array<CIMObjectPath> pools = conn.GetAssociatorNames(volume, "CIM_AllocatedFromStoragePool", "CIM_StoragePool",
                                                            String(), String());
        ASSERT_EQ(1u, pools.size());
        pools[0].setNameSpace(CIMNamespaceName(c.ns));
        pools[0].setHost(String());
        EXPECT_EQ(smissim::normalPath(CIMObjectPath(String(pool))), smissim::normalPath(pools[0]));
    }
}

// How the creation's job ends, and what the command makes of it: a volume
// the provider made is never lost without a word.
TEST_F(SmisVolumesTest, CreationJobEndingsAndTheVolumeLeftBehind) {
    struct Case {
        const char* ending;
        int polls;
        int result;
        bool leftBehindLine;
    } cases[] = {
        {"done", 3, 0, false},
        {"terminated", 2, 8, true},
        {"failed", 3, 10, true},
        {"never", 0, 650013, true},
        {"vanish", 2, 0, false},
    };
    OmCimConnection& conn = use("root/ibm");
    const std::string made = volumePath("root/ibm", kUnmapped);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        clear();
        script({{"method", kCreate},
                {"job", {{"ending", c.ending}, {"polls", c.polls}}},
                {"out", {{{"name", "TheElement"}, {"type", "reference"}, {"value", made}}}}});
        Strings args = {kCluster, "c1", first("root/ibm", "CIM_StoragePool"), "1073741824", "null"};
        std::string path = "before";
        EXPECT_EQ(c.result, action.CreateStorageVolume(conn, args, path));
        EXPECT_EQ(CIMObjectPath(String(made)).toString().str(), path);
        EXPECT_EQ(c.leftBehindLine, logged("Volume " + path + " was created but its creation job did not complete"))
            << cap.dump();
        // The job's end says its state once.
        const std::string dump = cap.dump();
        if (const std::size_t at = dump.find("was created but"); at != std::string::npos) {
            const std::string line = dump.substr(at, dump.find('\n', at) - at);
            EXPECT_NE(std::string::npos, line.find("(state ")) << line;
            EXPECT_EQ(line.find("(state "), line.rfind("(state ")) << line;
        }
        const auto s = sleeps();
        ASSERT_FALSE(s.empty());
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](unsigned int ms) { return ms == 15000; }));
        if (std::string(c.ending) == "never") {
            EXPECT_EQ(500u, s.size());
        }
    }
    // The job's read fails: the volume named is read before anything is
    // said of it (left when shown; not shown: its job may still make it).
    std::string missing = made;
    missing.replace(missing.find("DeviceID=\"19\""), 13, "DeviceID=\"777\"");
    for (const auto& [named, said] : std::vector<std::pair<std::string, std::string>>{
             {made, "; the volume is left on the array"}, {missing, "its job may still make it"}}) {
        SCOPED_TRACE(said);
        clear();
        script({{"method", kCreate},
                {"job", {{"ending", "never"}, {"polls", 0}}},
                {"out", {{{"name", "TheElement"}, {"type", "reference"}, {"value", named}}}}});
        server->faults().faultAt(1, smissim::FaultKind::CimError, 1, "GetInstance", "CIM_ConcreteJob");
        Strings args = {kCluster, "c3", first("root/ibm", "CIM_StoragePool"), "512", "null"};
        std::string path;
        EXPECT_EQ(1, action.CreateStorageVolume(conn, args, path));
        EXPECT_TRUE(logged(said)) << cap.dump();
        if (named == missing) {
            EXPECT_FALSE(logged("is left on the array")) << cap.dump();
        }
        server->faults().clear();
    }
    // A provider that names no element: the text of an empty path, and a
    // failure that says why.
    clear();
    smissim::ProviderOptions o = provider->options();
    o.omitTheElement = true;
    provider->setOptions(o);
    Strings args = {kCluster, "c2", first("root/ibm", "CIM_StoragePool"), "512", "null"};
    std::string path = "before";
    EXPECT_EQ(1, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ("", path);
    EXPECT_TRUE(logged("the provider reported a volume created without naming it")) << cap.dump();
}

// The IBM SVC extensions of a space-efficient volume, by setting.
TEST_F(SmisVolumesTest, IbmSvcSpaceEfficientParameters) {
    struct Case {
        const char* what;
        const char* type;                         // position 5
        std::map<std::string, std::string> settings;
        const char* version;                      // null: no software identity
        std::map<std::string, std::string> want;  // name -> value; "" absent
    } cases[] = {
        {"clone, no setting", "6", {}, nullptr,
         {{"isSpaceEfficient", "TRUE"}, {"Autoexpand", "TRUE"}, {"RealSizePercent", "20"}, {"Grainsize", ""}}},
        {"clone, setting 150", "6", {{"nIBMSVCFCRealAllocPerc", "150"}}, nullptr, {{"RealSizePercent", "20"}}},
        {"clone, setting 35", "6", {{"nIBMSVCFCRealAllocPerc", "35"}}, nullptr, {{"RealSizePercent", "35"}}},
        {"snapshot, no setting", "4", {}, nullptr, {{"RealSizePercent", "0"}}},
        {"snapshot 7, setting 10", "7", {{"nIBMSVCSEFCRealAllocPerc", "10"}}, nullptr, {{"RealSizePercent", "10"}}},
        {"version 7.6.3.1", "6", {}, "7.6.3.1", {{"RealSizePercent", ""}}},
        {"version 7.7.0.0", "6", {}, "7.7.0.0", {{"RealSizePercent", "20"}}},
        {"skip 0 on 7.6.1", "6", {{"nIBMSVCSkipRealAllocPerc", "0"}}, "7.6.1", {{"RealSizePercent", "20"}}},
        {"skip 1", "6", {{"nIBMSVCSkipRealAllocPerc", "1"}}, nullptr, {{"RealSizePercent", ""}}},
        {"map grain 64", "6", {{"IBMSVC_MAP_GRAIN_SIZE", "64"}}, nullptr, {{"Grainsize", "64"}}},
        {"grains 64/128", "6", {{"IBMSVC_MAP_GRAIN_SIZE", "64"}, {"IBMSVC_THIN_VOLUME_GRAIN_SIZE", "128"}}, nullptr,
         {{"Grainsize", "128"}}},
        {"map grain 100", "6", {{"IBMSVC_MAP_GRAIN_SIZE", "100"}}, nullptr, {{"Grainsize", "256"}}},
        {"grains 64/48", "6", {{"IBMSVC_MAP_GRAIN_SIZE", "64"}, {"IBMSVC_THIN_VOLUME_GRAIN_SIZE", "48"}}, nullptr,
         {{"Grainsize", "64"}}},
        {"fully allocated", "5", {{"IBMSVC_MAP_GRAIN_SIZE", "64"}}, nullptr,
         {{"isSpaceEfficient", ""}, {"Autoexpand", ""}, {"RealSizePercent", ""}, {"Grainsize", ""}}},
    };
    OmCimConnection& conn = use("root/ibm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OMPlatformInfo::reset();
        for (const auto& s : c.settings) set(s.first.c_str(), s.second);
        provider->withRepository([](smissim::Repository& repo) {
            repo.removeInstancesIf(CIMNamespaceName("root/ibm"), [](const CIMInstance& i) {
                return i.getClassName().getString() == String("IBMTSSVC_ClusterSoftwareIdentity");
            });
        });
        // Another cluster's software, listed first, is never the named one's.
        nlohmann::json identities = nlohmann::json::array(
            {{{"class", "IBMTSSVC_ClusterSoftwareIdentity"},
              {"properties", {{"InstanceID", std::string(kCluster) + "9"}, {"VersionString", "7.6.0.0"}}}}});
        if (c.version != nullptr)
            identities.push_back({{"class", "IBMTSSVC_ClusterSoftwareIdentity"},
                                  {"properties", {{"InstanceID", kCluster}, {"VersionString", c.version}}}});
        smissim::loadFixtureText(*provider,
                                 nlohmann::json{{"namespace", "root/ibm"}, {"instances", identities}}.dump(), "version");
        clear();
        Strings args = {kCluster, "c1", first("root/ibm", "CIM_StoragePool"), "1048576", "null", c.type};
        std::string path;
        ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path)) << cap.dump();
        const auto sent = params(kCreate);
        for (const auto& w : c.want) {
            auto it = sent.find(w.first);
            if (w.second.empty()) {
                EXPECT_TRUE(it == sent.end()) << w.first;
            } else {
                ASSERT_TRUE(it != sent.end()) << w.first;
                EXPECT_EQ(w.second, it->second.substr(it->second.find('|') + 1)) << w.first;
            }
        }
        if (sent.count("RealSizePercent")) {
            EXPECT_EQ("uint64", sent.at("RealSizePercent").substr(0, 6));
        }
        if (sent.count("Grainsize")) {
            EXPECT_EQ("uint32", sent.at("Grainsize").substr(0, 6));
        }
        EXPECT_EQ(std::optional<std::string>(std::string(c.type) == "5" ? "FALSE" : "TRUE"),
                  prop("root/ibm", path, "IsSpaceEfficient"));
    }
    OMPlatformInfo::reset();
}

TEST_F(SmisVolumesTest, IbmSvcIoGroupPreferredNodeAndItsError) {
    OmCimConnection& conn = use("root/ibm");
    const std::string group = first("root/ibm", "IBMTSSVC_IOGroup");
    const std::string node = provider->withRepository([](smissim::Repository& repo) {
        CIMObjectPath p = repo.instancesOf(CIMNamespaceName("root/ibm"), CIMName("IBMTSSVC_Node")).at(1)->getPath();
        p.setNameSpace(CIMNamespaceName("root/ibm"));
        return p.toString().str();
    });
    Strings args = {kCluster, "c1", first("root/ibm", "CIM_StoragePool"), "1048576", "null", "5", group, node};
    std::string path;
    ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path)) << cap.dump();
    const auto sent = params(kCreate);
    EXPECT_EQ(8u, sent.size());
    EXPECT_EQ(1u, sent.count("IOGroup"));
    EXPECT_EQ(1u, sent.count("PreferredNode"));
    EXPECT_EQ(std::optional<std::string>("2"), prop("root/ibm", path, "PreferredNode"));
    EXPECT_EQ(std::optional<std::string>("io_grp0"), prop("root/ibm", path, "GroupName"));
    EXPECT_TRUE(logged("Setting the preferred node parameter as ["));

    clear();
    script({{"method", kCreate}, {"returnValue", 4}});
    path = "kept";
    EXPECT_EQ(4, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ("kept", path);
    EXPECT_TRUE(logged("Error: Error code not found!"));
    EXPECT_TRUE(logged("Method failed, retVal = 4 (0x4)"));
}

TEST_F(SmisVolumesTest, ThinVolumesOf3parAndEternus) {
    struct Case {
        const char* ns;
        const char* system;
        const char* type;
        const char* elementType;
        const char* property;
        const char* value;
    } cases[] = {
        {"root/tpd", kTpd, "1", "5", "ThinlyProvisioned", "TRUE"},
        {"root/tpd", kTpd, "0", "2", "ThinlyProvisioned", "FALSE"},
        {"root/eternus", kEternus, "1", "5", "Purpose", "+0x06"},
        {"root/eternus", kEternus, "0", "2", "Purpose", "+0x00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.type);
        OmCimConnection& conn = use(c.ns);
        Strings args = {c.system, "t1", first(c.ns, "CIM_StoragePool"), "4096", "null", c.type};
        std::string path;
        ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path)) << cap.dump();
        EXPECT_EQ(std::string("uint16|") + c.elementType, params(kCreate).at("ElementType"));
        EXPECT_EQ(std::optional<std::string>(c.value), prop(c.ns, path, c.property));
    }
    // 3PAR: the volume's DeviceID is its Name; the pool's name is its UserDSPName.
    OmCimConnection& conn = use("root/tpd");
    Strings args = {kTpd, "t2", first("root/tpd", "CIM_StoragePool"), "4096"};
    std::string path;
    ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ(prop("root/tpd", path, "Name"), prop("root/tpd", path, "DeviceID"));
    EXPECT_NE(std::optional<std::string>("<none>"), prop("root/tpd", path, "UserDSPName"));

    // The callers' throw-away call: empty name and size 0.
    clear();
    args = {kTpd, "", first("root/tpd", "CIM_StoragePool"), "0", "null"};
    path = "kept";
    EXPECT_EQ(5, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ("string|null", params(kCreate).at("ElementName"));
    EXPECT_EQ("uint64|0", params(kCreate).at("Size"));
    EXPECT_EQ("kept", path);
}

// The rule of a creation whose name the system shows already: a name sent
// and read, none shown: sent; one or more shown: refused; not read: not sent.
TEST(NamesakeJudgement, ACreationIsSentOnlyWhenTheSystemShowsNoObjectOfItsName) {
    using V = SmisNamesakeVerdict;
    struct Case {
        bool nameSent, read;
        std::size_t shown;
        V verdict;
    } cases[] = {
        {false, true, 0, V::Send},    {false, false, 0, V::Send},   {false, true, 2, V::Send},
        {true, true, 0, V::Send},     {true, true, 1, V::Refuse},   {true, true, 3, V::Refuse},
        {true, false, 0, V::Unread},  {true, false, 1, V::Unread},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, JudgeNamesakes(c.nameSent, c.read, c.shown))
            << c.nameSent << " " << c.read << " " << c.shown;
}

// A recorded creation (its outcome unknown) counts against its next run
// only the volumes of its name that the system did not show before its
// request, and only for the same system and name; without a record no
// namesake counts (a snapshot's generations share the name).
TEST(NamesakeJudgement, ARecordedCreationCountsOnlyTheNamesakesNewSinceItsRequest) {
    using V = SmisNamesakeVerdict;
    const SmisCreationRecord none;
    const SmisCreationRecord empty{"S1", "c", {}};
    const SmisCreationRecord one{"S1", "c", {"p1"}};
    struct Case {
        const SmisCreationRecord* earlier;
        const char *system, *name;
        std::vector<std::string> shown;
        bool read;
        std::vector<std::string> counted;
        V verdict;
    } cases[] = {
        {&none, "S1", "c", {"p1", "p2"}, true, {}, V::Send},         // no record: generations
        {&none, "S1", "c", {}, false, {}, V::Unread},                // no record, unread: nothing sent
        {&empty, "S1", "c", {}, true, {}, V::Send},                  // the first run made nothing
        {&empty, "S1", "c", {"p2"}, true, {"p2"}, V::Refuse},        // the first run's volume
        {&one, "S1", "c", {"p1"}, true, {}, V::Send},                // only the earlier generation
        {&one, "S1", "c", {"p1", "p2", "p3"}, true, {"p2", "p3"}, V::Refuse},
        {&one, "S1", "c", {"p2"}, true, {"p2"}, V::Refuse},          // the earlier one removed since
        {&one, "S1", "c", {"p1", "p2"}, false, {"p2"}, V::Unread},   // a failed read sends nothing
        {&one, "S2", "c", {"p1", "p2"}, true, {}, V::Send},          // another system's record
        {&one, "S1", "d", {"p1", "p2"}, true, {}, V::Send},          // another name's record
    };
    for (const Case& c : cases) {
        const std::vector<std::string> counted = UnrecordedNamesakes(*c.earlier, c.system, c.name, c.shown);
        EXPECT_EQ(c.counted, counted) << c.system << " " << c.name << " " << c.shown.size();
        EXPECT_EQ(c.verdict, JudgeNamesakes(true, c.read, counted.size())) << c.system << " " << c.shown.size();
    }
}

// No record makes a restore done (every restore is sent); a refusal on a
// pair that shows CopyState Restored (18) names that, the earlier restore's
// time when the host recorded it for this pair, and that writes since are
// not undone. Any other state shown: no words of that.
TEST(ReadFirstRule, ARefusedRestoreOnARestoredPairSaysWhenTheEarlierWasAsked) {
    const SmisRestoreRecord none;
    const SmisRestoreRecord asked{"rel", "2026-12-17 15:00:00 UTC"};
    const SmisRestoreRecord untimed{"rel", ""};
    struct Case {
        const SmisRestoreRecord* earlier;
        bool ofThisPair;
        int now;
        const char* says;  // nullptr: no words
    } cases[] = {
        {&asked, true, 18, "asked at 2026-12-17 15:00:00 UTC"},
        {&untimed, true, 18, "this host sent (when, not recorded)"},
        {&none, false, 18, "this host has no record of"},
        {&asked, false, 18, "this host has no record of"},  // another pair's record
        {&asked, true, 4, nullptr},
        {&asked, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string words = RestoreRefusedWords(*c.earlier, c.ofThisPair, c.now);
        SCOPED_TRACE(words);
        if (c.says == nullptr) {
            EXPECT_TRUE(words.empty());
            continue;
        }
        EXPECT_NE(std::string::npos, words.find("already shows restored (CopyState 18)"));
        EXPECT_NE(std::string::npos, words.find(c.says));
        EXPECT_NE(std::string::npos, words.find("not undone"));
        EXPECT_NE(std::string::npos, words.find("no resynchronization"));
    }
    EXPECT_FALSE(RestoreAskedNow().empty());
}

// An attach is "already attached" only where the healthy relation is the
// kind of pair asked for: its CopyType, the SyncType and Mode that copy type
// implies where shown, the background CopyRate sent where sent.
TEST(ReadFirstRule, AnAttachIsDoneOnlyOnAPairOfTheKindAskedFor) {
    using K = OmSmisJob::AttachKind;
    const auto kind = [](int copyType, int syncType, int mode, int copyRate, bool eternus = false) {
        K k;
        k.copyType = copyType;
        k.syncType = syncType;
        k.mode = mode;
        k.copyRate = copyRate;
        k.eternus = eternus;
        return k;
    };
    struct Case {
        const char* what;
        K requested, shown;
        bool done;
    } cases[] = {
        {"a snapshot over a snapshot", kind(4, -1, -1, -1), kind(4, 7, 2, -1), true},
        {"a clone over a snapshot (3PAR)", kind(5, -1, -1, -1), kind(4, 7, 2, -1), false},
        {"a snapshot over a clone", kind(4, -1, -1, -1), kind(5, 8, 2, -1), false},
        {"a clone over a clone", kind(5, -1, -1, -1), kind(5, 8, 2, -1), true},
        {"an ETERNUS clone (SyncType 6)", kind(5, -1, -1, -1, true), kind(5, 6, 2, -1), true},
        {"another vendor's clone shown as a mirror", kind(5, -1, -1, -1), kind(5, 6, 2, -1), false},
        {"CopyType right, SyncType of a snapshot", kind(5, -1, -1, -1), kind(5, 7, 2, -1), false},
        {"no CopyType shown", kind(4, -1, -1, -1), kind(-1, 7, 2, -1), false},
        {"no SyncType or Mode shown", kind(4, -1, -1, -1), kind(4, -1, -1, -1), true},
        {"a synchronous mirror in mode 2", kind(3, -1, -1, -1), kind(3, 6, 2, -1), true},
        {"a synchronous mirror shown asynchronous", kind(3, -1, -1, -1), kind(3, 6, 3, -1), false},
        {"an asynchronous mirror in mode 3", kind(2, -1, -1, -1), kind(2, 6, 3, -1), true},
        {"IBM SVC: a clone (rate 50) over a snapshot (rate 0)", kind(4, -1, -1, 50), kind(4, 7, 2, 0), false},
        {"IBM SVC: a snapshot over a clone", kind(4, -1, -1, 0), kind(4, 7, 2, 50), false},
        {"IBM SVC: the rate sent", kind(4, -1, -1, 50), kind(4, 7, 2, 50), true},
        {"IBM SVC: no rate shown", kind(4, -1, -1, 0), kind(4, 7, 2, -1), false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.done, OmSmisJob::AttachShownAsRequested(c.requested, c.shown, why)) << c.what << ": " << why;
        EXPECT_EQ(c.done, why.empty()) << c.what;
    }
}

// With the read on (the command words), a volume of the name the system
// shows is named and nothing is made; another system's namesake does not
// count; a read that fails sends nothing. Off (the snapshot operations'
// generations under one name), the namesake is made.
TEST_F(SmisVolumesTest, ACreationWhoseNameTheSystemShowsIsNotMadeTwice) {
    OmCimConnection& conn = use("root/ibm");
    const std::string pool = first("root/ibm", "CIM_StoragePool");
    action.ReadNamesakesBeforeCreation(true);
    struct Case {
        const char* name;
        int result;
        std::size_t sent;
        std::string named;  // a part of the failure's text
    } cases[] = {
        {"vdisk19", 1, 0, "DeviceID=\"19\""},
        {"vdisk99", 0, 1, ""},  // another cluster's
        {"fresh1", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        Strings args = {kCluster, c.name, pool, "4096"};
        std::string path;
        EXPECT_EQ(c.result, action.CreateStorageVolume(conn, args, path)) << cap.dump();
        EXPECT_EQ(c.sent, sent(kCreate));
        if (!c.named.empty()) {
            EXPECT_TRUE(logged("not sent: the system already shows a volume named '" + std::string(c.name) + "'"));
            EXPECT_NE(std::string::npos, action.JobFailure().find(c.named)) << action.JobFailure();
        }
    }
    // Run again: the volume the first run made is named, none made twice.
    clear();
    Strings again = {kCluster, "fresh1", pool, "4096"};
    std::string path;
    EXPECT_EQ(1, action.CreateStorageVolume(conn, again, path));
    EXPECT_EQ(0u, sent(kCreate));
    EXPECT_NE(std::string::npos, action.JobFailure().find("named 'fresh1': root/ibm:IBMTSSVC_StorageVolume."))
        << action.JobFailure();
    // The read refused: nothing sent.
    clear();
    server->faults().faultAt(1, smissim::FaultKind::CimError, 1, "EnumerateInstances", "CIM_StorageVolume");
    Strings other = {kCluster, "fresh2", pool, "4096"};
    EXPECT_NE(0, action.CreateStorageVolume(conn, other, path));
    EXPECT_EQ(0u, sent(kCreate));
    // Off: the namesake is made.
    server->faults().clear();
    clear();
    action.ReadNamesakesBeforeCreation(false);
    EXPECT_EQ(0, action.CreateStorageVolume(conn, again, path));
    EXPECT_EQ(1u, sent(kCreate));
}

// A recorded creation hands its record to the keeper before it is sent
// (the system, the name and the namesakes shown then); one the keeper
// could not keep is not sent, says so, and leaves the earlier record.
TEST_F(SmisVolumesTest, ARecordedCreationIsKeptBeforeItIsSentOrNotSent) {
    OmCimConnection& conn = use("root/ibm");
    const std::string pool = first("root/ibm", "CIM_StoragePool");
    const SmisCreationRecord earlier{kCluster, "other", {}};
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        clear();
        action.RecordCreations(true, earlier);
        std::size_t sentBefore = 99;
        SmisCreationRecord handed;
        action.KeepCreationRecordsWith([&]() {
            sentBefore = sent(kCreate);
            handed = action.CreationRecord();
            return kept;
        });
        Strings args = {kCluster, "kept1", pool, "4096"};
        std::string path;
        EXPECT_EQ(kept ? 0 : 1, action.CreateStorageVolume(conn, args, path)) << cap.dump();
        EXPECT_EQ(0u, sentBefore) << "kept before it was sent";
        EXPECT_EQ(kCluster, handed.system);
        EXPECT_EQ("kept1", handed.name);
        EXPECT_EQ(kept ? 1u : 0u, sent(kCreate));
        EXPECT_EQ(kept, action.CreationRecordSent());
        EXPECT_EQ(kept ? "kept1" : "other", action.CreationRecord().name);
        if (!kept) {
            EXPECT_NE(std::string::npos, action.JobFailure().find("not sent: the record of this creation")) << action.JobFailure();
        }
    }
    action.KeepCreationRecordsWith(nullptr);
    action.RecordCreations(false);
}

// Two 3PAR arrays behind one provider, the second's Name a part of the
// first's: a command acts only on the array it names, and a part of both
// names names neither.
TEST_F(SmisVolumesTest, EachArrayOfTheProviderKeepsItsOwnVolumes) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/systems/30-3par.json");
    OmCimConnection& conn = use("root/tpd");
    const char* second = "3PAR-140012";
    const std::string own = "60002AC0000000000000006500001234";    // of 3PAR-1400123
    const std::string other = "60002AC0000000000000007800004567";  // of 3PAR-140012
    const std::string pool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r6\"";

    // A new volume is made by the named array's service.
    Strings args = {second, "n1", pool, "4096"};
    std::string path;
    ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path)) << cap.dump();
    EXPECT_EQ(std::optional<std::string>(second), prop("root/tpd", path, "SystemName"));

    struct Case {
        const char* what;
        const char* system;
        std::string volume;
        int result;
        Strings methods;
        std::string line;  // a line that must be there ("" = none)
    };
    const std::vector<Case> cases = {
        {"another array's volume is not found", second, own, 650008, {}, ""},
        {"a part of both names names neither", "3PAR-14001", other, 650015, {},
         "System name [3PAR-14001] is ambiguous, it is part of [3PAR-1400123], [3PAR-140012]"},
        {"an empty name names neither", "", other, 650015, {}, ""},
        {"the named array's own volume", second, other, 0, {"ReturnToStoragePool"}, ""},
    };
    const std::string ownPath = volumePath("root/tpd", own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        Strings del = {c.system, c.volume};
        EXPECT_EQ(c.result, action.DeleteVol(conn, del)) << cap.dump();
        EXPECT_EQ(c.methods, methods());
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << cap.dump();
        }
    }
    EXPECT_NE(std::nullopt, prop("root/tpd", ownPath, "Name"));
    EXPECT_EQ("", volumePath("root/tpd", other));
}

// A volume or pool path of another array is used by no command naming this
// one: the command's not-found result, a line naming the path and the
// system, nothing sent, the other array unchanged. The same paths on their
// own array, and this array's own pool path (whose key names no array: its
// hosted-pool association does), are used.
TEST_F(SmisVolumesTest, APathOfAnotherArrayIsUsedByNoCommand) {
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/systems/30-3par.json");
    OmCimConnection& conn = use("root/tpd");
    const std::string second = "3PAR-140012";
    const std::string ownPool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\"";
    const std::string otherPool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r6\"";
    const std::string own = volumePath("root/tpd", "60002AC0000000000000006500001234");    // of 3PAR-1400123
    const std::string other = volumePath("root/tpd", "60002AC0000000000000007800004567");  // of 3PAR-140012
    const std::string otherToo = volumePath("root/tpd", "60002AC0000000000000007700004567");
    struct Case {
        const char* what;
        std::function<int(Strings&)> command;
        Strings args;
        int result;
        std::string path;  // the path the refusal line names
    };
    std::string made;
    auto createvol = [&](Strings& a) { return action.CreateStorageVolume(conn, a, made); };
    auto delvol = [&](Strings& a) { return action.DeleteVol(conn, a); };
    auto modsync = [&](Strings& a) { return action.ModifySync(conn, a, false); };
    std::string sync;
    auto atmodrep = [&](Strings& a) { return action.AttachModRep(conn, a, sync); };
    const std::vector<Case> cases = {
        {"createvol, another array's pool", createvol, {kTpd, "n1", otherPool, "4096"}, 650015, otherPool},
        {"delvol, another array's volume", delvol, {kTpd, other}, 650008, other},
        {"modsync, another array's replica", modsync, {kTpd, "2", own, other}, 650015, other},
        {"modsync, another array's source", modsync, {kTpd, "2", other, own}, 650015, other},
        {"atmodrep, another array's replica", atmodrep, {kTpd, "5", own, other}, 650015, other},
        {"createvol on the other array, this array's pool", createvol, {second, "n2", ownPool, "4096"}, 650015,
         ownPool},
        {"delvol on the other array, this array's volume", delvol, {second, own}, 650008, own},
    };
    const std::size_t volumes = count("root/tpd", "CIM_StorageVolume");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        Strings args = c.args;
        EXPECT_EQ(c.result, c.command(args)) << cap.dump();
        EXPECT_EQ(Strings{}, methods());
        const std::string system = c.args[0];
        bool named = false;
        for (const auto& r : cap.records())
            named |= r.text.find("[" + CIMObjectPath(String(c.path)).toString().str() + "] does not belong to system [" +
                                 system + "]") != std::string::npos;
        EXPECT_TRUE(named) << cap.dump();
    }
    EXPECT_EQ(volumes, count("root/tpd", "CIM_StorageVolume"));
    EXPECT_EQ(std::optional<std::string>("3PAR-140012"), prop("root/tpd", other, "SystemName"));

    // Their own array's paths are used.
    clear();
    Strings create = {kTpd, "n3", ownPool, "4096"};
    ASSERT_EQ(0, action.CreateStorageVolume(conn, create, made)) << cap.dump();
    EXPECT_EQ(std::optional<std::string>(kTpd), prop("root/tpd", made, "SystemName"));
    Strings del = {second, otherToo};
    EXPECT_EQ(0, action.DeleteVol(conn, del)) << cap.dump();
    EXPECT_EQ(std::nullopt, prop("root/tpd", otherToo, "Name"));
}

// Arguments the command refuses, before or after it asks the provider.
TEST_F(SmisVolumesTest, CreationArgumentsThatAreRefused) {
    struct Case {
        const char* what;
        Strings args;
        int result;
        bool anyRequest;
        const char* line;
    } cases[] = {
        {"three arguments", {kCluster, "c1", "pool"}, 650009, false, "createvol: insufficient args specified"},
        {"pool text no path", {kCluster, "c1", "no path at all", "1024"}, 1, false, "Caught Exception: malformed"},
        {"goal text no path", {kCluster, "c1", "POOL", "1024", "bad goal"}, 1, false, "Caught Exception: malformed"},
        {"size abc", {kCluster, "c1", "POOL", "abc"}, 5, false, "is not an unsigned decimal number"},
        {"size -5", {kCluster, "c1", "POOL", "-5"}, 5, false, "is not an unsigned decimal number"},
        {"size +5", {kCluster, "c1", "POOL", "+5"}, 5, false, "is not an unsigned decimal number"},
        {"size beyond 64 bits", {kCluster, "c1", "POOL", "18446744073709551616"}, 5, false, "is not an unsigned"},
        {"unknown system", {"NOSUCHSYSTEM", "c1", "POOL", "1024"}, 650015, true,
         "Class CIM_StorageConfigurationService for system NOSUCHSYSTEM not found"},
    };
    OmCimConnection& conn = use("root/ibm");
    const std::string pool = first("root/ibm", "CIM_StoragePool");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        for (auto& a : c.args)
            if (a == "POOL") a = pool;
        std::string path = "kept";
        EXPECT_EQ(c.result, action.CreateStorageVolume(conn, c.args, path));
        EXPECT_EQ("kept", path);
        EXPECT_TRUE(methods().empty());
        EXPECT_EQ(c.anyRequest, !server->log().entries().empty());
        EXPECT_TRUE(logged(c.line)) << cap.dump();
    }
    // The largest 64-bit size is a number (the provider takes it).
    clear();
    Strings args = {kCluster, "c1", pool, " 18446744073709551615"};
    std::string path;
    EXPECT_EQ(0, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ("uint64|18446744073709551615", params(kCreate).at("Size"));
}

// LSI-family creations are serialised in the process; IBM SVC ones are not.
// The provider holds every creation a while and counts those in flight.
TEST_F(SmisVolumesTest, LsiFamilyCreationsOneAtATime) {
    struct Case {
        const char* ns;
        const char* system;
        unsigned int most;
    } cases[] = {{"root/LsiArray13", kLsi, 1}, {"root/ibm", kCluster, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        provider->probe().reset();
        provider->probe().setHold(kCreate, std::chrono::milliseconds(300));
        const std::string pool = first(c.ns, "CIM_StoragePool");
        auto create = [&]() {
            OmCimConnection conn;
            conn.m_Cimom.SetCimom(smistest::cimomOf(*server, c.ns, kUser, kPassword));
            EXPECT_EQ(0, conn.ConnectCimom());
            SmisAction a;
            Strings args = {c.system, "", pool, "4096"};
            std::string path;
            const int r = a.CreateStorageVolume(conn, args, path);
            conn.DisconnectCimom();
            return r;
        };
        auto one = std::async(std::launch::async, create);
        auto two = std::async(std::launch::async, create);
        EXPECT_EQ(0, one.get());
        EXPECT_EQ(0, two.get());
        EXPECT_EQ(2u, provider->probe().stats(kCreate).calls);
        EXPECT_EQ(c.most, provider->probe().stats(kCreate).maxInFlight);
    }
    provider->probe().reset();

    // A CIM error of the creation leaves the lock free.
    OmCimConnection& conn = use("root/LsiArray13");
    script({{"method", kCreate}, {"cimError", {{"code", 1}, {"description", "boom"}}}});
    Strings args = {kLsi, "x", first("root/LsiArray13", "CIM_StoragePool"), "4096"};
    std::string path;
    EXPECT_EQ(1, action.CreateStorageVolume(conn, args, path));
    EXPECT_TRUE(logged("CreateOrModifyElementFromStoragePool: ../SMISSnapUtil/SmisImpl:")) << cap.dump();
    auto other = std::async(std::launch::async, [] {
        const bool got = SmisAction::m_Lock().enter(false);
        if (got) SmisAction::m_Lock().leave();
        return got;
    });
    EXPECT_TRUE(other.get());
}

TEST_F(SmisVolumesTest, LsiPreferredControllerAfterCreation) {
    OmCimConnection& conn = use("root/LsiArray13");
    const std::string controller = first("root/LsiArray13", "LSISSI_StorageController");
    const std::string pool = first("root/LsiArray13", "CIM_StoragePool");
    Strings args = {kLsi, "p1", pool, "4096", "null", controller};
    std::string path;

    // Not enabled, or no controller: no affinity call.
    ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ((Strings{kCreate}), methods());
    set("LSI_ENABLE_PREFERED_CONTROLLER_PATH", "1");
    clear();
    Strings noController = {kLsi, "p1", pool, "4096", "null", "null"};
    ASSERT_EQ(0, action.CreateStorageVolume(conn, noController, path));
    EXPECT_EQ((Strings{kCreate}), methods());

    clear();
    ASSERT_EQ(0, action.CreateStorageVolume(conn, args, path));
    EXPECT_EQ((Strings{kCreate, "AssignStorageResourceAffinity"}), methods());
    const auto sent = params("AssignStorageResourceAffinity");
    EXPECT_EQ("uint16|2", sent.at("ResourceType"));
    const std::string setting = provider->withRepository([&](smissim::Repository& repo) {
        const auto s = smissim::settingsOf(repo, CIMNamespaceName("root/LsiArray13"), CIMObjectPath(String(path)));
        return s.empty() ? std::string() : s[0].toString().str();
    });
    ASSERT_FALSE(setting.empty());
    EXPECT_EQ(std::optional<std::string>("60080e500023c7340000:ctrlA"),
              prop("root/LsiArray13", setting, "PreferredManager"));

    // A refused affinity is only a line.
    clear();
    script({{"method", "AssignStorageResourceAffinity"}, {"returnValue", 5}});
    EXPECT_EQ(0, action.CreateStorageVolume(conn, args, path));
    EXPECT_TRUE(logged("Unable to set prefered controller path for the storage volume [")) << cap.dump();

    // A controller that is not this array's (a longer array id holding it,
    // another array's id): nothing is made, with the setting on or off.
    const std::size_t volumes = count("root/LsiArray13", "CIM_StorageVolume");
    for (const char* enabled : {"1", "0"}) {
        set("LSI_ENABLE_PREFERED_CONTROLLER_PATH", enabled);
        for (const char* name : {"60080e500023c7340000-B:ctrlA", "60080e500023c7340001:ctrlA"}) {
            SCOPED_TRACE(std::string(name) + ", enabled " + enabled);
            clear();
            const std::string foreign = "root/LsiArray13:LSISSI_StorageController.CreationClassName="
                                        "\"LSISSI_StorageController\",Name=\"" + std::string(name) + "\"";
            Strings other = {kLsi, "p2", pool, "4096", "null", foreign};
            EXPECT_EQ(650015, action.CreateStorageVolume(conn, other, path)) << cap.dump();
            EXPECT_EQ(Strings{}, methods());
        }
    }
    EXPECT_EQ(volumes, count("root/LsiArray13", "CIM_StorageVolume"));
    OMPlatformInfo::reset();
}

// ---------------------------------------------------------------------------
// delvol

TEST_F(SmisVolumesTest, DeletionByPathOrNameOnlyOfUnmappedVolumesOfTheSystem) {
    OmCimConnection& conn = use("root/ibm");
    struct Case {
        const char* what;
        std::string volume;
        int result;
        Strings methods;
        const char* line;
    } cases[] = {
        {"mapped", kMapped, 650006, {}, "Can not delete, Volume found 1 Host mappings"},
        {"unknown name", "60050768018106A4A8000000000000AA", 650008, {}, "Lun UUID 60050768018106A4A8000000000000AA not found"},
        {"another cluster's name", kOtherCluster, 650008, {}, "not found"},
        {"unmapped by name, any case", "60050768018106a4a800000000000019", 0, {"ReturnToStoragePool"}, "Deleting ...."},
        {"again by name", kUnmapped, 650008, {}, "not found"},
    };
    const std::string unmappedPath = volumePath("root/ibm", kUnmapped);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        Strings args = {kCluster, c.volume};
        EXPECT_EQ(c.result, action.DeleteVol(conn, args));
        EXPECT_EQ(c.methods, methods());
        EXPECT_TRUE(logged(c.line)) << cap.dump();
    }
    EXPECT_EQ(std::nullopt, prop("root/ibm", unmappedPath, "Name"));
    EXPECT_NE(std::nullopt, prop("root/ibm", volumePath("root/ibm", kMapped), "Name"));
    EXPECT_NE("", volumePath("root/ibm", kOtherCluster));

    // Again by path: the provider no longer knows it, so it has no path of
    // its own to send: nothing is sent.
    clear();
    Strings args = {kCluster, unmappedPath};
    EXPECT_EQ(650008, action.DeleteVol(conn, args));
    EXPECT_EQ(Strings{}, methods());
    EXPECT_TRUE(logged("not found in system")) << cap.dump();

    // An empty system name names no system: nothing is sent.
    clear();
    args = {"", kOtherCluster};
    EXPECT_EQ(650015, action.DeleteVol(conn, args));
    EXPECT_EQ(Strings{}, methods());
    EXPECT_NE("", volumePath("root/ibm", kOtherCluster));
    Strings pair = {"", "2", kOtherCluster, kV17};
    EXPECT_EQ(650015, action.ModifySync(conn, pair, false));

    // Arguments and system.
    args = {kCluster};
    EXPECT_EQ(650009, action.DeleteVol(conn, args));
    args = {"NOSUCHSYSTEM", kV16};
    EXPECT_EQ(650015, action.DeleteVol(conn, args));
}

TEST_F(SmisVolumesTest, DeletionJobsAndRefusedLogins) {
    OmCimConnection& conn = use("root/ibm");
    Strings args = {kCluster, volumePath("root/ibm", kUnmapped)};

    script({{"method", "ReturnToStoragePool"}, {"job", {{"ending", "failed"}, {"polls", 2}}}});
    EXPECT_EQ(10, action.DeleteVol(conn, args));
    EXPECT_EQ((std::vector<unsigned int>{10000}), sleeps());

    // The provider's own job: done at its second poll.
    clear();
    smissim::ProviderOptions o = provider->options();
    o.jobPolls = 2;
    provider->setOptions(o);
    EXPECT_EQ(0, action.DeleteVol(conn, args));
    EXPECT_EQ(std::nullopt, prop("root/ibm", args[1], "Name"));
    o.jobPolls = 0;
    provider->setOptions(o);

    // A refused login on the lookup is a failure, not a missing volume.
    clear();
    server->faults().unauthorized(1);
    args = {kCluster, kV17};
    EXPECT_EQ(1, action.DeleteVol(conn, args));
    EXPECT_TRUE(methods().empty());

    // IBM SVC failure text.
    clear();
    script({{"method", "ReturnToStoragePool"}, {"returnValue", 4}});
    args = {kCluster, volumePath("root/ibm", kV17)};
    EXPECT_EQ(4, action.DeleteVol(conn, args));
    EXPECT_TRUE(logged("Error: Error code not found!"));
}

// A refused login while the masking views are read never lets the volume go.
TEST_F(SmisVolumesTest, NoDeletionWithoutTheMappingCheck) {
    OmCimConnection& conn = use("root/ibm");
    const std::string mapped = volumePath("root/ibm", kMapped);
    Strings args = {kCluster, mapped};
    // The request after the service lookup is the views query: it is refused.
    provider->setBeforeOperation([&](smissim::Repository&, const CimXml::Request& r) {
        if (r.op == CimXml::Operation::EnumerateInstanceNames) server->faults().unauthorized(1);
    });
    EXPECT_EQ(1, action.DeleteVol(conn, args));
    provider->setBeforeOperation(nullptr);
    EXPECT_TRUE(logged("refused the login (HTTP 401)")) << cap.dump();
    EXPECT_TRUE(methods().empty());

    // A provider failure of the views query reaches the command's handlers,
    // invalid class (5) and not found (6) too: none of them is "no views".
    for (CIMStatusCode code : {CIM_ERR_FAILED, CIM_ERR_INVALID_CLASS, CIM_ERR_NOT_FOUND}) {
        SCOPED_TRACE(code);
        clear();
        smistest::failNext(*server, code, "AssociatorNames");
        EXPECT_EQ(1, action.DeleteVol(conn, args));
        EXPECT_TRUE(logged("../SMISSnapUtil/CimUtil: ")) << cap.dump();
        EXPECT_TRUE(logged("ReturnToStoragePool: ../SMISSnapUtil/SmisImpl: ")) << cap.dump();
        EXPECT_TRUE(methods().empty());
        EXPECT_NE(std::nullopt, prop("root/ibm", mapped, "Name"));
    }
}

// ---------------------------------------------------------------------------
// detachvol, modsync

TEST_F(SmisVolumesTest, DetachEndsThePairAndKeepsTheVolumes) {
    OmCimConnection& conn = use("root/ibm");
    Strings args = {kCluster, kV16, kV17};
    EXPECT_EQ(0, action.DetachVol(conn, args)) << cap.dump();
    const auto sent = params("ModifySynchronization");
    EXPECT_EQ("uint16|2", sent.at("Operation"));
    EXPECT_EQ("boolean|TRUE", sent.at("Force"));
    EXPECT_EQ(0u, count("root/ibm", "CIM_StorageSynchronized"));
    EXPECT_NE("", volumePath("root/ibm", kV16));
    EXPECT_NE("", volumePath("root/ibm", kV17));

    // No relation left (an earlier detach whose outcome was unknown): read
    // first, it is detached already, nothing sent.
    clear();
    EXPECT_EQ(0, action.DetachVol(conn, args)) << cap.dump();
    EXPECT_TRUE(methods().empty());
    EXPECT_TRUE(logged("already detached")) << cap.dump();
    args = {kCluster, kV16};
    EXPECT_EQ(650009, action.DetachVol(conn, args));
    // A Name of another cluster is no volume of this one.
    args = {kCluster, kOtherCluster, kV17};
    EXPECT_EQ(650015, action.DetachVol(conn, args));
    EXPECT_TRUE(logged("Instance not found for Source volume Name 60050768018106A4A8000000000000FF"));
}

TEST_F(SmisVolumesTest, Detach3parResynchronizesFirst) {
    OmCimConnection& conn = use("root/tpd");
    Strings args = {kTpd, "60002AC0000000000000006500001234", "60002AC0000000000000006600001234"};

    script({{"method", "ModifySynchronization"}, {"returnValue", 4097}});
    EXPECT_EQ(4097, action.DetachVol(conn, args));
    EXPECT_EQ((Strings{"ModifySynchronization"}), methods());
    EXPECT_EQ("uint16|4", params("ModifySynchronization").at("Operation"));

    clear();
    script({{"method", "ModifySynchronization"}, {"job", {{"ending", "killed"}, {"polls", 2}}}});
    EXPECT_EQ(9, action.DetachVol(conn, args));
    EXPECT_EQ((std::vector<unsigned int>{1000}), sleeps());

    clear();
    set("n3PARJobWaitSeconds", "3");
    script({{"method", "ModifySynchronization"}, {"returnValue", 0}});
    script({{"method", "ModifySynchronization"}, {"job", {{"ending", "done"}, {"polls", 2}}}});
    EXPECT_EQ(0, action.DetachVol(conn, args));
    const auto log = calls();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("4", log[0].params[0].value);
    EXPECT_EQ("2", log[1].params[0].value);
    EXPECT_EQ(2u, log[1].params.size());
    EXPECT_EQ((std::vector<unsigned int>{3000}), sleeps());
    EXPECT_TRUE(logged("[Job retry count - 720] [Job wait seconds - 3]"));

    // Without a script the provider detaches: the relation is gone.
    clear();
    EXPECT_EQ(0, action.DetachVol(conn, args));
    EXPECT_EQ(0u, count("root/tpd", "CIM_StorageSynchronized"));
    OMPlatformInfo::reset();
}

TEST_F(SmisVolumesTest, IbmSvcModifySyncForceAndRestore) {
    struct Case {
        const char* what;
        Strings extra;  // operation, then an optional fifth entry
        int syncState;  // -1: as the fixture has it
        int copyRate;   // -1: none
        std::map<std::string, std::string> settings;
        const char* force;    // null: not sent
        bool restore;
    } cases[] = {
        {"restore", {"5", "Restore"}, -1, -1, {}, nullptr, true},
        {"restore lower case", {"5", "restore"}, -1, -1, {}, nullptr, false},
        {"-32767", {"-32767"}, -1, -1, {}, "TRUE", false},
        {"8 synchronized", {"8"}, 6, 50, {}, "FALSE", false},
        {"8 idle", {"8"}, 11, 50, {}, "FALSE", false},
        {"8 no background copy", {"8"}, 4, 0, {}, "FALSE", false},
        {"8 no background copy, SEFC stop", {"8"}, 4, 0, {{"nIBMSVCEnableForceSEFCStop", "1"}}, "TRUE", false},
        {"8 background copy", {"8"}, 4, 50, {}, "TRUE", false},
        {"8 background copy, FC stop off", {"8"}, 4, 50, {{"nIBMSVCDisableForceFCStop", "1"}}, "FALSE", false},
    };
    OmCimConnection& conn = use("root/ibm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OMPlatformInfo::reset();
        for (const auto& s : c.settings) set(s.first.c_str(), s.second);
        setRelation("SyncState", static_cast<Uint16>(c.syncState < 0 ? 6 : c.syncState));
        if (c.copyRate >= 0) setRelation("CopyRate", static_cast<Uint16>(c.copyRate));
        clear();
        Strings args = {kCluster, c.extra[0], kV16, kV17};
        if (c.extra.size() > 1) args.push_back(c.extra[1]);
        EXPECT_EQ(0, action.ModifySync(conn, args, false)) << cap.dump();
        const auto sent = params("ModifySynchronization");
        EXPECT_EQ(c.force ? 1u : 0u, sent.count("Force"));
        if (c.force) {
            EXPECT_EQ(std::string("boolean|") + c.force, sent.at("Force"));
        }
        EXPECT_EQ(c.restore ? 1u : 0u, sent.count("Restore"));
        if (c.extra[0] == "-32767") {
            EXPECT_EQ("uint16|32769", sent.at("Operation"));
        }
    }
    OMPlatformInfo::reset();
}

TEST_F(SmisVolumesTest, ModifySyncJobsAndMissingRelations) {
    OmCimConnection& conn = use("root/ibm");
    Strings args = {kCluster, "5", kV16, kV17};

    script({{"method", "ModifySynchronization"}, {"job", {{"ending", "done"}, {"polls", 3}}}});
    EXPECT_EQ(0, action.ModifySync(conn, args, true));
    // A restore is sent without reading the relation first (what it shows
    // may be an earlier restore's); the job is not read.
    EXPECT_EQ(0u, requestsOf("GetInstance"));
    EXPECT_TRUE(sleeps().empty());

    clear();
    script({{"method", "ModifySynchronization"}, {"job", {{"ending", "failed"}, {"polls", 2}}}});
    EXPECT_EQ(10, action.ModifySync(conn, args, false));
    EXPECT_EQ((std::vector<unsigned int>{10000}), sleeps());

    clear();
    script({{"method", "ModifySynchronization"}, {"job", {{"ending", "never"}}}});
    EXPECT_EQ(650013, action.ModifySync(conn, args, false));
    EXPECT_EQ(60u, sleeps().size());

    // A provider whose relations are searched: none for the pair.
    OmCimConnection& eternus = use("root/eternus");
    const std::string volume = volumePath("root/eternus", "600000E00D2A0000002A123400100000");
    args = {kEternus, "2", volume, "600000E00D2A0000002A123400210000"};
    EXPECT_EQ(650015, action.ModifySync(eternus, args, false));
    EXPECT_TRUE(logged("Modsync operation failed due to empty sync path"));
    EXPECT_NE(std::string::npos, action.JobFailure().find("the provider shows no relation between")) << "said";
    EXPECT_TRUE(methods().empty());
    // One volume as both ends (its path and its Name): refused, nothing sent.
    args = {kEternus, "2", volume, "600000E00D2A0000002A123400100000"};
    EXPECT_EQ(650009, action.ModifySync(eternus, args, false));
    EXPECT_TRUE(logged("is named as its own replica"));
    EXPECT_TRUE(methods().empty());

    args = {kCluster, "2", kV16};
    EXPECT_EQ(650009, action.ModifySync(eternus, args, false));
    EXPECT_TRUE(logged("    need: SystemName OpType SrcVol RepVol"));
}

// The relation's state a vanished job is judged by is read before the
// change: a read that fails is a failed question, and the change is not sent.
TEST_F(SmisVolumesTest, AChangeWhoseRelationCanNotBeReadFirstIsNotSent) {
    OmCimConnection& conn = use("root/ibm");
    server->faults().faultAt(1, smissim::FaultKind::CimError, 1, "GetInstance", "IBMTSSVC_LocalStorageSynchronized");
    Strings args = {kCluster, "4", kV16, kV17};
    EXPECT_EQ(1, action.ModifySync(conn, args, false)) << cap.dump();
    EXPECT_TRUE(methods().empty());
    EXPECT_EQ(1, conn.GetErrorCode()) << conn.GetErrorText();
}

// A job that vanished is read back from what the operation was to change:
// the relation's state it leads to (a resync 6, a stop 11), the relation
// gone for a detach. A relation still fractured (13) is no resync; one still
// in the operation's in-progress state (a resync's 5) and an operation whose
// outcome the relation does not show are "outcome unknown", a failure whose
// cause names the method and the relation.
TEST_F(SmisVolumesTest, AVanishedModifySyncJobIsReadBackFromTheRelationsState) {
    struct Case {
        const char* operation;
        bool handled;  // the provider carried the operation out before its job vanished
        int result;
        const char* says;  // part of a line or the connection's cause
        int before = 13;   // the relation's SyncState when the method is sent
        bool unknown = false;
    };
    const std::vector<Case> cases = {
        {"4", false, 10, "vanished and the change is not there"},
        {"4", true, 0, "vanished; the change is there"},
        {"4", false, 10, "shows SyncState 5, the change still in progress: outcome unknown", 5, true},
        {"8", false, 10, "vanished and the change is not there"},
        {"8", true, 0, "vanished; the change is there"},
        {"9", false, 10, "ModifySynchronization (operation 9) on ", 13, true},
        {"2", true, 0, "vanished; the change is there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.handled ? " carried out" : " not carried out") + " from " +
                     std::to_string(c.before));
        OmCimConnection& conn = use("root/ibm");
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().setSyncState(repo, Pegasus::CIMNamespaceName("root/ibm"), kV16, kV17,
                                                 static_cast<Pegasus::Uint16>(c.before), std::nullopt);
        });
        script({{"method", "ModifySynchronization"},
                {"handler", c.handled},
                {"job", {{"ending", "vanish"}, {"polls", 1}}}});
        Strings args = {kCluster, c.operation, kV16, kV17};
        EXPECT_EQ(c.result, action.ModifySync(conn, args, false)) << cap.dump();
        EXPECT_TRUE(logged(c.says) || conn.GetErrorText().find(c.says) != std::string::npos)
            << conn.GetErrorText() << cap.dump();
        if (c.unknown) {
            EXPECT_EQ(3, conn.GetErrorCode());
            EXPECT_NE(std::string::npos, conn.GetErrorText().find("outcome unknown")) << conn.GetErrorText();
        }
    }
}

}  // namespace

}  // namespace smis_volumes_test
