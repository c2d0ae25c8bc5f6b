// The replication methods of smis-sim's SAN-backed root/emc over the wire
// (in process, loopback): what they refuse and that a refusal changes
// nothing, the synchronization operations on a clone's session, and the
// device-property reads of the array interface on fixture volumes whose
// properties are missing or mistyped.
#include "TempDir.h"
#include "ArrayAPI_SMIS.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <simarray/control.h>
#include <simarray/copy.h>
#include <simarray/store.h>

#include <cim/CIMClient.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replica_provider_test {

using namespace Pegasus;

namespace {

const char kUser[] = "replica-admin";
const char kPassword[] = "Cl0ne-Pw-77";
const char kArray[] = "000197800123";
const CIMNamespaceName kEmc("root/emc");

const char* kScenario = R"({"arrays": [
  {"symmId": "000197800123", "model": "VMAX-1SE",
   "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}, {"name": "0ABCF"}, {"name": "0ABD0", "config": 21}]},
  {"symmId": "000197800999", "model": "VMAX-1SE", "devices": [{"name": "00100"}]}]})";

CIMObjectPath volume(const std::string& device, const std::string& array = kArray) {
    return ArrayAPI_SMIS::VolumePath(device, array);
}

Array<CIMObjectPath> refs(std::initializer_list<CIMObjectPath> paths) {
    Array<CIMObjectPath> a;
    for (const auto& p : paths) a.append(p);
    return a;
}

using omtest::TempDir;

class ReplicaProvider : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<simarray::Store>(dir.file("state"));
        simarray::Controller(*store).seed(nlohmann::json::parse(kScenario));
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        san = smissim::EmcSanModel::attach(*provider, store->dir());
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();
        client.connect("127.0.0.1", server->port(), kUser, kPassword);
    }
    void TearDown() override {
        client.disconnect();
        server->stop();
    }

    Uint32 call(const CIMObjectPath& service, const char* method, const Array<CIMParamValue>& in,
                Array<CIMParamValue>* outParams = nullptr) {
        Array<CIMParamValue> out;
        const CIMValue rv = client.invokeMethod(kEmc, service, CIMName(method), in, out);
        if (outParams) *outParams = out;
        Uint32 rc = 0;
        rv.get(rc);
        return rc;
    }
    Uint32 create(const Array<CIMParamValue>& in) {
        return call(ArrayAPI_SMIS::ReplicationServicePath(kArray), "CreateListReplica", in);
    }
    std::string arrays() const { return nlohmann::json(store->read().arrays).dump(); }
    nlohmann::json sessions() const { return simarray::listPairs(store->read(), kArray, ""); }

    // The relation between two devices, as the provider names it.
    CIMObjectPath relation(const std::string& source, const std::string& target) {
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("Type", CIMValue(Uint16(2))));
        in.append(CIMParamValue("SyncType", CIMValue(Uint16(8))));
        EXPECT_EQ(0u, call(ArrayAPI_SMIS::ReplicationServicePath(kArray), "GetReplicationRelationshipInstances", in,
                           &out));
        for (const auto& p : out) {
            if (p.getParameterName().str() != "Synchronizations") continue;
            Array<CIMObjectPath> all;
            p.getValue().get(all);
            for (const auto& r : all) {
                const std::string text = r.toString().str();
                if (text.find(source) != std::string::npos && text.find(target) != std::string::npos) return r;
            }
        }
        return CIMObjectPath();
    }
    Uint32 modify(const Array<CIMObjectPath>& relations, Uint16 operation) {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Synchronization", CIMValue(relations)));
        in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        in.append(CIMParamValue("Operation", CIMValue(operation)));
        return call(ArrayAPI_SMIS::ReplicationServicePath(kArray), "ModifyListSynchronization", in);
    }
    int cloneState(const std::string& target) {
        for (const auto& p : sessions())
            if (p["target"] == target) return p["state"];
        return -1;
    }

    TempDir dir;
    std::unique_ptr<simarray::Store> store;
    std::shared_ptr<smissim::Provider> provider;
    std::shared_ptr<smissim::EmcSanModel> san;
    std::unique_ptr<smissim::SimServer> server;
    CIMClient client;
};

