/*
 * Extends the copy scenario and supplies the helpers that revert tests use to set up, drive and
 * inspect the simulated array. Setup runs the base fixture first, then seeds the extended scenario
 * and calls Init, so a test body starts with the added devices in place. Helpers turn lists of
 * source and target names into engine requests or pair-control steps, and the journal is read back
 * as JSON calls. The sleep hook is shared state outside the fixture, so teardown clears it.
 */
#include "RevertFixture.h"

#include "host/LuUtils.h"

namespace accesstest {

const char* const kR1Source = "0009F";
const char* const kR2Device = "000F1";

using nlohmann::json;

namespace {

json RevertScenario() {
    json scenario = CopyScenario();
    json& local = scenario["arrays"][0];
    json& remote = scenario["arrays"][1];
    local["devices"].push_back({{"name", "000E2"}, {"config", 36}});
    // Both ends of the remote pair must mirror each other: each names the other's array and
    // device, with type 0 here and 1 on the partner, and the same pairState 102.
    for (json& device : local["devices"]) {
        if (device["name"] == kR1Source) {
            device["srdf"] = {{"present", true}, {"remoteSymmId", kRemoteArray}, {"remoteDevice", kR2Device},
                              {"type", 0},       {"mode", 0},                     {"pairState", 102}};
        }
    }
    for (json& device : remote["devices"]) {
        if (device["name"] == kR2Device) {
            device["srdf"] = {{"present", true}, {"remoteSymmId", kArray}, {"remoteDevice", kR1Source},
                              {"type", 1},       {"mode", 0},              {"pairState", 102}};
        }
    }
    return scenario;
}

}  // namespace

void RevertTest::SetUp() {
    CopyTest::SetUp();
    Seed(RevertScenario());
    Init();
}

void RevertTest::TearDown() {
    // A test's hook may capture its locals by reference, so it must not outlive the test, even one
    // that ended early.
    OMSO::HostSleep::setHook(nullptr);
    CopyTest::TearDown();
}

std::vector<json> RevertTest::ControlCalls() { return CallsOf({"SymDevListBcvControl", "SymLdevListBcvControl"}); }

void RevertTest::StartRestore(const std::vector<std::pair<std::string, std::string>>& pairs, int eAction,
                              std::uint64_t ulFlags) {
    std::vector<_OMSYMAPIDevBCVControlInfo> steps;
    for (const auto& p : pairs) steps.push_back(Step(p.first, p.second, eAction, ulFlags));
    // A failed ASSERT leaves only this helper; the calling test runs on, so it should check the
    // pair state itself where that matters.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.DevBCVControl(steps)) << AllLines(*m_pLog);
}

_OMSYMAPIRestoreCopyParamsList RevertTest::RevertRequest(
    const std::vector<std::pair<std::string, std::string>>& pairs, bool bDiffMode) {
    _OMSYMAPIRestoreCopyParamsList request;
    for (const auto& p : pairs) {
        _OMSYMAPIRestoreCopyParams element;
        element.sSourceDevName = p.first;
        element.sTargetDevName = p.second;
        element.bDiffMode = bDiffMode;
        request.paramsList.push_back(element);
    }
    return request;
}

_OMSYMAPIRestoreCleanupParamsList RevertTest::CleanupRequest(
    const std::vector<std::pair<std::string, std::string>>& pairs, const std::vector<bool>& waits) {
    _OMSYMAPIRestoreCleanupParamsList request;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        _OMSYMAPIRestoreCleanupParams element;
        element.sSourceDevName = pairs[i].first;
        element.sTargetDevName = pairs[i].second;
        // A waits list shorter than pairs is allowed: pairs beyond its end do not wait. With two
        // pairs and {true}, the first waits and the second does not.
        element.bWaitForRestoreCopy = i < waits.size() && waits[i];
        request.paramsList.push_back(element);
    }
    return request;
}

std::vector<std::string> Names(const json& call, const char* list) {
    std::vector<std::string> out;
    const json& names = call["args"][list];
    if (names.is_array()) {
        // An entry that is not a string becomes an empty name, so positions and count still match
        // the call's list.
        for (const json& n : names) out.push_back(n.is_string() ? n.get<std::string>() : std::string());
    }
    return out;
}

}  // namespace accesstest
