// Device properties, copy sessions and clone replicas through the array
// interface, as a host uses it: `symsim seed` of a VMAX array, `smis-sim
// --state-dir` on that state as a process of its own (its request log read
// with `smis-sim ctl log`), the host sleep virtual, and the clones the
// provider makes seen through `symsim pairs` and the simulated SYMAPI
// library's SymBcvQuery.
#include "ArrayAPI_SMIS.h"

#include <cstring>

#include "../../component/smis/ToolRun.h"
#include "../../component/symsim/sim_library.h"

#include <simarray/model.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replica_san_test {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

const char kUser[] = "replica-admin";
// Used in three places: the simulator's password file, the API's init parameters and the `ctl`
// command line. TearDown searches the captured log for this text, so it has to be a string that
// could not turn up in a log line by chance.
const char kPassword[] = "Cl0ne-Pw-77";
// Has to stay equal to the symmId in kScenario, which is raw text and does not pick up this
// constant.
const char kArray[] = "000197800123";
// Compared with == against the tag of a log record in lines(), so the text must match the tag the
// provider side logs under exactly.
const char kPropsTag[] = "ArrayAPI_SMIS::devGetProps";
const char kSessionsTag[] = "ArrayAPI_SMIS::devGetCopySessions";
const char kEmptyIdOrName[] = "Error: Array ID or Device name is empty";

// 0ABCD in SG1; 0ABCE and 0ABCF of its size; 0ABD0 larger.
const char* kScenario = R"({"arrays": [
  {"symmId": "000197800123", "model": "VMAX-1SE",
   "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}],
   "devices": [{"name": "0ABCD", "cylinders": 2184}, {"name": "0ABCE", "cylinders": 2184},
               {"name": "0ABCF", "cylinders": 2184}, {"name": "0ABD0", "cylinders": 4368}],
   "storageGroups": [{"name": "SG1", "devices": ["0ABCD"]}]}]})";

// Gives each test its own state directory and its own simulator process. Two logs are kept apart:
// `cap` holds what the host side logged, while requests() and extrinsic() read what reached the
// provider. Tests clear one or both before a step so that the counts after it belong to that step
// alone.
class ReplicaSan : public ::testing::Test {
protected:
    // The order matters: the state must be seeded and the password file written before the
    // simulator starts on them, and the ports are known only once it has written its port file.
    // Both logs are cleared last, so a test does not count the requests and records of init. A
    // fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        state = (dir / "state").string();
        fs::create_directories(dir);
        std::ofstream(dir / "scenario.json") << kScenario;
        ASSERT_EQ(0, symsim({"seed", (dir / "scenario.json").string()}).first);
        std::ofstream(dir / "pw") << kPassword << "\n";
        const fs::path ports = dir / "ports";
        // The admin port is passed as 0 and the real numbers are read back from the port file, so
        // no fixed port has to be free on the machine.
        pid = simtest::startProgram({SMIS_SIM_BIN, "--user", kUser, "--password-file", (dir / "pw").string(),
                                     "--fixtures", SMIS_FIXTURES_DIR, "--state-dir", state, "--admin-port", "0",
                                     "--port-file", ports.string()},
                                    (dir / "smis-sim.out").string());
        simtest::readPorts(ports.string(), port, adminPort);
        ASSERT_GT(port, 0) << simtest::readFile((dir / "smis-sim.out").string());