TEST_F(ReplicaProvider, RefusedCallsChangeNothing) {
    struct Case {
        const char* name;
        Uint32 expected;
        std::function<Array<CIMParamValue>()> in;
    };
    auto params = [](Array<CIMObjectPath> sources, Array<CIMObjectPath> targets, CIMValue syncType) {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("SourceElements", CIMValue(sources)));
        if (targets.size()) in.append(CIMParamValue("TargetElements", CIMValue(targets)));
        in.append(CIMParamValue("SyncType", syncType));
        return in;
    };
    const CIMValue clone(Uint16(8));
    const std::vector<Case> cases = {
        {"unknown volume", 5, [&] { return params(refs({volume("0ABCD")}), refs({volume("0FFFF")}), clone); }},
        {"volume of another array", 5,
         [&] { return params(refs({volume("0ABCD")}), refs({volume("00100", "000197800999")}), clone); }},
        {"a name holding a quote", 5,
         [&] { return params(refs({volume("0ABCD")}), refs({volume("0ABCE\",DeviceID=\"0ABCF")}), clone); }},
        {"unequal lists", 5,
         [&] { return params(refs({volume("0ABCD"), volume("0ABCD")}), refs({volume("0ABCE")}), clone); }},
        {"SyncType of another type", 5,
         [&] { return params(refs({volume("0ABCD")}), refs({volume("0ABCE")}), CIMValue(Uint32(8))); }},
        {"SourceElements not an array", 5,
         [&] {
             Array<CIMParamValue> in;
             in.append(CIMParamValue("SourceElements", CIMValue(volume("0ABCD"))));
             in.append(CIMParamValue("SyncType", clone));
             return in;
         }},
        {"unknown parameter", 5,
         [&] {
             Array<CIMParamValue> in = params(refs({volume("0ABCD")}), refs({volume("0ABCE")}), clone);
             in.append(CIMParamValue("Mode", CIMValue(Uint16(1))));
             return in;
         }},
        {"snapshots are not carried out", 1,
         [&] { return params(refs({volume("0ABCD")}), refs({volume("0ABCE")}), CIMValue(Uint16(7))); }},
        {"the copy model refuses a virtual device as a clone target", 4,
         [&] { return params(refs({volume("0ABCD"), volume("0ABCE")}), refs({volume("0ABCF"), volume("0ABD0")}),
                             clone); }},
    };
    const std::string before = arrays();
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, create(c.in())) << c.name;
        EXPECT_EQ(before, arrays()) << c.name;
    }

    // AttachReplica: copy types other than UnSyncAssoc are not carried out.
    for (Uint16 copyType : {Uint16(2), Uint16(3), Uint16(5)}) {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("SourceElement", CIMValue(volume("0ABCD"))));
        in.append(CIMParamValue("TargetElement", CIMValue(volume("0ABCE"))));
        in.append(CIMParamValue("CopyType", CIMValue(copyType)));
        EXPECT_EQ(1u, call(ArrayAPI_SMIS::StorageConfigurationServicePath(kArray), "AttachReplica", in)) << copyType;
    }
    // The relationship list needs its SyncType.
    Array<CIMParamValue> in;
    in.append(CIMParamValue("Type", CIMValue(Uint16(2))));
    EXPECT_EQ(5u, call(ArrayAPI_SMIS::ReplicationServicePath(kArray), "GetReplicationRelationshipInstances", in));
    EXPECT_EQ(before, arrays());
}

TEST_F(ReplicaProvider, SynchronizationOperationsDriveTheCloneSession) {
    Array<CIMParamValue> in;
    in.append(CIMParamValue("SourceElements", CIMValue(refs({volume("0ABCD")}))));
    in.append(CIMParamValue("TargetElements", CIMValue(refs({volume("0ABCE")}))));
    in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
    in.append(CIMParamValue("SyncType", CIMValue(Uint16(8))));
    ASSERT_EQ(0u, create(in));
    EXPECT_EQ(2, cloneState("0ABCE"));  // created and activated; copied at once here

    const CIMObjectPath r = relation("0ABCD", "0ABCE");
    ASSERT_FALSE(r.getClassName().isNull());
    struct Step {
        Uint16 operation;
        Uint32 rc;
        int state;  // of the session afterwards, -1: gone
    };
    const std::string unchanged = arrays();
    for (const Step& s : {Step{2, 1, 2}, Step{12, 1, 2}, Step{4, 4, 2}}) {
        EXPECT_EQ(s.rc, modify(refs({relation("0ABCD", "0ABCE")}), s.operation)) << s.operation;
        EXPECT_EQ(unchanged, arrays()) << s.operation;
    }
    for (const Step& s : {Step{14, 0, 12}, Step{4, 0, 2}, Step{15, 0, 8}, Step{8, 0, -1}}) {
        EXPECT_EQ(s.rc, modify(refs({relation("0ABCD", "0ABCE")}), s.operation)) << s.operation;
        EXPECT_EQ(s.state, cloneState("0ABCE")) << s.operation;
    }
    // The relation is gone with its session; naming it again is refused.
    EXPECT_EQ(5u, modify(refs({r}), 8));
    EXPECT_EQ(5u, modify(Array<CIMObjectPath>(), 8));
}

