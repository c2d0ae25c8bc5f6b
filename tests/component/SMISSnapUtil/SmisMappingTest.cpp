// The mapping commands of SmisAction ("lunmap", "unmaplun", "chklunmap",
// exposing to hardware-ID collections, Hide3PARPath) against an in-process
// smis-sim with the shipped masking scenes: system S; host A (ports PA1,
// PA2) with view VA holding V1; host B (PB1) with view VB holding V1 and
// V2; V3 in no view. Seen from the provider's request log, its masking
// model and the trace lines.
#include "OmSmisConfig.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Masking.h>
#include <smissim/Provider.h>
#include <smissim/Repository.h>
#include <smissim/Server.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_mapping_test {

using namespace Pegasus;
namespace masking = smissim::masking;

namespace {

const char kUser[] = "mapping-user";
const char kPassword[] = "M4pping-Pw-7";
const std::string kPA1 = masking::kPA1;
const std::string kPA2 = masking::kPA2;
const std::string kPB1 = masking::kPB1;
const std::string kHostA = kPA1 + "," + kPA2;

using Strings = std::vector<std::string>;

// One vendor's scene: namespace, system Name, volume Name prefix (V1..V3
// end in 1..3), and what mapping-state and unmapping answer there.
struct Vendor {
    const char* name;
    const char* ns;
    const char* system;
    const char* volumePrefix;
    bool portLookup;  // the exposing command finds the host's view itself
    int checkMine;    // "chklunmap" with A's ports once mapped to A
    int unmap;        // "unmaplun" of a volume mapped to A
};

const Vendor kVendors[] = {
    {"fujitsu", "root/eternus", "ET092DCU#4601234567", "6000000000000000000000000000000", true, 0, 0},
    {"ibmsvc", "root/ibm", "0000020060C14A2C", "6000000000000000000000000000000", true, 0, 0},
    {"3par", "root/tpd", "3PAR-1400123", "60002AC000000000000000000000000", false, 0, 0},
    {"hpeva", "root/eva", "5000-1FE1-5000-A9F0", "6000000000000000000000000000000", true, 0, 0},
    {"lsi", "root/LsiArray13", "60080e500023c7340000", "60080e500023c734000000000000000", true, 0, 0},
    {"dcim", "root/DCIM/MDStorageArray13", "6782bcb00043a47b0000", "6782bcb00043a47b000000000000000", true, 0, 0},
    {"netapp", "root/netapp/santricity", "60080e50001f6d300000", "60080e50001f6d30000000000000000", true, 0, 0},
    // No port lookup for HP XP: a view of the volume cannot be told to
    // serve this host or another; it is unmapped by the host's ports.
    {"hpxp", "root/xp", "HPXP-53036", "6000000000000000000000000000000", false, 650006, 0},
};

const Vendor& vendor(const std::string& name) {
    for (const Vendor& v : kVendors)
        if (name == v.name) return v;
    throw std::invalid_argument(name);
}

class SmisMappingTest : public smistest::SleepingProviderTest {
protected:
    SmisMappingTest() : SleepingProviderTest(kUser, kPassword) {}

    void SetUp() override {
        SleepingProviderTest::SetUp();
        OmCimUtil::ClearIBMSVCHwIdCache();
        smissim::loadFixtureDir(*provider, std::string(SMIS_FIXTURES_DIR) + "/masking");
    }
    void TearDown() override {
        OmCimUtil::ClearIBMSVCHwIdCache();
        SleepingProviderTest::TearDown();
    }

    OmCimConnection& use(const Vendor& v) { return ProviderTest::use(v.ns); }
    void script(const nlohmann::json& j) { provider->queueResult(smissim::scriptedResultFromJson(j)); }
    void set(const char* name, const std::string& value) {
        OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), name, value);
    }

    static std::string volumeName(const Vendor& v, int n) { return v.volumePrefix + std::to_string(n); }

    // The volume's path text (with namespace) by its Name.
    std::string volumePath(const Vendor& v, int n) {
        const std::string name = volumeName(v, n);
        return provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* i : repo.instancesOf(CIMNamespaceName(v.ns), CIMName("CIM_StorageVolume"))) {
                const Uint32 at = i->findProperty(CIMName("Name"));
                if (at != PEG_NOT_FOUND && i->getProperty(at).getValue().toString().str() == name) {
                    CIMObjectPath p = i->getPath();
                    p.setNameSpace(CIMNamespaceName(v.ns));
                    return p.toString().str();
                }
            }
            return std::string();
        });
    }
    // DeviceIDs of the views holding the volume.
    Strings viewsHolding(const Vendor& v, int n) {
        const std::string path = volumePath(v, n);
        return provider->withRepository([&](smissim::Repository& repo) {
            Strings out;
            const std::string key = smissim::normalPath(CIMObjectPath(String(path)));
            for (const CIMInstance* view :
                 repo.instancesOf(CIMNamespaceName(v.ns), CIMName("CIM_ProtocolController")))
                for (const CIMObjectPath& held : masking::volumesOfView(repo, CIMNamespaceName(v.ns), view->getPath()))
                    if (smissim::normalPath(held) == key)
                        for (const CIMKeyBinding& k : view->getPath().getKeyBindings())
                            if (k.getName().equal(CIMName("DeviceID"))) out.push_back(k.getValue().str());
            return out;
        });
    }

    std::vector<smissim::LoggedRequest> calls(const char* method) const {
        std::vector<smissim::LoggedRequest> out;
        for (const auto& r : server->log().entries())
            if (r.extrinsic && r.operation == method) out.push_back(r);
        return out;
    }
    std::size_t extrinsics() const {
        std::size_t n = 0;
        for (const auto& r : server->log().entries()) n += r.extrinsic ? 1 : 0;
        return n;
    }
    // The in-parameters of one call: name -> value, "null" for a typed null.
    static std::map<std::string, std::string> params(const smissim::LoggedRequest& r) {
        std::map<std::string, std::string> out;
        for (const auto& p : r.params) out[p.name] = p.isNull ? "null" : p.value;
        return out;
    }
    bool logged(const std::string& part) const { return cap.contains(part); }

    int lunmap(OmCimConnection& c, Strings args) { return action.ExposePaths(c, args); }
    int unmap(OmCimConnection& c, Strings args) { return action.HidePaths(c, args); }
    int check(OmCimConnection& c, Strings args) { return action.IsLunMapped(c, args); }

    SmisAction action;
};

// ---------------------------------------------------------------------------
// The course of a map, a check and an unmap on every vendor

TEST_F(SmisMappingTest, MapCheckAndUnmapOnEveryVendor) {
    for (const Vendor& v : kVendors) {
        SCOPED_TRACE(v.name);
        OmCimConnection& c = use(v);
        const std::string v3 = volumeName(v, 3), v3Path = volumePath(v, 3);
        ASSERT_FALSE(v3Path.empty());

        // An access code the provider refuses leaves V3 unmapped.
        EXPECT_EQ(v.portLookup ? 5 : 4098, lunmap(c, {v.system, v3, kHostA, "null", "23"}));
        EXPECT_EQ(650007, check(c, {v.system, v3Path, kPA1}));

        EXPECT_EQ(0, lunmap(c, {v.system, v3, kHostA, "null", "2"}));
        EXPECT_FALSE(viewsHolding(v, 3).empty());
        EXPECT_EQ(v.checkMine, check(c, {v.system, v3Path, kPA1}));
        EXPECT_EQ(650006, check(c, {v.system, v3Path, kPB1}));

        clear();
        EXPECT_EQ(v.unmap, unmap(c, {v.system, v3, kHostA, "null", "null", v3Path}));
        if (v.name == std::string("hpxp")) {
            // The host's views are the provider's to find: its ports are sent, no view.
            const auto hidden = calls("HidePaths");
            ASSERT_EQ(1u, hidden.size());
            EXPECT_EQ(kHostA, params(hidden[0])["InitiatorPortIDs"]);
            EXPECT_EQ("null", params(hidden[0])["ProtocolControllers"]);
        }
        EXPECT_TRUE(viewsHolding(v, 3).empty());
        EXPECT_EQ(650007, check(c, {v.system, v3Path, kPA1}));
        clear();
        EXPECT_EQ(650007, unmap(c, {v.system, v3, kHostA, "null", "null", v3Path}));
        EXPECT_EQ(0u, calls("HidePaths").size());
        EXPECT_TRUE(logged("Can not unmap the volume, not mapped to the host"));
    }
}

