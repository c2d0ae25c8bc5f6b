// The snapshot object's volume and host-path operations on an in-process
// smis-sim with the shipped fixtures and masking scenes (system S; host A,
// ports PA1 and PA2, with view VA holding V1; host B, port PB1, with VB
// holding V1 and V2; V3 in no view): a clone volume made like its source,
// the target mapped, asked about, unmapped, deleted and detached, also when
// it was deleted or replaced behind the host's back or the provider refuses
// the login. Seen from the results, the stored error, the request log and
// the provider's repository. Job watches run on the virtual host sleep.
#include "OmSmisConfig.h"
#include "OmSmisSnapshot.h"
#include "ReplicaPairTest.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Masking.h>
#include <smissim/Replication.h>

#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace snapshot_volume_ops_test {

using namespace Pegasus;
using OM_SMIS_SNAP::Snapshot;

namespace {

const char kVolUser[] = "volops-user";
const char kVolPassword[] = "V0lops-Pw-31";
const std::string kPA1 = smissim::masking::kPA1;
const std::string kPB1 = smissim::masking::kPB1;
const std::string kHostA = kPA1 + "," + smissim::masking::kPA2;
const char kIscsiPort[] = "iqn.1994-05.com.example:hosti";

const char kIbm[] = "root/ibm";
const char kCluster[] = "0000020060C14A2C";
const char kLsi[] = "root/LsiArray13";
const char kLsiSystem[] = "60080e500023c7340000";
const char kLsiSource[] = "60080e500023c73400000e9a4e5c1a01";

using Strings = std::vector<std::string>;

// A vendor's masking scene: namespace, system, and the Name prefix of its
// volumes V1..V3.
struct Scene {
    const char* name;
    const char* ns;
    const char* system;
    const char* volumePrefix;
};

const Scene kScenes[] = {
    {"ibmsvc", kIbm, kCluster, "6000000000000000000000000000000"},
    {"3par", "root/tpd", "3PAR-1400123", "60002AC000000000000000000000000"},
    {"hpeva", "root/eva", "5000-1FE1-5000-A9F0", "6000000000000000000000000000000"},
    {"lsi", kLsi, kLsiSystem, "60080e500023c734000000000000000"},
    {"fujitsu", "root/eternus", "ET092DCU#4601234567", "6000000000000000000000000000000"},
};

class SnapshotVolumeOpsTest : public smistest::ReplicaPairTest {
protected:
    SnapshotVolumeOpsTest() : ReplicaPairTest(kVolUser, kVolPassword) { m_snapName = "bk-clone"; }

    void SetUp() override {
        ReplicaPairTest::SetUp();
        smissim::loadFixtureDir(*provider, std::string(SMIS_FIXTURES_DIR) + "/masking");
        OmCimUtil::ClearIBMSVCHwIdCache();
    }
    void TearDown() override {
        OmCimUtil::ClearIBMSVCHwIdCache();
        ReplicaPairTest::TearDown();
    }
    // A provider in its shipped state again.
    void reload() {
        TearDown();
        SetUp();
    }

    static void viewInfo(Snapshot& s, const std::string& uuid, const std::string& path, const std::string& ports,
                         std::int16_t access = 2) {
        OM_SMIS_SNAP::OmSnapViewParams v;
        v.targetDev = uuid;
        v.targetDevPath = path;
        v.initiatorPorts = ports;
        v.deviceAccess = access;
        s.SetSnapViewInfo(v);
    }
    void faultRetry() { OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), OM_PEGASUS_FAULT_RETRY, "1"); }
    void script(const nlohmann::json& j) { provider->queueResult(smissim::scriptedResultFromJson(j)); }
    void clearLog() {
        server->log().clear();
        cap.clear();
    }

    static std::string volumeName(const Scene& v, int n) { return v.volumePrefix + std::to_string(n); }

    // The path text (with namespace) of the volume with that Name; "" when none.
    std::string volumePath(const std::string& ns, const std::string& name) {
        return provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* i : repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_StorageVolume"))) {
                const Uint32 at = i->findProperty(CIMName("Name"));
                if (at != PEG_NOT_FOUND && i->getProperty(at).getValue().toString().str() == name) {
                    CIMObjectPath p = i->getPath();
                    p.setNameSpace(CIMNamespaceName(ns));
                    return p.toString().str();
                }
            }
            return std::string();
        });
    }
    // The Name of the volume at the path; "" when there is none.
    std::string nameAt(const std::string& ns, const std::string& path) {
        return provider->withRepository([&](smissim::Repository& repo) {
            const CIMInstance* i = repo.findInstance(CIMNamespaceName(ns), CIMObjectPath(String(path)));
            if (i == nullptr) return std::string();
            const Uint32 at = i->findProperty(CIMName("Name"));
            return at == PEG_NOT_FOUND ? std::string() : i->getProperty(at).getValue().toString().str();
        });
    }
    void deleteVolume(const std::string& ns, const std::string& path) {
        provider->withRepository([&](smissim::Repository& repo) {
            ASSERT_TRUE(repo.deleteInstance(CIMNamespaceName(ns), CIMObjectPath(String(path))));
        });
    }
    // Another volume under the path (`smis-sim ctl recreate NS VOLUME`): the
    // device number reused for a new volume with another Name. Its Name.
    std::string recreate(const std::string& ns, const std::string& path) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return provider->replication().recreate(repo, CIMNamespaceName(ns), path);
        });
    }
    // What `smis-sim ctl show NS` prints.
    nlohmann::json shown(const std::string& ns) {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return provider->replication().show(repo, CIMNamespaceName(ns)); });
    }

    // The extrinsic calls of one method, oldest first.
    std::vector<smissim::LoggedRequest> requestsOf(const char* method) const {
        std::vector<smissim::LoggedRequest> out;
        for (const auto& r : calls())
            if (r.operation == method) out.push_back(r);
        return out;
    }
    static std::string param(const smissim::LoggedRequest& r, const char* name) {
        for (const auto& p : r.params)
            if (p.name == name) return p.isNull ? "null" : p.value;
        return "<absent>";
    }
};

// ---------------------------------------------------------------------------
// Clone volumes

