// The storage configuration service's volume methods of smis-sim through
// the project's CIM client: what they refuse, and a creation whose volume
// appears only when its job completes, a device of its system.
#include "SimHarness.h"

#include <smissim/Jobs.h>

#include <cim/CIMClient.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <set>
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
    // The base set-up comes first because the server and the provider are used right after it. The
    // four paths are read from the repository and not through the client, so they add nothing to
    // the server's request log.
    void SetUp() override {
        SimHarness::SetUp();
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        service = first("IBMTSSVC_StorageConfigurationService");
        pool = first("IBMTSSVC_StoragePool");
        volume = first("IBMTSSVC_StorageVolume");
        relation = first("IBMTSSVC_LocalStorageSynchronized");
    }
    void TearDown() override { client.disconnect(); }

    // Gives the path of the first instance of the class, with the namespace set so that it can be
    // passed as a reference parameter. The class must have an instance, since at(0) is taken
    // without a fallback.
    CIMObjectPath first(const char* cls) {
        return provider->withRepository([&](smissim::Repository& repo) {
            CIMObjectPath p = repo.instancesOf(kNs, CIMName(cls)).at(0)->getPath();
            p.setNameSpace(kNs);
            return p;
        });
    }
    // Invokes a method on the storage configuration service only; tests of other services call the
    // client directly. A method's refusal comes back as the return value, while a CIM error leaves
    // as a CIMException.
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
    // Counts in the repository, so asking for the number does not read a job and cannot advance
    // one. Subclasses of CIM_StorageVolume are included.
    std::size_t volumes() {
        return provider->withRepository(
            [](smissim::Repository& repo) { return repo.instancesOf(kNs, CIMName("CIM_StorageVolume")).size(); });
    }

    CIMClient client;
    CIMObjectPath service, pool, volume, relation;
};

TEST_F(VolumeMethodsTest, RefusalsChangeNothing) {
    // These two are valid, so a row built on them has one thing wrong. The last argument marks the
    // value as typed, which sends its CIM type along; the row with a Uint32 size differs from a
    // good call only by that type.
    const CIMParamValue inPool("InPool", CIMValue(pool), true);
    const CIMParamValue size("Size", CIMValue(Uint64(4096)), true);
    // The rows with a wrong reference pass the path of an instance that does exist but is of
    // another class, such as a volume given as InPool or a pool given as PreferredNode. The
    // refusal therefore rests on what the path names, not on its absence.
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
    // One count before the table and one after it cover all rows, since none of them may add or
    // remove a volume.
    const std::size_t before = volumes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array<CIMParamValue> out;
        EXPECT_EQ(5u, call(c.method, c.in, out));
        // A refusal hands back neither a job nor an element.
        EXPECT_EQ(0u, out.size());
    }
    EXPECT_EQ(before, volumes());
    // The relation is still there, so the refused ModifySynchronization calls did not remove it.
    EXPECT_EQ(1u, provider->withRepository([](smissim::Repository& repo) {
        return repo.instancesOf(kNs, CIMName("CIM_StorageSynchronized")).size();
    }));

    // A volume that is not there: CIM error 6.
    CIMObjectPath gone = volume;
    // The bindings are copied, changed and set again, because a change in the copied array does
    // not reach the path by itself. Only DeviceID differs, so the path stays well formed and names
    // a volume that does not exist.
    Array<CIMKeyBinding> keys = gone.getKeyBindings();
    for (auto& k : keys)
        if (k.getName().getString() == String("DeviceID")) k = CIMKeyBinding(k.getName(), "404", CIMKeyBinding::STRING);
    gone.setKeyBindings(keys);
    Array<CIMParamValue> out;
    // Unlike the rows above, this call must not return at all. A return value, even a 5, reaches
    // ADD_FAILURE.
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
    // With two polls there is a read after which the job is still open, so the test can tell a
    // change at completion from one at the first read.
    o.jobPolls = 2;
    provider->setOptions(o);
    const std::size_t before = volumes();
    Array<CIMParamValue> out;
    // 4096 says that a job was started. The parameters are valid, so the same call without
    // jobPolls would answer 0.
    ASSERT_EQ(4096u, call("CreateOrModifyElementFromStoragePool",
                          params({CIMParamValue("InPool", CIMValue(pool), true),
                                  CIMParamValue("Size", CIMValue(Uint64(1000)), true)}),
                          out));
    CIMObjectPath job, element;
    for (const auto& p : out) {
        if (p.getParameterName() == "Job") p.getValue().get(job);
        if (p.getParameterName() == "TheElement") p.getValue().get(element);
    }
    // A path that was never filled has a null class name. Without TheElement the later read of the
    // new volume would have nothing to ask for.
    ASSERT_FALSE(element.getClassName().isNull());
    // The count stays at before after the call and after the first read, and becomes before + 1
    // with the second read. The returned instances are dropped, since the reads matter only as
    // polls.
    EXPECT_EQ(before, volumes());
    client.getInstance(kNs, job);
    EXPECT_EQ(before, volumes());
    client.getInstance(kNs, job);
    EXPECT_EQ(before + 1, volumes());
    // Reading the path handed out by the call shows that the volume made later is the one that was
    // promised.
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