// A host the provider does not know yet: its hardware ID and a view are
// made for its port, and the view is its own from then on.
TEST_F(SmisMappingTest, ANewHostGetsAViewOfItsOwn) {
    const std::string port = "10000000C9A1B2C9";
    for (const char* name : {"fujitsu", "3par", "hpeva", "hpxp"}) {
        const Vendor& v = vendor(name);
        SCOPED_TRACE(name);
        OmCimConnection& c = use(v);
        EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), port, "null", "3"}));
        const Strings views = viewsHolding(v, 3);
        ASSERT_EQ(1u, views.size());
        EXPECT_NE("VA", views[0]);
        if (v.portLookup) {
            EXPECT_EQ(0, check(c, {v.system, volumePath(v, 3), port}));
        }
        EXPECT_EQ(650006, check(c, {v.system, volumePath(v, 3), kPA1}));
    }
}

// With the IBM SVC hardware-ID cache on: PA2 moves from host A to host B
// after the cache was filled; its next mapping goes to B's view, found by
// one read of the cached hardware ID and one refresh.
TEST_F(SmisMappingTest, AMovedPortIsMappedToItsNewHostWithTheCacheOn) {
    const Vendor& v = vendor("ibmsvc");
    set(OM_IBMSVC_CACHE_HBA_INSTANCES, "1");
    OmCimConnection& c = use(v);
    EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), kPA2, "null", "2"}));
    EXPECT_EQ(Strings{"VA"}, viewsHolding(v, 3));

    provider->withRepository([&](smissim::Repository& repo) {
        const CIMNamespaceName ns(v.ns);
        for (const CIMInstance* id : repo.instancesOf(ns, CIMName("IBMTSSVC_StorageHardwareID"))) {
            const std::string text = id->getPath().toString().str();
            Array<String> wwns;
            if (text.find(kPA1) != std::string::npos) {
                wwns.append(String(kPA1));
            } else if (text.find(kPB1) != std::string::npos) {
                wwns.append(String(kPB1));
                wwns.append(String(kPA2));
            } else {
                continue;
            }
            CIMInstance* held = repo.findInstance(ns, id->getPath());
            held->getProperty(held->findProperty(CIMName("portWWN"))).setValue(CIMValue(wwns));
        }
    });
    clear();
    EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), kPA2, "null", "2"}));
    const auto sent = calls("ExposePaths");
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, params(sent[0])["ProtocolControllers"].find("DeviceID=\"VB\""));
    Strings holding = viewsHolding(v, 3);
    std::sort(holding.begin(), holding.end());
    EXPECT_EQ(Strings({"VA", "VB"}), holding);
    std::size_t reads = 0, enumerations = 0;
    for (const auto& r : server->log().entries()) {
        if (r.object.find("StorageHardwareID") == std::string::npos) continue;
        if (r.operation == "GetInstance") ++reads;
        if (r.operation == "EnumerateInstances") ++enumerations;
    }
    EXPECT_EQ(1u, reads);
    EXPECT_EQ(1u, enumerations);
    OMPlatformInfo::reset();
}