TEST_F(SnapshotVolumeOpsTest, CloneVolumeIsANewVolumeOfTheSourcesSizeInTheNamedPool) {
    struct Case {
        const char* ns;
        const char* system;
        const char* source;
        const char* pool;
        int op;
        std::int16_t hint;
        const char* param;  // what the hint decides in the creation request
        const char* value;
    };
    // IBM SVC takes the operation (5 a clone, 4 a space-efficient snapshot
    // target); elsewhere the volume-type hint: "0" keeps the thin 3PAR
    // source's provisioning, "2" asks for a fully provisioned volume.
    const std::vector<Case> cases = {
        {kIbm, kCluster, "60050768018106A4A800000000000030", "mdiskgrp0", 5, 0, "isSpaceEfficient", "<absent>"},
        {kIbm, kCluster, "60050768018106A4A800000000000030", "mdiskgrp0", 4, 2, "isSpaceEfficient", "TRUE"},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006700001234", "cpg1", 5, 0, "ElementType", "5"},
        {"root/tpd", "3PAR-1400123", "60002AC0000000000000006700001234", "cpg1", 5, 2, "ElementType", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " op " + std::to_string(c.op) + " hint " + std::to_string(c.hint));
        Snapshot s;
        attach(s, c.ns, c.system);
        snapInfo(s, c.source, c.op, c.pool);
        s.m_VolTypeHint = c.hint;
        clearLog();
        ASSERT_EQ(1, s.CreateCloneVolume()) << cap.dump();
        EXPECT_FALSE(s.m_Connection.HasClient());
        const auto created = requestsOf("CreateOrModifyElementFromStoragePool");
        ASSERT_EQ(1u, created.size());
        EXPECT_EQ(c.value, param(created[0], c.param));
        EXPECT_EQ("bk-clone", param(created[0], "ElementName"));
        EXPECT_EQ(nameAt(c.ns, s.m_TargetDevPath), s.m_TargetDev);
        ASSERT_FALSE(s.m_TargetDev.empty());
        const std::string sourcePath = volumePath(c.ns, c.source);
        ASSERT_FALSE(property(c.ns, sourcePath, "NumberOfBlocks").empty());
        EXPECT_EQ(property(c.ns, sourcePath, "NumberOfBlocks"), property(c.ns, s.m_TargetDevPath, "NumberOfBlocks"));
        const nlohmann::json show = shown(c.ns);
        std::string pool = "<no such volume>";
        for (const auto& v : show["volumes"])
            if (v["name"] == s.m_TargetDev) pool = v["pool"];
        EXPECT_EQ(c.pool, pool);
    }
}

TEST_F(SnapshotVolumeOpsTest, CloneVolumeFailuresAreReportedAndCreateNothing) {
    const char* source = "60050768018106A4A800000000000030";
    struct Case {
        const char* label;
        std::string dg;
        bool strict;
        std::string sourceDev;
        nlohmann::json script;  // null: none
        int code;
        const char* text;  // part of the stored text, or of a log line when code is 0
    };
    const nlohmann::json refuse = {{"method", "CreateOrModifyElementFromStoragePool"}, {"returnValue", 4}};
    // A volume the provider names but that is not there: its Name can not
    // be read, so it is no clone target (its path is kept for cleanup).
    std::string unread = volumePath(kIbm, source);
    unread.replace(unread.find("DeviceID=\"30\""), 13, "DeviceID=\"9999\"");
    const nlohmann::json nameless = {
        {"method", "CreateOrModifyElementFromStoragePool"},
        {"returnValue", 0},
        {"out", {{{"name", "TheElement"}, {"type", "reference"}, {"value", unread}}}}};
    const std::vector<Case> cases = {
        {"strict, no such pool", "no-such-pool", true, source, nullptr, 5,
         "Snapshot::CreateCloneVolume: Can not find Disk Group [no-such-pool] for Snap/Clone operation"},
        {"no source", "", false, "60050768018106A4A8000000000000EE", nullptr, 650011,
         "Snapshot::CreateCloneVolume: Failed to create new storage volume parameters"},
        {"provider refuses", "", false, source, refuse, 650011,
         "Snapshot::CreateCloneVolume: Failed to create new storage volume[4]: "},
        {"the new volume's Name unread", "", false, source, nameless, 650015,
         "Snapshot::CreateCloneVolume: the new target has no Name: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, c.sourceDev, 5, c.dg, c.strict);
        if (!c.script.is_null()) script(c.script);
        // A target an earlier clone left is forgotten by a failed creation.
        s.m_TargetDev = "earlier-clone";
        s.m_TargetDevPath = "";
        clearLog();
        EXPECT_EQ(0, s.CreateCloneVolume());
        EXPECT_EQ("", s.m_TargetDev);
        EXPECT_EQ(c.script == nameless, !s.m_TargetDevPath.empty()) << s.m_TargetDevPath;
        EXPECT_EQ(c.code, s.m_LastError);
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(c.text)) << s.m_LastErrorMsg;
        EXPECT_LE(s.m_LastErrorMsg.size(), 511u);
        EXPECT_EQ(c.script.is_null() ? 0u : 1u, calls().size());
        EXPECT_FALSE(s.m_Connection.HasClient());
    }

    // No pool named and none strict: the default pool's line with an empty
    // name, and the source's pool.
    Snapshot s;
    attach(s, kIbm, kCluster);
    snapInfo(s, source, 5);
    clearLog();
    ASSERT_EQ(1, s.CreateCloneVolume());
    EXPECT_TRUE(cap.contains(
        "Supplied DiskGroup [] not found, Going to use Default Disk Group for Snap/Clone operation"));
    const nlohmann::json show = shown(kIbm);
    std::string pool;
    for (const auto& v : show["volumes"])
        if (v["name"] == s.m_TargetDev) pool = v["pool"];
    EXPECT_EQ("mdiskgrp0", pool) << "the source's pool";

    Snapshot bare;
    attach(bare, kIbm, kCluster);
    clearLog();
    EXPECT_EQ(0, bare.CreateCloneVolume());
    EXPECT_TRUE(cap.contains("Dumping Parameters"));
    EXPECT_EQ(0u, server->log().entries().size());
}