        OMPlatformInfo::reset();
        // With the sleep virtual, waiting for a provider job costs no real time; the job test
        // reads the recorded calls instead.
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        api = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
        ArrayAPIInitParams p;
        p.sHost = "127.0.0.1";
        p.uiPort = static_cast<std::uint32_t>(port);
        p.sUser = kUser;
        p.sPassword = kPassword;
        ASSERT_TRUE(api->init(p)) << cap.dump();
        clearLog();
        cap.clear();
    }

    // The API object is released while the simulator still runs, and the simulator is stopped
    // before its state directory is removed.
    void TearDown() override {
        api.reset();
        simtest::stopProgram(pid);
        // Covers the records captured since the test's last cap.clear(), whatever their level or
        // tag.
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
        // The error_code overload is used so that a failed removal does not throw out of TearDown.
        fs::remove_all(dir, ec);
    }

    // Returns the exit status and the output text. The runs share one output file, which is fine
    // because it is read into the result before the next run can start.
    std::pair<int, std::string> tool(std::vector<std::string> args) {
        const std::string out = (dir / "tool.out").string();
        const int rc = simtest::runTool(args, out);
        return {rc, simtest::readFile(out)};
    }
    std::pair<int, std::string> symsim(std::vector<std::string> args) {
        // The program and its --dir option go in front of the subcommand; `args` is a copy, so the
        // caller's list is not changed.
        args.insert(args.begin(), {SYMSIM_BIN, "--dir", state});
        return tool(args);
    }
    // Usable only after SetUp has read adminPort from the port file.
    std::pair<int, std::string> ctl(std::vector<std::string> cmd) {
        std::vector<std::string> args = {SMIS_SIM_BIN, "ctl",  "--admin-port", std::to_string(adminPort),
                                         "--user",     kUser, "--password",   kPassword};
        args.insert(args.end(), cmd.begin(), cmd.end());
        return tool(args);
    }
    // A failed ASSERT leaves just this helper: the calling test carries on, though it is already
    // marked as failed.
    void clearLog() { ASSERT_EQ(0, ctl({"log-clear"}).first); }
    // The provider's request log.
    json requests() {
        auto r = ctl({"log"});
        EXPECT_EQ(0, r.first) << r.second;
        // Parsing is told not to throw: unreadable output gives a discarded value, which is not an
        // object and so ends up as an empty array. An expectation of zero requests therefore leans
        // on the exit status check above.
        json j = json::parse(r.second, nullptr, false);
        return j.is_object() ? j["requests"] : json::array();
    }
    // Keeps the entries flagged as extrinsic, in log order; an entry without the flag counts as
    // not extrinsic. Tests use this where reads from the provider are allowed but method calls are
    // to be counted.
    json extrinsic() {
        json out = json::array();
        for (const auto& r : requests())
            if (r.value("extrinsic", false)) out.push_back(r);
        return out;
    }
    // Gives a null value when the call has no such parameter. Indexing that result again yields
    // null too, so a comparison with a string simply fails, whereas converting it to std::string
    // throws. The entry itself must hold "params", since a const json does not add missing keys.
    static json param(const json& call, const std::string& name) {
        for (const auto& p : call["params"])
            if (p["name"] == name) return p;
        return json();
    }
    // Keeps the order of the request, so comparing with a literal list checks the order and the
    // absence of extra parameters as well as the names.
    static Strings paramNames(const json& call) {
        Strings out;
        for (const auto& p : call["params"]) out.push_back(p["name"]);
        return out;
    }
    std::string pairs() { return symsim({"pairs", kArray}).second; }

    // The clone between the two devices as the simulated library reports it:
    // its query code and state.
    std::pair<int, int> libraryClone(const std::string& source, const std::string& target) {
        // The library is pointed at the same state directory the simulator works on, so the answer
        // comes from the stored SAN state and not from anything the API object remembers. The
        // directory setting is taken back before returning.
        symsim_test::TempDir home;
        symsim_test::Library lib(home.path());
        EXPECT_EQ(0, lib.set_dir(state.c_str())) << lib.last_error();
        SymBcvQuery_fn query = nullptr;
        lib.bind(query, "SymBcvQuery");
        symapi_session_t h = 0;
        EXPECT_EQ(0, symsim_test::initSession(lib, h));
        // The request holds bare pointers into `source` and `target`, which therefore have to stay
        // alive until the query has returned. Each list has one name and a closing null, matching
        // num_pairs = 1.
        const char* src[2] = {source.c_str(), nullptr};
        const char* tgt[2] = {target.c_str(), nullptr};
        symapi_bcv_query_req_t req{};
        req.version = 0x65;
        req.symid = kArray;
        req.num_pairs = 1;
        req.src_names = src;
        req.tgt_names = tgt;
        symapi_bcv_query_result_t* res = nullptr;
        const int rc = query(h, SYMAPI_QUERY_CLONE, 1, &req, nullptr, &res, 0);
        // Stays -1 unless the query succeeds and its result really holds a clone entry, so a
        // missing entry cannot be mistaken for a state.
        int st = -1;
        if (rc == 0 && res && res->lists && res->lists->clone) st = res->lists->clone->state;
        lib.SymExit(h, 0);
        lib.set_dir(nullptr);
        return {rc, st};
    }

    // With a null `target` the target device is left default-constructed, which is how a test asks
    // for a clone whose target the provider is to make.
    static DevicePair pair(const char* source, const char* target) {
        DevicePair p;
        p.source.setArray(kArray);
        p.source.setName(source);
        if (target) {
            p.target.setArray(kArray);
            p.target.setName(target);
        }
        return p;
    }

    // "<level>|<text>" of one tag, below level 4.
    Strings lines(const std::string& tag) const {
        // Level 4 records are left out, so tests can compare the whole list with == without
        // spelling out the detail lines. A record of level 1 with text "x" becomes "1|x".
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level < 4) out.push_back(std::to_string(r.level) + "|" + r.text);
        return out;
    }

    Strings errors(const std::string& tag) const {
        Strings out;
        // rfind with position 0 looks for the prefix at the start only, so a "-1|" later in the
        // text does not count.
        for (const std::string& l : lines(tag))
            if (l.rfind("-1|", 0) == 0) out.push_back(l);
        return out;
    }

    // Process id and test name together keep concurrent runs, and the tests within one run, out of
    // each other's state. The current test is already known when the fixture is constructed, so
    // the initialiser may ask for it.
    fs::path dir = fs::temp_directory_path() / ("replica-san-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    std::string state;
    pid_t pid = -1;
    int port = 0, adminPort = 0;
    // Declared before `logger` and `api`, so it is constructed ahead of them and destroyed after
    // them.
    OMSO::LogCapture cap;
    OmSnapLogger logger{nullptr};
    boost::shared_ptr<ArrayAPI> api;
};

