// The SMI-S command object against an in-process smis-sim on the shipped
// fixtures: the command conventions (null test, list splitting, typed
// parameters, the return-value reading, the handlers, the lock, the login
// refused during a command) and the hardware-ID collection commands, seen
// from the provider's request log and its repository.
#include "OmSmisConfig.h"
#include "OmSmisSnapshot.h"
#include "ProviderTest.h"
#include "SmisAction.h"

#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/OMPlatformInfo.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace smis_action_test {

using namespace Pegasus;

namespace {

const char kUser[] = "action-user";
const char kPassword[] = "Act10n-Pw-7";
const char kCluster[] = "0000020060C14A2C";            // IBM SVC, root/ibm
const char kEternus[] = "ET092DCU#4601234567";         // Fujitsu, root/eternus

using Strings = std::vector<std::string>;

class SmisActionTest : public smistest::SleepingProviderTest {
protected:
    SmisActionTest() : SleepingProviderTest(kUser, kPassword) {}

    // Members of the collection named so (ignoring case) in the namespace.
    Strings members(const std::string& ns, const std::string& name) {
        return provider->withRepository([&](smissim::Repository& repo) {
            Strings ids;
            CIMObjectPath collection;
            for (const CIMInstance* c : repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_SystemSpecificCollection"))) {
                const Uint32 at = c->findProperty(CIMName("ElementName"));
                String value;
                if (at != PEG_NOT_FOUND) c->getProperty(at).getValue().get(value);
                if (String::equalNoCase(value, String(name))) collection = c->getPath();
            }
            for (const CIMInstance* a : repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_MemberOfCollection"))) {
                CIMObjectPath c, m;
                a->getProperty(a->findProperty(CIMName("Collection"))).getValue().get(c);
                a->getProperty(a->findProperty(CIMName("Member"))).getValue().get(m);
                if (smissim::normalPath(c) != smissim::normalPath(collection)) continue;
                const CIMInstance* id = repo.findInstance(CIMNamespaceName(ns), m);
                String storageId;
                if (id) id->getProperty(id->findProperty(CIMName("StorageID"))).getValue().get(storageId);
                ids.push_back(storageId.str());
            }
            return ids;
        });
    }

    bool logged(const std::string& part) const { return cap.contains(part); }