// HP XP is unmapped by the host's ports, after a read of the views those
// ports reach (hardware IDs, privileges, views): a volume none of them
// presents is not mapped to the host and nothing is sent, a failed read
// sends nothing, ports the provider shows no hardware ID of leave it to the
// provider.
TEST_F(SmisMappingTest, AVolumeInNoViewIsNotMappedOnHpXp) {
    const Vendor& v = vendor("hpxp");
    const std::string unknownPort = "10000000C9A1B2C9";
    struct Case {
        const char* what;
        int volume;
        std::string ports;
        bool unmappedBefore;     // the same unmap run once before (its outcome not looked at)
        const char* failOperation;  // "" none: the read's question answering failCode
        const char* failClass;
        CIMStatusCode failCode;
        int result;
        std::size_t hides;       // HidePaths sent by the run judged
        Strings viewsAfter;      // of the volume
        const char* line;        // "" none
        bool namesakeOfVB = false;  // host A also reaches a view "VB" of another system
        int failSkip = 0;           // questions of that kind answered before the one failed
    } cases[] = {
        {"in no view", 3, kHostA, false, "", "", CIM_ERR_FAILED, 650007, 0, {}, "not mapped to the host"},
        // V1 leaves A's view only: host B keeps it.
        {"in A's and B's views", 1, kHostA, false, "", "", CIM_ERR_FAILED, 0, 1, {"VB"}, ""},
        {"run again after the unmap", 1, kHostA, true, "", "", CIM_ERR_FAILED, 650007, 0, {"VB"},
         "no view the host's ports reach presents it; nothing sent"},
        {"in B's view only", 2, kHostA, false, "", "", CIM_ERR_FAILED, 650007, 0, {"VB"},
         "no view the host's ports reach presents it; nothing sent"},
        {"B's own ports", 2, kPB1, false, "", "", CIM_ERR_FAILED, 0, 1, {}, ""},
        // Only this system's views count: another system's "VB" is not V2's.
        {"in B's view, A reaching another system's VB", 2, kHostA, false, "", "", CIM_ERR_FAILED, 650007, 0, {"VB"},
         "nothing sent", true},
        {"ports the provider does not show", 1, unknownPort, false, "", "", CIM_ERR_FAILED, 4, 1, {"VA", "VB"}, ""},
        {"hardware IDs unread", 1, kHostA, false, "EnumerateInstances", "CIM_StorageHardwareID", CIM_ERR_FAILED, 1,
         0, {"VA", "VB"}, "injected"},
        {"a privilege's views answering 6", 1, kHostA, false, "AssociatorNames", "CIM_AuthorizedPrivilege",
         CIM_ERR_NOT_FOUND, 1, 0, {"VA", "VB"}, "injected"},
        // The second question of the volume's views: the one after the ports'.
        {"the volume's views answering 6 after the ports'", 1, kHostA, false, "AssociatorNames",
         "CIM_StorageVolume", CIM_ERR_NOT_FOUND, 1, 0, {"VA", "VB"}, "injected", false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        if (k.namesakeOfVB) {
            provider->withRepository([&](smissim::Repository& repo) {
                const CIMNamespaceName ns(v.ns);
                CIMObjectPath namesake, privilege;
                for (const CIMInstance* view : repo.instancesOf(ns, CIMName("CIM_ProtocolController")))
                    if (view->getPath().toString().find("\"VB\"") != PEG_NOT_FOUND) {
                        CIMInstance other = *view;
                        other.getProperty(other.findProperty(CIMName("SystemName")))
                            .setValue(CIMValue(String("HPXP-99999")));
                        namesake = repo.addInstance(ns, other);
                        break;
                    }
                for (const CIMInstance* p : repo.instancesOf(ns, CIMName("CIM_AuthorizedPrivilege")))
                    if (p->getPath().toString().find("-PrA\"") != PEG_NOT_FOUND) privilege = p->getPath();
                CIMInstance link(CIMName("CIM_AuthorizedTarget"));
                link.addProperty(CIMProperty(CIMName("Privilege"), CIMValue(privilege)));
                link.addProperty(CIMProperty(CIMName("TargetElement"), CIMValue(namesake)));
                repo.addInstance(ns, link);
            });
        }
        OmCimConnection& c = use(v);
        const Strings args = {v.system, volumeName(v, k.volume), k.ports};
        if (k.unmappedBefore) unmap(c, args);
        clear();
        if (*k.failOperation) {
            smissim::CimErrorRule rule;
            rule.code = k.failCode;
            rule.description = "injected";
            rule.operation = k.failOperation;
            rule.className = k.failClass;
            rule.skip = k.failSkip;
            server->faults().addCimError(rule);
        }
        EXPECT_EQ(k.result, unmap(c, args));
        EXPECT_EQ(k.hides, calls("HidePaths").size());
        Strings holding = viewsHolding(v, k.volume);
        std::sort(holding.begin(), holding.end());
        EXPECT_EQ(k.viewsAfter, holding);
        if (*k.line) {
            EXPECT_TRUE(logged(k.line)) << cap.dump();
        }
        // A question that failed is never taken for an answer.
        if (k.result == 1) {
            EXPECT_FALSE(logged("not mapped to the host")) << cap.dump();
        }
    }
}

// ---------------------------------------------------------------------------
// lunmap parameters

TEST_F(SmisMappingTest, AKnownViewIsSentAloneWithIbmForceBySetting) {
    const Vendor& v = vendor("ibmsvc");
    struct Case {
        const char* setting;  // IBMSVC_DISABLE_FORCE_MAP, "" absent
        const char* force;
    } cases[] = {{"", "TRUE"}, {"1", "FALSE"}, {"-1", "TRUE"}, {"0", "TRUE"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setting);
        OMPlatformInfo::reset();
        if (*k.setting) set("IBMSVC_DISABLE_FORCE_MAP", k.setting);
        OmCimConnection& c = use(v);
        script({{"method", "ExposePaths"}, {"returnValue", 0}});
        EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2"}));
        const auto sent = calls("ExposePaths");
        ASSERT_EQ(1u, sent.size());
        auto p = params(sent[0]);
        EXPECT_EQ("null", p["InitiatorPortIDs"]);
        EXPECT_NE(std::string::npos, p["ProtocolControllers"].find("DeviceID=\"VA\""));
        std::string upper = p["Force"];
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(k.force, upper);
    }
}

// A further view's request the provider refuses with a CIM error (no job,
// no answer value): the failure still names the views mapped already.
TEST_F(SmisMappingTest, AFurtherViewsCimErrorNamesTheViewsMappedAlready) {
    const Vendor& v = vendor("fujitsu");
    OmCimConnection& c = use(v);
    script({{"method", "ExposePaths"}, {"returnValue", 0}});
    script({{"method", "ExposePaths"}, {"cimError", {{"code", 1}}}});
    EXPECT_EQ(1, lunmap(c, {v.system, volumeName(v, 3), kHostA, "7", "2", "500000E0DA0F3100"}));
    ASSERT_EQ(2u, calls("ExposePaths").size());
    const std::string first = params(calls("ExposePaths")[0])["ProtocolControllers"];
    EXPECT_TRUE(logged("the volumes were mapped already through ")) << cap.dump();
    EXPECT_NE(std::string::npos, action.JobFailure().find(first)) << action.JobFailure();
}

TEST_F(SmisMappingTest, EternusMapsEveryViewOfTheHostAndReportsAFailingOne) {
    const Vendor& v = vendor("fujitsu");
    struct Case {
        std::vector<int> answers;  // scripted answers of the calls, in order
        int result;
        std::size_t calls;
    } cases[] = {
        {{0, 0, 0}, 0, 3},
        {{0, 4, 0}, 4, 2},  // a further view left unmapped is a failure: nothing more is sent
        {{0, 0, 7}, 7, 3},
        {{4}, 4, 1},        // a refused first call ends the command
    };
    for (const Case& k : cases) {
        OmCimConnection& c = use(v);
        for (int a : k.answers) script({{"method", "ExposePaths"}, {"returnValue", a}});
        EXPECT_EQ(k.result, lunmap(c, {v.system, volumeName(v, 3), kHostA, "7", "2", "500000E0DA0F3100"}));
        // A further view's plain answer is the cause, named.
        if (k.answers.size() > 1 && k.result != 0) {
            EXPECT_NE(std::string::npos, action.JobFailure().find("ExposePaths on ")) << action.JobFailure();
            EXPECT_NE(std::string::npos, action.JobFailure().find(" answered " + std::to_string(k.result)))
                << action.JobFailure();
            // And the views the volume was mapped through already.
            EXPECT_NE(std::string::npos, action.JobFailure().find("the volumes were mapped already through "))
                << action.JobFailure();
            EXPECT_NE(std::string::npos, action.JobFailure().find(params(calls("ExposePaths")[0])["ProtocolControllers"]))
                << action.JobFailure();
        }
        const auto sent = calls("ExposePaths");
        ASSERT_EQ(k.calls, sent.size());
        auto first = params(sent[0]);
        EXPECT_EQ("null", first["InitiatorPortIDs"]);
        EXPECT_EQ("null", first["TargetPortIDs"]);
        EXPECT_EQ("null", first["DeviceNumbers"]);
        Strings views;
        for (const auto& r : sent) views.push_back(params(r)["ProtocolControllers"]);
        std::sort(views.begin(), views.end());
        EXPECT_EQ(views.end(), std::adjacent_find(views.begin(), views.end()));
    }
}

TEST_F(SmisMappingTest, RefusalsAndCountChecks) {
    struct Case {
        const char* vendor;
        Strings tail;        // arguments after the system name
        const char* script;  // scripted answer of ExposePaths, "" none
        int result;
        std::size_t calls;
        const char* line;
    } cases[] = {
        {"3par", {"V3", kHostA, "null", "2"}, "4", 4098, 1, nullptr},
        {"ibmsvc", {"V3", kHostA, "null", "2"}, "4", 4, 1, "ExposePaths: Method failed, retVal = 4 (0x4)"},
        // A job started without naming the job: nothing to watch, no success.
        {"ibmsvc", {"V3", kHostA, "null", "2"}, "4096", 1, 1,
         "the provider started a job and named none: outcome unknown"},
        {"fujitsu", {"V1,V3", kHostA, "null", "2"}, "", 5, 0, "DeviceAccess array size mismatch with Volume: 1 not == 2"},
        {"fujitsu", {"null", kHostA, "1", "2"}, "", 5, 0, "DevNum array size mismatch with Volume: 1 not == 0"},
        {"fujitsu", {"V3"}, "", 650009, 0, "ExposePaths: lunmap: Insufficient params specified, need:"},
    };
    for (const Case& k : cases) {
        const Vendor& v = vendor(k.vendor);
        SCOPED_TRACE(std::string(k.vendor) + " " + std::to_string(k.result));
        OmCimConnection& c = use(v);
        if (*k.script) script({{"method", "ExposePaths"}, {"returnValue", std::stoi(k.script)}});
        Strings args{v.system};
        for (std::string a : k.tail) {
            if (a == "V1,V3") a = volumeName(v, 1) + "," + volumeName(v, 3);
            if (a == "V3") a = volumeName(v, 3);
            args.push_back(a);
        }
        EXPECT_EQ(k.result, lunmap(c, args));
        EXPECT_EQ(k.calls, calls("ExposePaths").size());
        if (k.calls > 0) {
            EXPECT_TRUE(logged("  CtrlrSvc: "));
        }
        if (k.line) {
            EXPECT_TRUE(logged(k.line)) << k.line;
        }
        if (k.calls == 0) {
            // Refused before the service is looked up.
            for (const auto& r : cap.records()) EXPECT_NE("SMIS::GetCtlrservicePath", r.tag) << r.text;
        }
    }
}

// A view list names views of the system by their DeviceID: one the system
// does not have (another system's view of the same form, here of the
// system "<system>:1" beside it, or no view at all), alone or beside one of
// its own, is refused with 650015 and nothing sent; never dropped for a
// mapping by the host's ports. The system's own view is sent alone.
TEST_F(SmisMappingTest, GivenViewsAreTheSystemsOwn) {
    const Vendor& v = vendor("lsi");
    const std::string own = std::string(v.system) + ":1", theirs = std::string(v.system) + ":1:1";
    smissim::loadFixtureText(*provider, R"({"namespace": ")" + std::string(v.ns) + R"(", "instances": [
        {"class": "LSISSI_SCSIProtocolController", "properties": {"CreationClassName": "LSISSI_SCSIProtocolController",
         "DeviceID": ")" + theirs + R"(", "ElementName": "hostA", "SystemCreationClassName": "LSISSI_StorageSystem",
         "SystemName": ")" + std::string(v.system) + R"(:1"}}]})",
                             "other system");
    for (const std::string& list : {theirs, std::string("NoSuchView"), own + "," + theirs, theirs + "," + own}) {
        SCOPED_TRACE(list);
        OmCimConnection& c = use(v);
        EXPECT_EQ(650015, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2", "null", list}));
        EXPECT_EQ(0u, extrinsics());
        EXPECT_TRUE(viewsHolding(v, 3).empty());
    }
    OmCimConnection& c = use(v);
    EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2", "null", own}));
    const auto sent = calls("ExposePaths");
    ASSERT_EQ(1u, sent.size());
    auto p = params(sent[0]);
    EXPECT_EQ("null", p["InitiatorPortIDs"]);
    EXPECT_NE(std::string::npos, p["ProtocolControllers"].find(own)) << p["ProtocolControllers"];
    EXPECT_EQ(std::string::npos, p["ProtocolControllers"].find(theirs)) << p["ProtocolControllers"];
}

