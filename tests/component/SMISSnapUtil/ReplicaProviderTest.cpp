// The provider's replica model as the SMI-S utility finds it: replicas made
// by CreateReplica and AttachReplica on every vendor's shipped fixture are
// found where the utility's sync-path lookups look, change state as they are
// polled, carry their source's content, and are changed by
// ModifySynchronization; refused calls change nothing. Job waits go through
// the virtual host sleep.
#include "OmCimUtil.h"
#include "OmSmisJob.h"
#include "ProviderTest.h"

#include <smissim/Replication.h>

#include <host/LuUtils.h>

#include <functional>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replica_provider_test {

using namespace Pegasus;

namespace {

using Strings = std::vector<std::string>;

// Outcome of one extrinsic call: the method's numeric return value and its output parameters, from
// which the tests take the target and job paths.
struct Call {
    Uint32 rv = 0;
    Array<CIMParamValue> out;
};

// Helpers that take a connection go through the CIM client as the utility does, and such reads can
// move a job or a copy forward. The others reach into the provider's repository under
// withRepository and need no connection, so a test can check the stored state beside what the
// client sees.
class ReplicaTest : public smistest::ProviderTest {
protected:
    ReplicaTest() : ProviderTest("replica-user", "R3plica-Pw") {}

    // The sleep override is set through static calls and so outlives the fixture object. It is
    // switched on after the base set-up, and reset drops what an earlier test left in it.
    void SetUp() override {
        ProviderTest::SetUp();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
    }
    // The override is cleared last, so the base tear-down still runs under the virtual sleep and
    // the next test in the process starts without it.
    void TearDown() override {
        ProviderTest::TearDown();
        OMSO::HostSleep::clearOverride();
    }

    // Starts from the provider's current options and replaces three fields, leaving the rest as
    // they were. Since fujitsuGeneric defaults to false, a call with two arguments also switches
    // the generic relation names off again.
    void options(std::uint32_t jobPolls, std::uint32_t copyPolls, bool fujitsuGeneric = false) {
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = jobPolls;
        o.copyPolls = copyPolls;
        o.fujitsuGenericRelations = fujitsuGeneric;
        provider->setOptions(o);
    }