TEST_F(ReplicaSan, DevicePropertiesAreTheVolumesAndItsGroupsAreLogged) {
    Device dev;
    ASSERT_TRUE(api->devGetProps(kArray, "0ABCD", dev)) << cap.dump();
    ASSERT_TRUE(dev.devProps);
    // 2184 cylinders of 1920 blocks make 4193280, the same number as in the B- field of the log
    // line checked further down.
    EXPECT_EQ(2184u * 1920u, dev.devProps->numberOfBlocks);
    EXPECT_EQ("0ABCD", dev.devProps->caption);
    std::string wwn = simarray::deviceWwn(kArray, "0ABCD");
    // The property is expected in upper case, whatever case the model returns. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : wwn) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(wwn, dev.devProps->wwn);
    EXPECT_FALSE(dev.devProps->isComposite);
    EXPECT_EQ(2, dev.devProps->opStatus);
    EXPECT_EQ("OK", dev.devProps->statusDescription);
    EXPECT_EQ(kArray, dev.getArray());
    // The numeric id is the device name read as a hexadecimal number.
    EXPECT_EQ(0xABCDu, dev.getId());

    // A single call is expected to log its entry twice under this tag; each matching record adds
    // 1, since the bool converts to an int.
    int entering = 0;
    for (const auto& r : cap.records()) entering += r.tag == kPropsTag && r.text == "[Entering]";
    EXPECT_EQ(2, entering) << cap.dump();
    // The group line is logged at level 4, which lines() filters out, so the records are searched
    // directly.
    bool groupLine = false;
    for (const auto& r : cap.records())
        groupLine = groupLine || (r.level == 4 && r.text.find("SYMMETRIX-+-000197800123-+-SG1") != std::string::npos);
    EXPECT_TRUE(groupLine) << cap.dump();
    EXPECT_TRUE(cap.contains("List of storage groups containing device [0ABCD]:"));
    EXPECT_EQ(Strings({"1|Properties of device [0ABCD]: [B-4193280 C-0ABCD W-" + wwn + " IC-0 OSC-2 OSD-OK]"}),
              lines(kPropsTag));

    // Empty or null arguments: the device is left as it was and nothing is asked.
    clearLog();
    struct Case {
        const char* array;
        const char* name;
    };
    // Empty and null are tried for the array and for the name in turn, with the other argument
    // valid, so each refusal has one possible cause.
    for (const Case& c : {Case{"", "0ABCD"}, Case{nullptr, "0ABCD"}, Case{kArray, ""}, Case{kArray, nullptr}}) {
        Device untouched;
        // Recognisable values that the calls below would overwrite if they touched the device. The
        // name "12" is read back as "00012", since names are padded to five characters.
        untouched.setArray("999");
        untouched.setName("12");
        // Compared by pointer afterwards, so even a new record with equal contents would be
        // noticed.
        const boost::shared_ptr<DevProps> before = untouched.devProps;
        cap.clear();
        EXPECT_FALSE(api->devGetProps(c.array, c.name, untouched));
        EXPECT_FALSE(api->devGetCopySessions(c.array, c.name, untouched));
        EXPECT_EQ("999", untouched.getArray());
        EXPECT_EQ("00012", untouched.getName());
        EXPECT_EQ(before, untouched.devProps);
        EXPECT_FALSE(untouched.copySessions);
        EXPECT_EQ(Strings({std::string("-1|") + kEmptyIdOrName}), lines(kPropsTag));
        EXPECT_EQ(Strings({std::string("-1|") + kEmptyIdOrName}), lines(kSessionsTag));
    }
    // Counts requests of every kind, not just method calls: the arguments must be refused before
    // the provider is asked anything.
    EXPECT_EQ(0u, requests().size());
}

