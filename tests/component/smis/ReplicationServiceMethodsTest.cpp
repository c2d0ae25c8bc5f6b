// The replication service's methods and the IBM SVC set methods of smis-sim
// through the project's CIM client: what they refuse (nothing changes), and
// the LSI family's point-in-time view from its making to its detach.
#include "SimHarness.h"

#include <cim/CIMClient.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replication_service_methods_test {

using namespace Pegasus;

namespace {

const CIMNamespaceName kIbm("root/ibm");
const CIMNamespaceName kLsi("root/LsiArray13");

// Works on a server inside the test process, so tests can reach the repository and the provider's
// options directly while the methods themselves are called through the CIM client.
class ReplicationServiceMethodsTest : public simtest::SimHarness {
protected:
    void SetUp() override {
        // The base set-up has to come first: the server whose port is used on the next line
        // belongs to it.
        SimHarness::SetUp();
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
    }
    void TearDown() override { client.disconnect(); }

    // Path of the instance at position `at` among those of a class, in repository order. The
    // namespace is filled in so that the path can be passed as a reference parameter, and it is
    // returned by value because the repository is only used inside the callback.
    CIMObjectPath first(const CIMNamespaceName& ns, const char* cls, std::size_t at = 0) {
        return provider->withRepository([&](smissim::Repository& repo) {
            CIMObjectPath p = repo.instancesOf(ns, CIMName(cls)).at(at)->getPath();
            p.setNameSpace(ns);
            return p;
        });
    }
    // Without a class it counts the whole namespace, which lets a test notice a leftover of a
    // class it did not think of.
    std::size_t instances(const CIMNamespaceName& ns, const char* cls = nullptr) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return cls ? repo.instancesOf(ns, CIMName(cls)).size() : repo.allInstances(ns).size();
        });
    }
    // Gives the method's return value and leaves the output parameters in `out`. A CIM error is
    // not caught here, so it ends the calling test as an exception.
    Uint32 call(const CIMNamespaceName& ns, const CIMObjectPath& target, const char* method,
                const Array<CIMParamValue>& in, Array<CIMParamValue>& out) {
        Uint32 rv = 0;
        client.invokeMethod(ns, target, CIMName(method), in, out).get(rv);
        return rv;
    }
    static Array<CIMParamValue> params(std::initializer_list<CIMParamValue> list) {
        Array<CIMParamValue> a;
        for (const auto& p : list) a.append(p);
        return a;
    }
    // The last argument marks the value as typed, so the type of `v` counts: callers wrap numbers
    // in Uint16 to match the parameter.
    static CIMParamValue p(const char* name, const CIMValue& v) { return CIMParamValue(name, v, true); }

    CIMClient client;
};

TEST_F(ReplicationServiceMethodsTest, RefusalsChangeNothing) {
    const CIMObjectPath repService = first(kIbm, "IBMTSSVC_ReplicationService");
    const CIMObjectPath configService = first(kIbm, "IBMTSSVC_StorageConfigurationService");
    const CIMObjectPath v16 = first(kIbm, "IBMTSSVC_StorageVolume", 0);
    // The second volume must already take part in a relation in the fixtures, as the case "a
    // target in a relation" depends on it.
    const CIMObjectPath v17 = first(kIbm, "IBMTSSVC_StorageVolume", 1);
    const CIMObjectPath relation = first(kIbm, "IBMTSSVC_LocalStorageSynchronized");
    const CIMObjectPath pool = first(kIbm, "IBMTSSVC_StoragePool");
    // A set of another cluster.
    const CIMObjectPath otherSet(String("root/ibm:IBMTSSVC_FlashCopyStorageSynchronizedSet.InstanceID=\"0000020060C14B3D:FCConsistGrp-1\""));
    // The foreign set is put straight into the repository, so it does exist when its two cases
    // run: the refusal then cannot be blamed on a missing instance. This has to happen before the
    // instances are counted.
    provider->withRepository([&](smissim::Repository& repo) {
        CIMInstance s{CIMName("IBMTSSVC_FlashCopyStorageSynchronizedSet")};
        s.addProperty(CIMProperty(CIMName("InstanceID"), CIMValue(String("0000020060C14B3D:FCConsistGrp-1"))));
        s.addProperty(CIMProperty(CIMName("ElementName"), CIMValue(String("cg1"))));
        repo.addInstance(kIbm, s);
    });
    Array<CIMObjectPath> twice;
    twice.append(relation);
    twice.append(relation);
    // Each row is one request that must be refused. `target` points at the paths above, which
    // therefore have to outlive the table. Rows mostly differ from a plausible request in one
    // point, such as SyncType 8 with a pool where the source volume belongs, so that the refusal
    // can be put down to that point.
    struct Case {
        const char* what;
        const CIMObjectPath* target;
        const char* method;
        Array<CIMParamValue> in;
    } cases[] = {
        {"SyncType 32768 outside Fujitsu", &repService, "CreateElementReplica",
         params({p("SyncType", CIMValue(Uint16(32768))), p("SourceElement", CIMValue(v16))})},
        {"no SyncType", &repService, "CreateElementReplica", params({p("SourceElement", CIMValue(v16))})},
        {"the source as target", &repService, "CreateElementReplica",
         params({p("SyncType", CIMValue(Uint16(8))), p("SourceElement", CIMValue(v16)), p("TargetElement", CIMValue(v16))})},
        {"a target in a relation", &repService, "CreateElementReplica",
         params({p("SyncType", CIMValue(Uint16(8))), p("SourceElement", CIMValue(v16)), p("TargetElement", CIMValue(v17))})},
        {"a pool as source", &repService, "CreateElementReplica",
         params({p("SyncType", CIMValue(Uint16(8))), p("SourceElement", CIMValue(pool))})},
        {"a relation named twice", &repService, "ModifyListSynchronization",
         params({p("Operation", CIMValue(Uint16(4))), p("Synchronization", CIMValue(twice))})},
        {"an empty list", &repService, "ModifyListSynchronization",
         params({p("Operation", CIMValue(Uint16(4))), p("Synchronization", CIMValue(Array<CIMObjectPath>()))})},
        {"an unknown operation", &repService, "ModifyReplicaSynchronization",
         params({p("Operation", CIMValue(Uint16(3))), p("Synchronization", CIMValue(relation))})},
        {"a volume as relation", &repService, "ModifyReplicaSynchronization",
         params({p("Operation", CIMValue(Uint16(4))), p("Synchronization", CIMValue(v16))})},
        {"an unnamed set", &configService, "CreateSynchronizedSet", params({p("CopyType", CIMValue(Uint16(4)))})},
        {"another cluster's set", &configService, "ModifySynchronizedSet",
         params({p("SynchronizedSet", CIMValue(otherSet)), p("Operation", CIMValue(Uint16(0))),
                 p("Synchronization", CIMValue(relation))})},
        {"another cluster's set deleted", &configService, "DeleteSynchronizedSet",
         params({p("Set", CIMValue(otherSet)), p("Force", CIMValue(Boolean(true)))})},
    };
    // Taken after the foreign set was added, so that set is part of the expected number. For the
    // case that deletes it with Force, a count lower by one would give the deletion away.
    const std::size_t before = instances(kIbm);
    for (const Case& c : cases) {
        // Puts the row's text into any failure message, as all rows share the same two checks.
        SCOPED_TRACE(c.what);
        Array<CIMParamValue> out;
        // 5 is the return value for an invalid parameter. The refusal comes as a method result,
        // not as a CIM error, which would surface as an exception.
        EXPECT_EQ(5u, call(kIbm, *c.target, c.method, c.in, out));
        // Checked after each row rather than once at the end, so a volume, relation or job left
        // behind is reported under the row that made it.
        EXPECT_EQ(before, instances(kIbm));
    }
}