    // The stored path (namespace set) of the first instance of a class whose
    // property has that text; an empty path when none.
    CIMObjectPath find(const std::string& ns, const char* cls, const char* property, const std::string& value) {
        // The search runs inside the callback because the instance pointers belong to the
        // repository. What leaves it is a path held by value.
        return provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* i : repo.instancesOf(CIMNamespaceName(ns), CIMName(cls))) {
                // Values are compared as text, so a numeric property can be searched too: CopyType
                // with "4" finds a relation whose number is 4. An instance without the property is
                // passed over.
                const Uint32 at = i->findProperty(CIMName(property));
                if (at != PEG_NOT_FOUND && i->getProperty(at).getValue().toString().str() == value) {
                    CIMObjectPath p = i->getPath();
                    p.setNameSpace(CIMNamespaceName(ns));
                    return p;
                }
            }
            // A path with a null class name stands for no match. The callers here pass it on
            // unchecked, so a wrong DeviceID shows up later as a refused or failed call.
            return CIMObjectPath();
        });
    }
    CIMObjectPath volume(const std::string& ns, const std::string& deviceId) {
        return find(ns, "CIM_StorageVolume", "DeviceID", deviceId);
    }
    // Needs at least one storage configuration service in the namespace, because front() is taken
    // without a test for an empty list.
    CIMObjectPath service(const std::string& ns) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_StorageConfigurationService")).front()->getPath();
        });
    }
    bool exists(const std::string& ns, const CIMObjectPath& p) {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return repo.findInstance(CIMNamespaceName(ns), p) != nullptr; });
    }
    std::string content(const std::string& ns, const CIMObjectPath& v) {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return provider->replication().content(repo, CIMNamespaceName(ns), v); });
    }
    void write(const std::string& ns, const CIMObjectPath& v, const std::string& text) {
        provider->withRepository([&](smissim::Repository& repo) {
            provider->replication().write(repo, CIMNamespaceName(ns), v.toString().str(), text);
        });
    }
    // Volumes and relations of the namespace, counted.
    std::pair<std::size_t, std::size_t> counts(const std::string& ns) {
        // Both sizes are taken in one withRepository callback, so they describe the same moment. A
        // test takes the pair before and after a call and compares the two.
        return provider->withRepository([&](smissim::Repository& repo) {
            return std::make_pair(repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_StorageVolume")).size(),
                                  repo.instancesOf(CIMNamespaceName(ns), CIMName("CIM_Synchronized")).size());
        });
    }

    // Sends the method to the namespace's storage configuration service. GetRetVal turns the
    // returned CIMValue into a number. A CIMException from the client is not caught here, and the
    // refusal case for AttachReplica relies on that to read the error code.
    Call invoke(OmCimConnection& conn, const std::string& ns, const char* method, Array<CIMParamValue> in) {
        Call c;
        CIMValue rv = conn.GetClient().invokeMethod(CIMNamespaceName(ns), service(ns), CIMName(method), in, c.out);
        c.rv = util.GetRetVal(rv);
        return c;
    }
    // The last argument marks the parameter as typed, so its CIM type is sent along with the
    // value.
    static CIMParamValue ref(const char* name, const CIMObjectPath& p) { return CIMParamValue(name, CIMValue(p), true); }
    // Taking a Uint16 fixes the CIM type: a plain literal such as 4 is converted before CIMValue
    // picks its constructor, and goes out as uint16 rather than as a 32-bit integer.
    static CIMParamValue u16(const char* name, Uint16 v) { return CIMParamValue(name, CIMValue(v), true); }

    // Names no target and no pool, so the provider makes the target volume itself and returns its
    // path among the output parameters.
    Call createReplica(OmCimConnection& conn, const std::string& ns, const CIMObjectPath& source, Uint16 copyType) {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("ElementName", CIMValue(String("replica")), true));
        in.append(u16("CopyType", copyType));
        in.append(ref("SourceElement", source));
        return invoke(conn, ns, "CreateReplica", in);
    }
    // The operations used in these tests are 4, which copies the source's content to the target
    // again, 5, which copies the target's content back to the source, and 2, which removes the
    // relation.
    Call modify(OmCimConnection& conn, const std::string& ns, Uint16 operation, const CIMObjectPath& relation) {
        Array<CIMParamValue> in;
        in.append(u16("Operation", operation));
        in.append(ref("Synchronization", relation));
        return invoke(conn, ns, "ModifySynchronization", in);
    }
    // Reading a relation counts as an observation of its copy and can change the SyncState that
    // the next read shows. Extra reads therefore shift the states a test expects.
    CIMInstance read(OmCimConnection& conn, const CIMObjectPath& p) {
        return conn.GetClient().getInstance(CIMNamespaceName(conn.m_Cimom.GetNameSpace()), p);
    }
    // Each call is also a poll of the job. With jobPolls at 2 the first call gives 4 (running) and
    // the second 7 (completed), so the number of calls matters. The JobState property must exist,
    // as its index is used unchecked.
    Uint16 jobState(OmCimConnection& conn, const CIMObjectPath& job) {
        Uint16 s = 0;
        CIMInstance i = read(conn, job);
        i.getProperty(i.findProperty("JobState")).getValue().get(s);
        return s;
    }

    OmCimUtil util;
    OmSmisJob watcher;
};

// A missing property and a null one both give an empty text, so a comparison with a number fails
// cleanly instead of throwing.
std::string textOf(const CIMInstance& i, const char* name) {
    const Uint32 at = i.findProperty(CIMName(name));
    return at == PEG_NOT_FOUND || i.getProperty(at).getValue().isNull() ? std::string()
                                                                         : i.getProperty(at).getValue().toString().str();
}