// A failure's code and text are its cause, said once and whole: a new
// target's Name hidden by a failed question has that question's code (no
// answer or a CIM error 3, a refused login 60555), never a refused login
// for another failure; a method the provider refuses gives its CIM error
// and text; a ModifyInstance whose answer is lost gives 3 and says the
// provider may have carried it out.
TEST_F(SnapshotVolumeOpsTest, AFailuresCodeAndTextAreItsCause) {
    const char* source = "60050768018106A4A800000000000030";
    // The GetInstance requests up to the first after the creation (the new
    // volume's Name; the identity guard reads after it).
    auto readsOfName = [&]() {
        std::size_t n = 0;
        bool created = false;
        for (const std::string& op : server->log().operations()) {
            n += op == "GetInstance";
            if (created && op == "GetInstance") break;
            created = created || op == "CreateOrModifyElementFromStoragePool";
        }
        return n;
    };
    std::size_t nameRead = 0;
    {
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, source, 5);
        clearLog();
        ASSERT_EQ(1, s.CreateCloneVolume()) << cap.dump();
        nameRead = readsOfName();
        ASSERT_GT(nameRead, 0u);
    }
    struct Case {
        const char* what;
        smissim::FaultKind kind;
        std::uint32_t code;
        int error;
    };
    for (const Case& c : {Case{"dropped", smissim::FaultKind::Drop, 0, 3},
                          Case{"CIM error 1", smissim::FaultKind::CimError, 1, 1},
                          Case{"refused login", smissim::FaultKind::HttpError, 401, 60555}}) {
        SCOPED_TRACE(c.what);
        reload();
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, source, 5);
        clearLog();
        server->faults().faultAt(static_cast<int>(nameRead), c.kind, c.code, "GetInstance");
        EXPECT_EQ(0, s.CreateCloneVolume());
        EXPECT_EQ(c.error, s.m_LastError) << s.m_LastErrorMsg;
        // After a refused login the host keeps the refusal's own text.
        // The Name was not read: said so, never "has no Name".
        if (c.error != 60555) {
            EXPECT_EQ(0u, s.m_LastErrorMsg.find("Snapshot::CreateCloneVolume: the Name of the new target " +
                                                s.m_TargetDevPath + " could not be read"))
                << s.m_LastErrorMsg;
        }
        EXPECT_FALSE(s.m_TargetDevPath.empty()) << "the volume made is named for cleanup";
    }

    // The provider refuses the deletion: its error and text.
    const Scene& v = kScenes[0];
    reload();
    const std::string uuid = volumeName(v, 3), path = volumePath(v.ns, uuid);
    Snapshot s;
    attach(s, v.ns, v.system);
    snapInfo(s, "", 5);
    viewInfo(s, uuid, path, kHostA);
    clearLog();
    smissim::CimErrorRule rule;
    rule.code = CIM_ERR_FAILED;
    rule.description = "disk on fire";
    rule.operation = "ReturnToStoragePool";
    rule.remaining = 1;
    server->faults().addCimError(rule);
    EXPECT_NE(20, s.SnapDelete());
    EXPECT_FALSE(nameAt(v.ns, path).empty());
    EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ReturnToStoragePool failed: CIM error 1 (CIM_ERR_FAILED"))
        << s.m_LastErrorMsg;
    EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("): disk on fire")) << s.m_LastErrorMsg;
    EXPECT_EQ(CIM_ERR_FAILED, s.m_LastError) << s.m_LastErrorMsg;

    // A property of an object the provider says is not there: no value,
    // and a code and text saying so.
    clearLog();
    // (The first read finds the object for its path, the second reads it.)
    server->faults().faultAt(2, smissim::FaultKind::CimError, CIM_ERR_NOT_FOUND, "GetInstance");
    EXPECT_EQ("", s.GetSnapObjectProperty(path, "ElementName"));
    EXPECT_EQ(650015, s.m_LastError) << s.m_LastErrorMsg;
    EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("Snapshot::GetSnapObjectProperty: object " + path + " not found"))
        << s.m_LastErrorMsg;
    server->faults().clear();

    // A property change whose answer is lost after the provider made it.
    clearLog();
    server->faults().faultAt(1, smissim::FaultKind::Lost, 0, "ModifyInstance");
    EXPECT_NE(0, s.SetSnapObjectProperty(path, "ElementName", "renamed"));
    EXPECT_EQ(3, s.m_LastError);
    EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ModifyInstance on ")) << s.m_LastErrorMsg;
    EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("the provider may have carried it out")) << s.m_LastErrorMsg;
    EXPECT_EQ(std::string::npos, s.m_LastErrorMsg.find("SMIS API failure")) << s.m_LastErrorMsg;
}

// The clone road: a new volume, attached to its source as a clone,
// synchronized, detached and deleted; the provider then holds the source
// alone.
TEST_F(SnapshotVolumeOpsTest, CloneRoadFromNewVolumeToDetachAndDelete) {
    struct Case {
        const char* ns;
        const char* system;
        const char* source;
        const char* pool;
    };
    for (const Case& c : {Case{kIbm, kCluster, "60050768018106A4A800000000000030", "mdiskgrp0"},
                          Case{"root/tpd", "3PAR-1400123", "60002AC0000000000000006700001234", "cpg1"}}) {
        SCOPED_TRACE(c.ns);
        Snapshot s;
        attach(s, c.ns, c.system);
        snapInfo(s, c.source, 5, c.pool);
        ASSERT_EQ(1, s.CreateCloneVolume()) << cap.dump();
        const std::string target = s.m_TargetDevPath;

        Snapshot pathOnly;
        attach(pathOnly, c.ns, c.system);
        snapInfo(pathOnly, c.source, 5);
        pathOnly.m_TargetDevPath = target;
        EXPECT_EQ(0, pathOnly.AttachCloneVolume("5")) << "the replica is sent by its UUID";
        EXPECT_EQ(650012, pathOnly.m_LastError);
        EXPECT_EQ("Snapshot::AttachCloneVolume: Failed to attach replica", pathOnly.m_LastErrorMsg);

        const std::size_t relations = shown(c.ns)["relations"].size();
        ASSERT_EQ(1, s.AttachCloneVolume("5")) << cap.dump();
        ASSERT_FALSE(s.m_SyncPath.empty());
        EXPECT_NE("", provider->withRepository([&](smissim::Repository& repo) {
            const CIMInstance* r = repo.findInstance(CIMNamespaceName(c.ns), CIMObjectPath(String(s.m_SyncPath)));
            return r == nullptr ? std::string() : r->getClassName().getString().str();
        })) << "the sync path names the relation: " << s.m_SyncPath;
        EXPECT_EQ(relations + 1, shown(c.ns)["relations"].size());

        EXPECT_EQ(5, s.SnapSyncOp(4, false)) << cap.dump();
        ASSERT_EQ(20, s.DetachSnap()) << cap.dump();
        ASSERT_EQ(20, s.SnapDelete()) << cap.dump();
        const nlohmann::json show = shown(c.ns);
        const std::string sourceId = property(c.ns, volumePath(c.ns, c.source), "DeviceID");
        for (const auto& r : show["relations"]) EXPECT_NE(sourceId, r["source"]);
        for (const auto& v : show["volumes"]) EXPECT_NE(s.m_TargetDev, v["name"]);
        EXPECT_FALSE(volumePath(c.ns, c.source).empty()) << "the source stays";
    }
}

