/*
 * Seeds the simulated library with two arrays and a host device group, and gives the copy tests an
 * initialised access object with helpers to build copy steps and read back their effects. SetUp
 * loads the scenario and clears the sleep records; Init has to come after it, because it opens the
 * access object on that data. Init also empties journal and log, so later checks see only what the
 * test itself caused.
 */
#include "CopyFixture.h"

#include "host/LuUtils.h"

namespace accesstest {

const char* const kPool31 = "SAVE_POOL_OF_THIRTY_ONE_CHARS_X";
const char* const kPool32 = "SAVE_POOL_OF_THIRTY_TWO_CHARS_XY";

using nlohmann::json;

json CopyScenario() {
    auto dev = [](const char* name, int config) { return json{{"name", name}, {"config", config}}; };
    json array = {
        {"symmId", kArray},
        {"savePools", {kPool31}},
        {"devices",
         {// sources
          dev("0009F", 1), dev("000A0", 1), dev("000A1", 1), dev("000A2", 1),
          // clone targets
          dev("000B1", 1), dev("000B2", 1), dev("000B3", 1),
          // virtual devices (snap targets)
          dev("000C1", 21), dev("000C2", 21), dev("000C3", 21),
          // BCVs (mirror targets), one of them thin
          dev("000D1", 12), dev("000D2", 48), dev("000D3", 12),
          // thin device (VP snap target)
          dev("000E1", 36)}},
        {"deviceGroups",
         {{{"name", "OtherDG"},
           {"type", 4},
           {"members",
            {{{"device", "000A0"}, {"logicalName", "DEV001"}, {"kind", "STD"}},
             {{"device", "000C3"}, {"logicalName", "VDEV001"}, {"kind", "VDEV"}}}}}}}};
    json remote = {{"symmId", kRemoteArray},
                   {"devices", {{{"name", "000F1"}, {"config", 1}}, {{"name", "000F2"}, {"config", 12}}}},
                   {"bcvPairs", {{{"standard", "000F1"}, {"bcv", "000F2"}, {"state", 2}, {"flags", 0}}}}};
    return {{"arrays", {array, remote}}, {"host", {{"deviceGroups", {{{"name", "HostDG"}, {"type", 4}}}}}}};
}

void CopyTest::SetUp() {
    AccessTest::SetUp();
    Seed(CopyScenario());
    OMSO::HostSleep::reset();
    // The hook is shared by the whole process, so one left by an earlier test would still run in
    // this one.
    OMSO::HostSleep::setHook(nullptr);
}

void CopyTest::Init(bool bManageGroup) {
    m_pSnap = NewSnap();
    if (bManageGroup) {
        // The switch and the group name belong together; HostDG is the group the scenario seeds on
        // the host.
        m_pSnap->setSnapConfigInt("SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1);
        m_pSnap->setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "HostDG");
    }
    // A failed ASSERT leaves only this function, not the calling test, which would carry on with
    // an object that is not initialised.
    ASSERT_EQ(0, InitLocal(m_api, *m_pSnap, m_util)) << AllLines(*m_pLog);
    ClearJournal();
    m_pLog->clear();
}

_OMSYMAPIDevBCVControlInfo CopyTest::Step(const std::string& source, const std::string& target, int action,
                                          std::uint64_t flags, std::uint64_t flags2) {
    _OMSYMAPIDevBCVControlInfo step;
    step.sSourceDevName = source;
    step.sTargetDevName = target;
    step.eAction = action;
    step.ulFlags = flags;
    step.ulFlags2 = flags2;
    return step;
}

std::vector<json> CopyTest::CallsOf(const std::vector<std::string>& functions) {
    std::vector<json> out;
    for (const auto& line : Journal()) {
        const std::string fn = line.value("fn", "");
        // The journal drives the outer loop, so the result keeps call order whatever the order of
        // the names.
        for (const auto& f : functions) {
            if (fn == f) out.push_back(line);
        }
    }
    return out;
}

long long CopyTest::PairState(const std::string& source, const std::string& target, const std::string& array) {
    for (const auto& p : Pairs(source, array)) {
        // Both ends are compared, so a pair of the same source with another target is passed over.
        // A pair without a state also gives -1.
        if (p.value("source", "") == source && p.value("target", "") == target) return p.value("state", -1LL);
    }
    return -1;
}

std::vector<unsigned int> CopyTest::Pauses() {
    std::vector<unsigned int> out;
    for (const auto& c : OMSO::HostSleep::calls()) out.push_back(c.milliseconds);
    return out;
}

}  // namespace accesstest