TEST_F(ReplicaTest, IbmSvcSnapshotWithAJobIsFoundFromBothEnds) {
    OmCimConnection& conn = connect("root/ibm");
    // Two job polls leave room to look at the relation while the job is still running.
    options(2, 2);
    const CIMObjectPath source = volume("root/ibm", "16");
    const Call c = createReplica(conn, "root/ibm", source, 4);
    // 4096 is the CIM return value for a started job. The target path is already among the outputs
    // at this point, beside the job's.
    ASSERT_EQ(4096u, c.rv);
    // The call result is const while the utility's helpers take a non-const array, hence the cast
    // here and in the tests below.
    const CIMObjectPath target = util.GetTargetElementHandle(const_cast<Array<CIMParamValue>&>(c.out));
    CIMObjectPath job = watcher.GetJobHandle(const_cast<Array<CIMParamValue>&>(c.out));
    ASSERT_FALSE(target.getClassName().isNull());
    ASSERT_FALSE(job.getClassName().isNull());

    const CIMObjectPath sync = util.GetSyncPath(conn, "root/ibm", "", source, target);
    EXPECT_EQ("IBMTSSVC_LocalStorageSynchronized", sync.getClassName().getString().str());
    // This read has to stay ahead of the two job reads, since the second of them completes the job
    // and the relation then shows 6.
    EXPECT_EQ("2", textOf(read(conn, sync), "SyncState")) << "while the job runs";
    EXPECT_EQ(4, jobState(conn, job));
    EXPECT_EQ(7, jobState(conn, job));
    const CIMInstance relation = read(conn, sync);
    EXPECT_EQ("6", textOf(relation, "SyncState"));
    EXPECT_EQ("0", textOf(relation, "CopyRate"));

    std::string syncText, sourceText, sourceName;
    // Now from the other end: given the target's path alone, the utility must come back with the
    // relation and the name of the source volume.
    ASSERT_EQ(0, util.GetSyncPathFromTarget(conn, target.toString().str(), syncText, sourceText, sourceName));
    EXPECT_EQ("60050768018106A4A800000000000010", sourceName);
    // The concurrency probe counts the replica methods as every other.
    EXPECT_EQ(1u, provider->probe().stats("CreateReplica").calls);
    // The target has a concise volume the IBM SVC lookups find it by.
    EXPECT_FALSE(util.GetIBMSVCVolObjPathByUUID(conn, textOf(read(conn, target), "Name"), "0000020060C14A2C").empty());
}

TEST_F(ReplicaTest, ThreeParTargetIsNamedByItsWwn) {
    OmCimConnection& conn = connect("root/tpd");
    // With no job polls the call finishes at once and returns 0 instead of 4096.
    options(0, 2);
    const Call c = createReplica(conn, "root/tpd", volume("root/tpd", "60002AC0000000000000006500001234"), 4);
    ASSERT_EQ(0u, c.rv);
    const CIMInstance target = read(conn, util.GetTargetElementHandle(const_cast<Array<CIMParamValue>&>(c.out)));
    EXPECT_EQ(textOf(target, "Name"), textOf(target, "DeviceID"));
}

