// The devices a selection must never hand out, one table over every
// technology: with only such a device the request fails with its advice and
// no pair is touched; one safe device added is then chosen.
#include <functional>

#include "SelectionFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;

// The one candidate of the technology in the base group once the others are
// taken out: the BCV 00200 (mirror, clone, VP snap) or the VDEV 00400 (snap).
std::string CandidateOf(int tech) { return tech == kSnap ? "00400" : "00200"; }
// The configurations the base scenario gives 00400 (21) and 00200 (12). The safe device 00E00 is
// built with the same value, so its configuration cannot be the reason it is passed over.
int ConfigOf(int tech) { return tech == kSnap ? 21 : 12; }

// One way to make the candidate unusable. The edit runs once, before the scenario is seeded; the
// request change runs twice, because the second selection starts from a new request that must
// carry the same condition.
struct Row {
    const char* what;
    Mode mode;
    // Makes the candidate c unsafe in the scenario.
    std::function<void(json& s, const std::string& c, int tech)> edit;
    // Changes the request (elements: the source 00100 first).
    std::function<void(_OMSYMAPICreateCopyParamsList& r, const std::string& c)> request;
    // Also used to find the element's index, since a row may place other elements before it.
    const char* failedSource;  // the element whose advice the header holds
};

// A callable that does nothing rather than an empty std::function, which would throw when the test
// calls it.
const auto kNoRequest = [](_OMSYMAPICreateCopyParamsList&, const std::string&) {};

// The capacity grows with the member count: Meta(4) gives 3840 and Meta(2) gives 1920, so two
// layouts differ in both fields while the rest stays equal.
json Meta(int members) {
    return {{"present", true}, {"head", true}, {"config", 2}, {"headBlocks", 960}, {"headCylinders", 1000},
            {"capacity", 960 * members}, {"members", members}, {"stripeSize", 1920}};
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"a path with a host device name", Mode::Default,
         [](json& s, const std::string& c, int) {
             SelectionTest::Device(s, c)["paths"] = {{{"director", 7}, {"port", 0}, {"lun", 3}, {"pdev", "/dev/sdq"}}};
         },
         kNoRequest, "00100"},
        {"in the storage group of a masking view", Mode::Default,
         [](json& s, const std::string& c, int) {
             // The view refers to its three groups by name, so each name in it must match the
             // entry made just above.
             json& a = s["arrays"][0];
             a["storageGroups"] = {{{"name", "sg_host"}, {"devices", {c}}}};
             a["portGroups"] = {{{"name", "pg_host"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}}};
             a["initiatorGroups"] = {{{"name", "ig_host"}, {"initiators", {"10000000c9a1b2c3"}}}};
             a["maskingViews"] = {{{"name", "mv_host"},
                                   {"storageGroup", "sg_host"},
                                   {"portGroup", "pg_host"},
                                   {"initiatorGroup", "ig_host"}}};
         },
         kNoRequest, "00100"},
        {"a source of the request", Mode::Default, [](json&, const std::string&, int) {},
         [](_OMSYMAPICreateCopyParamsList& r, const std::string& c) {
             // A finished element that has c as its source. It is appended, so 00100 keeps index
             // 0, and being reserved with a target it does not compete for c itself.
             _OMSYMAPICreateCopyParams done = r.paramsList[0];
             done.sSourceDevName = c;
             done.sRemoteSymDevName = c;
             done.sTargetDevName = "00F00";
             done.bReserved = true;
             r.paramsList.push_back(done);
         },
         "00100"},
        {"in another group", Mode::Default,
         [](json& s, const std::string& c, int tech) {
             // The device leaves its old group first, so ForeignDG is the one group it belongs to;
             // AddMember creates that group.
             SelectionTest::RemoveMember(s, c);
             SelectionTest::AddMember(s, "ForeignDG", c, tech == kSnap ? "VDEV" : "BCV");
         },
         kNoRequest, "00100"},
        {"in no group where the mode wants the configured group", Mode::Managing,
         [](json& s, const std::string& c, int) { SelectionTest::RemoveMember(s, c); }, kNoRequest, "00100"},
        {"in the restriction list, spelt with fewer zeros", Mode::Default, [](json&, const std::string&, int) {},
         [](_OMSYMAPICreateCopyParamsList& r, const std::string& c) {
             // "00200" becomes "0200" and "00400" becomes "0400", so a plain string comparison
             // with the canonical name would miss the entry.
             r.paramsList[0].restrictActiveSnapDevs = {"0" + c.substr(2)};
         },
         "00100"},
        {"already chosen for an earlier source", Mode::Default, [](json&, const std::string&, int) {},
         [](_OMSYMAPICreateCopyParamsList& r, const std::string&) {
             // 000F0 goes in front and takes the one candidate, which leaves nothing for 00100,
             // now at index 1.
             _OMSYMAPICreateCopyParams first = r.paramsList[0];
             first.sSourceDevName = "000F0";
             first.sRemoteSymDevName = "000F0";
             r.paramsList.insert(r.paramsList.begin(), first);
         },
         "00100"},
        {"the target of a complete element", Mode::Default, [](json&, const std::string&, int) {},
         [](_OMSYMAPICreateCopyParamsList& r, const std::string& c) {
             _OMSYMAPICreateCopyParams done = r.paramsList[0];
             done.sSourceDevName = "000F0";
             done.sTargetDevName = c;
             done.bReserved = true;
             r.paramsList.push_back(done);
         },
         "00100"},
        {"of a configuration the technology does not accept", Mode::Default,
         [](json& s, const std::string& c, int) { SelectionTest::Device(s, c)["config"] = 7; }, kNoRequest, "00100"},
        {"of another cylinder count", Mode::Default,
         [](json& s, const std::string& c, int) { SelectionTest::Device(s, c)["cylinders"] = 1001; }, kNoRequest,
         "00100"},
        {"of another meta layout for a meta-head source", Mode::Default,
         [](json& s, const std::string& c, int) {
             // Both devices keep 1000 cylinders in their own entries, so the size check cannot
             // explain the refusal; the member counts 4 and 2 can.
             SelectionTest::Device(s, "00100")["meta"] = Meta(4);
             SelectionTest::Device(s, c)["meta"] = Meta(2);
         },
         kNoRequest, "00100"},
        {"in a session with another source", Mode::Default,
         [](json& s, const std::string& c, int tech) {
             // The session type follows the technology, 16 for snap and 0 for the other three, but
             // its source is 000F0 and not the requested 00100.
             s["arrays"][0]["snapPairs"] = {
                 {{"source", "000F0"}, {"target", c}, {"type", tech == kSnap ? 16 : 0}, {"state", 6}, {"pool", ""}}};
         },
         kNoRequest, "00100"},
        {"ungrouped and of a standard configuration in ungrouped mode", Mode::Ungrouped,
         [](json& s, const std::string& c, int) {
             // Configuration 36 is that of the grouped thin target 00500, which clone and VP snap
             // do accept from the configured group; here the device is in no group.
             SelectionTest::RemoveMember(s, c);
             SelectionTest::Device(s, c)["config"] = 36;
         },
         kNoRequest, "00100"},
    };
    return rows;
}