// Every job end a scripted result gives, on every kind of method that
// answers with a job (volume, mapping, hardware-ID and replica methods):
// what the call answers, what its job shows at its end, and whether the
// provider acted. A handler's job takes the script's ending: failed and
// killed end without the change, never has made it at the call, vanish and
// noJobState make it; without the handler nothing is made.
TEST_F(VolumeMethodsTest, EveryScriptedJobEndOnEveryJobMethod) {
    const CIMObjectPath ccs = first("IBMTSSVC_ControllerConfigurationService");
    const CIMObjectPath hwids = first("IBMTSSVC_StorageHardwareIDManagementService");
    String volumeName;
    // ExposePaths takes volumes by name and not by path, so the name is read from the stored
    // instance once.
    provider->withRepository([&](smissim::Repository& repo) {
        const CIMInstance* v = repo.findInstance(kNs, volume);
        v->getProperty(v->findProperty("Name")).getValue().get(volumeName);
    });
    // A volume in no relation, for ReturnToStoragePool (made without a job).
    auto freeVolume = [&] {
        Array<CIMParamValue> out;
        EXPECT_EQ(0u, call("CreateOrModifyElementFromStoragePool",
                           params({CIMParamValue("InPool", CIMValue(pool), true),
                                   CIMParamValue("Size", CIMValue(Uint64(4096)), true)}),
                           out));
        CIMObjectPath made;
        for (const auto& p : out)
            if (p.getParameterName() == "TheElement") p.getValue().get(made);
        return made;
    };
    // The input is a function, not a value, so that each run builds its own parameters. Methods
    // that need a new volume, port or name would otherwise repeat those of an earlier run.
    struct Method {
        const char* name;
        CIMObjectPath target;
        std::function<Array<CIMParamValue>()> in;
    };
    // Shared by two methods and never reset. With 14 endings, ExposePaths uses ports ending in
    // 0001 to 000E, and CreateHardwareIDCollection goes on with the names ends15 to ends28.
    int collection = 0;
    const std::vector<Method> methods = {
        {"CreateOrModifyElementFromStoragePool", service,
         [&] { return params({CIMParamValue("InPool", CIMValue(pool), true),
                              CIMParamValue("Size", CIMValue(Uint64(1000)), true)}); }},
        {"ReturnToStoragePool", service,
         [&] { return params({CIMParamValue("TheElement", CIMValue(freeVolume()), true)}); }},
        {"ExposePaths", ccs,
         [&] {
             Array<String> names, ports;
             names.append(volumeName);
             // Twelve fixed characters, four hex digits and the terminating null make 17.
             char port[17];  // a new port each time: a new view holds the volume
             std::snprintf(port, sizeof port, "10000000C9FF%04X", ++collection);
             ports.append(port);
             return params({CIMParamValue("LUNames", CIMValue(names), true),
                            CIMParamValue("InitiatorPortIDs", CIMValue(ports), true)});
         }},
        {"CreateHardwareIDCollection", hwids,
         [&] { return params({CIMParamValue("ElementName", CIMValue(String("ends" + std::to_string(++collection))), true)}); }},
        {"CreateReplica", service,
         [&] { return params({CIMParamValue("ElementName", CIMValue(String("r")), true),
                              CIMParamValue("CopyType", CIMValue(Uint16(4)), true),
                              CIMParamValue("SourceElement", CIMValue(volume), true)}); }},
    };
    // What the namespace holds, its jobs aside.
    auto stateNow = [&] {
        // The state is the sorted paths of the instances, so it differs when an instance appears
        // or disappears, not when only a property changes.
        return provider->withRepository([](smissim::Repository& repo) {
            std::multiset<std::string> lines;
            // Jobs are left out because a started job is itself a new instance and would make
            // every such run look as if the provider had acted.
            for (const CIMInstance* i : repo.allInstances(kNs))
                if (i->getClassName().getString().find("Job") == PEG_NOT_FOUND)
                    lines.insert(i->getPath().toString().str());
            return lines;
        });
    };
    struct End {
        const char* script;  // the scripted result's fields beside the method
        Uint32 returnValue;
        bool job;            // "Job" is sent back
        const char* after;   // the job after two reads: "gone", "state N", "no state"
        bool acted;
    };
    // The job's state and the change are independent: completedError ends in state 7 like a good
    // job, yet nothing is made. Rows without "handler" make nothing whatever the ending, and
    // "acts": false holds the change back even with the handler. A row with no job expects an
    // empty "after".
    const End ends[] = {
        {R"({"handler": true})", 4096, true, "state 7", true},
        {R"({"handler": true, "job": {"ending": "failed", "polls": 1, "errorCode": 33, "errorDescription": "pool_exhausted"}})",
         4096, true, "state 10", false},
        {R"({"handler": true, "job": {"ending": "killed", "polls": 1}})", 4096, true, "state 9", false},
        {R"({"handler": true, "job": {"ending": "completedError", "polls": 1, "errorCode": 5}})", 4096, true,
         "state 7", false},
        {R"({"handler": true, "job": {"ending": "never"}})", 4096, true, "state 4", true},
        {R"({"handler": true, "job": {"ending": "noJobState", "polls": 1}})", 4096, true, "no state", true},
        {R"({"handler": true, "job": {"ending": "vanish", "polls": 1}})", 4096, true, "gone", true},
        {R"({"job": {"ending": "vanish", "polls": 1}})", 4096, true, "gone", false},
        {R"({"handler": true, "job": {"ending": "vanish", "polls": 1, "acts": false}})", 4096, true, "gone", false},
        {R"({"handler": true, "job": {"ending": "never", "acts": false}})", 4096, true, "state 4", false},
        {R"({"job": {"ending": "failed", "polls": 1, "errorCode": 33, "errorDescription": "pool_exhausted"}})", 4096,
         true, "state 10", false},
        {R"({"returnValue": 5})", 5, false, "", false},
        {R"({"returnValue": 4096, "jobParameter": "none"})", 4096, false, "", false},
        {R"({"handler": true, "jobParameter": "none"})", 4096, false, "", true},
    };
    for (const Method& m : methods) {
        for (const End& e : ends) {
            SCOPED_TRACE(std::string(m.name) + " " + e.script);
            // The input is built before the state is recorded and the log cleared, since
            // freeVolume itself calls the provider. Otherwise its new volume would count as a
            // change made by the scripted call.
            const Array<CIMParamValue> in = m.in();
            // The rows name no method, so one row serves all five; the method is added here.
            nlohmann::json script = nlohmann::json::parse(e.script);
            script["method"] = m.name;
            provider->queueResult(smissim::scriptedResultFromJson(script));
            // Changes of earlier runs stay in the repository, so the comparison needs a fresh
            // state for each run.
            const auto before = stateNow();
            server->log().clear();
            Array<CIMParamValue> out;
            Uint32 rv = 0;
            client.invokeMethod(kNs, m.target, CIMName(m.name), in, out).get(rv);
            EXPECT_EQ(e.returnValue, rv);
            CIMObjectPath job;
            for (const auto& p : out)
                if (p.getParameterName() == "Job") p.getValue().get(job);
            // Without a "Job" parameter the path keeps its null class name.
            EXPECT_EQ(e.job, !job.getClassName().isNull());
            // The call is marked in the request log as a scripted result's.
            const auto logged = server->log().entries();
            ASSERT_FALSE(logged.empty());
            // rfind with position 0 can match only at the start, so this asks whether the text
            // begins with "result", as "result return=5" does.
            EXPECT_EQ(0u, logged.back().fault.rfind("result", 0)) << logged.back().fault;
            std::string seen;
            if (e.job) {
                // Each read overwrites seen, so what counts is the second one. An ending with one
                // poll has been reached by then, while a job that never ends still shows state 4.
                for (int read = 0; read < 2; ++read) {
                    try {
                        const CIMInstance j = client.getInstance(kNs, job);
                        const Uint32 at = j.findProperty("JobState");
                        Uint16 state = 0;
                        // A noJobState job has no such property, and getProperty must not be given
                        // PEG_NOT_FOUND as an index.
                        if (at != PEG_NOT_FOUND) j.getProperty(at).getValue().get(state);
                        seen = at == PEG_NOT_FOUND ? "no state" : "state " + std::to_string(state);
                        // Both rows that end in state 10 script this description, so the job must
                        // carry the text it was given.
                        if (state == 10) {
                            String d;
                            j.getProperty(j.findProperty("ErrorDescription")).getValue().get(d);
                            EXPECT_EQ("pool_exhausted", d.str());
                        }
                    } catch (const CIMException& x) {
                        // Only "not found" counts as a vanished job; another CIM error fails the
                        // test even though seen becomes "gone".
                        EXPECT_EQ(CIM_ERR_NOT_FOUND, x.getCode());
                        seen = "gone";
                    }
                }
            }
            EXPECT_EQ(e.after, seen);
            // Compared after the two reads, so a change that waits for the job's poll is included
            // as well as one made by the call.
            EXPECT_EQ(e.acted, stateNow() != before);
            // Drops whatever is still queued, so that it cannot answer a call of the next run.
            provider->clearResults();
        }
    }
}

