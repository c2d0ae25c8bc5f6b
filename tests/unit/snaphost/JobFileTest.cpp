/*
 * Checks how the text of a job becomes a job object and which texts are refused. The texts are
 * written inline and handed to parseJob with a path, which serves to resolve relative file names
 * and to begin error messages. Tests of accepted jobs read the parsed fields back, defaults
 * included, while tests of refused ones run tables of a text and a fragment that the JobError must
 * contain. The last test stands apart and covers reading an engine id out of an array's
 * information text.
 */
#include <gtest/gtest.h>

#include "CatalogUpkeep.h"
#include "JobFile.h"

namespace {

using snaphost::JobError;
using snaphost::parseJob;

TEST(JobFileTest, FullSnapshotDescription) {
    auto job = parseJob(R"({
      "hostConfig": "conf/host.ini", "jobId": 9,
      "hostConfigValues": {"~Hostmod": {"nSymmRetry": 3, "sName": "x"}},
      "host": {"devices": ["/dev/sda"], "initiators": [{"name": "10000000c9aabbcc", "type": 0}],
               "esxInitiators": {"esx1": "iqn.x"}, "esxDevices": {"esx1": ["{hmdtype:vmware}"]}},
      "snapshots": [{"name": "s", "sourcePath": "/dev/sdb", "esxHostId": "esx1", "status": 1, "flags": 65536,
                     "flags2": 16777216, "engineType": 47, "replicationType": 2, "asyncReplication": true,
                     "controlHostId": 3, "smSnapId": 11, "intValues": {"33": 4},
                     "snapConfig": {"SMCONFIG_NAME_USE_SMART_CLONE_SYMM": 1, "SMCONFIG_NAME_HOST_DEVICE_GROUP": "dg"},
                     "arrays": {"000197800123": "{arrayId:000197800123}"}, "cachedArrays": ["000197800123"],
                     "metadata": {"0": "000197800123-00A1-00B2"}}]
    })", "/jobs/job.json");
    // A relative path is taken from the directory of the job file, not from the working directory:
    // conf/host.ini in /jobs/job.json becomes /jobs/conf/host.ini.
    EXPECT_EQ("/jobs/conf/host.ini", job.hostConfig);
    // The job names no state file, so the name is the job's own path with .state added.
    EXPECT_EQ("/jobs/job.json.state", job.stateFile);
    // Host configuration values are kept as text, so the JSON number 3 comes back as "3".
    EXPECT_EQ("3", job.hostConfigValues["~Hostmod"]["nSymmRetry"]);
    EXPECT_EQ(9, job.jobId);
    // Must stop the test on a mismatch, since indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(1u, job.snapshots.size());
    const auto& s = job.snapshots[0];
    EXPECT_EQ(47, s.engineType);
    EXPECT_TRUE(s.asyncReplication);
    // JSON object keys are always text, so the key "33" has to be converted to the integer 33.
    EXPECT_EQ(4, s.intValues.at(33));
    // The JSON type of a snapConfig value decides where it is stored: integers go to configInts
    // and texts to configStrings.
    EXPECT_EQ(1, s.configInts.at("SMCONFIG_NAME_USE_SMART_CLONE_SYMM"));
    EXPECT_EQ("dg", s.configStrings.at("SMCONFIG_NAME_HOST_DEVICE_GROUP"));
    EXPECT_EQ("000197800123-00A1-00B2", s.metadata.at(0));
    EXPECT_EQ(1u, job.host.initiators.size());
}

// The operation source (integer value 33), without which no prepare can
// reserve a target: the job's when given, else 1.
TEST(JobFileTest, OperationSourceDefaultsToOneThatReserves) {
    // The default depends on key 33 being absent, not on its value: an explicit 0 stays 0, while a
    // map holding only key 7 still gets 1 for key 33.
    struct Case {
        const char* intValues;
        int expected;
    } cases[] = {{"", 1}, {R"(, "intValues": {})", 1}, {R"(, "intValues": {"7": 2})", 1},
                 {R"(, "intValues": {"33": 4})", 4}, {R"(, "intValues": {"33": 0})", 0}};
    // Each intValues fragment brings its own leading comma, so the empty one leaves the field out
    // and the JSON stays valid.
    for (const auto& c : cases) {
        auto job = parseJob(std::string(R"({"snapshots": [{"name": "s", "sourcePath": "/dev/sdb")") + c.intValues +
                                "}]}",
                            "/jobs/job.json");
        EXPECT_EQ(c.expected, job.snapshots.at(0).intValues.at(33)) << c.intValues;
    }
}