TEST_F(ReplicaSan, ClonesAreCreatedReadAndDetached) {
    std::vector<DevicePair> created = {pair("0ABCD", "0ABCE"), pair("0ABCD", "0ABCF")};
    ASSERT_TRUE(api->createListReplica(created)) << cap.dump();
    EXPECT_TRUE(cap.contains("CreateListReplica succeeded"));
    json calls = extrinsic();
    ASSERT_EQ(1u, calls.size()) << calls.dump();
    // Refers into `calls`, which is assigned again for the detach step below; `create` must not be
    // used after that.
    const json& create = calls[0];
    EXPECT_EQ("CreateListReplica", create["operation"]);
    EXPECT_NE(std::string::npos, create["object"].get<std::string>().find("Symm_ReplicationService")) << create;
    EXPECT_EQ(Strings({"SourceElements", "TargetElements", "EMCSynchronousAction", "SyncType"}), paramNames(create));
    const std::string sources = param(create, "SourceElements")["value"];
    const std::string targets = param(create, "TargetElements")["value"];
    EXPECT_TRUE(param(create, "SourceElements")["isArray"].get<bool>());
    // The first and last positions differ only if the name occurs at least twice: the shared
    // source has to be listed once per pair, so that sources and targets line up by position.
    EXPECT_LT(sources.find(R"(DeviceID="0ABCD")"), sources.rfind(R"(DeviceID="0ABCD")")) << sources;
    EXPECT_LT(targets.find("0ABCE"), targets.find("0ABCF")) << targets;
    // Lowered before comparing, so the check does not depend on how the boolean is capitalised in
    // the request.
    std::string sync = param(create, "EMCSynchronousAction")["value"];
    for (char& c : sync) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ("true", sync);
    EXPECT_EQ("boolean", param(create, "EMCSynchronousAction")["type"]);
    EXPECT_EQ("uint16", param(create, "SyncType")["type"]);
    EXPECT_EQ("8", param(create, "SyncType")["value"]);

    // The result is checked from two sides: the pair listing of the tool, and the query through
    // the simulated library.
    const std::string listed = pairs();
    EXPECT_NE(std::string::npos, listed.find("clone 0ABCD -> 0ABCE")) << listed;
    EXPECT_NE(std::string::npos, listed.find("clone 0ABCD -> 0ABCF")) << listed;
    EXPECT_EQ(0, libraryClone("0ABCD", "0ABCE").first);
    EXPECT_EQ(0, libraryClone("0ABCD", "0ABCF").first);

    // The source sees two target spouses in the provider's order.
    Device source;
    // Drops the records of the create call, so the spouse lines found below come from this read.
    cap.clear();
    ASSERT_TRUE(api->devGetCopySessions(kArray, "0ABCD", source)) << cap.dump();
    ASSERT_TRUE(source.copySessions);
    // The role decides where a session is stored: a device that is cloned from has its sessions in
    // targetSessions, and a clone has its origin in sourceSession.
    EXPECT_FALSE(source.copySessions->hasSource());
    ASSERT_EQ(2u, source.copySessions->targetSessions.size());
    EXPECT_EQ("0ABCE", source.copySessions->targetSessions[0].target.getName());
    EXPECT_EQ("0ABCF", source.copySessions->targetSessions[1].target.getName());
    EXPECT_EQ(kArray, source.copySessions->targetSessions[1].target.getArray());
    EXPECT_EQ(8, source.copySessions->targetSessions[0].syncType);
    const Strings spouseLines = lines(kSessionsTag);
    EXPECT_NE(spouseLines.end(), std::find_if(spouseLines.begin(), spouseLines.end(), [](const std::string& l) {
                  return l.rfind("0|Spouse device [1]: [S-0ABCD T-0ABCE L-0ABCE CT-4", 0) == 0;
              })) << cap.dump();
    EXPECT_NE(spouseLines.end(), std::find_if(spouseLines.begin(), spouseLines.end(), [](const std::string& l) {
                  return l.rfind("0|Spouse device [2]: [S-0ABCD T-0ABCF", 0) == 0;
              }));

    // A target sees its source; a second read gives a fresh record.
    Device target;
    ASSERT_TRUE(api->devGetCopySessions(kArray, "0ABCE", target)) << cap.dump();
    // Holds on to the first record, so that the second read can be shown to replace it and not to
    // alter it.
    const boost::shared_ptr<CopySessions> first = target.copySessions;
    ASSERT_TRUE(first && first->hasSource());
    EXPECT_EQ("0ABCD", first->sourceSession.source.getName());
    EXPECT_EQ(kArray, first->sourceSession.source.getArray());
    EXPECT_TRUE(first->targetSessions.empty());
    // This overload takes no names: it relies on the array and name that the first read left in
    // `target`.
    ASSERT_TRUE(api->devGetCopySessions(target));
    EXPECT_NE(first, target.copySessions);
    EXPECT_TRUE(first->hasSource());
    EXPECT_TRUE(first->targetSessions.empty());

    // A device without relations.
    Device alone;
    cap.clear();
    EXPECT_FALSE(api->devGetCopySessions(kArray, "0ABD0", alone));
    EXPECT_EQ(Strings({"1|Found [0] spouse devices of device [0ABD0]", "1|No spouse devices found for device [0ABD0]"}),
              lines(kSessionsTag));
    // Although the call returned false, the device does get a record, an empty one. That differs
    // from refused arguments, where copySessions stays null.
    ASSERT_TRUE(alone.copySessions);
    EXPECT_FALSE(alone.copySessions->hasSource());

    // Pairing checks refuse before anything is sent.
    clearLog();
    // 0ABCF is a clone of 0ABCD, so naming 0ABD0 as its source has to be refused.
    std::vector<DevicePair> wrongSource = {pair("0ABD0", "0ABCF")};
    cap.clear();
    EXPECT_FALSE(api->modifyListReplica(wrongSource, MODIFY_SYNC_DETACH));
    EXPECT_EQ(Strings({"-1|Target device [23:0ABCF] is paired with a different source device [23:0ABCD], expected "
                       "[23:0ABD0]"}),
              errors("ArrayAPI_SMIS::modifyListReplica"));
    // The first pair is a valid one and the second target has no session. One bad pair refuses the
    // whole list, so the clone on 0ABCF must survive, as the last check of this test confirms.
    std::vector<DevicePair> noSource = {pair("0ABCD", "0ABCF"), pair("0ABCD", "0ABD0")};
    cap.clear();
    EXPECT_FALSE(api->modifyListReplica(noSource, MODIFY_SYNC_DETACH));
    EXPECT_EQ(Strings({"-1|Target device [23:0ABD0] does not have a paired source"}),
              errors("ArrayAPI_SMIS::modifyListReplica"));
    // Even a refused call leaves the sessions it read in the caller's pairs.
    ASSERT_TRUE(noSource[0].target.copySessions && noSource[1].target.copySessions);
    EXPECT_TRUE(noSource[0].target.copySessions->hasSource());
    EXPECT_FALSE(noSource[1].target.copySessions->hasSource());
    // Looks at method calls only, because the pairing check itself has to read the sessions from
    // the provider.
    EXPECT_EQ(0u, extrinsic().size());

    // Detach ends the session.
    std::vector<DevicePair> detach = {pair("0ABCD", "0ABCE")};
    clearLog();
    ASSERT_TRUE(api->modifyListReplica(detach, MODIFY_SYNC_DETACH)) << cap.dump();
    calls = extrinsic();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("ModifyListSynchronization", calls[0]["operation"]);
    EXPECT_EQ(Strings({"Synchronization", "EMCSynchronousAction", "Operation"}), paramNames(calls[0]));
    EXPECT_EQ("reference", param(calls[0], "Synchronization")["type"]);
    EXPECT_TRUE(param(calls[0], "Synchronization")["isArray"].get<bool>());
    // 0ABCD has two sessions at this point, so the reference sent must name the one to 0ABCE and
    // leave 0ABCF out.
    const std::string relation = param(calls[0], "Synchronization")["value"];
    EXPECT_NE(std::string::npos, relation.find("Symm_StorageSynchronized")) << relation;
    EXPECT_NE(std::string::npos, relation.find("0ABCE")) << relation;
    EXPECT_EQ(std::string::npos, relation.find("0ABCF")) << relation;
    EXPECT_EQ("uint16", param(calls[0], "Operation")["type"]);
    EXPECT_EQ("8", param(calls[0], "Operation")["value"]);
    EXPECT_EQ(std::string::npos, pairs().find("0ABCD -> 0ABCE"));
    // The query now fails with 3508 for the detached pair, while the other clone of the same
    // source still answers 0.
    EXPECT_EQ(3508, libraryClone("0ABCD", "0ABCE").first);
    EXPECT_EQ(0, libraryClone("0ABCD", "0ABCF").first);
}