// Each row runs for each technology in two rounds on the same scenario: first the unusable
// candidate alone, then the same candidate beside a usable device. The second round shows that the
// failure came from the candidate and not from the request or the setup.
TEST_F(SelectionTest, NeverChoosesADeviceInUseOrOutOfPlace) {
    for (const Row& row : Rows()) {
        for (int tech = 0; tech < 4; ++tech) {
            SCOPED_TRACE(std::string(row.what) + " / " + TechName(tech));
            const std::string c = CandidateOf(tech);
            json s = Scenario();
            // Only the technology's one candidate stays in the group; the
            // others are parked in a group of their own.
            const std::vector<std::pair<const char*, const char*>> others = {
                {"00200", "BCV"}, {"00300", "BCV"}, {"00400", "VDEV"}, {"00500", "TGT"}};
            // The others are moved to another group and not just removed, because in ungrouped
            // mode a device in no group could be chosen and the request would not fail.
            for (const auto& other : others) {
                if (c == other.first) continue;
                RemoveMember(s, other.first);
                AddMember(s, "ParkedDG", other.first, other.second);
            }
            row.edit(s, c, tech);
            Seed(s);
            Init(row.mode);
            _OMSYMAPICreateCopyParamsList request = Request({"00100"});
            row.request(request, c);
            std::size_t nFailedAt = 0;
            // The index is searched because the row that inserts 000F0 in front moves 00100 from 0
            // to 1.
            for (std::size_t i = 0; i < request.paramsList.size(); ++i) {
                if (request.paramsList[i].sSourceDevName == row.failedSource) nFailedAt = i;
            }
            EXPECT_EQ(1, Reserve(tech, request)) << AllLines(*m_pLog);
            EXPECT_EQ(1, request.hdr.nErrorCode);
            // This phrase is common to the advice of the modes with and without a group name in
            // the text, so one check serves all rows.
            EXPECT_NE(std::string::npos, request.hdr.sErrorString.find("free up devices")) << request.hdr.sErrorString;
            EXPECT_NE(std::string::npos, request.hdr.sErrorString.find(row.failedSource));
            EXPECT_EQ("", request.paramsList[nFailedAt].sTargetDevName);
            EXPECT_EQ(0u, ControlCalls());

            // One safe device of the same kind joins the group: it is chosen.
            const json source = Device(s, "00100");
            AddDevice(s, "00E00", ConfigOf(tech));
            // In the meta layout row the source is a meta head, so a device without the same
            // layout would be refused as well.
            if (source.contains("meta")) Device(s, "00E00")["meta"] = source["meta"];
            AddMember(s, kGroup, "00E00", tech == kSnap ? "VDEV" : "BCV");
            // The array is seeded again and the API object rebuilt, so that nothing chosen in the
            // first round carries over.
            Seed(s);
            Init(row.mode);
            // The failed call has filled the old header, so a new request is made; applying the
            // same change keeps nFailedAt valid.
            request = Request({"00100"});
            row.request(request, c);
            EXPECT_EQ(0, Reserve(tech, request)) << AllLines(*m_pLog);
            // The unusable candidate is still present here, so this also shows it being passed
            // over in favour of 00E00.
            EXPECT_EQ("00E00", request.paramsList[nFailedAt].sTargetDevName);
        }
    }
}

}  // namespace
}  // namespace accesstest