// SyncType 7 on the LSI family: a view of the source in the given pool with
// its relation and, with a job, the job's association to it; detaching the
// relation takes the view with it.
TEST_F(ReplicationServiceMethodsTest, LsiPointInTimeViewLivesWithItsRelation) {
    // Changes a copy of the current options, so the other settings stay as they were; the same
    // copy is used again further down to turn jobs off.
    smissim::ProviderOptions o = provider->options();
    o.jobPolls = 1;
    provider->setOptions(o);
    const CIMObjectPath service = first(kLsi, "LSISSI_ReplicationService");
    const CIMObjectPath source = first(kLsi, "LSISSI_StorageVolume");
    Array<CIMParamValue> out;
    // With jobPolls at 1 the call answers 4096 and returns a job beside the target, which the
    // association check below needs.
    ASSERT_EQ(4096u, call(kLsi, service, "CreateElementReplica",
                          params({p("ElementName", CIMValue(String("view"))), p("SyncType", CIMValue(Uint16(7))),
                                  p("SourceElement", CIMValue(source)), p("Mode", CIMValue(Uint16(3)))}),
                          out));
    CIMObjectPath view, job;
    // Looked up by name, so the order of the output parameters does not matter.
    for (Uint32 i = 0; i < out.size(); ++i) {
        if (out[i].getParameterName() == "TargetElement") out[i].getValue().get(view);
        if (out[i].getParameterName() == "Job") out[i].getValue().get(job);
    }
    EXPECT_EQ("LSISSI_PiTView", view.getClassName().getString().str());
    // Exactly one, so the fixtures hold no such relation of their own and the zero counts at the
    // end speak for this view alone.
    EXPECT_EQ(1u, instances(kLsi, "LSISSI_PiTViewSynchronized"));
    // Goes from the job over LSISSI_AffectedJobElement, with LSISSI_PiTView as result class, so
    // other elements tied to the job would not disturb the count.
    const Array<CIMObjectPath> affected =
        client.associatorNames(kLsi, job, CIMName("LSISSI_AffectedJobElement"), CIMName("LSISSI_PiTView"));
    ASSERT_EQ(1u, affected.size());
    CIMObjectPath found = affected[0];
    // identical() also compares host and namespace, and the two paths come from different calls
    // that may fill these in differently. Clearing both on either side leaves class and keys to be
    // compared.
    found.setHost(String());
    found.setNameSpace(CIMNamespaceName());
    view.setHost(String());
    view.setNameSpace(CIMNamespaceName());
    EXPECT_TRUE(found.identical(view)) << found.toString() << " " << view.toString();

    // With jobs off, the detach below has to finish within the call and answer 0, so the counts
    // can be checked right after it without polling.
    o.jobPolls = 0;
    provider->setOptions(o);
    // The view's path has lost its namespace above, which does no harm because the call takes the
    // namespace as its own argument.
    const Array<CIMObjectPath> relations = client.referenceNames(kLsi, view, CIMName("LSISSI_PiTViewSynchronized"));
    ASSERT_EQ(1u, relations.size());
    // Operation 2 is the detach, and it names only the relation. That the view is gone as well
    // afterwards is the point of the test.
    EXPECT_EQ(0u, call(kLsi, service, "ModifyReplicaSynchronization",
                       params({p("Operation", CIMValue(Uint16(2))), p("Synchronization", CIMValue(relations[0]))}), out));
    EXPECT_EQ(0u, instances(kLsi, "LSISSI_PiTView"));
    EXPECT_EQ(0u, instances(kLsi, "LSISSI_PiTViewSynchronized"));
}

}  // namespace

}  // namespace replication_service_methods_test