TEST_F(ReplicaSan, WithoutTargetsTheProviderCreatesThem) {
    // One pair lacks a target, and that changes the whole request: TargetElements is left out for
    // both. The 0ABCE given for 0ABD0 is therefore not used, and that source gets a new device
    // too.
    std::vector<DevicePair> list = {pair("0ABCD", nullptr), pair("0ABD0", "0ABCE")};
    ASSERT_TRUE(api->createListReplica(list)) << cap.dump();
    const json calls = extrinsic();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(Strings({"SourceElements", "EMCSynchronousAction", "SyncType"}), paramNames(calls[0]));
    bool logged = false;
    for (const auto& r : cap.records())
        logged = logged || (r.tag == "CIMUtils::invokeMethod" && r.text.rfind("outParam[", 0) == 0 &&
                            r.text.find("TargetElements = ") != std::string::npos);
    EXPECT_TRUE(logged) << cap.dump();

    // New devices of their sources' sizes, numbered on from the highest, cloned.
    const json d1 = json::parse(symsim({"show", kArray, "0ABD1"}).second, nullptr, false);
    const json d2 = json::parse(symsim({"show", kArray, "0ABD2"}).second, nullptr, false);
    ASSERT_TRUE(d1.is_object() && d2.is_object());
    EXPECT_NE(std::string::npos, d1.dump().find("2184")) << d1.dump();
    EXPECT_NE(std::string::npos, d2.dump().find("4368")) << d2.dump();
    // The highest device so far is 0ABD0, so the new ones are 0ABD1 for the first source and 0ABD2
    // for the second.
    const std::string listed = pairs();
    EXPECT_NE(std::string::npos, listed.find("clone 0ABCD -> 0ABD1")) << listed;
    EXPECT_NE(std::string::npos, listed.find("clone 0ABD0 -> 0ABD2")) << listed;
}

