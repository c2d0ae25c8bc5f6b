/*
 * Builds the simulated arrays as a JSON scenario, prepares an API object for a placement mode and
 * runs a technology's reserve entry against it. A test takes a scenario, edits it through the
 * static helpers, seeds it and then calls Init, which creates a new API object and descriptor and
 * empties the journal and log. Reserve then fills the targets into the request, and the journal
 * shows which calls that took. Edits made after seeding need another Seed, and settings changed
 * directly on the API object must follow Init, which replaces that object.
 */
#include "SelectionFixture.h"

#include "host/LuUtils.h"

namespace accesstest {

using nlohmann::json;

// Scenario names its group with this same constant that InitApi puts in the settings, so the two
// cannot drift apart.
const char* const kGroup = "OM_Protection_Group";

// The order of the names must follow the Technology values, which index the table; other numbers
// give "?".
const char* TechName(int tech) {
    static const char* const kNames[] = {"mirror", "snap", "clone", "VP snap"};
    return tech >= 0 && tech < 4 ? kNames[tech] : "?";
}

// Built anew on each call, so edits of one case do not reach the next. The local array is at index
// 0 and the partner at index 1, the positions the helpers' array argument refers to.
json SelectionTest::Scenario() {
    auto dev = [](const char* name, int config) { return json{{"name", name}, {"config", config}, {"cylinders", 1000}}; };
    auto member = [](const char* device, const char* kind) { return json{{"device", device}, {"kind", kind}}; };
    json ports = {{{"director", 7}, {"port", 0}, {"flags", 256}, {"dirType", 1}}};
    json local = {
        {"symmId", kArray},
        {"model", "VMAX-1SE"},
        {"ports", ports},
        {"devices",
         {{{"name", "00100"},
           {"config", 1},
           {"cylinders", 1000},
           {"srdf",
            {{"present", true}, {"remoteSymmId", kRemoteArray}, {"remoteDevice", "00100"}, {"raGroup", 3},
             {"type", 0}, {"mode", 0}, {"pairState", 111}}}},
          dev("000F0", 1), dev("00200", 12), dev("00300", 12), dev("00400", 21), dev("00500", 36)}},
        {"deviceGroups",
         {{{"name", kGroup},
           {"type", 4},
           {"members", {member("00200", "BCV"), member("00300", "BCV"), member("00400", "VDEV"),
                        member("00500", "TGT")}}}}}};
    // json::array keeps the single device inside a list, which Device walks and AddDevice appends
    // to.
    json remote = {{"symmId", kRemoteArray},
                   {"model", "VMAX-1SE"},
                   {"ports", ports},
                   {"devices", json::array({dev("00100", 1)})}};
    return {{"arrays", {local, remote}}};
}

// Compares the names as plain strings, so a short spelling such as "200" does not find 00200. The
// reference is good until the device list grows.
json& SelectionTest::Device(json& scenario, const std::string& name, int array) {
    for (auto& d : scenario["arrays"][array]["devices"]) {
        if (d["name"] == name) return d;
    }
    // ADD_FAILURE is used because the fatal assertions need a void function; the static value
    // gives the caller something to refer to.
    ADD_FAILURE() << "no device " << name;
    static json none;
    return none;
}

void SelectionTest::AddDevice(json& scenario, const std::string& name, int config, int cylinders, int array) {
    scenario["arrays"][array]["devices"].push_back({{"name", name}, {"config", config}, {"cylinders", cylinders}});
}

void SelectionTest::AddMember(json& scenario, const std::string& group, const std::string& device,
                              const std::string& kind, int array) {
    // Groups are kept on the local array even for partner devices; such a member is told apart by
    // the partner's symmId, for example 00200 of array 1.
    json& groups = scenario["arrays"][0]["deviceGroups"];
    json m = {{"device", device}, {"kind", kind}};
    if (array != 0) m["symmId"] = scenario["arrays"][array]["symmId"];
    for (auto& g : groups) {
        if (g["name"] == group) {
            g["members"].push_back(m);
            return;
        }
    }
    groups.push_back({{"name", group}, {"type", 4}, {"members", {m}}});
}

void SelectionTest::RemoveMember(json& scenario, const std::string& device, int array) {
    for (auto& g : scenario["arrays"][array]["deviceGroups"]) {
        // Members are copied to a new list instead of being erased during the walk. Starting from
        // json::array leaves an emptied group with an empty list and not null.
        json kept = json::array();
        for (auto& m : g["members"]) {
            if (m["device"] != device) kept.push_back(m);
        }
        g["members"] = kept;
    }
}

void SelectionTest::SetUp() {
    AccessTest::SetUp();
    // HostSleep is used through static calls, so its recorded sleeps and hook would otherwise pass
    // from one test to the next.
    OMSO::HostSleep::reset();
    OMSO::HostSleep::setHook(nullptr);
}

void SelectionTest::Init(Mode mode) {
    m_pApi.reset(new OMSYMAPI());
    m_pSnap = NewSnap();
    // A failed ASSERT leaves Init but not the calling test.
    ASSERT_EQ(0, InitApi(*m_pApi, *m_pSnap, m_util, mode)) << AllLines(*m_pLog);
    ClearJournal();
    m_pLog->clear();
}

int SelectionTest::InitApi(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, Mode mode) {
    snap.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", kGroup);
    // Ungrouped mode builds on group-managing, so it needs this setting as well as its own below.
    if (mode == Mode::Managing || mode == Mode::Ungrouped) {
        snap.setSnapConfigInt("SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1);
    }
    if (mode == Mode::Ungrouped) snap.setSnapConfigInt("SMCONFIG_NAME_USE_UNGROUPED_DEVICES", 1);
    if (mode == Mode::SourceGroup) snap.setSnapConfigInt("SMCONFIG_NAME_USE_SOURCE_HOST_DEVICE_GROUP", 1);
    int rc = InitLocal(api, snap, util);
    if (rc != 0) return rc;
    rc = api.GetSymmetrixModel();
    if (rc != 0) return rc;
    // Assigned in each mode, so it is false for all but Remote.
    api.m_context.bUseSRDF = mode == Mode::Remote;
    return 0;
}

_OMSYMAPICreateCopyParamsList SelectionTest::Request(const std::vector<std::string>& sources) {
    _OMSYMAPICreateCopyParamsList request;
    for (const auto& s : sources) {
        _OMSYMAPICreateCopyParams element;
        element.sSymmId = kArray;
        element.sSourceDevName = s;
        element.sRemoteSymDevName = s;
        request.paramsList.push_back(element);
    }
    return request;
}

int SelectionTest::Reserve(int tech, _OMSYMAPICreateCopyParamsList& request) { return Reserve(*m_pApi, tech, request); }

int SelectionTest::Reserve(OMSYMAPI& api, int tech, _OMSYMAPICreateCopyParamsList& request) {
    // The default branch takes VP snap and also values outside the enum, so an invalid type has to
    // be tested through ReserveTargetGeneric directly.
    switch (tech) {
        case kMirror: return api.ReserveTargetBCV(request);
        case kSnap: return api.ReserveTargetSnap(request);
        case kClone: return api.ReserveTargetClone(request);
        default: return api.ReserveTargetVPSnap(request);
    }
}

std::size_t SelectionTest::ControlCalls() {
    std::size_t n = 0;
    for (const auto& line : Journal()) {
        const std::string fn = line.value("fn", "");
        // A substring match, so each function whose name contains BcvControl counts; lines without
        // "fn" read as empty and do not.
        if (fn.find("BcvControl") != std::string::npos) ++n;
    }
    return n;
}

}  // namespace accesstest