// The limits are tried just past their edge: 4294967296 is 2^32, one more than 32 bits hold, and
// the long name has one character over kMaxTextLength. A metadata key of digits too large for an
// int is refused like one that is no number. The 100000 open brackets must end in an ordinary
// error rather than exhaust the stack.
TEST(JobFileTest, BadInputIsRefusedWithWhereAndWhy) {
    struct Case {
        std::string text;
        // Only a fragment of the message, so the wording around it may change without breaking the
        // case.
        std::string expect;
    } cases[] = {
        {"[]", "must be an object"},
        {"{}", "missing field 'snapshots'"},
        {"{\"snapshots\": {}}", "snapshots: must be a list"},
        {"{\"snapshots\": [{}]}", "snapshots[0]: missing field 'name'"},
        {"{\"snapshots\": [{\"name\": \"\"}]}", "must not be empty"},
        {"{\"snapshots\": [{\"name\": \"a\", \"flags\": 4294967296}]}", "flags: out of range"},
        {"{\"snapshots\": [{\"name\": \"a\", \"flags\": 1.5}]}", "flags: must be an integer"},
        {"{\"snapshots\": [{\"name\": \"a\", \"metadata\": {\"x\": \"v\"}}]}", "key 'x' is not an integer"},
        {"{\"snapshots\": [{\"name\": \"a\", \"metadata\": {\"99999999999\": \"v\"}}]}", "not an integer"},
        {"{\"snapshots\": [{\"name\": \"a\", \"snapConfig\": {\"X\": [1]}}]}", "must be an integer or a text"},
        {"{\"snapshots\": [{\"name\": \"a\", \"asyncReplication\": 1}]}", "must be true or false"},
        {"{\"snapshots\": [{\"name\": \"a\\u0000b\"}]}", "NUL character"},
        {"{\"snapshots\": [{\"name\": \"" + std::string(snaphost::kMaxTextLength + 1, 'n') + "\"}]}",
         "longer than"},
        {"{\"host\": {\"initiators\": [{\"name\": \"w\", \"type\": 2}]}, \"snapshots\": []}",
         "must be 0 (Fibre Channel) or 1 (iSCSI)"},
        {"{\"snapshots\": [], \"extra\": 1}", "unknown field 'extra'"},
        {"{\"snapshots\": [", "malformed JSON"},
        {std::string(100000, '['), "malformed JSON"},
        // Errors of the JSON library other than a syntax error.
        {"{\"jobId\": 1e400}", "malformed JSON: number overflow"},
        {"{\"snapshots\": [], \"jobId\": -1e999}", "malformed JSON: number overflow"},
        {"{\"snapshots\": [], \"jobId\": 1" + std::string(5000, '0') + "}", "..."},
    };
    for (const auto& c : cases) {
        try {
            // Only JobError is caught below, so an exception of another type, such as one of the
            // JSON library's own, fails the test.
            parseJob(c.text, "job.json");
            // Reached only when parseJob returned normally. The text is cut to 80 characters
            // because some cases are thousands long.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
        } catch (const JobError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.expect)) << e.what();
            // Position 0 means that the message begins with the job's path, so a user can tell
            // which file is at fault.
            EXPECT_EQ(0u, std::string(e.what()).find("job.json")) << e.what();
        }
    }
}

TEST(JobFileTest, TooManySnapshotsAreRefused) {
    std::string text = "{\"snapshots\": [";
    // The <= makes kMaxSnapshots + 1 entries, one over the limit. The names s0, s1 and so on
    // differ, so a repeated name cannot be the reason for the refusal.
    for (std::size_t i = 0; i <= snaphost::kMaxSnapshots; ++i)
        text += (i ? "," : "") + std::string("{\"name\": \"s") + std::to_string(i) + "\"}";
    text += "]}";
    EXPECT_THROW(parseJob(text, "job.json"), JobError);
}

}  // namespace

namespace {

// The job text is refused with an error holding `expect`.
void ExpectRefused(const std::string& text, const std::string& expect) {
    // Does the same as the loop over bad input above, but leaves out the check that the message
    // begins with the path, and prints the text whole because its callers' cases are short.
    try {
        parseJob(text, "job.json");
        ADD_FAILURE() << "accepted: " << text;
    } catch (const JobError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(expect)) << e.what();
    }
}

