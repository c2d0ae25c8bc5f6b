/*
 * Builds the two-array scenario of the group and view tests and brings the access object up on it.
 * Groups and views refer to each other by name, so renaming one means changing each reference to
 * it. The tests rely on exact names, counts and order, so an added group or view changes their
 * expected values. SetUp seeds the simulated library first, then initialises the object, and last
 * empties the journal and the log.
 */
#include "GroupsFixture.h"

namespace accesstest {

const char* const kWWN1 = "10000000c9a1b2c3";
const char* const kWWN2 = "10000000c9a1b2c4";
const char* const kWWN3 = "10000000c9ffffff";

nlohmann::json GroupsScenario() {
    using nlohmann::json;
    json ports = {{{"director", 7}, {"port", 0}, {"flags", 256}, {"dirType", 1}},
                  {{"director", 8}, {"port", 1}, {"flags", 256}, {"dirType", 1}},
                  {{"director", 9}, {"port", 0}, {"flags", 256}, {"dirType", 1}}};
    // Some entries exist for what they lack: sg_idle is in no view, 0AC0 is in no storage group,
    // and ig_parent has a child group but no initiators of its own.
    json local = {
        {"symmId", kArray},
        {"model", "VMAX-1SE"},
        {"ports", ports},
        {"devices",
         {{{"name", "0ABC"}},
          {{"name", "0ABD"}},
          {{"name", "0ABE"}, {"paths", {{{"director", 7}, {"port", 0}, {"lun", 1}, {"pdev", "/dev/sdb"}}}}},
          {{"name", "0ABF"}},
          {{"name", "0AC0"}}}},
        {"masking", {{{"device", "0AC0"}, {"director", 8}, {"port", 1}, {"wwn", kWWN2}}}},
        {"storageGroups",
         {{{"name", "sg1"}, {"devices", {"0ABC", "0ABD"}}},
          {{"name", "sg_idle"}, {"devices", {"0ABD", "0ABF"}}},
          {{"name", "sg2"}, {"devices", {"0ABD", "0ABF"}}}}},
        {"portGroups",
         {{{"name", "pg1"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}},
          {{"name", "pg2"}, {"ports", {{{"director", 8}, {"port", 1}, {"dirType", 1}}}}}}},
        {"initiatorGroups",
         {{{"name", "ig1"}, {"initiators", {kWWN1}}},
          {{"name", "ig2"}, {"initiators", {kWWN2}}},
          {{"name", "ig_parent"}, {"initiators", json::array()}, {"childGroups", {"ig2"}}}}},
        {"maskingViews",
         {{{"name", "mv1"}, {"storageGroup", "sg1"}, {"portGroup", "pg1"}, {"initiatorGroup", "ig1"}},
          {{"name", "mv2"}, {"storageGroup", "sg2"}, {"portGroup", "pg2"}, {"initiatorGroup", "ig_parent"}}}}};
    json remote = {
        {"symmId", kRemoteArray},
        {"model", "VMAX-1SE"},
        {"ports", ports},
        {"devices", {{{"name", "0ABC"}}, {{"name", "0ABD"}}}},
        {"storageGroups", {{{"name", "r_sg"}, {"devices", {"0ABC"}}}}},
        {"portGroups", {{{"name", "r_pg"}, {"ports", {{{"director", 9}, {"port", 0}, {"dirType", 1}}}}}}},
        {"initiatorGroups", {{{"name", "r_ig"}, {"initiators", {kWWN3}}}}},
        {"maskingViews",
         {{{"name", "r_mv"}, {"storageGroup", "r_sg"}, {"portGroup", "r_pg"}, {"initiatorGroup", "r_ig"}}}}};
    return {{"arrays", {local, remote}}};
}

// Seeding must come before InitLocal, which runs against the seeded arrays. The clearing comes
// last so that tests can count calls and lines exactly, without those of the initialisation.
void GroupsTest::SetUp() {
    AccessTest::SetUp();
    Seed(GroupsScenario());
    m_pSnap = NewSnap();
    ASSERT_EQ(0, InitLocal(m_api, *m_pSnap, m_util)) << AllLines(*m_pLog);
    ClearJournal();
    m_pLog->clear();
}

}  // namespace accesstest