    SmisAction action;
};

TEST_F(SmisActionTest, CommandObjectAndCarrierStartWithOpTypeZero) {
    EXPECT_EQ(0, SmisAction().GetOpType());
    OM_SMIS_SNAP::Snapshot snapshot;
    EXPECT_EQ(0, static_cast<SmisAction&>(snapshot).GetOpType());
    // The carrier runs the commands on its own connection.
    Strings args = {kCluster, "hostA"};
    EXPECT_EQ(OM_SMIS_ERR_INSUFFICIENT_ARGS, snapshot.AddPortsToHardwareIDCollection(snapshot.m_Connection, args));
}

TEST_F(SmisActionTest, AbsentArgumentsAndListsFollowTheConventions) {
    EXPECT_TRUE(SmisAction::IsNullArg("null"));
    EXPECT_TRUE(SmisAction::IsNullArg("xnullx"));
    EXPECT_FALSE(SmisAction::IsNullArg("NULL"));
    EXPECT_TRUE(SmisAction::IsAbsentArg({"a"}, 1));
    EXPECT_FALSE(SmisAction::IsAbsentArg({"a", "NULL"}, 1));
    const Array<String> list = action.InputToStringArray(",a,,b,", ',');
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("a", list[0].str());
    EXPECT_EQ("b", list[1].str());
}

// A missing collection is created (typed null HardwareIDs), looked up again
// and filled; a second call with the name in other letter case only adds.
TEST_F(SmisActionTest, AddPortsCreatesTheCollectionOnceThenAdds) {
    struct Case {
        const char* ns;
        const char* system;
    } cases[] = {{"root/ibm", kCluster}, {"root/eternus", kEternus}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = connect(c.ns);
        Strings args = {c.system, "hostA", "P1,P2"};
        ASSERT_EQ(0, action.AddPortsToHardwareIDCollection(conn, args));
        auto log = calls();
        ASSERT_EQ(2u, log.size());
        EXPECT_EQ("CreateHardwareIDCollection", log[0].operation);
        ASSERT_EQ(2u, log[0].params.size());
        EXPECT_EQ("ElementName", log[0].params[0].name);
        EXPECT_EQ("string", log[0].params[0].type);
        EXPECT_EQ("hostA", log[0].params[0].value);
        EXPECT_EQ("HardwareIDs", log[0].params[1].name);
        // A typed null: its type on the wire, no value (CIM-XML carries no
        // array mark for a null value).
        EXPECT_EQ("string", log[0].params[1].type);
        EXPECT_TRUE(log[0].params[1].isNull);
        EXPECT_EQ("AddHardwareIDsToCollection", log[1].operation);
        ASSERT_EQ(2u, log[1].params.size());
        EXPECT_EQ("Collection", log[1].params[0].name);
        EXPECT_EQ("reference", log[1].params[0].type);
        EXPECT_EQ("HardwareIDs", log[1].params[1].name);
        EXPECT_EQ("P1,P2", log[1].params[1].value);
        // The lookups between them: the collection is searched again after creation.
        Strings ops = server->log().operations();
        EXPECT_EQ(2, std::count(ops.begin(), ops.end(), std::string("EnumerateInstances")))
            << ::testing::PrintToString(ops);
        EXPECT_TRUE(logged(" GetHardwareIdCollection object (hostA) not found Creating new one..."));
        EXPECT_EQ((Strings{"P1", "P2"}), members(c.ns, "hostA"));

        server->log().clear();
        args = {c.system, "HOSTA", "P3"};
        ASSERT_EQ(0, action.AddPortsToHardwareIDCollection(conn, args));
        EXPECT_EQ((Strings{"AddHardwareIDsToCollection"}), methods());
        EXPECT_EQ((Strings{"P1", "P2", "P3"}), members(c.ns, "hostA"));
    }
}

// A provider that answers the collection methods with jobs: each job is
// watched to its end, the collection made before the ports are added to it.
TEST_F(SmisActionTest, CollectionJobsAreWatchedToTheirEnd) {
    OmCimConnection& conn = connect("root/eternus");
    smissim::ProviderOptions o = provider->options();
    o.jobPolls = 2;
    provider->setOptions(o);
    Strings args = {kEternus, "hostA", "P1,P2"};
    EXPECT_EQ(0, action.AddPortsToHardwareIDCollection(conn, args)) << cap.dump();
    EXPECT_EQ((Strings{"CreateHardwareIDCollection", "AddHardwareIDsToCollection"}), methods());
    EXPECT_EQ((Strings{"P1", "P2"}), members("root/eternus", "hostA"));
    EXPECT_FALSE(sleeps().empty());
}

// What the provider answers, and what the command makes of it.
TEST_F(SmisActionTest, AnswersOfTheProviderBecomeResults) {
    struct Case {
        const char* what;
        nlohmann::json scripted;  // null: none
        Strings args;
        int result;
        Strings methods;
        const char* line;
        bool noRequest = false;
    } cases[] = {
        {"creation answers 4096", {{"method", "CreateHardwareIDCollection"}, {"returnValue", 4096}},
         {kCluster, "hostB", "P1"}, 1, {"CreateHardwareIDCollection"}, " Create HardwareIdCollection Failed (hostB)"},
        // A started job is watched: an answer that names none leaves the outcome unknown.
        {"add answers 4096", {{"method", "AddHardwareIDsToCollection"}, {"returnValue", 4096}},
         {kCluster, "backuphost01", "P1"}, 1, {"AddHardwareIDsToCollection"}, "the provider started a job and named none: outcome unknown"},
        {"IBM SVC add answers 4", {{"method", "AddHardwareIDsToCollection"}, {"returnValue", 4}},
         {kCluster, "backuphost01", "P1"}, 4, {"AddHardwareIDsToCollection"}, "Error: Error code not found!"},
        {"string return value", {{"method", "AddHardwareIDsToCollection"}, {"returnValue", {{"type", "string"}, {"value", "4096"}}}},
         {kCluster, "backuphost01", "P1"}, 1, {"AddHardwareIDsToCollection"}, "the provider started a job and named none: outcome unknown"},
        {"uint16 return value", {{"method", "AddHardwareIDsToCollection"}, {"returnValue", {{"type", "uint16"}, {"value", 0}}}},
         {kCluster, "backuphost01", "P1"}, 99999, {"AddHardwareIDsToCollection"}, "retVal = 99999"},
        {"CIM error", {{"method", "AddHardwareIDsToCollection"}, {"cimError", {{"code", 4}, {"description", "bad"}}}},
         {kCluster, "backuphost01", "P1"}, 1, {"AddHardwareIDsToCollection"}, "Caught CIMException: CIM_ERR_INVALID_PARAMETER"},
        // An unknown system has no collection: nothing is made, nothing sent.
        {"unknown system", nullptr, {"NOSUCHSYSTEM", "hostC", "P1"}, 650015, {}, "SystemName <NOSUCHSYSTEM> not found"},
        {"ports without entries", nullptr, {kCluster, "hostD", ",,"}, 650009, {}, "initPortList count (0)...Nothing todo", true},
        {"two arguments", nullptr, {kCluster, "hostD"}, 650009, {}, "Invalid parameter count (2)...Method failed", true},
    };
    OmCimConnection& conn = connect("root/ibm");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        provider->clearResults();
        server->log().clear();
        cap.clear();
        if (!c.scripted.is_null()) script(c.scripted);
        EXPECT_EQ(c.result, action.AddPortsToHardwareIDCollection(conn, c.args));
        EXPECT_EQ(c.methods, methods());
        EXPECT_TRUE(logged(c.line)) << cap.dump();
        if (c.noRequest) {
            EXPECT_TRUE(server->log().entries().empty());
        }
        // A started job is never read.
        for (const auto& op : server->log().operations()) EXPECT_NE("GetInstance", op);
    }
}