TEST(JobFileTest, ProxiesAndProxyJobs) {
    auto job = parseJob(R"({"proxies": {"p1": "proxies/p1.json", "p2": "/abs/p2.json"},
                           "snapshots": [{"name": "s"}]})",
                        "/jobs/job.json");
    // Proxy job files follow the rule for hostConfig: a relative path is joined to the job's
    // directory, and an absolute one is kept as it is.
    EXPECT_EQ("/jobs/proxies/p1.json", job.proxies.at("p1"));
    EXPECT_EQ("/abs/p2.json", job.proxies.at("p2"));

    // A proxy job needs no snapshots: it names the array it serves.
    auto proxy = parseJob(R"({"jobId": 9, "arrays": {"000197800123": "{arrayId:000197800123,engineId:28}"},
                             "serveArray": "000197800123",
                             "snapConfig": {"SMCONFIG_NAME_SMIS_SERVER_PORT": 15988, "SMCONFIG_NAME_X": "y"}})",
                          "/jobs/p1.json");
    EXPECT_EQ("000197800123", proxy.serveArray);
    EXPECT_EQ(9, proxy.jobId);
    // The serveArray field is what lifts the need for snapshots. Giving arrays without it is
    // refused below for the missing snapshots field.
    EXPECT_TRUE(proxy.snapshots.empty());
    // The snapConfig of a proxy job stands at the top level and is split by JSON type just as a
    // snapshot's is.
    EXPECT_EQ(15988, proxy.configInts.at("SMCONFIG_NAME_SMIS_SERVER_PORT"));
    EXPECT_EQ("y", proxy.configStrings.at("SMCONFIG_NAME_X"));

    // The served array must have an entry in arrays, so serving B with only A described is
    // refused. In the other direction, snapConfig and ignoresDeleteGuard are refused in a job
    // without serveArray.
    struct Case {
        std::string text, expect;
    } cases[] = {
        {R"({"proxies": {"p1": ""}, "snapshots": []})", "must name a proxy job file"},
        {R"({"proxies": {"p1": 3}, "snapshots": []})", "must be a text"},
        {R"({"proxies": [], "snapshots": []})", "must be an object"},
        {R"({"arrays": {"A": "{}"}, "serveArray": "B"})", "array 'B' has no information text"},
        {R"({"serveArray": ""})", "has no information text"},
        {R"({"arrays": {"A": "{}"}})", "missing field 'snapshots'"},
        {R"({"snapConfig": {"S": 1}, "snapshots": []})", "only a proxy job"},
        {R"({"arrays": {"A": "{}"}, "serveArray": "A", "snapConfig": {"S": 1.5}})", "must be an integer or a text"},
        {R"({"ignoresDeleteGuard": true, "snapshots": []})", "only a proxy job (with 'serveArray') has one"},
        {R"({"arrays": {"A": "{}"}, "serveArray": "A", "ignoresDeleteGuard": 1})", "must be true or false"},
    };
    for (const auto& c : cases) ExpectRefused(c.text, c.expect);
}

// A job for "snaphost smis" names providers instead of snapshots; the
// password file is resolved beside the job, the password itself not read.
TEST(JobFileTest, SmisProviders) {
    auto job = parseJob(R"({"smisProviders": {"ibm": {"address": "127.0.0.1", "port": 5989, "namespace": "root/ibm",
                                                      "user": "admin", "passwordFile": "ibm.pw", "ssl": true,
                                                      "timeoutSecs": 30}}})",
                        "/jobs/job.json");
    // Naming providers is enough for a job to be accepted without a snapshots field.
    ASSERT_EQ(1u, job.smisProviders.size());
    const snaphost::SmisProviderSpec& p = job.smisProviders.at("ibm");
    EXPECT_EQ("127.0.0.1", p.address);
    EXPECT_EQ(5989, p.port);
    EXPECT_EQ("root/ibm", p.nameSpace);
    EXPECT_EQ("admin", p.user);
    EXPECT_EQ("/jobs/ibm.pw", p.passwordFile);
    EXPECT_TRUE(p.ssl);
    EXPECT_EQ(30, p.timeoutSecs);
    EXPECT_TRUE(job.snapshots.empty());

    // Holds the four required fields and no more, so each case that adds a field to it can be
    // refused only for that field.
    const std::string base = R"("address": "a", "namespace": "n", "user": "u", "passwordFile": "f")";
    struct Case {
        std::string text, expect;
    } cases[] = {
        {R"({"smisProviders": {"x": {"address": "a", "namespace": "n", "user": "u"}}})", "missing field 'passwordFile'"},
        {R"({"smisProviders": {"x": {)" + base + R"(, "password": "p"}}})", "unknown field 'password'"},
        {R"({"smisProviders": {"x": {)" + base + R"(, "port": 0}}})", "must be 1..65535"},
        {R"({"smisProviders": {"x": {)" + base + R"(, "ssl": 1}}})", "must be true or false"},
        {R"({"smisProviders": {"x": {)" + base + R"(, "timeoutSecs": -1}}})", "must be 0..32767"},
        {R"({"smisProviders": []})", "must be an object"},
    };
    // A password written into the job is refused as an unknown field, so it can be given only
    // through passwordFile.
    for (const auto& c : cases) ExpectRefused(c.text, c.expect);
}