// ---------------------------------------------------------------------------
// unmaplun

// A target port is one of the named system's own ports (by its WWN): the
// system's own port is sent, another system's (here the next vendor's
// array's) or one no system has is refused with 650015 and nothing sent,
// by "lunmap" and by "unmaplun" alike.
TEST_F(SmisMappingTest, TargetPortsAreTheSystemsOwn) {
    const std::map<std::string, std::string> ownPort = {
        {"fujitsu", "500000E0DA0F3100"}, {"ibmsvc", "500507680140C14A"}, {"3par", "20010002AC012345"},
        {"hpeva", "50001FE15000A9F8"},  {"lsi", "20140080E5234567"},    {"dcim", "20140080E5B0043A"},
        {"netapp", "20140080E51F6D30"}, {"hpxp", "50060E8005303600"},
    };
    const std::size_t count = sizeof kVendors / sizeof kVendors[0];
    for (std::size_t i = 0; i < count; ++i) {
        const Vendor& v = kVendors[i];
        SCOPED_TRACE(v.name);
        OmCimConnection& c = use(v);
        const std::string v3 = volumeName(v, 3), own = ownPort.at(v.name);
        for (const std::string& foreign : {ownPort.at(kVendors[(i + 1) % count].name), std::string("5000000000000001")}) {
            clear();
            EXPECT_EQ(650015, lunmap(c, {v.system, v3, kHostA, "null", "2", foreign}));
            EXPECT_EQ(650015, lunmap(c, {v.system, v3, kHostA, "null", "2", own + "," + foreign}));
            EXPECT_EQ(650015, unmap(c, {v.system, v3, kHostA, foreign}));
            EXPECT_EQ(0u, extrinsics());
            EXPECT_TRUE(viewsHolding(v, 3).empty());
        }
        clear();
        // In another letter case too: a WWN's hex digits.
        std::string lower = own;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(0, lunmap(c, {v.system, v3, kHostA, "null", "2", lower}));
        EXPECT_FALSE(calls("ExposePaths").empty());
    }
    // A provider without a port class has no port of that form: the port is
    // refused, the command not failed; any other failed question fails it.
    // Nothing is sent either way.
    const Vendor& v = vendor("ibmsvc");
    OmCimConnection& c = use(v);
    for (const auto& [code, result] : {std::make_pair(CIM_ERR_INVALID_CLASS, 650015), std::make_pair(CIM_ERR_FAILED, 1)}) {
        SCOPED_TRACE(result);
        clear();
        smistest::failNext(*server, code, "EnumerateInstances");
        EXPECT_EQ(result, lunmap(c, {v.system, "null", kHostA, "null", "null", "iqn.1993-08.org.example:target0", "VA"}));
        EXPECT_EQ(0u, extrinsics());
    }
}

// A refused login on the lookup of a target port's form is no port the
// provider lacks: the command fails as refused, nothing sent.
TEST_F(SmisMappingTest, ARefusedLoginOnATargetPortLookupIsNoMissingPort) {
    const Vendor& v = vendor("ibmsvc");
    for (const char* portClass : {"CIM_FCPort", "CIM_SCSIProtocolEndpoint"}) {
        SCOPED_TRACE(portClass);
        OmCimConnection& c = use(v);
        clear();
        smissim::CimErrorRule rule;
        rule.kind = smissim::FaultKind::HttpError;
        rule.code = 401;
        rule.operation = "EnumerateInstances";
        rule.className = portClass;
        server->faults().addCimError(rule);
        EXPECT_EQ(1, lunmap(c, {v.system, "null", kHostA, "null", "null", "iqn.1993-08.org.example:target0", "VA"}));
        EXPECT_EQ(0u, extrinsics());
        server->faults().clear();
    }
}

TEST_F(SmisMappingTest, AnUnmapNamingNoHostSendsNothing) {
    const Vendor& v = vendor("fujitsu");
    OmCimConnection& c = use(v);
    for (const Strings& args : {Strings{v.system, volumeName(v, 1)},
                                Strings{v.system, volumeName(v, 1), "null", "null", "VA", volumePath(v, 1)}}) {
        clear();
        EXPECT_EQ(650009, unmap(c, args));
        EXPECT_TRUE(server->log().entries().empty());
        EXPECT_EQ(2u, viewsHolding(v, 1).size());
    }
}

