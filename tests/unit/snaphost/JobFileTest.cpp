#include <gtest/gtest.h>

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
    EXPECT_EQ("/jobs/conf/host.ini", job.hostConfig);
    EXPECT_EQ("/jobs/job.json.state", job.stateFile);
    EXPECT_EQ("3", job.hostConfigValues["~Hostmod"]["nSymmRetry"]);
    EXPECT_EQ(9, job.jobId);
    ASSERT_EQ(1u, job.snapshots.size());
    const auto& s = job.snapshots[0];
    EXPECT_EQ(47, s.engineType);
    EXPECT_TRUE(s.asyncReplication);
    EXPECT_EQ(4, s.intValues.at(33));
    EXPECT_EQ(1, s.configInts.at("SMCONFIG_NAME_USE_SMART_CLONE_SYMM"));
    EXPECT_EQ("dg", s.configStrings.at("SMCONFIG_NAME_HOST_DEVICE_GROUP"));
    EXPECT_EQ("000197800123-00A1-00B2", s.metadata.at(0));
    EXPECT_EQ(1u, job.host.initiators.size());
}

TEST(JobFileTest, BadInputIsRefusedWithWhereAndWhy) {
    struct Case {
        std::string text;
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
            parseJob(c.text, "job.json");
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
        } catch (const JobError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.expect)) << e.what();
            EXPECT_EQ(0u, std::string(e.what()).find("job.json")) << e.what();
        }
    }
}

TEST(JobFileTest, TooManySnapshotsAreRefused) {
    std::string text = "{\"snapshots\": [";
    for (std::size_t i = 0; i <= snaphost::kMaxSnapshots; ++i)
        text += (i ? "," : "") + std::string("{\"name\": \"s") + std::to_string(i) + "\"}";
    text += "]}";
    EXPECT_THROW(parseJob(text, "job.json"), JobError);
}

}  // namespace