TEST_F(SmisActionTest, IbmSvcErrorReachesAnAttachedDescriptor) {
    OmCimConnection& conn = connect("root/ibm");
    OMSO::HostSnapInfo snap("snap1");
    action.SetSnapInfo(&snap);
    script({{"method", "AddHardwareIDsToCollection"}, {"returnValue", 4}});
    Strings args = {kCluster, "backuphost01", "P1"};
    EXPECT_EQ(4, action.AddPortsToHardwareIDCollection(conn, args));
    EXPECT_EQ(4, snap.errorCode());
    EXPECT_EQ("Error code not found!", snap.errorText());
    action.SetSnapInfo(nullptr);
}

TEST_F(SmisActionTest, CreatedUnderAnotherNameIsAFailedCreation) {
    OmCimConnection& conn = connect("root/ibm");
    smissim::ProviderOptions o = provider->options();
    o.hardwareIdCollectionName = "renamed";
    provider->setOptions(o);
    Strings args = {kCluster, "hostE", "P1"};
    EXPECT_EQ(1, action.AddPortsToHardwareIDCollection(conn, args));
    EXPECT_TRUE(logged(" Create HardwareIdCollection2 Failed (hostE)"));
    EXPECT_EQ((Strings{"CreateHardwareIDCollection"}), methods());
}

TEST_F(SmisActionTest, DeletingACollectionIsRefusedWithoutARequest) {
    OmCimConnection& conn = connect("root/ibm");
    EXPECT_EQ(1, action.DeleteHardwareIDCollection(conn, kCluster, "backuphost01"));
    EXPECT_TRUE(server->log().entries().empty());
    EXPECT_TRUE(logged("not supported"));
}