TEST_F(ReplicaProvider, WithJobPollsARefusalEndsTheJobAndChangesNothing) {
    smissim::ProviderOptions o = provider->options();
    o.jobPolls = 1;
    provider->setOptions(o);
    Array<CIMParamValue> in, out;
    in.append(CIMParamValue("SourceElements", CIMValue(refs({volume("0ABCD")}))));
    in.append(CIMParamValue("TargetElements", CIMValue(refs({volume("0ABD0")}))));
    in.append(CIMParamValue("SyncType", CIMValue(Uint16(8))));
    const std::string before = arrays();
    ASSERT_EQ(4096u, call(ArrayAPI_SMIS::ReplicationServicePath(kArray), "CreateListReplica", in, &out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(before, arrays()) << "nothing changes before the job's poll";
    CIMObjectPath job;
    out[0].getValue().get(job);
    const CIMInstance done = client.getInstance(kEmc, job);
    Array<Uint16> status;
    done.getProperty(done.findProperty(CIMName("OperationalStatus"))).getValue().get(status);
    EXPECT_EQ(std::vector<Uint16>({17, 6}), status.vec());
    Uint16 code = 0;
    done.getProperty(done.findProperty(CIMName("ErrorCode"))).getValue().get(code);
    EXPECT_EQ(4, code);
    EXPECT_EQ(before, arrays());
}

// Device properties on the fixture volumes, with their properties changed.
class FixtureProps : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        provider = std::make_shared<smissim::Provider>();
        smissim::loadFixtureDir(*provider, SMIS_FIXTURES_DIR);
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        server = std::make_unique<smissim::SimServer>(o, provider);
        server->start();
        api = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
        ArrayAPIInitParams p;
        p.sHost = "127.0.0.1";
        p.uiPort = static_cast<std::uint32_t>(server->port());
        p.sUser = kUser;
        p.sPassword = kPassword;
        ASSERT_TRUE(api->init(p)) << cap.dump();
    }
    void TearDown() override {
        api.reset();
        server->stop();
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }
    // Changes one property of a fixture volume: a new value, or none at all.
    void change(const char* device, const char* property, const CIMValue* value) {
        provider->withRepository([&](smissim::Repository& repo) {
            CIMInstance* v = repo.findInstance(kEmc, ArrayAPI_SMIS::VolumePath(device, "000194900123"));
            ASSERT_NE(nullptr, v);
            const Uint32 at = v->findProperty(CIMName(property));
            ASSERT_NE(PEG_NOT_FOUND, at);
            if (value) v->getProperty(at).setValue(*value);
            else v->removeProperty(at);
        });
    }

    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    OmSnapLogger logger{nullptr};
    boost::shared_ptr<ArrayAPI> api;
};

TEST_F(FixtureProps, MissingOrMistypedPropertiesDecideTheResult) {
    const CIMValue emptyStatus{Array<Uint16>()};
    const CIMValue narrowBlocks{Uint32(5)};
    change("0001A", "EMCIsComposite", nullptr);
    change("0001B", "OperationalStatus", &emptyStatus);
    change("0001C", "NumberOfBlocks", &narrowBlocks);

    Device noComposite;
    EXPECT_TRUE(api->devGetProps("000194900123", "0001A", noComposite)) << cap.dump();
    EXPECT_FALSE(noComposite.devProps->isComposite);
    EXPECT_EQ(2097152u, noComposite.devProps->numberOfBlocks);

    Device noStatus;
    EXPECT_FALSE(api->devGetProps("000194900123", "0001B", noStatus));
    ASSERT_TRUE(noStatus.devProps);
    EXPECT_EQ(2097152u, noStatus.devProps->numberOfBlocks);
    EXPECT_EQ("0001B", noStatus.devProps->caption);
    EXPECT_EQ("60000970000194900123533030303142", noStatus.devProps->wwn);
    EXPECT_FALSE(noStatus.devProps->isComposite);
    EXPECT_EQ(0, noStatus.devProps->opStatus);
    EXPECT_TRUE(cap.contains("ArrayAPI_SMIS::devGetProps", "Caught exception [index out of bounds]")) << cap.dump();

    Device narrow;
    EXPECT_FALSE(api->devGetProps("000194900123", "0001C", narrow));
    EXPECT_EQ(0u, narrow.devProps->numberOfBlocks);
}

}  // namespace

}  // namespace replica_provider_test