TEST_F(ReplicaTest, EveryVendorsReplicaIsFoundCopiesAndCarriesItsSourcesContent) {
    struct Case {
        std::string ns;
        std::string source;  // DeviceID
        Uint16 copyType;
        std::string relationClass;
        std::string outName;
        bool walked;  // GetSyncPath walks the target's references (one observation)
    };
    // Copy type 4 rows are in state 6 from the first read, while copy type 5 rows have to be
    // polled there. The namespaces whose outName is TheElement return the new volume under that
    // parameter name, and GetTargetElementHandle must find it under either name.
    const std::vector<Case> cases = {
        {"root/eva", "6005-08B4-0010-1234-0000-9000-0123-0000", 4, "HPEVA_StorageSynchronized", "TargetElement", true},
        {"root/eva", "6005-08B4-0010-1234-0000-9000-0123-0000", 5, "HPEVA_StorageSynchronized", "TargetElement", true},
        {"root/tpd", "60002AC0000000000000006500001234", 4, "TPD_StorageSynchronized", "TargetElement", false},
        {"root/tpd", "60002AC0000000000000006500001234", 5, "TPD_StorageSynchronized", "TargetElement", false},
        {"root/ibm", "16", 5, "IBMTSSVC_LocalStorageSynchronized", "TargetElement", false},
        {"root/LsiArray13", "60080e500023c73400000e9a4e5c1a01", 4, "LSISSI_SnapshotSynchronized", "TheElement", true},
        {"root/LsiArray13", "60080e500023c73400000e9a4e5c1a01", 5, "LSISSI_VolumeCopySynchronized", "TheElement", false},
        {"root/DCIM/MDStorageArray13", "6782bcb00043a47b000003ee5329ab01", 5, "DCIM_VolumeCopySynchronized", "TheElement", false},
        {"root/netapp/santricity", "60080e50001f6d3000000b0c52a1bc01", 4, "NETAPP_SnapshotSynchronized", "TheElement", true},
        {"root/eternus", "ET092DCU#4601234567##0010", 5, "FUJITSU_StorageSynchronized", "TargetElement", true},
        {"root/emc", "0001A", 4, "Symm_StorageSynchronized", "TargetElement", true},
        {"root/emc", "0001A", 5, "Symm_StorageSynchronized", "TargetElement", true},
    };
    // At 3, both kinds of copy type 5 row show a 5 before the 6 within three reads: 5, 6, 6 when
    // the walk counts, and 5, 5, 6 when it does not.
    const std::uint32_t copyPolls = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + " copy type " + std::to_string(c.copyType));
        OmCimConnection& conn = connect(c.ns);
        options(0, copyPolls);
        const CIMObjectPath source = volume(c.ns, c.source);
        // Written before the replica is made, and different for each namespace, so the final
        // content check shows that the target took its data from this source.
        write(c.ns, source, "data of " + c.ns);
        const Call made = createReplica(conn, c.ns, source, c.copyType);
        ASSERT_EQ(0u, made.rv);
        // Without a job the target is the one output parameter, which is why the name can be
        // checked at index 0.
        ASSERT_EQ(1u, made.out.size());
        EXPECT_EQ(c.outName, made.out[0].getParameterName().str());
        const CIMObjectPath target = util.GetTargetElementHandle(const_cast<Array<CIMParamValue>&>(made.out));

        // For the rows marked as walked, this lookup is itself the first observation of the
        // relation, so a second lookup here would change the states expected below.
        const CIMObjectPath sync = util.GetSyncPath(conn, c.ns, "", source, target);
        ASSERT_EQ(c.relationClass, sync.getClassName().getString().str());
        std::vector<std::string> states;
        for (std::uint32_t i = 1; i <= 3; ++i) states.push_back(textOf(read(conn, sync), "SyncState"));
        if (c.copyType == 4) {
            EXPECT_EQ(Strings({"6", "6", "6"}), states);
        } else {
            // The copyPolls-th observation (the walk counts) shows 6.
            Strings want;
            // Worked for copyPolls 3: a walked relation has had one observation, so read 1 is the
            // second and gives 5, and read 2 is the third and gives 6. Without the walk, read 2 is
            // only the second and still gives 5, and read 3 gives 6.
            for (std::uint32_t i = 1; i <= 3; ++i) want.push_back(i + (c.walked ? 1 : 0) >= copyPolls ? "6" : "5");
            EXPECT_EQ(want, states);
        }
        const CIMInstance rel = read(conn, sync);
        EXPECT_EQ(std::to_string(c.copyType), textOf(rel, "CopyType"));
        EXPECT_EQ("data of " + c.ns, content(c.ns, target));
    }
}

TEST_F(ReplicaTest, FujitsuRelationsWalkedUnderTheGenericNameCannotBeRead) {
    OmCimConnection& conn = connect("root/eternus");
    // The third argument makes the provider hand out relation paths under the generic class name.
    // Without it the same volume's relation comes back as FUJITSU_StorageSynchronized, as the
    // vendor table above expects.
    options(0, 0, true);
    const CIMObjectPath source = volume("root/eternus", "ET092DCU#4601234567##0010");
    const Call made = createReplica(conn, "root/eternus", source, 4);
    ASSERT_EQ(0u, made.rv);
    const CIMObjectPath target = util.GetTargetElementHandle(const_cast<Array<CIMParamValue>&>(made.out));
    const CIMObjectPath sync = util.GetSyncPath(conn, "root/eternus", "", source, target);
    ASSERT_EQ("CIM_StorageSynchronized", sync.getClassName().getString().str());
    try {
        read(conn, sync);
        // Reached only when the read succeeds, which is the failure here. The expected way out is
        // the exception with the not-found code.
        ADD_FAILURE() << "read by the generic name";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());
    }
}