// A snapshot's "smis": the object's parameters and the operations'
// arguments, each checked; its provider must be one of the job's.
TEST(JobFileTest, SmisSnapshots) {
    // Leaves out port, ssl and timeoutSecs, which a provider may do. Both the accepted job and the
    // refused ones below are built on it.
    const std::string providers =
        R"("smisProviders": {"ibm": {"address": "a", "namespace": "root/ibm", "user": "u", "passwordFile": "f"}})";
    auto job = parseJob("{" + providers + R"(, "snapshots": [{"name": "db", "smis": {"provider": "ibm",
        "systemName": "S", "snapName": "n", "snapOp": 5, "sourceDev": "V1", "strictDiskGroup": true,
        "deviceAccess": 2, "syncOp": 65535, "noWait": true, "copyType": "5", "label": "L"}},
        {"name": "logs", "smis": {"provider": "ibm"}}]})",
                        "/jobs/job.json");
    ASSERT_EQ(2u, job.snapshots.size());
    const snaphost::SmisSnapSpec& s = job.snapshots[0].smis;
    EXPECT_TRUE(job.snapshots[0].hasSmis);
    EXPECT_EQ("ibm", s.provider);
    EXPECT_EQ(5, s.snapOp);
    EXPECT_TRUE(s.strictDiskGroup);
    EXPECT_EQ(2, s.deviceAccess);
    // 65535 is the highest syncOp accepted; the table below shows 65536 refused.
    EXPECT_EQ(65535, s.syncOp);
    EXPECT_TRUE(s.noWait);
    // A separate flag records that the field was given, so that an absent copyType can be told
    // from a text.
    EXPECT_TRUE(s.hasCopyType);
    EXPECT_FALSE(s.hasInitiatorPorts) << "the host's initiators then";
    // The second snapshot names only its provider, so the values checked here are the defaults for
    // fields left out. The -1 of syncOp lies outside the 0..65535 that a job may give, so it
    // cannot be mistaken for a given value.
    const snaphost::SmisSnapSpec& bare = job.snapshots[1].smis;
    EXPECT_EQ(99, bare.snapOp);
    EXPECT_EQ(99, bare.deviceAccess);
    EXPECT_EQ(-1, bare.syncOp);
    EXPECT_EQ(-1, bare.snapType);
    EXPECT_FALSE(bare.hasCopyType);

    // Puts one smis value into a job that is otherwise valid, so a refusal can come only from that
    // value.
    auto with = [&](const std::string& smis) {
        return "{" + providers + R"(, "snapshots": [{"name": "db", "smis": )" + smis + "}]}";
    };
    // The JSON type must match the field exactly, with no conversion either way: snapOp refuses
    // the text "4", and copyType refuses the number 5.
    struct Case {
        std::string text, expect;
    } cases[] = {
        {with(R"({"systemName": "S"})"), "missing field 'provider'"},
        {with(R"({"provider": "emc"})"), "no SMI-S provider 'emc'"},
        {with(R"({"provider": "ibm", "password": "p"})"), "unknown field 'password'"},
        {with(R"({"provider": "ibm", "syncOp": 65536})"), "must be 0..65535"},
        {with(R"({"provider": "ibm", "deviceAccess": 40000})"), "must be -32768..32767"},
        {with(R"({"provider": "ibm", "noWait": 1})"), "must be true or false"},
        {with(R"({"provider": "ibm", "snapOp": "4"})"), "must be an integer"},
        {with(R"({"provider": "ibm", "copyType": 5})"), "must be a text"},
        {with(R"({"provider": "ibm", "sourceDev": "A\u0000B"})"), "NUL"},
        {with(R"([])"), "must be an object"},
    };
    for (const auto& c : cases) ExpectRefused(c.text, c.expect);
}

// Both the bare form and proper JSON are read, with the number quoted or not. The key must match
// as a whole, so myengineId:5 is passed over and the 6 after it is found. A missing, empty,
// non-numeric or too large id gives 0 instead of an error, which means a caller cannot tell these
// cases apart.
TEST(CatalogUpkeepTest, EngineIdOfArrayInformationTexts) {
    struct Case {
        const char* text;
        int expect;
    } cases[] = {
        {"{arrayId:000197800123,engineId:28}", 28},
        {R"({"arrayId": "000197800123", "engineId": 47})", 47},
        {R"({"engineId": "31"})", 31},
        {"{arrayId:000197800123}", 0},
        {"{engineId:}", 0},
        {"{engineId:abc}", 0},
        {"{myengineId:5,engineId:6}", 6},
        {"{engineId:99999999999}", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expect, snaphost::engineIdOf(c.text)) << c.text;
}

}  // namespace