TEST_F(ReplicaSan, AttachAndCloneListAndGuards) {
    ASSERT_TRUE(api->attachReplica(kArray, "0ABCD", "0ABCF", SYMM_STOR_COPY_UNSYNC_ASSOC)) << cap.dump();
    json calls = extrinsic();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("AttachReplica", calls[0]["operation"]);
    EXPECT_NE(std::string::npos, calls[0]["object"].get<std::string>().find("Symm_StorageConfigurationService"));
    EXPECT_EQ(Strings({"SourceElement", "TargetElement", "CopyType"}), paramNames(calls[0]));
    EXPECT_EQ("uint16", param(calls[0], "CopyType")["type"]);
    EXPECT_EQ("4", param(calls[0], "CopyType")["value"]);
    EXPECT_NE(std::string::npos, pairs().find("clone 0ABCD -> 0ABCF state 6")) << pairs();

    // Other copy types are not carried out by the provider.
    EXPECT_FALSE(api->attachReplica(kArray, "0ABCD", "0ABCE", SYMM_STOR_COPY_SYNC));
    // 0ABCE is in no session here, so it is the copy type and not a busy target that makes the
    // call fail.
    EXPECT_TRUE(cap.contains("AttachReplica failed"));

    // The attach calls above are cleared from both logs, so the single call counted below is the
    // one from symclonelist.
    clearLog();
    cap.clear();
    ASSERT_TRUE(api->symclonelist(kArray)) << cap.dump();
    calls = extrinsic();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("GetReplicationRelationshipInstances", calls[0]["operation"]);
    EXPECT_EQ(Strings({"Type", "SyncType"}), paramNames(calls[0]));
    EXPECT_EQ("2", param(calls[0], "Type")["value"]);
    EXPECT_EQ("8", param(calls[0], "SyncType")["value"]);
    bool logged = false;
    for (const auto& r : cap.records())
        logged = logged || (r.text.rfind("outParam[0]  [Synchronizations = ", 0) == 0 &&
                            r.text.find("0ABCF") != std::string::npos);
    EXPECT_TRUE(logged) << cap.dump();

    // Arguments refused before anything is sent.
    clearLog();
    cap.clear();
    EXPECT_FALSE(api->symclonelist(""));
    EXPECT_FALSE(api->symclonelist(nullptr));
    // Two equal lines, one for the empty and one for the null array: neither call may go by
    // without its message.
    EXPECT_EQ(Strings({"-1|Error: Array ID is empty", "-1|Error: Array ID is empty"}),
              lines("ArrayAPI_SMIS::symclonelist"));
    EXPECT_FALSE(api->attachReplica(kArray, "0ABCD", "", SYMM_STOR_COPY_UNSYNC_ASSOC));
    EXPECT_EQ(Strings({std::string("-1|") + kEmptyIdOrName}), lines("ArrayAPI_SMIS::attachReplica"));
    std::vector<DevicePair> none;
    EXPECT_FALSE(api->createListReplica(none));
    EXPECT_FALSE(api->modifyListReplica(none, MODIFY_SYNC_DETACH));
    EXPECT_EQ(Strings({"-1|Error: Device pair list is empty"}), lines("ArrayAPI_SMIS::createListReplica"));
    EXPECT_EQ(Strings({"-1|Error: Device pair list is empty"}), lines("ArrayAPI_SMIS::modifyListReplica"));
    // Not one request may have been sent by the refused calls since the log was cleared.
    EXPECT_EQ(0u, requests().size());

    // A name holding a quote names no volume: nothing is changed.
    const std::string before = pairs();
    // Pasted unchanged into an object path, this name would close the DeviceID key and start a
    // second one for 0ABD0. Comparing the pair listing before and after shows that neither device
    // was cloned to.
    EXPECT_FALSE(api->attachReplica(kArray, "0ABCD", "0ABCE\",DeviceID=\"0ABD0", SYMM_STOR_COPY_UNSYNC_ASSOC));
    EXPECT_FALSE(api->attachReplica(kArray, "0ABD0\" ", "0ABCE", SYMM_STOR_COPY_UNSYNC_ASSOC));
    EXPECT_EQ(before, pairs());
}