// V1 in view VA of host A and VB of host B: an unmap naming views hides the
// volume from those views only, and a list naming no view of the system
// sends nothing.
TEST_F(SmisMappingTest, AnUnmapWithAViewListHidesFromTheNamedViewsOnly) {
    const Vendor& v = vendor("fujitsu");
    struct Case {
        const char* views;
        int result;
        std::size_t calls;
        Strings holding;
    } cases[] = {
        {"VA", 0, 1, {"VB"}},
        // A view the system does not have is refused, as lunmap refuses it.
        {"NoSuchView", 650015, 0, {"VA", "VB"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.views);
        TearDown();
        SetUp();
        OmCimConnection& c = use(v);
        EXPECT_EQ(k.result, unmap(c, {v.system, volumeName(v, 1), kPA1, "null", k.views}));
        const auto sent = calls("HidePaths");
        ASSERT_EQ(k.calls, sent.size());
        if (k.calls > 0) {
            EXPECT_NE(std::string::npos, params(sent[0])["ProtocolControllers"].find("DeviceID=\"VA\""));
        }
        Strings holding = viewsHolding(v, 1);
        std::sort(holding.begin(), holding.end());
        EXPECT_EQ(k.holding, holding);
    }
}

TEST_F(SmisMappingTest, EveryViewOfTheHostIsHiddenOnce) {
    const Vendor& v = vendor("hpeva");
    // V1 in VA, listing PA1 only in this variant (the lookup goes on past
    // it), and in VC, which lists PA1 too and whose SystemName is the
    // system's Name in lower case: the system's view too (no other system
    // is spelled so), hidden from as well, each view once.
    provider->withRepository([&](smissim::Repository& repo) {
        const CIMNamespaceName ns(v.ns);
        for (const CIMInstance* view : repo.instancesOf(ns, CIMName("HPEVA_ViewProtocolController")))
            if (view->getPath().toString().find("\"VA\"") != PEG_NOT_FOUND) {
                CIMInstance* va = repo.findInstance(ns, view->getPath());
                Array<String> wwns;
                wwns.append(String(kPA1));
                va->getProperty(va->findProperty(CIMName("WWNs"))).setValue(CIMValue(wwns));
            }
    });
    OmCimConnection& c = use(v);
    EXPECT_EQ(0, unmap(c, {v.system, volumeName(v, 1), kHostA, "null", "null", volumePath(v, 1)}));
    EXPECT_EQ(2u, calls("HidePaths").size());
    EXPECT_EQ((Strings{"VB"}), viewsHolding(v, 1));
}

TEST_F(SmisMappingTest, AFurtherViewLeftVisibleIsAFailure) {
    const Vendor& v = vendor("fujitsu");
    // V1 in A's views VA and VA2.
    provider->withRepository([&](smissim::Repository& repo) {
        for (const CIMInstance* view : repo.instancesOf(CIMNamespaceName(v.ns), CIMName("CIM_ProtocolController")))
            if (view->getPath().toString().find("\"VA2\"") != PEG_NOT_FOUND)
                masking::addVolumeToView(repo, CIMNamespaceName(v.ns), view->getPath(),
                                         CIMObjectPath(String(volumePath(v, 1))), "0005");
    });
    OmCimConnection& c = use(v);
    script({{"method", "HidePaths"}, {"returnValue", 0}});
    script({{"method", "HidePaths"}, {"returnValue", 4}});
    EXPECT_EQ(4, unmap(c, {v.system, volumeName(v, 1), kHostA, "null", "null", volumePath(v, 1)}));
    // The further view's plain answer is the cause, named.
    EXPECT_NE(std::string::npos, action.JobFailure().find("HidePaths on ")) << action.JobFailure();
    EXPECT_NE(std::string::npos, action.JobFailure().find(" answered 4")) << action.JobFailure();
    const auto sent = calls("HidePaths");
    ASSERT_EQ(2u, sent.size());
    // And the view the volume left already.
    EXPECT_NE(std::string::npos, action.JobFailure().find("the volumes were unmapped already through " +
                                                          params(sent[0])["ProtocolControllers"]))
        << action.JobFailure();
    EXPECT_EQ("null", params(sent[1])["InitiatorPortIDs"]);
    EXPECT_NE(params(sent[0])["ProtocolControllers"], params(sent[1])["ProtocolControllers"]);
}

TEST_F(SmisMappingTest, IbmForceOfUnmapBySetting) {
    const Vendor& v = vendor("ibmsvc");
    for (const auto& k : std::vector<std::pair<std::string, std::string>>{{"", "TRUE"}, {"1", "FALSE"}, {"-3", "TRUE"}}) {
        OMPlatformInfo::reset();
        if (!k.first.empty()) set("IBMSVC_DISABLE_FORCE_UNMAP", k.first);
        OmCimConnection& c = use(v);
        script({{"method", "HidePaths"}, {"returnValue", 0}});
        EXPECT_EQ(0, unmap(c, {v.system, volumeName(v, 1), kHostA, "null", "null", volumePath(v, 1)}));
        const auto sent = calls("HidePaths");
        ASSERT_EQ(1u, sent.size());
        std::string force = params(sent[0])["Force"];
        std::transform(force.begin(), force.end(), force.begin(), ::toupper);
        EXPECT_EQ(k.second, force) << k.first;
    }
}

// Hide3PARPath reads first: run again once the view no longer presents the
// volume (an earlier run whose outcome was unknown), it is done and sends
// nothing.
TEST_F(SmisMappingTest, Hide3PARPathRunAgainAfterTheHideSendsNothing) {
    const Vendor& v = vendor("3par");
    CIMObjectPath system{String("TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"")};
    CIMObjectPath view{String("TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                              "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"")};
    OmCimConnection& c = use(v);
    Array<String> names;
    names.append(String(volumeName(v, 1)));
    EXPECT_EQ(0, action.Hide3PARPath(c, system, names, view)) << cap.dump();
    EXPECT_EQ(1u, calls("HidePaths").size());
    EXPECT_EQ(Strings{"VB"}, viewsHolding(v, 1));
    EXPECT_EQ(0, action.Hide3PARPath(c, system, names, view)) << cap.dump();
    EXPECT_EQ(1u, calls("HidePaths").size()) << "nothing sent again";
    EXPECT_TRUE(logged("already hidden")) << cap.dump();
}

TEST_F(SmisMappingTest, Hide3PARPathFallsBackToTheCollectionMethod) {
    const Vendor& v = vendor("3par");
    CIMObjectPath system{String("TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"")};
    CIMObjectPath view{String("TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                              "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"")};
    struct Case {
        int hide, fallback, result;
        std::size_t fallbacks;
    } cases[] = {{0, 0, 0, 0}, {4, 0, 0, 1}, {4, 6, 6, 1}};
    for (const Case& k : cases) {
        OmCimConnection& c = use(v);
        script({{"method", "HidePaths"}, {"returnValue", k.hide}});
        script({{"method", "HideLUsFromStorageHardwareIDCollection"}, {"returnValue", k.fallback}});
        Array<String> names;
        names.append(String(volumeName(v, 1)));
        EXPECT_EQ(k.result, action.Hide3PARPath(c, system, names, view));
        EXPECT_EQ(k.fallbacks, calls("HideLUsFromStorageHardwareIDCollection").size());
        if (k.fallback != 0) {
            EXPECT_TRUE(logged("HideLUsFromStorageHardwareIDCollection : Failed."));
        }
    }
    // A failure of the fallback is reported under its label.
    {
        OmCimConnection& c = use(v);
        script({{"method", "HidePaths"}, {"returnValue", 4}});
        script({{"method", "HideLUsFromStorageHardwareIDCollection"}, {"cimError", {{"code", 1}}}});
        Array<String> names;
        names.append(String(volumeName(v, 1)));
        EXPECT_EQ(1, action.Hide3PARPath(c, system, names, view));
        EXPECT_TRUE(logged("HideLUsFromStorageHardwareIDCollection ../SMISSnapUtil/SmisImpl: "));
    }
    OmCimConnection& c = use(v);
    Array<String> none;
    EXPECT_EQ(1, action.Hide3PARPath(c, system, none, view));
    EXPECT_EQ(0u, extrinsics());
    // Another array's view is never hidden from: not found, nothing sent.
    Array<String> names;
    names.append(String(volumeName(v, 1)));
    CIMObjectPath other{String("TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                               "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-140012\"")};
    EXPECT_EQ(650015, action.Hide3PARPath(c, system, names, other));
    EXPECT_EQ(0u, extrinsics());
    EXPECT_TRUE(logged("] does not belong to system [3PAR-1400123]"));
}

// ---------------------------------------------------------------------------
// chklunmap

TEST_F(SmisMappingTest, MappedStateAnswers) {
    const Vendor& v = vendor("fujitsu");
    struct Case {
        Strings tail;
        int result;
        const char* line;
    } cases[] = {
        {{"null", "null"}, 650007, "No mapping found for StorageVolume <>"},
        {{"null", kPA1}, 650007, "Storage Volume <> not mapped to any host"},
        {{"v1path", kPA1}, 0, "found mappings for the Host"},
        {{"v1", ""}, 0, "found mappings for the Host"},
        {{"v2path", kPA1}, 650006, "mapped to another host"},
        {{"60000000000000000000000000000009", kPA1}, 650008, "Storage Volume <60000000000000000000000000000009> not found"},
        {{"v1"}, 650009, "chklunmap: Insufficient params specified"},
    };
    for (const Case& k : cases) {
        OmCimConnection& c = use(v);
        Strings args{v.system};
        for (const std::string& a : k.tail)
            args.push_back(a == "v1path" ? volumePath(v, 1) : a == "v2path" ? volumePath(v, 2) : a == "v1" ? volumeName(v, 1) : a);
        if (args.size() == 3 && args[2].empty()) args[2] = "null";
        SCOPED_TRACE(k.line);
        EXPECT_EQ(k.result, check(c, args));
        EXPECT_TRUE(logged(k.line));
    }
}

// Hosts srv10 and srv1, the iSCSI name of srv10 (listed first) containing
// that of srv1, V3 in the view of each: a port is its own host's only.
TEST_F(SmisMappingTest, APortContainedInAnotherHostsPortIsItsOwnHostsOnly) {
    const Vendor& v = vendor("lsi");
    smissim::loadFixtureFile(*provider, std::string(SMIS_FIXTURES_DIR) + "/hosts/50-lsi-srv.json");
    const std::string srv1 = "iqn.1994-05.com.example:srv1";
    const std::string view10 = std::string(v.system) + ":10", view1 = std::string(v.system) + ":11";
    OmCimConnection& c = use(v);

    CIMObjectPath system{String("LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"") +
                         String(v.system) + "\""};
    Array<String> port;
    port.append(String(srv1));
    const Array<String> same = action.GetLSIHwIDs(c, system, port);
    ASSERT_EQ(1u, same.size());
    EXPECT_EQ(srv1, same[0].str());

    EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 2), srv1, "null", "2"}));
    Strings holding = viewsHolding(v, 2);
    EXPECT_NE(holding.end(), std::find(holding.begin(), holding.end(), view1));
    EXPECT_EQ(holding.end(), std::find(holding.begin(), holding.end(), view10));

    clear();
    EXPECT_EQ(0, unmap(c, {v.system, volumeName(v, 3), srv1, "null", "null", volumePath(v, 3)}));
    const auto sent = calls("HidePaths");
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, params(sent[0])["ProtocolControllers"].find(view1));
    EXPECT_EQ(Strings{view10}, viewsHolding(v, 3));
}

// A volume's Name in other letter case names that volume: "chklunmap" finds
// it mapped to host A and "unmaplun" takes it out of A's view; a Name no
// volume has is not found (650008), never "not mapped", and nothing is sent.
TEST_F(SmisMappingTest, ANameInOtherCaseIsTheVolumeAndAnUnknownNameIsNotFound) {
    for (const char* name : {"lsi", "dcim"}) {
        const Vendor& v = vendor(name);
        SCOPED_TRACE(v.name);
        OmCimConnection& c = use(v);
        std::string upper = volumeName(v, 1);
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        ASSERT_NE(upper, volumeName(v, 1));
        const Strings before = viewsHolding(v, 1);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(0, check(c, {v.system, upper, kPA1}));
        EXPECT_EQ(0, unmap(c, {v.system, upper, kPA1}));
        EXPECT_EQ(1u, calls("HidePaths").size());
        EXPECT_LT(viewsHolding(v, 1).size(), before.size());

        clear();
        const std::string unknown = std::string(v.volumePrefix) + "9";
        EXPECT_EQ(650008, check(c, {v.system, unknown, kPA1}));
        EXPECT_EQ(650008, unmap(c, {v.system, unknown, kPA1}));
        EXPECT_EQ(0u, extrinsics());
    }
    // A volume of another array behind the provider is not the named
    // array's: not found there either.
    const Vendor& v = vendor("lsi");
    smissim::loadFixtureText(*provider, R"({"namespace": "root/LsiArray13", "instances": [
        {"class": "LSISSI_StorageVolume", "properties": {"CreationClassName": "LSISSI_StorageVolume",
         "DeviceID": "OTHER1", "SystemCreationClassName": "LSISSI_StorageSystem",
         "SystemName": "60080e500023c7349999", "Name": "60080E50009999OTHER1", "ElementName": "o1"}}]})", "test");
    OmCimConnection& c = use(v);
    EXPECT_EQ(650008, check(c, {v.system, "60080e50009999other1", kPA1}));
}