// Every end of a clone-road method reaches the operation's text, its code
// the operation's own: a job that failed (its state, the provider's words
// and error code), never ended, or ended without a state; a plain answer
// (named as the method's); and what the provider made and left (the new
// volume, a relation still being made) named by its path.
TEST_F(SnapshotVolumeOpsTest, TheCloneRoadCarriesEveryEndOfItsMethods) {
    const char* source = "60050768018106A4A800000000000030";
    const std::string made = volumePath(kIbm, "60050768018106A4A800000000000010");
    struct End {
        const char* what;
        nlohmann::json result;  // of the method, "method" and "out" added
        bool handler;           // the provider acts (the replication methods only)
        std::vector<std::string> says;
    };
    const nlohmann::json failed = {{"ending", "failed"},   {"polls", 1}, {"errorCode", 33},
                                   {"errorDescription", "pool_offline"}};
    const std::vector<End> creations = {
        // The volume the answer names is there (read): left on the array.
        {"failed", {{"job", failed}}, false,
         {"ended Exception (state 10): pool_offline (error code 33)", "is left on the array"}},
        {"never ends", {{"job", {{"ending", "never"}, {"polls", 0}}}}, false,
         {"did not end within its watch (state 4, Running)", "is left on the array"}},
        {"no JobState", {{"job", {{"ending", "noJobState"}, {"polls", 1}}}}, false,
         {"ended without a JobState", "is left on the array"}},
        {"a plain 5", {{"returnValue", 5}}, false, {"CreateOrModifyElementFromStoragePool on ", " answered 5"}},
    };
    for (const End& e : creations) {
        SCOPED_TRACE(std::string("CreateCloneVolume, job ") + e.what);
        reload();
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, source, 5);
        nlohmann::json r = e.result;
        r["method"] = "CreateOrModifyElementFromStoragePool";
        if (!r.contains("returnValue"))
            r["out"] = {{{"name", "TheElement"}, {"type", "reference"}, {"value", made}}};
        script(r);
        EXPECT_EQ(0, s.CreateCloneVolume());
        EXPECT_EQ(650011, s.m_LastError) << s.m_LastErrorMsg;
        EXPECT_EQ(0u, s.m_LastErrorMsg.rfind("Snapshot::CreateCloneVolume: Failed to create new storage volume", 0))
            << s.m_LastErrorMsg;
        for (const std::string& part : e.says) EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(part)) << s.m_LastErrorMsg;
        if (r.contains("out")) {
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(CIMObjectPath(String(made)).toString().str()))
                << "the volume left is named: " << s.m_LastErrorMsg;
        }
    }

    const std::vector<End> attaches = {
        {"failed", {{"job", {{"ending", "failed"}, {"polls", 1}, {"errorCode", 12}, {"errorDescription", "pair_limit"}}}},
         true, {"AttachReplica on ", "ended Exception (state 10): pair_limit (error code 12)"}},
        {"never ends", {{"job", {{"ending", "never"}, {"polls", 0}}}}, true,
         {"did not end within its watch (state 4, Running)", "(SyncState 2) is left on the array"}},
        {"no JobState", {{"job", {{"ending", "noJobState"}, {"polls", 1}}}}, false, {"ended without a JobState"}},
        {"a plain 5", {{"returnValue", 5}}, false, {"AttachReplica on ", " answered 5"}},
    };
    for (const End& e : attaches) {
        SCOPED_TRACE(std::string("AttachCloneVolume, job ") + e.what);
        reload();
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, source, 5);
        ASSERT_EQ(1, s.CreateCloneVolume()) << cap.dump();
        const std::size_t relations = shown(kIbm)["relations"].size();
        nlohmann::json r = e.result;
        r["method"] = "AttachReplica";
        if (e.handler) r["handler"] = true;
        script(r);
        EXPECT_EQ(0, s.AttachCloneVolume("5"));
        EXPECT_NE(0, s.m_LastError);
        EXPECT_NE(3, s.m_LastError) << s.m_LastErrorMsg;
        EXPECT_EQ(0u, s.m_LastErrorMsg.rfind("Snapshot::AttachCloneVolume: Failed to attach replica", 0))
            << s.m_LastErrorMsg;
        for (const std::string& part : e.says) EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(part)) << s.m_LastErrorMsg;
        // A relation is left only by the job that never ended.
        const bool left = std::string(e.what) == "never ends";
        EXPECT_EQ(relations + (left ? 1 : 0), shown(kIbm)["relations"].size());
    }
}