TEST_F(SmisActionTest, CreateOnAMissingServiceIs650015) {
    OmCimConnection& conn = connect("root/ibm");
    EXPECT_EQ(650015, action.CreateStorageHardwareIDCollection(conn, "NOSUCHSYSTEM", "hostF"));
    EXPECT_TRUE(logged("Class CIM_StorageHardwareIDManagementService for system NOSUCHSYSTEM not found"));
    EXPECT_TRUE(methods().empty());
}

TEST_F(SmisActionTest, UnconnectedCommandsFailWithoutCrashing) {
    OmCimConnection conn;
    Strings args = {kCluster, "hostA", "P1"};
    EXPECT_EQ(1, action.AddPortsToHardwareIDCollection(conn, args));
    EXPECT_EQ(1, action.CreateStorageHardwareIDCollection(conn, kCluster, "hostA"));
}

// A refused login makes the lookups answer "nothing there"; the command
// takes that for a failure, and the flag stays set for the caller.
TEST_F(SmisActionTest, RefusedLoginIsAFailureNotAMissingService) {
    OmCimConnection& conn = connect("root/ibm");
    server->faults().unauthorized(1);
    EXPECT_EQ(1, action.CreateStorageHardwareIDCollection(conn, kCluster, "hostG"));
    EXPECT_TRUE(conn.GetErrorFlag());
    EXPECT_TRUE(logged("HTTP 401"));
    EXPECT_TRUE(methods().empty());

    // A flag the caller had stays set through a command that raises none.
    EXPECT_EQ(650015, action.CreateStorageHardwareIDCollection(conn, "NOSUCHSYSTEM", "hostG"));
    EXPECT_TRUE(conn.GetErrorFlag());
    conn.SetErrorFlag(false);
    EXPECT_EQ(650015, action.CreateStorageHardwareIDCollection(conn, "NOSUCHSYSTEM", "hostG"));
    EXPECT_FALSE(conn.GetErrorFlag());
}

// The lock around calls to LSI-family providers is free again once a call
// has thrown, before any handler runs.
TEST_F(SmisActionTest, SerialisingLockIsFreeAfterAThrow) {
    OmCimConnection& conn = connect("root/LsiArray13");
    CIMObjectPath service;
    ASSERT_TRUE(action.ValidateSystemName(conn, "60080e500023c7340000", "CIM_StorageHardwareIDManagementService", service));
    script({{"method", "AddHardwareIDsToCollection"}, {"cimError", {{"code", 1}, {"description", "boom"}}}});
    SmisInParams in;
    in.AddStrings("HardwareIDs", Array<String>());
    EXPECT_THROW(action.InvokeMethod(conn, service, "AddHardwareIDsToCollection", in, "t", "l", "%s %u %u %u", true),
                 CIMException);
    auto other = std::async(std::launch::async, [] {
        const bool got = SmisAction::m_Lock().enter(false);
        if (got) SmisAction::m_Lock().leave();
        return got;
    });
    EXPECT_TRUE(other.get());
}

TEST(SmisConfigTest, AbsentSettingKeepsThePreset) {
    OMPlatformInfo::reset();
    unsigned long number = 42;
    int signedValue = -7;
    EXPECT_FALSE(OmSmisConfig::GetNumber("n3PARJobRetryCount", number));
    EXPECT_FALSE(OmSmisConfig::GetInt("n3PARJobRetryCount", signedValue));
    EXPECT_EQ(42u, number);
    EXPECT_EQ(-7, signedValue);
    OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "n3PARJobRetryCount", "-3");
    EXPECT_TRUE(OmSmisConfig::GetInt("n3PARJobRetryCount", signedValue));
    EXPECT_EQ(-3, signedValue);
    OMPlatformInfo::setValue(OmSmisConfig::HostmodSection(), "n3PARJobRetryCount", "720");
    EXPECT_TRUE(OmSmisConfig::GetNumber("n3PARJobRetryCount", number));
    EXPECT_EQ(720u, number);
    OMPlatformInfo::reset();
}

}  // namespace

}  // namespace smis_action_test