// A failed question about the volume's views (any CIM error, 5 and 6
// included) is no "not mapped": the check fails.
TEST_F(SmisMappingTest, AFailedViewQuestionIsNoNotMapped) {
    const Vendor& v = vendor("fujitsu");
    for (CIMStatusCode code : {CIM_ERR_INVALID_CLASS, CIM_ERR_NOT_FOUND, CIM_ERR_FAILED}) {
        for (const char* ports : {"null", kPA1.c_str()}) {
            SCOPED_TRACE(std::to_string(code) + " " + ports);
            OmCimConnection& c = use(v);
            smistest::failNext(*server, code, "AssociatorNames", 1000);
            EXPECT_EQ(1, check(c, {v.system, volumePath(v, 1), ports}));
            server->faults().clear();
            EXPECT_EQ(0, check(c, {v.system, volumePath(v, 1), ports}));
        }
    }
}

TEST_F(SmisMappingTest, ARefusedLoginIsNoNotMapped) {
    const Vendor& v = vendor("fujitsu");
    OmCimConnection& c = use(v);
    const std::string path = volumePath(v, 1);
    server->faults().unauthorized(1);
    EXPECT_EQ(1, check(c, {v.system, path, kPA1}));
    OmCimConnection& d = use(v);
    server->faults().unauthorized(1);
    EXPECT_EQ(1, unmap(d, {v.system, volumeName(v, 1), kHostA, "null", "null", path}));
    EXPECT_EQ(0u, calls("HidePaths").size());
}

// ---------------------------------------------------------------------------
// The provider's mapping methods called straight (selectors the commands
// never send)

