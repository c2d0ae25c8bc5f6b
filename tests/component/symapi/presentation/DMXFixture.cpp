/*
 * Builds the simulated SAN as one JSON document and readies the access object for each DMX test.
 * DMXScenario describes two arrays and a host; SetUp seeds them, initialises m_api and then
 * empties the journal and log, so a test sees just its own calls. Reseed restores that SAN between
 * the cases of a loop.
 */
#include "DMXFixture.h"

namespace accesstest {

const char* const kHostWWN = "10000000c9a1b2c3";
const char* const kOtherWWN = "10000000c9d4e5f6";
const char* const kOpenWWN = "10000000c9777777";

nlohmann::json DMXScenario(const std::string& microcode) {
    using nlohmann::json;
    auto port = [](int dir, int p, int flags) {
        return json{{"director", dir}, {"port", p}, {"flags", flags}, {"dirType", 1}};
    };
    auto path = [](int dir, int p, int lun, const char* pdev) {
        json j = {{"director", dir}, {"port", p}, {"lun", lun}};
        // A null pdev leaves the key out: the device is bound on the array but has no node on the
        // host.
        if (pdev != nullptr) j["pdev"] = pdev;
        return j;
    };
    auto mask = [](const char* dev, int dir, int p, const char* wwn) {
        return json{{"device", dev}, {"director", dir}, {"port", p}, {"wwn", wwn}};
    };
    // LUNs 0, 1 and 3 are taken on 7-0 and LUN 0 on 10-0, so binding 0ABC, which has no path,
    // gives LUN 2 on 7-0 or LUN 1 on 10-0. DMXMapTest relies on these numbers.
    json local = {
        {"symmId", kArray},
        {"model", "DMX-3"},
        {"microcode", microcode},
        {"ports",
         {port(7, 0, 256), port(8, 1, 256), port(10, 0, 256), port(2, 1, 256), port(9, 0, 0), port(0, 0, 0)}},
        {"devices",
         {{{"name", "0ABC"}},
          {{"name", "0ABD"}, {"paths", {path(7, 0, 0, "/dev/sdb")}}},
          {{"name", "0ABE"}, {"paths", {path(7, 0, 1, "/dev/sdc")}}},
          {{"name", "0ABF"}, {"paths", {path(7, 0, 3, nullptr)}}},
          {{"name", "0AC1"}, {"paths", {path(8, 1, 0, nullptr)}}},
          {{"name", "0AC2"}, {"paths", {path(10, 0, 0, nullptr), path(2, 1, 0, nullptr), path(9, 0, 0, nullptr)}}}}},
        {"masking",
         {mask("0ABD", 7, 0, kHostWWN), mask("0AC1", 8, 1, kHostWWN), mask("0AC1", 8, 1, kOtherWWN),
          mask("0AC1", 8, 1, "10000000c9888888"), mask("0AC2", 10, 0, kOtherWWN), mask("0AC2", 2, 1, kOtherWWN),
          mask("0AC2", 9, 0, kOpenWWN)}},
        {"loginHistory",
         {{{"director", 7}, {"port", 0}, {"flags", 7}, {"wwn", kHostWWN}},
          {{"director", 8}, {"port", 1}, {"flags", 3}, {"wwn", kHostWWN}},
          {{"director", 9}, {"port", 0}, {"flags", 7}, {"wwn", kOtherWWN}}}}};
    json remote = {{"symmId", kRemoteArray},
                   {"model", "DMX-3"},
                   {"microcode", microcode},
                   {"ports", {port(7, 0, 256)}},
                   {"devices", {{{"name", "0ABC"}}}}};
    json host = {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {kHostWWN}}}}},
                 {"otherDevices", {{{"pdev", "/dev/sda"}, {"vendor", "ATA"}, {"product", "DISK"}}}}};
    return {{"arrays", {local, remote}}, {"host", host}};
}

void DMXTest::SetUp() {
    AccessTest::SetUp();
    Seed(DMXScenario());
    m_pSnap = NewSnap();
    ASSERT_EQ(0, InitLocal(m_api, *m_pSnap, m_util)) << AllLines(*m_pLog);
    m_api.m_bAutoProvisioning = false;
    ClearJournal();
    m_pLog->clear();
}

// m_api is kept as it is, so a loop that changes its settings, such as m_snapConfig, must set them
// again for each case.
void DMXTest::Reseed(const nlohmann::json& scenario) {
    Seed(scenario);
    ClearJournal();
    m_pLog->clear();
}

// The query is itself a library call and is journalled; clear the journal afterwards if the test
// counts calls. A failed query fails the test and gives an empty list.
std::vector<std::string> DMXTest::MaskRecords(const std::string& device) {
    _OMSYMAPIGetACLInfo query;
    query.sDevName = device;
    query.uiDirNo = 0xFFFFFFFF;
    query.uiPortNo = 0xFFFFFFFF;
    std::vector<_OMSYMAPIACLRecord> records;
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.GetAccessControlList(query, records));
    std::vector<std::string> out;
    for (const auto& r : records) {
        out.push_back(r.sHBAWWN + "@" + std::to_string(r.uiDirNo) + "-" + std::to_string(r.uiPortNo));
    }
    return out;
}

std::vector<int> DMXTest::ControlActions() {
    std::vector<int> out;
    for (const auto& c : Calls("SymConfigChangeControl")) out.push_back(c["args"]["action"].get<int>());
    return out;
}

}  // namespace accesstest
