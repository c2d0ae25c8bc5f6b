// smis-sim's chosen later faults (the k-th matching request from now fails
// once: a lost answer, an HTTP status or a CIM error), the checkpoint and
// rollback of the provider's state, through the project's CIM client, and
// the report of what changed since a checkpoint.
#include "SimHarness.h"
#include "ToolRun.h"

#include <smissim/Admin.h>
#include <smissim/Replication.h>

#include <cim/CIMClient.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace fault_at_test {

using namespace Pegasus;
using simtest::SimHarness;
using smissim::FaultKind;

namespace {

const CIMNamespaceName kEmc("root/emc");
const char* kVol1 =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";

class FaultAt : public SimHarness {
protected:
    void SetUp() override {
        SimHarness::SetUp();
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        client.setTimeout(10000);
    }
    // How one request ended, as a client sees it: "ok", "cim=N", "http=N" or
    // "lost" (no answer).
    template <class F>
    std::string outcome(F&& request) {
        try {
            request();
            return "ok";
        } catch (const CIMException& e) {
            return "cim=" + std::to_string(e.getCode());
        } catch (const CIMClientHTTPErrorException& e) {
            return "http=" + std::to_string(e.getCode());
        } catch (const Exception&) {
            return "lost";
        }
    }
    std::string names() {
        return outcome([&] { client.enumerateInstanceNames(kEmc, "CIM_StorageVolume"); });
    }
    std::string read() {
        return outcome([&] { client.getInstance(kEmc, CIMObjectPath(kVol1), false, false, false); });
    }
    std::vector<std::string> marks() {
        std::vector<std::string> out;
        for (const auto& e : server->log().entries()) out.push_back(e.fault);
        return out;
    }
    std::vector<std::string> volumeNames() {
        std::vector<std::string> out;
        for (const auto& p : client.enumerateInstanceNames(kEmc, "CIM_StorageVolume")) out.push_back(p.toString().str());
        return out;
    }
    CIMClient client;
};

TEST_F(FaultAt, EachKindFailsTheKthRequestOnceAndMarksItInTheLog) {
    const struct {
        FaultKind kind;
        std::uint32_t code;
        const char* seen;  // by the client
        const char* mark;  // in the log
        int httpStatus;    // logged
    } cases[] = {
        {FaultKind::Drop, 0, "lost", "drop", 0},
        {FaultKind::Lost, 0, "lost", "lost", 0},
        {FaultKind::HttpError, 503, "http=503", "http=503", 503},
        {FaultKind::CimError, 6, "cim=6", "cim=6", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        server->log().clear();
        server->faults().faultAt(3, c.kind, c.code);
        EXPECT_EQ((std::vector<std::string>{"ok", "ok", c.seen, "ok"}),
                  (std::vector<std::string>{names(), read(), names(), read()}));
        EXPECT_TRUE(server->faults().state().cimErrors.empty());
        auto log = server->log().entries();
        ASSERT_EQ(4u, log.size());
        EXPECT_EQ((std::vector<std::string>{"", "", c.mark, ""}), marks());
        EXPECT_EQ("EnumerateInstanceNames", log[2].operation);
        EXPECT_EQ(c.httpStatus, log[2].httpStatus);
        EXPECT_EQ(c.kind == FaultKind::CimError ? 6 : 0, log[2].cimStatus);
    }
}

// Each armed fault counts the requests its selectors match, also those
// another fault fails; the operation matches by name, the class by is-a.
TEST_F(FaultAt, SeveralArmedAtOnceCountOnlyWhatTheyMatch) {
    server->log().clear();
    server->faults().faultAt(2, FaultKind::CimError, 1, "GetInstance");
    server->faults().faultAt(5, FaultKind::HttpError, 500);
    server->faults().faultAt(1, FaultKind::Drop, 0, "", "CIM_StorageSynchronized");
    std::vector<std::string> seen = {names(), read(), names(), read(), names(), read()};
    seen.push_back(outcome([&] { client.enumerateInstanceNames(kEmc, "Symm_StorageSynchronized"); }));
    seen.push_back(outcome([&] { client.enumerateInstanceNames(kEmc, "Symm_StorageSynchronized"); }));
    EXPECT_EQ((std::vector<std::string>{"ok", "ok", "ok", "cim=1", "http=500", "ok", "lost", "ok"}), seen);
    EXPECT_EQ((std::vector<std::string>{"", "", "", "cim=1", "http=500", "", "drop", ""}), marks());
    EXPECT_TRUE(server->faults().state().cimErrors.empty());

    // Armed through the admin interface: the same rule, shown with its count.
    auto reply = smissim::runAdmin(*server, "POST", "/admin/faults",
                                   R"({"faultAt":{"at":2,"kind":"cim=4","operation":"GetInstance"}})");
    ASSERT_EQ(200, reply.status) << reply.body;
    auto shown = nlohmann::json::parse(reply.body)["cimError"];
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("cim=4", shown[0]["fault"]);
    EXPECT_EQ(1, shown[0]["after"]);
    EXPECT_EQ("ok", read());
    EXPECT_EQ("cim=4", read());
    for (const char* bad : {R"({"faultAt":{"at":0,"kind":"drop"}})", R"({"faultAt":{"at":1,"kind":"cim=0"}})",
                            R"({"faultAt":{"at":1,"kind":"http=200"}})", R"({"faultAt":{"at":1,"kind":"lose"}})",
                            R"({"faultAt":{"at":1,"kind":"lost=1"}})"})
        EXPECT_EQ(400, smissim::runAdmin(*server, "POST", "/admin/faults", bad).status) << bad;
}

// `drop` never runs the request; `lost` carries it out and then loses the
// answer: the client sees the same, the provider's state differs. A lost
// method's CIM error is logged as its own.
TEST_F(FaultAt, LostCarriesTheRequestOutThenLosesTheAnswerDropDoesNot) {
    server->checkpoint();
    const struct {
        FaultKind kind;
        bool carriedOut;
    } cases[] = {{FaultKind::Drop, false}, {FaultKind::Lost, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(smissim::faultText(c.kind, 0));
        ASSERT_TRUE(server->rollback());
        server->faults().faultAt(1, c.kind, 0, "DeleteInstance");
        EXPECT_EQ("lost", outcome([&] { client.deleteInstance(kEmc, CIMObjectPath(kVol1)); }));
        EXPECT_EQ(c.carriedOut ? "cim=6" : "ok", read());
        EXPECT_EQ((std::vector<std::string>{smissim::faultText(c.kind, 0), ""}), marks());
        EXPECT_TRUE(server->faults().state().cimErrors.empty());
    }
    server->faults().faultAt(1, FaultKind::Lost, 0, "DeleteInstance");
    EXPECT_EQ("lost", outcome([&] { client.deleteInstance(kEmc, CIMObjectPath(kVol1)); }));
    const auto log = server->log().entries();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("lost", log.back().fault);
    EXPECT_EQ(0, log.back().httpStatus);
    EXPECT_EQ(6, log.back().cimStatus);
}

// `hold` keeps the k-th request waiting, not yet run, until the faults are
// cleared: meanwhile the provider says one is held and answers another
// client (the volume the held request deletes is still there); then the
// held request runs as any other, marked "hold" in the log.
TEST_F(FaultAt, HoldKeepsTheRequestWaitingNotRunUntilTheFaultsAreCleared) {
    server->log().clear();
    server->faults().faultAt(1, FaultKind::Hold, 0, "DeleteInstance");
    std::string held;
    std::thread first([&] { held = outcome([&] { client.deleteInstance(kEmc, CIMObjectPath(kVol1)); }); });
    int waiting = 0;
    for (int i = 0; i < 5000 && waiting == 0; ++i) {
        waiting = server->faults().held();
        if (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(1, waiting);
    EXPECT_EQ(1, nlohmann::json::parse(smissim::runAdmin(*server, "GET", "/admin/faults", "").body)["held"].get<int>());
    CIMClient other;
    other.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
    EXPECT_NO_THROW(other.getInstance(kEmc, CIMObjectPath(kVol1), false, false, false));
    server->faults().clear();
    first.join();
    EXPECT_EQ("ok", held);
    EXPECT_EQ("cim=6", read());
    EXPECT_EQ(0, server->faults().held());
    EXPECT_EQ((std::vector<std::string>{"", "hold", ""}), marks());
}

// `kill` carries the request out and kills the client's process (SIGKILL)
// before it has the answer; `kill-before` kills it without running the
// request. The client: a process of its own on this host.
TEST_F(FaultAt, KillEndsTheClientsProcessAfterOrBeforeTheRequestIsCarriedOut) {
    server->checkpoint();
    omtest::TempDir dir;
    const struct {
        FaultKind kind;
        bool carriedOut;
    } cases[] = {{FaultKind::Kill, true}, {FaultKind::KillBefore, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(smissim::faultText(c.kind, 0));
        ASSERT_TRUE(server->rollback());
        server->faults().faultAt(1, c.kind, 0, "DeleteInstance");
        // A process of its own, started by fork and exec only: a child that
        // ran the client straight after fork could wait for ever on a lock
        // one of the provider's threads held at that moment.
        const pid_t pid = simtest::spawnTool({SMIS_DELETE_ONE_BIN, std::to_string(server->port()), simtest::user(),
                                              simtest::password(), kEmc.getString().str(), kVol1},
                                             dir.file("client.out"), true, false);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << " " << simtest::readFile(dir.file("client.out"));
        EXPECT_EQ(c.carriedOut ? "cim=6" : "ok", read());
        EXPECT_EQ((std::vector<std::string>{smissim::faultText(c.kind, 0), ""}), marks());
    }
}

TEST_F(FaultAt, RollbackRestoresTheRepositoryJobsResultsAndOptions) {
    EXPECT_FALSE(server->rollback());
    // A job one poll of three on, and an option, before the checkpoint.
    smissim::JobScript script;
    script.polls = 3;
    const CIMObjectPath job = provider->startJob(kEmc, script);
    auto jobState = [&] {
        const CIMInstance j = client.getInstance(kEmc, job, false, false, false);
        return j.getProperty(j.findProperty("JobState")).getValue().toString().str();
    };
    EXPECT_EQ("4", jobState());
    smissim::ProviderOptions options = provider->options();
    options.jobPolls = 3;
    provider->setOptions(options);
    const std::vector<std::string> before = volumeNames();
    server->checkpoint();

    // Changes after it: the job ends, a volume goes and comes back last, a
    // content, an option, a scripted result, a fault, the log.
    EXPECT_EQ("4", jobState());
    EXPECT_EQ("7", jobState());
    provider->withRepository([&](smissim::Repository& repo) {
        const CIMInstance stored = *repo.findInstance(kEmc, CIMObjectPath(kVol1));
        repo.deleteInstance(kEmc, CIMObjectPath(kVol1));
        repo.addInstance(kEmc, stored);
        provider->replication().write(repo, kEmc, "0001A", "changed");
    });
    ASSERT_NE(before, volumeNames());
    options.jobPolls = 0;
    provider->setOptions(options);
    provider->queueResult(smissim::scriptedResultFromJson({{"method", "AddMembers"}}));
    server->faults().faultAt(1, FaultKind::Drop, 0);

    ASSERT_TRUE(server->rollback());
    EXPECT_TRUE(server->faults().state().cimErrors.empty());
    EXPECT_TRUE(server->log().entries().empty());
    EXPECT_EQ(before, volumeNames());
    EXPECT_EQ(3u, provider->options().jobPolls);
    EXPECT_TRUE(provider->queuedResults().empty());
    EXPECT_EQ("4", jobState());  // the job is one poll on again
    EXPECT_EQ("7", jobState());
    const std::string content = provider->withRepository([&](smissim::Repository& repo) {
        return provider->replication().content(repo, kEmc, CIMObjectPath(kVol1));
    });
    EXPECT_NE("changed", content);
    // The checkpoint stays: a second rollback puts the same state back.
    ASSERT_TRUE(server->rollback());
    EXPECT_EQ("4", jobState());
}

// What changed since a checkpoint is what a dump and show before and after
// tell apart: the lines either side lacks, no more. Changed here: a
// property in place, a volume deleted (with the associations that name
// it), one deleted and put back as it was (last now: no change), a new
// instance, a content; after a rollback nothing.
TEST_F(FaultAt, ChangesSinceACheckpointAreTheDumpAndShowLinesThatDiffer) {
    auto admin = [&](const std::string& path, const nlohmann::json& body) {
        const smissim::AdminReply r = smissim::runAdmin(*server, "POST", path, body.dump());
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return r.body;
    };
    auto lines = [](const std::string& text, const std::string& prefix) {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(prefix + line);
        return out;
    };
    auto state = [&] {
        std::multiset<std::string> all = lines(admin("/admin/replication", {{"dump", "root/emc"}}), "");
        for (const std::string& l : lines(admin("/admin/replication", {{"show", "root/emc"}, {"text", true}}), "show "))
            all.insert(l);
        return all;
    };
    const std::multiset<std::string> before = state();
    EXPECT_EQ(409, smissim::runAdmin(*server, "POST", "/admin/changes", R"({"namespace":"root/emc"})").status);
    server->checkpoint();
    EXPECT_EQ("", admin("/admin/changes", {{"namespace", "root/emc"}}));
    std::string moved;  // the path of the instance put back as it was
    provider->withRepository([&](smissim::Repository& repo) {
        CIMInstance& v = *repo.findInstance(kEmc, CIMObjectPath(kVol1));
        CIMInstance copy = v;
        v.getProperty(v.findProperty("ElementName")).setValue(CIMValue(String("renamed")));
        // An association (nothing refers to it) deleted and put back as it was: last now.
        const CIMInstance link = *repo.instancesOf(kEmc, "CIM_HostedStoragePool").front();
        moved = link.getPath().toString().str();
        ASSERT_TRUE(repo.deleteInstance(kEmc, link.getPath()));
        repo.addInstance(kEmc, link);
        // The host (nothing refers to it) goes.
        const CIMInstance host = *repo.findInstance(kEmc, *repo.alias(kEmc, "host"));
        ASSERT_TRUE(repo.deleteInstance(kEmc, host.getPath()));
        // A copy of the volume under another DeviceID comes.
        Array<CIMKeyBinding> keys = copy.getPath().getKeyBindings();
        for (Uint32 i = 0; i < keys.size(); ++i)
            if (keys[i].getName() == CIMName("DeviceID")) keys[i].setValue("0009F");
        copy.getProperty(copy.findProperty("DeviceID")).setValue(CIMValue(String("0009F")));
        copy.setPath(CIMObjectPath(String(), kEmc, copy.getClassName(), keys));
        repo.addInstance(kEmc, copy);
        provider->replication().write(repo, kEmc, "0001C", "written");
    });
    const std::multiset<std::string> after = state();
    std::multiset<std::string> want, got = lines(admin("/admin/changes", {{"namespace", "root/emc"}}), "");
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(want, want.end()));
    std::multiset<std::string> gone = want, added;
    want.clear();
    for (const std::string& l : gone) want.insert("- " + l);
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    for (const std::string& l : added) want.insert("+ " + l);
    EXPECT_EQ(want, got);
    // Each change is there, and only these: the renamed volume both ways
    // (its show line reads the same), the host gone, the copy made (its
    // show line too), the content written; not the association put back.
    auto count = [&](const std::string& start, const std::string& part) {
        return std::count_if(got.begin(), got.end(), [&](const std::string& l) {
            return l.rfind(start, 0) == 0 && l.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(1, count("- root/emc:Symm_StorageVolume.", "DeviceID=\"0001A\""));
    EXPECT_EQ(1, count("+ root/emc:Symm_StorageVolume.", "ElementName=renamed"));
    EXPECT_EQ(1, count("- root/emc:CIM_ComputerSystem.", ""));
    EXPECT_EQ(1, count("+ root/emc:Symm_StorageVolume.", "DeviceID=\"0009F\""));
    EXPECT_EQ(1, count("+ show volume 0009F ", ""));
    EXPECT_EQ(1, count("- show volume 0001C ", ""));
    EXPECT_EQ(1, count("+ show volume 0001C ", "content=written"));
    EXPECT_EQ(7u, got.size());
    EXPECT_EQ(0, count("", moved));
    // A named checkpoint of its own; an unknown name: 409.
    server->checkpoint("later");
    EXPECT_EQ("", admin("/admin/changes", {{"namespace", "root/emc"}, {"name", "later"}}));
    EXPECT_EQ(409, smissim::runAdmin(*server, "POST", "/admin/changes", R"({"namespace":"root/emc","name":"none"})").status);
    EXPECT_EQ(400, smissim::runAdmin(*server, "POST", "/admin/changes", R"({"namespace":"root/none"})").status);
    EXPECT_EQ(400, smissim::runAdmin(*server, "POST", "/admin/changes", R"({"namespace":"root/emc","nam":"x"})").status);
    ASSERT_TRUE(server->rollback());
    EXPECT_EQ("", admin("/admin/changes", {{"namespace", "root/emc"}}));
    EXPECT_EQ(before, state());
}

}  // namespace

}  // namespace fault_at_test