TEST_F(SmisMappingTest, ProviderMethodsBySelector) {
    const Vendor& v = vendor("fujitsu");
    struct Case {
        const char* method;
        int volume;            // 1..3, 9 unknown
        const char* ports;     // "" none
        const char* view;      // DeviceID, "" none
        Uint16 access;         // 0 none
        Uint32 result;
        Strings viewsAfter;    // of the volume
    } cases[] = {
        {"HidePaths", 1, kPB1.c_str(), "", 0, 0, {"VA"}},
        {"HidePaths", 1, "", "", 0, 0, {}},  // no selector: every view
        {"HidePaths", 3, kPA1.c_str(), "", 0, 4, {}},
        {"HidePaths", 2, "", "VA", 0, 4, {"VB"}},
        {"HidePaths", 9, kPA1.c_str(), "", 0, 4097, {}},
        {"ExposePaths", 3, "", "VB", 3, 0, {"VB"}},
        {"ExposePaths", 3, "", "", 2, 5, {}},
        {"ExposePaths", 3, kPA1.c_str(), "", 5, 5, {}},
        {"ExposePaths", 3, "", "NoSuchView", 2, 5, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " V" + std::to_string(k.volume) + " " + k.ports + " " + k.view);
        TearDown();
        SetUp();
        OmCimConnection& c = use(v);
        CIMObjectPath system = action.GetSystemObjPathByNameProp(c, v.system);
        CIMObjectPath service = action.GetCtlrservicePath(c, system);
        SmisInParams in;
        Array<String> names;
        names.append(String(volumeName(v, k.volume)));
        in.AddStrings("LUNames", names);
        if (*k.ports) in.AddStrings("InitiatorPortIDs", action.InputToStringArray(k.ports, ','));
        if (k.access) {
            Array<Uint16> access;
            access.append(k.access);
            in.Add("DeviceAccesses", CIMValue(access));
        }
        if (*k.view) {
            CIMObjectPath view{String("FUJITSU_AffinityGroupController.CreationClassName=\"FUJITSU_AffinityGroupController\","
                                      "DeviceID=\"") + String(k.view) + "\",SystemCreationClassName=\"FUJITSU_StorageComputerSystem\","
                               "SystemName=\"" + String(v.system) + "\""};
            Array<CIMObjectPath> views;
            views.append(view);
            in.AddReferences("ProtocolControllers", views);
        }
        const SmisMethodAnswer answer =
            action.InvokeMethod(c, service, k.method, in, "test", k.method, "%s: %u %x %u");
        EXPECT_EQ(k.result, answer.retVal);
        if (k.volume != 9) {
            Strings after = viewsHolding(v, k.volume);
            std::sort(after.begin(), after.end());
            EXPECT_EQ(k.viewsAfter, after);
        }
    }
}

// A mapping or unmapping that the provider answers with a job is done when
// the job completed: the job is watched to its end, and the result is the
// provider's state then. A job that vanished is read back from the view;
// one that failed, or vanished with nothing done, is a failure naming it.
TEST_F(SmisMappingTest, MappingJobsAreWatchedToTheirEnd) {
    const Vendor& v = vendor("fujitsu");
    struct Case {
        const char* what;
        int polls;          // the provider's jobPolls
        nlohmann::json job;  // a scripted job of the first mapping call ({}: none)
        bool handler;        // the scripted call still acts
        int mapResult;
        Strings mappedTo;    // V3's views after lunmap (host A's three on this array)
        const char* line;    // part of a line naming the failure
    } cases[] = {
        {"jobs of every call", 2, {}, false, 0, {"VA", "VA2", "VA3"}, nullptr},
        {"a job that vanished after acting", 2, {{"ending", "vanish"}, {"polls", 1}}, true, 0, {"VA", "VA2", "VA3"},
         nullptr},
        {"a job that vanished with nothing done", 0, {{"ending", "vanish"}, {"polls", 1}}, false, 10, {},
         "vanished and the mapping is not there"},
        {"a job that failed", 0, {{"ending", "failed"}, {"polls", 1}}, false, 10, {}, "ExposePaths on "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = static_cast<std::uint32_t>(k.polls);
        provider->setOptions(o);
        OmCimConnection& c = use(v);
        if (!k.job.empty()) {
            nlohmann::json r = {{"method", "ExposePaths"}, {"job", k.job}};
            if (k.handler) r["handler"] = true;
            script(r);
        }
        const int mapped = lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2"});
        EXPECT_EQ(k.mapResult, mapped) << cap.dump();
        EXPECT_EQ(k.mappedTo, viewsHolding(v, 3));
        if (k.line) {
            EXPECT_TRUE(logged(k.line)) << cap.dump();
            // A failed job ended Exception; a vanished one is said to have
            // vanished, never to have ended so.
            EXPECT_EQ(k.job["ending"] == "failed", logged("ended Exception (state 10)")) << cap.dump();
        }
        if (mapped == 0) {
            // Unmapped the same way.
            Strings unmap{v.system, volumeName(v, 3), kHostA};
            EXPECT_EQ(0, action.HidePaths(c, unmap)) << cap.dump();
            EXPECT_TRUE(viewsHolding(v, 3).empty());
        }
    }
}

// A vanished mapping job is read back from the very view it changed: a
// view of another system with the same DeviceID is another view. Here such
// a view holds the volume all along. And volumes that were in the view
// before the request prove nothing.
TEST_F(SmisMappingTest, AVanishedMappingJobIsReadBackFromItsOwnSystemsView) {
    const Vendor& v = vendor("fujitsu");
    // A namesake of VA on another system, holding V3.
    provider->withRepository([&](smissim::Repository& repo) {
        const CIMNamespaceName ns(v.ns);
        for (const CIMInstance* view : repo.instancesOf(ns, CIMName("CIM_ProtocolController"))) {
            if (view->getPath().toString().find("\"VA\"") == PEG_NOT_FOUND) continue;
            CIMInstance other = *view;
            other.getProperty(other.findProperty(CIMName("SystemName"))).setValue(CIMValue(String("ET092DCU#4609999999")));
            const CIMObjectPath namesake = repo.addInstance(ns, other);
            ASSERT_TRUE(masking::addVolumeToView(repo, ns, namesake, CIMObjectPath(String(volumePath(v, 3))), "0003"));
            break;
        }
    });
    ASSERT_EQ(Strings{"VA"}, viewsHolding(v, 3)) << "the namesake only";
    OmCimConnection& c = use(v);
    // V3 into A's view, the provider doing nothing: not there, and known
    // not to be (the namesake is no proof either way).
    script({{"method", "ExposePaths"}, {"job", {{"ending", "vanish"}, {"polls", 1}}}});
    EXPECT_EQ(10, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2"})) << cap.dump();
    EXPECT_TRUE(logged("vanished and the mapping is not there")) << cap.dump();
    EXPECT_NE(3, c.GetErrorCode()) << c.GetErrorText();
    EXPECT_EQ(Strings{"VA"}, viewsHolding(v, 3));
    // Mapped for real, then again with a job that vanishes, the provider
    // doing nothing: it was there before the request, so the view proves
    // nothing: outcome unknown.
    EXPECT_EQ(0, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2"})) << cap.dump();
    Strings held = viewsHolding(v, 3);
    std::sort(held.begin(), held.end());
    EXPECT_EQ((Strings{"VA", "VA", "VA2", "VA3"}), held);
    script({{"method", "ExposePaths"}, {"job", {{"ending", "vanish"}, {"polls", 1}}}});
    EXPECT_EQ(10, lunmap(c, {v.system, volumeName(v, 3), kHostA, "null", "2"})) << cap.dump();
    EXPECT_EQ(3, c.GetErrorCode());
    EXPECT_NE(std::string::npos, c.GetErrorText().find("were in the view already before the request: outcome unknown"))
        << c.GetErrorText();
}

// ---------------------------------------------------------------------------
// Exposing to hardware-ID collections

TEST_F(SmisMappingTest, ExposesToAHostCollection) {
    const Vendor& v = vendor("fujitsu");
    OmCimConnection& c = use(v);
    Strings add{v.system, "hostA", kHostA};
    ASSERT_EQ(0, action.AddPortsToHardwareIDCollection(c, add));
    clear();
    Strings args{v.system, "hostA", volumeName(v, 3), "2"};
    EXPECT_EQ(0, action.ExposeLUsToCollections(c, args));
    const auto sent = calls("ExposeLUsToStorageHardwareIDCollection");
    ASSERT_EQ(1u, sent.size());
    auto p = params(sent[0]);
    EXPECT_EQ("hostA", p["HostNames"]);
    EXPECT_EQ("null", p["TargetPortIDs"]);
    EXPECT_EQ("null", p["DeviceNumbers"]);
    EXPECT_EQ("null", p["ProtocolControllers"]);
    EXPECT_EQ(0, check(c, {v.system, volumePath(v, 3), kPA1}));
}

// A second array behind the provider: the collection "backuphost01" of the
// first array is never the second one's; the second gets its own.
TEST_F(SmisMappingTest, AHostCollectionOfAnotherSystemIsNeverTaken) {
    const Vendor& v = vendor("fujitsu");
    const std::string other = "ET103ACU#4612000001";
    smissim::loadFixtureText(*provider, R"({"namespace": "root/eternus", "instances": [
        {"class": "FUJITSU_StorageComputerSystem", "id": "sys103", "properties": {
           "CreationClassName": "FUJITSU_StorageComputerSystem", "Name": ")" + other + R"("}},
        {"class": "FUJITSU_StorageHardwareIDManagementService", "id": "hwidsvc103", "properties": {
           "SystemCreationClassName": "FUJITSU_StorageComputerSystem", "SystemName": ")" + other + R"(",
           "CreationClassName": "FUJITSU_StorageHardwareIDManagementService", "Name": "StorageHardwareIDManagementService"}},
        {"class": "FUJITSU_HostedService", "properties": {"Antecedent": {"ref": "sys103"}, "Dependent": {"ref": "hwidsvc103"}}}]})",
                             "test");
    OmCimConnection& c = use(v);
    Strings add{other, "backuphost01", kPB1};
    EXPECT_EQ(0, action.AddPortsToHardwareIDCollection(c, add));
    ASSERT_EQ(1u, calls("CreateHardwareIDCollection").size());
    EXPECT_NE(std::string::npos, calls("CreateHardwareIDCollection")[0].object.find(other));
    const auto added = calls("AddHardwareIDsToCollection");
    ASSERT_EQ(1u, added.size());
    EXPECT_NE(std::string::npos, params(added[0])["Collection"].find("HostCollection-" + other + "-backuphost01"));

    // The members afterwards: PB1 in the second array's collection only.
    const Strings holding = provider->withRepository([&](smissim::Repository& repo) {
        Strings out;
        for (const CIMInstance* m : repo.instancesOf(CIMNamespaceName(v.ns), CIMName("CIM_MemberOfCollection"))) {
            const std::string text = m->getPath().toString().str();
            if (text.find(kPB1) == std::string::npos || text.find("backuphost01") == std::string::npos) continue;
            out.push_back(text.find("HostCollection-" + other) != std::string::npos ? other : "first array");
        }
        return out;
    });
    EXPECT_EQ(Strings{other}, holding);
}