// A creation job is watched whether or not the answer names its volume, and
// what is left is read, never assumed: a job that fails gives its words and
// says whether the provider shows a volume; one that completes without
// naming it finds the volume it made by the name sent.
TEST_F(SnapshotVolumeOpsTest, ACreationJobIsWatchedWithoutItsElementAndWhatIsLeftIsRead) {
    const char* source = "60050768018106A4A800000000000030";
    const std::string absent = "root/ibm:IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\","
                               "DeviceID=\"9999\",SystemCreationClassName=\"IBMTSSVC_IOGroup\","
                               "SystemName=\"0000020060C14A2C:0\"";
    const nlohmann::json failed = {{"ending", "failed"}, {"polls", 1}, {"errorCode", 33},
                                   {"errorDescription", "pool_offline"}};
    const nlohmann::json completedError = {{"ending", "completedError"}, {"polls", 1}, {"errorCode", 5},
                                           {"errorDescription", "volume offline: copy not started"}};
    struct Case {
        const char* what;
        nlohmann::json result;  // of CreateOrModifyElementFromStoragePool; null: the handler alone
        bool omitTheElement;
        int created;  // CreateCloneVolume's result
        std::vector<std::string> says, never;
        int newVolumes;
    };
    const std::vector<Case> cases = {
        {"a failed job, no element, nothing made", {{"job", failed}}, false, 0,
         {"ended Exception (state 10): pool_offline (error code 33)", "nothing is left"},
         {"may be left", "is left on the array"}, 0},
        {"a failed job naming a volume it did not make",
         {{"job", failed}, {"out", {{{"name", "TheElement"}, {"type", "reference"}, {"value", absent}}}}}, false, 0,
         {"pool_offline (error code 33)", "the provider does not show the new volume", "nothing is left"},
         {"may be left", "is left on the array"}, 0},
        {"a job completed with an error status, the handler's volume not made",
         {{"handler", true}, {"job", completedError}}, false, 0,
         {"ended Completed (state 7) with an error status", "volume offline: copy not started (error code 5)",
          "nothing is left"},
         {"may be left", "is left on the array"}, 0},
        {"a completed job whose answer names no element", nullptr, true, 1, {}, {}, 1},
        {"a completed job without element or job-tied volume, nothing made",
         {{"job", {{"ending", "done"}, {"polls", 1}}}}, false, 0,
         {"its job completed but named no new volume", "shows no volume named"}, {"may be left"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        smissim::ProviderOptions o = provider->options();
        o.omitTheElement = c.omitTheElement;
        o.jobPolls = 1;
        provider->setOptions(o);
        const std::size_t volumes = shown(kIbm)["volumes"].size();
        Snapshot s;
        attach(s, kIbm, kCluster);
        snapInfo(s, source, 5);
        if (!c.result.is_null()) {
            nlohmann::json r = c.result;
            r["method"] = "CreateOrModifyElementFromStoragePool";
            script(r);
        }
        EXPECT_EQ(c.created, s.CreateCloneVolume()) << s.m_LastErrorMsg << cap.dump();
        for (const std::string& part : c.says) EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(part)) << s.m_LastErrorMsg;
        for (const std::string& part : c.never) EXPECT_EQ(std::string::npos, s.m_LastErrorMsg.find(part)) << s.m_LastErrorMsg;
        EXPECT_EQ(volumes + c.newVolumes, shown(kIbm)["volumes"].size());
        if (c.created == 1) {
            EXPECT_FALSE(s.m_TargetDevPath.empty());
            EXPECT_FALSE(s.m_TargetDev.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Map, ask, unmap, delete on every vendor's scene

TEST_F(SnapshotVolumeOpsTest, TargetIsMappedAskedAboutUnmappedAndDeletedOnEveryVendor) {
    for (const Scene& v : kScenes) {
        SCOPED_TRACE(v.name);
        const std::string uuid = volumeName(v, 3), path = volumePath(v.ns, uuid);
        ASSERT_FALSE(path.empty());
        Snapshot s;
        attach(s, v.ns, v.system);
        snapInfo(s, "", 5);
        // Half the vendors know the target by its path too, beside the
        // UUID recorded when it was made.
        const bool byPath = v.name == std::string("ibmsvc") || v.name == std::string("lsi") ||
                            v.name == std::string("fujitsu");
        viewInfo(s, uuid, byPath ? path : "", kHostA);

        EXPECT_EQ(14, s.IsSnapMapped());
        clearLog();
        ASSERT_EQ(0, s.MapSnap()) << cap.dump();
        const auto exposed = requestsOf("ExposePaths");
        ASSERT_FALSE(exposed.empty());
        EXPECT_EQ(uuid, param(exposed.back(), "LUNames"));
        // The host's view when the command finds it, else the host's ports.
        if (param(exposed.back(), "InitiatorPortIDs") == "null")
            EXPECT_NE("null", param(exposed.back(), "ProtocolControllers"));
        else
            EXPECT_EQ(kHostA, param(exposed.back(), "InitiatorPortIDs"));
        EXPECT_EQ("2", param(exposed.back(), "DeviceAccesses"));
        EXPECT_TRUE(cap.contains("Device " + uuid + " Mapping Success"));
        EXPECT_EQ(9, s.IsSnapMapped());
        s.m_InitiatorPorts = kPB1;
        EXPECT_EQ(10, s.IsSnapMapped());
        s.m_InitiatorPorts = kHostA;

        clearLog();
        EXPECT_EQ(21, s.SnapDelete()) << "a mapped target is kept";
        EXPECT_EQ(650006, s.m_LastError);
        EXPECT_TRUE(calls().empty());
        EXPECT_FALSE(nameAt(v.ns, path).empty());

        EXPECT_EQ(0, s.UnmapSnap());
        EXPECT_EQ(14, s.IsSnapMapped());
        clearLog();
        EXPECT_EQ(0, s.UnmapSnap()) << "not mapped is unmapped";
        EXPECT_TRUE(cap.contains("Device " + uuid + " Unmapping Failed, Not Mapped to any Host"));
        EXPECT_TRUE(cap.contains("Device " + uuid + " Unmapping Success"));

        ASSERT_EQ(20, s.SnapDelete());
        EXPECT_TRUE(nameAt(v.ns, path).empty()) << "the volume is gone";
        EXPECT_FALSE(s.m_Connection.HasClient());
    }
}

// A provider that answers the mapping methods with jobs: MapSnap and
// UnmapSnap succeed when the jobs completed and the provider shows the
// target in, then out of, the host's view; a mapping job that fails, or
// vanishes with nothing done, is a failure that names the job.
TEST_F(SnapshotVolumeOpsTest, MappingThroughJobsOnEveryVendor) {
    // The views (by DeviceID) that present the volume, read from the provider.
    auto viewsOf = [&](const Scene& v, const std::string& path) {
        return provider->withRepository([&](smissim::Repository& repo) {
            Strings out;
            const std::string key = smissim::normalPath(CIMObjectPath(String(path)));
            for (const CIMInstance* view : repo.instancesOf(CIMNamespaceName(v.ns), CIMName("CIM_ProtocolController")))
                for (const CIMObjectPath& held :
                     smissim::masking::volumesOfView(repo, CIMNamespaceName(v.ns), view->getPath()))
                    if (smissim::normalPath(held) == key) out.push_back(view->getPath().toString().str());
            return out;
        });
    };
    for (const Scene& v : kScenes) {
        SCOPED_TRACE(v.name);
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = 2;
        provider->setOptions(o);
        const std::string uuid = volumeName(v, 3), path = volumePath(v.ns, uuid);
        ASSERT_FALSE(path.empty());
        Snapshot s;
        attach(s, v.ns, v.system);
        snapInfo(s, "", 4);
        viewInfo(s, uuid, path, kHostA);

        script({{"method", "ExposePaths"}, {"job", {{"ending", "failed"}, {"polls", 1}}}});
        EXPECT_EQ(1, s.MapSnap());
        EXPECT_EQ(10, s.m_LastError);
        EXPECT_EQ(0u, s.m_LastErrorMsg.rfind("Error: mapping failed: ExposePaths on ", 0)) << s.m_LastErrorMsg;
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ended Exception (state 10)")) << s.m_LastErrorMsg;
        EXPECT_TRUE(viewsOf(v, path).empty());
        provider->clearResults();

        // A job that vanished with nothing done: the view, read back, does not hold the target.
        script({{"method", "ExposePaths"}, {"job", {{"ending", "vanish"}, {"polls", 1}}}});
        EXPECT_EQ(1, s.MapSnap());
        EXPECT_NE(0, s.m_LastError);
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ExposePaths on ")) << s.m_LastErrorMsg;
        EXPECT_TRUE(viewsOf(v, path).empty());
        provider->clearResults();

        ASSERT_EQ(0, s.MapSnap()) << s.m_LastError << " " << s.m_LastErrorMsg << cap.dump();
        EXPECT_FALSE(viewsOf(v, path).empty());
        EXPECT_FALSE(sleeps().empty()) << "the job was watched";
        EXPECT_EQ(9, s.IsSnapMapped());

        ASSERT_EQ(0, s.UnmapSnap()) << s.m_LastError << " " << s.m_LastErrorMsg << cap.dump();
        EXPECT_TRUE(viewsOf(v, path).empty());
        EXPECT_EQ(14, s.IsSnapMapped());
        reload();
    }
}

TEST_F(SnapshotVolumeOpsTest, MapSnapReportsEachRefusalWithItsText) {
    const Scene& v = kScenes[0];
    const std::string uuid = volumeName(v, 3);
    struct Case {
        std::string ports;
        int returned;
        const char* text;  // the error text (with a code of its own: its beginning)
        int code = 0;      // the error code; 0: the returned value
    };
    const std::vector<Case> cases = {
        {kIscsiPort, 4098,
         "Invalid Initiator port[s] iqn.1994-05.com.example:hosti supplied, please check iSCSI is supported with the "
         "Storage Array"},
        {kHostA, 4098,
         "Invalid Initiator port[s] 10000000C9A1B2A1,10000000C9A1B2A2 supplied, please check FC is supported with the "
         "Storage Array"},
        {kHostA, 4097, "Invalid LUN ID 60000000000000000000000000000003 supplied"},
        {kHostA, 5, "Invalid parameter supplied for SMIS operation"},
        // A started job is watched; one the answer does not name leaves the
        // outcome unknown: a failure that says so.
        {kHostA, 4096, "Error: mapping failed: ExposePaths on ", 3},
        {kHostA, 7, "Error: mapping failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returned);
        Snapshot s;
        attach(s, v.ns, v.system);
        viewInfo(s, uuid, "", c.ports);
        script({{"method", "ExposePaths"}, {"returnValue", c.returned}});
        EXPECT_EQ(1, s.MapSnap());
        EXPECT_EQ(c.code != 0 ? c.code : c.returned, s.m_LastError);
        const std::string text = c.text;
        if (c.code != 0) {
            EXPECT_EQ(0u, s.m_LastErrorMsg.rfind(text, 0)) << s.m_LastErrorMsg;
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("the provider started a job and named none: outcome unknown"))
                << s.m_LastErrorMsg;
        } else {
            EXPECT_EQ(text, s.m_LastErrorMsg);
        }
        provider->clearResults();
    }

    Snapshot none;
    attach(none, v.ns, v.system);
    viewInfo(none, uuid, "", kHostA, 99);
    clearLog();
    EXPECT_EQ(1, none.MapSnap());
    EXPECT_TRUE(cap.contains("Invalid Parameters"));
    EXPECT_EQ(0u, server->log().entries().size());
}

// The provider answers the unmapping with a plain value (no job, no CIM
// error): the answer is the cause, never the code of no answer. A mapping
// whose every answer becomes the ports' text (no view of the host yet)
// names the provider's own answer beside it.
TEST_F(SnapshotVolumeOpsTest, UnmapAndMapNameTheProvidersPlainAnswer) {
    const Scene& v = kScenes[0];
    const std::string uuid = volumeName(v, 3);
    for (int returned : {1, 4, 5}) {
        SCOPED_TRACE(returned);
        Snapshot s;
        attach(s, v.ns, v.system);
        viewInfo(s, uuid, "", kHostA);
        ASSERT_EQ(0, s.MapSnap()) << s.m_LastErrorMsg;
        script({{"method", "HidePaths"}, {"returnValue", returned}});
        EXPECT_EQ(1, s.UnmapSnap());
        EXPECT_NE(3, s.m_LastError) << s.m_LastErrorMsg;
        EXPECT_EQ(0u, s.m_LastErrorMsg.find("Snapshot::UnmapSnap: HidePaths on ")) << s.m_LastErrorMsg;
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(" answered " + std::to_string(returned))) << s.m_LastErrorMsg;
        provider->clearResults();
        ASSERT_EQ(0, s.UnmapSnap()) << s.m_LastErrorMsg;
    }
    // A host with no view: every refusal reads as the ports' text, the
    // provider's own answer named after it.
    for (int returned : {4, 5}) {
        SCOPED_TRACE(returned);
        Snapshot s;
        attach(s, v.ns, v.system);
        viewInfo(s, uuid, "", "10000000C9FEED01");
        script({{"method", "ExposePaths"}, {"returnValue", returned}});
        EXPECT_EQ(1, s.MapSnap());
        EXPECT_EQ(0u, s.m_LastErrorMsg.find("Invalid Initiator port[s] ")) << s.m_LastErrorMsg;
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("ExposePaths on ")) << s.m_LastErrorMsg;
        EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find(" answered " + std::to_string(returned))) << s.m_LastErrorMsg;
        provider->clearResults();
    }
}

TEST_F(SnapshotVolumeOpsTest, IsSnapMappedChecksTheTargetFirstAndMapsTheCommandsAnswer) {
    const Scene& v = kScenes[0];
    const std::string uuid = volumeName(v, 1), path = volumePath(v.ns, uuid);
    struct Case {
        const char* label;
        std::string system, target, targetPath;
        std::function<void()> before;  // run just before the mapping query
        bool replaced;                 // another volume under the path
        bool asked;                    // whether the mapping query is made
        int code;
    };
    const std::vector<Case> cases = {
        // A part of a UUID names no volume: the check finds none, nothing is asked.
        {"no such volume", kCluster, v.volumePrefix, "", nullptr, false, false, 60542},
        {"no such system", "NO-SUCH-SYSTEM", uuid, path, nullptr, false, true, 650015},
        {"the query fails", kCluster, uuid, path,
         [&] { smistest::failNext(*server, CIM_ERR_FAILED, "EnumerateInstanceNames"); }, false, true,
         CIM_ERR_FAILED},  // the provider's code
        {"another volume under the path", kCluster, uuid, path, nullptr, true, false, 60542},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Snapshot s;
        attach(s, v.ns, c.system);
        viewInfo(s, c.target, c.targetPath, kPA1);
        bool asked = false;
        s.SetCommandHook([&](const char*) {
            asked = true;
            if (c.before) c.before();
        });
        if (c.replaced) recreate(v.ns, path);
        EXPECT_EQ(0, s.IsSnapMapped());
        EXPECT_EQ(c.asked, asked);
        EXPECT_EQ(c.code, s.m_LastError) << s.m_LastErrorMsg;
    }
}

// ---------------------------------------------------------------------------
// Delete and detach

TEST_F(SnapshotVolumeOpsTest, LsiSnapshotIsDetachedNotReturnedToThePool) {
    for (bool withSource : {true, false}) {
        SCOPED_TRACE(withSource ? "with source" : "without source");
        reload();
        Snapshot s;
        attach(s, kLsi, kLsiSystem);
        snapInfo(s, kLsiSource, 4);
        ASSERT_EQ(1, s.PrepareSnap());
        ASSERT_EQ(5, s.SnapCreate());
        const std::string target = s.m_TargetDevPath;
        ASSERT_FALSE(nameAt(kLsi, target).empty());
        if (!withSource) s.m_SourceDev.clear();
        clearLog();
        if (!withSource) {
            EXPECT_EQ(21, s.SnapDelete());
            EXPECT_TRUE(calls().empty());
            EXPECT_FALSE(nameAt(kLsi, target).empty());
            continue;
        }
        ASSERT_EQ(20, s.SnapDelete()) << cap.dump();
        const auto modified = requestsOf("ModifySynchronization");
        ASSERT_EQ(1u, modified.size());
        EXPECT_EQ("2", param(modified[0], "Operation"));
        EXPECT_TRUE(requestsOf("ReturnToStoragePool").empty());
        EXPECT_TRUE(nameAt(kLsi, target).empty()) << "the snapshot volume went with its relation";
    }
}

// Device numbers are reused: a stored path may name a new volume. A target
// deleted or replaced behind the host's back is already gone for it, and
// nothing is sent to the array.
TEST_F(SnapshotVolumeOpsTest, TargetGoneOrReplacedIsNeverTouched) {
    const Scene& v = kScenes[0];
    const std::string uuid = volumeName(v, 3);
    enum class Known { Path, Uuid, Both };
    enum class Op { Delete, Detach, Attach };
    struct Case {
        bool replaced;
        Known known;
        Op op;
    };
    std::vector<Case> cases;
    for (Op op : {Op::Delete, Op::Detach, Op::Attach}) {
        // An attach sends its target by the UUID alone.
        for (Known k : {Known::Path, Known::Uuid, Known::Both})
            if (op != Op::Attach || k != Known::Path) cases.push_back({false, k, op});
        // Only a known UUID tells a new volume under the path from the target.
        for (Known k : {Known::Uuid, Known::Both}) cases.push_back({true, k, op});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replaced ? "replaced" : "deleted") + " known by " +
                     (c.known == Known::Path ? "path" : c.known == Known::Uuid ? "UUID" : "both") +
                     (c.op == Op::Detach ? ", detach" : c.op == Op::Attach ? ", attach" : ", delete"));
        reload();
        const std::string path = volumePath(v.ns, uuid);
        Snapshot s;
        attach(s, v.ns, v.system);
        snapInfo(s, "60050768018106A4A800000000000010", 5);
        s.m_TargetDev = c.known == Known::Path ? "" : uuid;
        s.m_TargetDevPath = c.known == Known::Uuid ? "" : path;
        std::string newName;
        if (c.replaced) newName = recreate(v.ns, path);
        else deleteVolume(v.ns, path);
        clearLog();
        if (c.op == Op::Detach) {
            EXPECT_EQ(0, s.DetachSnap());
            EXPECT_EQ(650008, s.m_LastError);
        } else if (c.op == Op::Attach) {
            EXPECT_EQ(0, s.AttachCloneVolume("5"));
            EXPECT_EQ(650008, s.m_LastError);
            EXPECT_NE(std::string::npos, s.m_LastErrorMsg.find("is gone or replaced: nothing attached, nothing sent"))
                << s.m_LastErrorMsg;
        } else {
            EXPECT_EQ(20, s.SnapDelete());
        }
        EXPECT_TRUE(calls().empty()) << "no method sent";
        if (c.replaced) {
            EXPECT_EQ(newName, nameAt(v.ns, path)) << "the new volume stays";
            EXPECT_NE(uuid, newName);
        }
        EXPECT_FALSE(s.m_Connection.HasClient());
    }
}