TEST_F(ReplicaTest, ResyncRestoreAndDetachMoveContentAndState) {
    struct Case {
        std::string ns;
        std::string source;
        // Whether removing the relation also removes the target volume: the LSI snapshot goes with
        // it, while the 3PAR volume stays.
        bool targetGoesOnDetach;
    };
    const std::vector<Case> cases = {
        {"root/tpd", "60002AC0000000000000006500001234", false},
        {"root/LsiArray13", "60080e500023c73400000e9a4e5c1a01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        OmCimConnection& conn = connect(c.ns);
        options(0, 2);
        const CIMObjectPath source = volume(c.ns, c.source);
        const Call made = createReplica(conn, c.ns, source, 4);
        ASSERT_EQ(0u, made.rv);
        const CIMObjectPath target = util.GetTargetElementHandle(const_cast<Array<CIMParamValue>&>(made.out));
        const CIMObjectPath sync = util.GetSyncPath(conn, c.ns, "", source, target);
        ASSERT_FALSE(sync.getClassName().isNull());

        // The source changes after the replica was made, so the target can hold this text only if
        // the resync really copied it.
        write(c.ns, source, "monday");
        EXPECT_EQ(0u, modify(conn, c.ns, 4, sync).rv);
        EXPECT_EQ("monday", content(c.ns, target));

        // Source and target must differ before the restore, or a restore that did nothing would
        // pass as well.
        write(c.ns, source, "tuesday");
        // One job poll makes the restore return a job, so the state during the restore can be
        // seen. The resync above ran without one.
        options(1, 2);
        Call restore = modify(conn, c.ns, 5, sync);
        ASSERT_EQ(4096u, restore.rv);
        EXPECT_EQ("monday", content(c.ns, source)) << "the restore acts at the call";
        // The relation shows 10 as long as the job is open. The single job read that follows
        // completes it, and the relation is back at 6.
        EXPECT_EQ("10", textOf(read(conn, sync), "SyncState"));
        CIMObjectPath job = watcher.GetJobHandle(restore.out);
        EXPECT_EQ(7, jobState(conn, job));
        EXPECT_EQ("6", textOf(read(conn, sync), "SyncState"));

        // Jobs are switched off again so that the detach has finished when the call returns and
        // the existence checks can follow directly.
        options(0, 2);
        EXPECT_EQ(0u, modify(conn, c.ns, 2, sync).rv);
        EXPECT_FALSE(exists(c.ns, sync));
        EXPECT_TRUE(exists(c.ns, source));
        EXPECT_EQ(!c.targetGoesOnDetach, exists(c.ns, target));
    }
}

TEST_F(ReplicaTest, IbmSvcAttachKeepsRatesAndRefusesAnotherSize) {
    OmCimConnection& conn = connect("root/ibm");
    options(0, 2);
    const CIMObjectPath source = volume("root/ibm", "16");
    // Makes a plain volume in a named pool through the provider's own method. The new path is read
    // from the first output parameter, which relies on the options above starting no job.
    auto newVolume = [&](Uint64 size) {
        Array<CIMParamValue> in;
        in.append(ref("InPool", find("root/ibm", "CIM_StoragePool", "ElementName", "mdiskgrp0")));
        in.append(CIMParamValue("Size", CIMValue(size), true));
        const Call c = invoke(conn, "root/ibm", "CreateOrModifyElementFromStoragePool", in);
        EXPECT_EQ(0u, c.rv);
        CIMObjectPath p;
        c.out[0].getValue().get(p);
        return p;
    };
    // 2097152 blocks of 512 bytes are 1073741824 bytes, or 1 GiB, the size the attach accepts for
    // this source. The other volume has 51200 bytes and is refused.
    const CIMObjectPath same = newVolume(Uint64(2097152) * 512);
    const CIMObjectPath other = newVolume(Uint64(512) * 100);
    auto attach = [&](const CIMObjectPath& target) {
        Array<CIMParamValue> in;
        in.append(ref("SourceElement", source));
        in.append(ref("TargetElement", target));
        in.append(u16("BackgroundCopyRate", 30));
        // CleanRate goes out as a signed 32-bit value, unlike the rates and sizes around it, which
        // are uint16.
        in.append(CIMParamValue("CleanRate", CIMValue(Sint32(40)), true));
        in.append(u16("GrainSize", 64));
        in.append(u16("CopyType", 4));
        return invoke(conn, "root/ibm", "AttachReplica", in).rv;
    };
    // The refusal comes first, while the source has no relation from this test yet. The accepted
    // attach then creates the relation that is read below.
    EXPECT_EQ(5u, attach(other));
    ASSERT_EQ(0u, attach(same));
    const CIMInstance rel = read(conn, util.GetSyncPath(conn, "root/ibm", "", source, same));
    // The rate sent as BackgroundCopyRate appears on the relation as CopyRate.
    EXPECT_EQ("30", textOf(rel, "CopyRate"));
    EXPECT_EQ("40", textOf(rel, "CleanRate"));
    EXPECT_EQ("64", textOf(rel, "GrainSize"));
}

TEST_F(ReplicaTest, RefusalsChangeNothing) {
    const std::string ns = "root/tpd";
    const CIMObjectPath a = volume(ns, "60002AC0000000000000006500001234");
    const CIMObjectPath b = volume(ns, "60002AC0000000000000006600001234");
    // A relation that ships with the fixture, so the unsupported operation is tried on a real one
    // and is refused for its number, not for a missing relation.
    const CIMObjectPath fixtureRelation = find(ns, "CIM_Synchronized", "CopyType", "4");
    // The method name is a parameter because one case sends a method this vendor does not have,
    // with otherwise ordinary arguments.
    auto attach = [&](OmCimConnection& conn, const char* method, const CIMObjectPath& target, Uint16 copyType) {
        Array<CIMParamValue> in;
        in.append(ref("SourceElement", a));
        in.append(ref("TargetElement", target));
        in.append(u16("CopyType", copyType));
        return invoke(conn, ns, method, in).rv;
    };
    struct Case {
        std::string what;
        std::function<Uint32(OmCimConnection&)> call;
        Uint32 result;
    };
    // Each entry reduces its call to one number: a method's return value, a CIM error code, or, in
    // the last case, the final job state. The expected number has to be read in that sense.
    const std::vector<Case> cases = {
        {"CopyType 15", [&](OmCimConnection& conn) { return createReplica(conn, ns, a, 15).rv; }, 5},
        {"a source attached to itself",
         [&](OmCimConnection& conn) { return attach(conn, "AttachOrModifyReplica", a, 5); }, 5},
        {"CopyType 55", [&](OmCimConnection& conn) { return attach(conn, "AttachOrModifyReplica", b, 55); }, 5},
        {"operation 55", [&](OmCimConnection& conn) { return modify(conn, ns, 55, fixtureRelation).rv; }, 5},
        {"AttachReplica is not the 3PAR method",
         [&](OmCimConnection& conn) {
             // An unknown method is refused by an exception rather than a return value. Its code,
             // 17, is the CIM error for a method not found. Should the call go through, the 0
             // below does not match and the case fails.
             try {
                 attach(conn, "AttachReplica", b, 5);
             } catch (const CIMException& e) {
                 return static_cast<Uint32>(e.getCode());
             }
             return Uint32(0);
         },
         17},
        {"deleting a source with a replica",
         [&](OmCimConnection& conn) {
             Array<CIMParamValue> in;
             in.append(ref("TheElement", a));
             return invoke(conn, ns, "ReturnToStoragePool", in).rv;
         },
         4},
        {"a job that ends terminated undoes the replica",
         [&](OmCimConnection& conn) {
             // The scripted job starts although jobPolls is 0. The handler still does its work, so
             // the replica exists right after the call, and one poll then ends the job as
             // terminated.
             provider->queueResult(smissim::scriptedResultFromJson(
                 {{"method", "CreateReplica"}, {"handler", true}, {"job", {{"ending", "terminated"}, {"polls", 1}}}}));
             Call c = createReplica(conn, ns, a, 5);
             EXPECT_EQ(4096u, c.rv);
             EXPECT_TRUE(exists(ns, util.GetTargetElementHandle(c.out))) << "made at the call";
             CIMObjectPath job = watcher.GetJobHandle(c.out);
             // This read is what ends the job. It returns 8, the terminated state, and the replica
             // is undone with it, so the counts compared after the case match again.
             return Uint32(jobState(conn, job));
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmCimConnection& conn = connect(ns);
        options(0, 2);
        // Taken anew for each case, after connecting, so a case is measured against its own
        // starting point.
        const auto before = counts(ns);
        // Volume b is the target of the attach cases, so its content would change if a refused
        // attach had copied anything.
        const std::string contentBefore = content(ns, b);
        EXPECT_EQ(c.result, c.call(conn));
        EXPECT_EQ(before, counts(ns));
        EXPECT_EQ(contentBefore, content(ns, b));
    }
}

}  // namespace

namespace {

TEST_F(ReplicaTest, HpEvaGoalGivesTheReplicaItsAllocationPolicy) {
    const std::string ns = "root/eva";
    OmCimConnection& conn = connect(ns);
    options(0, 2);
    const CIMObjectPath source = volume(ns, "6005-08B4-0010-1234-0000-9000-0123-0000");
    // The goal is passed as a reference to a storage setting, and the allocation policy is the
    // ending of its InstanceID.
    auto create = [&](const std::string& goalId) {
        Array<CIMParamValue> in;
        in.append(u16("CopyType", 4));
        in.append(ref("SourceElement", source));
        in.append(ref("TargetSettingGoal",
                      CIMObjectPath(String("HPEVA_StorageSetting.InstanceID=\"" + goalId + "\""))));
        return invoke(conn, ns, "CreateReplica", in);
    };
    const std::string setting = "HPEVA:StorageSetting-5000-1FE1-5000-A9F0-Vraid5";
    const auto before = counts(ns);
    // Both refusals run before the accepted call: a known setting with the ending THIN, and a
    // setting that does not exist with a valid ending. The counts must be compared before the
    // third call adds a volume and a relation.
    EXPECT_EQ(5u, create(setting + "THIN").rv);
    EXPECT_EQ(5u, create("HPEVA:NoSuchSettingON_DEMAND").rv);
    EXPECT_EQ(before, counts(ns));
    ASSERT_EQ(0u, create(setting + "ON_DEMAND").rv);

    // Where the utility looks for the policy of an earlier snapshot.
    std::string sync, synced;
    // Starts from the source and asks for a relation of copy type 4. The second output is the path
    // of the replica volume, whose settings are looked up next.
    ASSERT_EQ(0, util.GetSyncPathFromSourceBySyncType(conn, 4, source.toString().str(), sync, synced));
    const Array<CIMObjectPath> settings = conn.GetAssociatorNames(CIMObjectPath(String(synced)), "CIM_ElementSettingData",
                                                                  "CIM_StorageSetting", "", "");
    ASSERT_EQ(1u, settings.size());
    // The setting's first key holds the InstanceID, and it must be the goal exactly as passed,
    // ending included.
    EXPECT_EQ(setting + "ON_DEMAND", std::string(settings[0].getKeyBindings()[0].getValue().str()));
    const nlohmann::json shown = provider->withRepository(
        [&](smissim::Repository& repo) { return provider->replication().show(repo, CIMNamespaceName(ns)); });
    // The policies of the namespace's volumes are joined into one text. Two volumes carrying the
    // policy would give ON_DEMANDON_DEMAND, so the comparison also shows that just the new replica
    // has it.
    std::string policies;
    for (const auto& v : shown.at("volumes"))
        if (v.contains("policy")) policies += v.at("policy").get<std::string>();
    EXPECT_EQ("ON_DEMAND", policies);
}

}  // namespace

}  // namespace replica_provider_test