// A result with "after" lets that many matching calls go to the handler and
// answers the next one.
TEST_F(VolumeMethodsTest, ScriptedResultAfterAnswersALaterCall) {
    // With "after" at 1 the first call is handled normally and returns 0, the second gets the
    // scripted 5, and the third returns 0 again because the result is used up.
    provider->queueResult(smissim::scriptedResultFromJson(
        {{"method", "CreateOrModifyElementFromStoragePool"}, {"returnValue", 5}, {"after", 1}}));
    const auto in = params({CIMParamValue("InPool", CIMValue(pool), true),
                            CIMParamValue("Size", CIMValue(Uint64(1000)), true)});
    Array<CIMParamValue> out;
    EXPECT_EQ(0u, call("CreateOrModifyElementFromStoragePool", in, out));
    EXPECT_EQ(5u, call("CreateOrModifyElementFromStoragePool", in, out));
    EXPECT_EQ(0u, call("CreateOrModifyElementFromStoragePool", in, out));
    const auto logged = server->log().entries();
    // Three calls give exactly three entries, as the set-up reads the repository directly. The
    // size must hold before the entries are indexed.
    ASSERT_EQ(3u, logged.size());
    // A call that went to the handler has an empty fault, which sets it apart from the scripted
    // answer between the two.
    EXPECT_EQ("", logged[0].fault);
    EXPECT_EQ("result return=5", logged[1].fault);
    EXPECT_EQ("", logged[2].fault);
}

}  // namespace

}  // namespace volume_methods_test