// A refused login (HTTP 401) answers every read with nothing: that is no
// vanished target.
TEST_F(SnapshotVolumeOpsTest, RefusedLoginIsNoVanishedTarget) {
    const Scene& v = kScenes[0];
    const std::string uuid = volumeName(v, 3), path = volumePath(v.ns, uuid);
    struct Case {
        const char* op;
        std::function<int(Snapshot&)> run;
        int result;
        int code;  // the refused login's, on every row it stops
    };
    const std::vector<Case> cases = {
        {"SnapDelete", [](Snapshot& s) { return s.SnapDelete(); }, 21, 60555},
        {"DetachSnap", [](Snapshot& s) { return s.DetachSnap(); }, 21, 60555},
        {"IsSnapMapped", [](Snapshot& s) { return s.IsSnapMapped(); }, 0, 60555},
        // Nor is it a missing pool.
        {"CreateCloneVolume",
         [](Snapshot& s) {
             s.m_DGName = "mdiskgrp0";
             s.m_StrictDG = true;
             return s.CreateCloneVolume();
         },
         0, 60555},
    };
    for (const Case& c : cases) {
        for (bool byPath : {true, false}) {
            SCOPED_TRACE(std::string(c.op) + (byPath ? " by path" : " by UUID"));
            Snapshot s;
            attach(s, v.ns, v.system);
            snapInfo(s, "60050768018106A4A800000000000010", 5);
            viewInfo(s, byPath ? "" : uuid, byPath ? path : "", kPA1);
            s.m_LastError = -1;
            server->faults().unauthorized(1000);
            clearLog();
            EXPECT_EQ(c.result, c.run(s));
            EXPECT_EQ(c.code, s.m_LastError) << s.m_LastErrorMsg;
            EXPECT_TRUE(calls().empty());
            server->faults().clear();
            EXPECT_EQ(uuid, nameAt(v.ns, path)) << "the volume is still there";
        }
    }
}