TEST_F(ReplicaSan, JobsRefusalsAndFailedJobs) {
    // A job: the SAN changes when it completes.
    ASSERT_EQ(0, ctl({"options", "jobPolls=2"}).first);
    std::vector<DevicePair> first = {pair("0ABCD", "0ABCE")};
    ASSERT_TRUE(api->createListReplica(first)) << cap.dump();
    // 4096 is the CIM return value for a method that has started a job, so success is known only
    // after the job has been followed to its end.
    EXPECT_TRUE(cap.contains("CreateListReplica: RetVal = 4096"));
    EXPECT_EQ(1u, cap.count("started as job"));
    // With jobPolls=2 the job is not finished at once, so the host has to wait between its
    // queries; the virtual sleep records those waits.
    EXPECT_FALSE(OMSO::HostSleep::calls().empty());
    EXPECT_NE(std::string::npos, pairs().find("clone 0ABCD -> 0ABCE")) << pairs();
    // The option stays in force until it is changed, so it is set back to let the following create
    // calls be answered without a job.
    ASSERT_EQ(0, ctl({"options", "jobPolls=0"}).first);

    // A target already in a session: 4, nothing changed.
    const std::string before = pairs();
    const std::string journal = symsim({"journal"}).second;
    // 0ABCF is free but 0ABCE already belongs to 0ABCD. The list is refused as a whole, so the
    // first pair must not be cloned either.
    std::vector<DevicePair> again = {pair("0ABD0", "0ABCF"), pair("0ABD0", "0ABCE")};
    cap.clear();
    EXPECT_FALSE(api->createListReplica(again));
    EXPECT_TRUE(cap.contains("CreateListReplica: RetVal = 4 (0x4)")) << cap.dump();
    EXPECT_EQ(Strings({"-1|CreateListReplica failed"}), errors("ArrayAPI_SMIS::createListReplica"));
    EXPECT_EQ(before, pairs());
    // The pairs are unchanged but the journal is not, which shows that the request did reach the
    // array and was turned down there.
    EXPECT_NE(journal, symsim({"journal"}).second) << "the refusal is journaled";

    // A scripted job that ends {17, 6}.
    ASSERT_EQ(0, ctl({"result", "CreateListReplica", "job=failed", "polls=1", "error-code=4"}).first);
    // The same pair that was free in the refused list above, so nothing but the scripted job
    // result stands in its way.
    std::vector<DevicePair> scripted = {pair("0ABD0", "0ABCF")};
    EXPECT_FALSE(api->createListReplica(scripted));
    EXPECT_EQ(before, pairs());
}

}  // namespace

}  // namespace replica_san_test