// The Names the collection exposure and Hide3PARPath send are the named
// system's volumes: a Name only another system has (here a volume of
// "<system>:1" beside it), alone or in a list with one of the system's own,
// is refused with 650008 and nothing sent; the system's own Names are sent.
TEST_F(SmisMappingTest, NamesOnlyAnotherSystemHasAreNeverSent) {
    struct Scene {
        const char* vendor;
        const char* volumeClass;
        const char* systemClass;
    } scenes[] = {{"3par", "TPD_StorageVolume", "TPD_StorageSystem"},
                  {"fujitsu", "FUJITSU_StorageVolume", "FUJITSU_StorageComputerSystem"},
                  {"hpeva", "HPEVA_StorageVolume", "HPEVA_StorageSystem"}};
    for (const Scene& scene : scenes) {
        const Vendor& v = vendor(scene.vendor);
        SCOPED_TRACE(v.name);
        const std::string other = std::string(v.system) + ":1", theirs = volumeName(v, 9);
        smissim::loadFixtureText(*provider, R"({"namespace": ")" + std::string(v.ns) + R"(", "instances": [
            {"class": ")" + scene.volumeClass + R"(", "properties": {"CreationClassName": ")" + scene.volumeClass +
                                                    R"(", "DeviceID": "other-V9", "ElementName": "V9", "Name": ")" +
                                                    theirs + R"(", "SystemCreationClassName": ")" + scene.systemClass +
                                                    R"(", "SystemName": ")" + other + R"("}}]})",
                                 "other system");
        const std::string own = volumeName(v, 3);
        for (const std::string& list : {theirs, own + "," + theirs, theirs + "," + own}) {
            SCOPED_TRACE(list);
            OmCimConnection& c = use(v);
            Strings args{v.system, "hostA", list, list.find(',') == std::string::npos ? "2" : "2,2"};
            EXPECT_EQ(650008, action.ExposeLUsToCollections(c, args));
            EXPECT_EQ(0u, extrinsics());
            EXPECT_TRUE(logged("Storage Volume [" + theirs + "] not found in system [" + v.system + "]"));
        }
        if (std::string(v.name) != "3par") continue;
        CIMObjectPath system{String("TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"")};
        CIMObjectPath view{String("TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                                  "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"")};
        for (const Strings& list : {Strings{theirs}, Strings{volumeName(v, 1), theirs}}) {
            OmCimConnection& c = use(v);
            Array<String> names;
            for (const std::string& n : list) names.append(String(n));
            EXPECT_EQ(650008, action.Hide3PARPath(c, system, names, view));
            EXPECT_EQ(0u, extrinsics());
        }
        // The system's own Name is hidden from its view.
        OmCimConnection& c = use(v);
        Array<String> names;
        names.append(String(volumeName(v, 1)));
        EXPECT_EQ(0, action.Hide3PARPath(c, system, names, view));
        EXPECT_EQ(1u, calls("HidePaths").size());
    }
}

TEST_F(SmisMappingTest, CollectionExposureRefusals) {
    struct Case {
        const char* vendor;
        Strings args;  // "SYS" the system, "V" two volumes
        const char* script;
        int result;
        const char* line;
    } cases[] = {
        {"fujitsu", {"SYS", "hostA", "V"}, "", 650009, "\tSystemName CollectionNameList LunNameList DevAccList"},
        {"fujitsu", {"SYS", ",,", "V", "2"}, "", 650009, "collectionNameList count (0)...Nothing todo"},
        {"fujitsu", {"SYS", "hostA", "V", "2"}, "", 5, "DeviceAccess array size mismatch with Volume: 1 not == 2"},
        {"ibmsvc", {"SYS", "backuphost01", "V", "2,2"}, "4", 4, "Error: "},
        // A collection the system does not have: nothing sent.
        {"ibmsvc", {"SYS", "hostA", "V", "2,2"}, "", 650015,
         "Hardware ID collection [hostA] not found in system"},
        // A Name none of the system's volumes has: nothing sent.
        {"ibmsvc", {"SYS", "hostA", "60000000000000000000000000000099", "2"}, "", 650008,
         "Storage Volume [60000000000000000000000000000099] not found in system"},
    };
    for (const Case& k : cases) {
        const Vendor& v = vendor(k.vendor);
        OmCimConnection& c = use(v);
        if (*k.script) script({{"method", "ExposeLUsToStorageHardwareIDCollection"}, {"returnValue", std::stoi(k.script)}});
        Strings args;
        for (const std::string& a : k.args)
            args.push_back(a == "SYS" ? v.system : a == "V" ? volumeName(v, 1) + "," + volumeName(v, 3) : a);
        SCOPED_TRACE(k.line);
        EXPECT_EQ(k.result, action.ExposeLUsToCollections(c, args));
        EXPECT_TRUE(logged(k.line));
        if (k.result != 4) {
            EXPECT_EQ(0u, extrinsics());
        }
        if (k.result == 650009) {
            EXPECT_TRUE(server->log().entries().empty());
        }
    }
}

}  // namespace

}  // namespace smis_mapping_test