// ---------------------------------------------------------------------------
// The throw-away requests of a faulty environment

TEST_F(SnapshotVolumeOpsTest, FaultRetryWarmsUpWithoutCreatingOrHalfDoing) {
    faultRetry();

    // A new volume: one read of the storage configuration service, then a
    // single creation.
    Snapshot clone;
    attach(clone, kIbm, kCluster);
    snapInfo(clone, "60050768018106A4A800000000000030", 5, "mdiskgrp0");
    clearLog();
    ASSERT_EQ(1, clone.CreateCloneVolume()) << cap.dump();
    EXPECT_EQ(1u, requestsOf("CreateOrModifyElementFromStoragePool").size());
    std::size_t serviceReads = 0;
    bool beforeCreation = false;
    for (const auto& r : server->log().entries()) {
        if (r.operation == "GetInstance" && r.object.find("StorageConfigurationService") != std::string::npos) {
            ++serviceReads;
            beforeCreation = requestsOf("CreateOrModifyElementFromStoragePool").empty() ||
                             r.sequence < requestsOf("CreateOrModifyElementFromStoragePool")[0].sequence;
        }
    }
    EXPECT_EQ(1u, serviceReads);
    EXPECT_TRUE(beforeCreation);
    EXPECT_TRUE(cap.contains("Pegasus retry in faulty environment"));

    // Attaching: the probe (the source as its own replica) is refused before
    // it is sent, the real attach makes the one relation.
    const std::size_t relations = shown(kIbm)["relations"].size();
    clearLog();
    ASSERT_EQ(1, clone.AttachCloneVolume("5")) << cap.dump();
    EXPECT_TRUE(cap.contains("is named as its own replica")) << cap.dump();
    const auto attached = requestsOf("AttachReplica");
    ASSERT_EQ(1u, attached.size());
    EXPECT_NE(param(attached[0], "SourceElement"), param(attached[0], "TargetElement"));
    EXPECT_EQ(relations + 1, shown(kIbm)["relations"].size());

    // Mapping: the copy with access 23 is refused, the target is mapped
    // read-write.
    const Scene& v = kScenes[0];
    Snapshot map;
    attach(map, v.ns, v.system);
    viewInfo(map, volumeName(v, 3), "", kHostA);
    clearLog();
    ASSERT_EQ(0, map.MapSnap());
    const auto exposed = requestsOf("ExposePaths");
    ASSERT_EQ(2u, exposed.size());
    EXPECT_EQ("23", param(exposed[0], "DeviceAccesses"));
    EXPECT_EQ("2", param(exposed[1], "DeviceAccesses"));
    EXPECT_EQ(9, map.IsSnapMapped());
    // Unmapping twice: the second answers "not mapped", read as success.
    EXPECT_EQ(0, map.UnmapSnap());
    EXPECT_EQ(14, map.IsSnapMapped());

    // A delete sends the UUID, twice; the second finds nothing.
    clearLog();
    map.m_TargetDevPath = volumePath(v.ns, volumeName(v, 3));
    ASSERT_EQ(20, map.SnapDelete());
    EXPECT_EQ(1u, requestsOf("ReturnToStoragePool").size());
    EXPECT_TRUE(cap.contains("Supplied source volume is not a object path, assuming UUID(Name)"));

    // An LSI-family snapshot is detached once.
    Snapshot lsi;
    attach(lsi, kLsi, kLsiSystem);
    snapInfo(lsi, kLsiSource, 4);
    ASSERT_EQ(1, lsi.PrepareSnap());
    ASSERT_EQ(5, lsi.SnapCreate());
    clearLog();
    ASSERT_EQ(20, lsi.SnapDelete()) << cap.dump();
    EXPECT_EQ(1u, requestsOf("ModifySynchronization").size());
}

TEST_F(SnapshotVolumeOpsTest, RefusedConnectionGivesEachOperationsFailureWithCode3) {
    struct Case {
        const char* op;
        std::function<int(Snapshot&)> run;
        int result;
    };
    const std::vector<Case> cases = {
        {"CreateCloneVolume", [](Snapshot& s) { return s.CreateCloneVolume(); }, 0},
        {"AttachCloneVolume", [](Snapshot& s) { return s.AttachCloneVolume("5"); }, 0},
        {"MapSnap", [](Snapshot& s) { return s.MapSnap(); }, 1},
        {"UnmapSnap", [](Snapshot& s) { return s.UnmapSnap(); }, 1},
        {"IsSnapMapped", [](Snapshot& s) { return s.IsSnapMapped(); }, 0},
        {"SnapDelete", [](Snapshot& s) { return s.SnapDelete(); }, 21},
        {"DetachSnap", [](Snapshot& s) { return s.DetachSnap(); }, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Snapshot s;
        attach(s, kIbm, kCluster, true);
        snapInfo(s, "60050768018106A4A800000000000010", 5);
        viewInfo(s, "60000000000000000000000000000003", "", kHostA);
        EXPECT_EQ(c.result, c.run(s));
        EXPECT_EQ(3, s.m_LastError);
        EXPECT_EQ(std::string("Snapshot::") + c.op + ": Connection to CIMOM failed", s.m_LastErrorMsg);
    }
}

}  // namespace

}  // namespace snapshot_volume_ops_test
