/*
 * Builds a SAN of two VMAX arrays and runs tests on it through SYMAPI sessions and an SMI-S
 * provider process. SetUp seeds the SAN, starts the provider on its state directory and then opens
 * two sessions: m_api for the calls under test and m_reader for looking at the outcome. A test can
 * script the provider's answers, then read the changes it was asked for from its request log and
 * the resulting members through m_reader. Reseed puts a new scenario under the open sessions and
 * the running provider.
 */
#include "VMAXFixture.h"

namespace accesstest {

// kHBA1 is the one on the simulated host. kHBA2 is in two initiator groups, kHBA3 in one without a
// view, and kHBA4 in none.
const char* const kHBA1 = "10000000c9a1b2c3";
const char* const kHBA2 = "10000000c9000002";
const char* const kHBA3 = "10000000c9000003";
const char* const kHBA4 = "10000000c9000004";
const char* const kSmisPassword = "Sm1s-Gr0up_Pw";

namespace {

const char* const kSmisUser = "smis-admin";

}  // namespace

nlohmann::json VMAXScenario() {
    using nlohmann::json;
    auto view = [](const char* name, const char* sg, const char* pg, const char* ig) {
        return json{{"name", name}, {"storageGroup", sg}, {"portGroup", pg}, {"initiatorGroup", ig}};
    };
    // Both arrays have these three ports. No local port group contains 9-0, although 00AC2 and
    // 00AC3 have paths through it.
    json ports = {{{"director", 7}, {"port", 0}, {"flags", 0}, {"dirType", 1}, {"ident", "FA-7E"}},
                  {{"director", 8}, {"port", 1}, {"flags", 0}, {"dirType", 1}, {"ident", "FA-8F"}},
                  {{"director", 9}, {"port", 0}, {"flags", 0}, {"dirType", 1}, {"ident", "FA-9E"}}};
    // 00AC0 is in four storage groups: sg_a is viewed by the host, sg_c and sg_d by kHBA2 through
    // different initiator groups, and sg_free has no view. 00ABC is in none. 00AC2 has three paths
    // but physical devices on only two of them, 8-1 and 9-0.
    json local = {
        {"symmId", kArray},
        {"model", "VMAX-1SE"},
        {"microcode", "5876.229.145"},
        {"ports", ports},
        {"devices",
         {{{"name", "00ABC"}},
          {{"name", "00ABD"}},
          {{"name", "00AC0"}},
          {{"name", "00AC2"},
           {"paths",
            {{{"director", 7}, {"port", 0}, {"lun", 5}},
             {{"director", 8}, {"port", 1}, {"lun", 5}, {"pdev", "/dev/sdq"}},
             {{"director", 9}, {"port", 0}, {"lun", 5}, {"pdev", "/dev/sdr"}}}}},
          {{"name", "00AC3"}, {"paths", {{{"director", 9}, {"port", 0}, {"lun", 6}}}}}}},
        {"storageGroups",
         {{{"name", "sg_a"}, {"devices", {"00AC0"}}},
          {{"name", "sg_b"}, {"devices", {"00ABD"}}},
          {{"name", "sg_c"}, {"devices", {"00AC0"}}},
          {{"name", "sg_d"}, {"devices", {"00AC0"}}},
          {{"name", "sg_free"}, {"devices", {"00AC0"}}}}},
        {"portGroups",
         {{{"name", "pg_7"}, {"ports", {{{"director", 7}, {"port", 0}, {"dirType", 1}}}}},
          {{"name", "pg_8"}, {"ports", {{{"director", 8}, {"port", 1}, {"dirType", 1}}}}}}},
        {"initiatorGroups",
         {{{"name", "ig_h1"}, {"initiators", {kHBA1}}},
          {{"name", "ig_h2"}, {"initiators", {kHBA2}}},
          {{"name", "ig_h2b"}, {"initiators", {kHBA2}}},
          {{"name", "ig_noview"}, {"initiators", {kHBA3}}}}},
        // The host's group reaches sg_b through the view seeded first.
        {"maskingViews",
         {view("mv_b", "sg_b", "pg_7", "ig_h1"), view("mv_a", "sg_a", "pg_7", "ig_h1"),
          view("mv_c", "sg_c", "pg_8", "ig_h2"), view("mv_d", "sg_d", "pg_8", "ig_h2b")}}};
    // The SRDF partner has a group of the same name, viewed by the host.
    json remote = {{"symmId", kRemoteArray},
                   {"model", "VMAX-1SE"},
                   {"microcode", "5876.229.145"},
                   {"ports", ports},
                   {"devices", {{{"name", "00ABC"}}, {{"name", "00AC0"}}}},
                   {"storageGroups", {{{"name", "sg_a"}, {"devices", {"00AC0"}}}}},
                   {"portGroups", {{{"name", "r_pg"}, {"ports", {{{"director", 9}, {"port", 0}, {"dirType", 1}}}}}}},
                   {"initiatorGroups", {{{"name", "r_ig"}, {"initiators", {kHBA1}}}}},
                   {"maskingViews", {view("r_mv", "sg_a", "r_pg", "r_ig")}}};
    json host = {{"hbas", {{{"wwn", "20000000c9a1b2c3"}, {"ports", {kHBA1}}}}}};
    return {{"arrays", {local, remote}}, {"host", host}};
}

void VMAXTest::SetUp() {
    AccessTest::SetUp();
    Seed(VMAXScenario());
    // The provider starts before any SYMAPI session is open, so it holds
    // none of this process's descriptors.
    std::string error;
    ASSERT_TRUE(m_smis.Start(m_sDir + "/state", m_sDir, kSmisUser, kSmisPassword, error)) << error;
    // Set before the sessions open, so the password check in TearDown also covers what they log
    // with this setting on.
    SetHostmod("bSymmVerboseLogging", "1");
    m_pSnap = NewSnap();
    ASSERT_EQ(0, Init(m_api, *m_pSnap, m_util)) << AllLines(*m_pLog);
    // The tests count on the masking view route, so a session that did not recognise it must stop
    // them here.
    ASSERT_TRUE(m_api.m_bAutoProvisioning);
    // The reader has its own snap, utility object and context, so switching it to the partner
    // array leaves m_api as the test set it.
    m_pReaderSnap = NewSnap("reader");
    ASSERT_EQ(0, Init(m_reader, *m_pReaderSnap, m_readerUtil)) << AllLines(*m_pLog);
    // Drops the calls and lines of both initialisations, so a test counts only its own.
    ClearJournal();
    m_pLog->clear();
}

void VMAXTest::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the log may not exist yet.
    if (m_pLog) {
        EXPECT_EQ(std::string::npos, AllLines(*m_pLog).find(kSmisPassword)) << "the SMI-S password was logged";
    }
    m_api.DeInitialize();
    m_reader.DeInitialize();
    m_smis.Stop();
    AccessTest::TearDown();
}

int VMAXTest::Init(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, const char* szContext,
                   bool bServing) {
    // The provider picks its port when it starts, so Init gives the right one only after
    // m_smis.Start has succeeded.
    snap.setSnapConfigInt("SMCONFIG_NAME_SMIS_SERVER_PORT", m_smis.Port());
    _OMSYMAPIInitParams params = LocalInitParams(snap, util, bServing);
    params.context.sSMISHost = "127.0.0.1";
    params.context.sSMISUser = kSmisUser;
    params.context.sSMISPwd = kSmisPassword;
    return api.Initialize(params, szContext);
}

void VMAXTest::Reseed(const nlohmann::json& scenario) {
    Seed(scenario);
    ClearJournal();
    m_smis.ClearLog();
    std::string out;
    // Scripted results live in the running provider and not in the seeded state, so they need
    // clearing of their own or they could answer calls made after the reseed.
    m_smis.Ctl({"results-clear"}, out);
    m_pLog->clear();
}

// Gives the provider a result for a method through its ctl command. The ASSERT leaves only this
// helper: the test is marked as failed, but the caller goes on.
void VMAXTest::Script(const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {"result", method};
    cmd.insert(cmd.end(), args.begin(), args.end());
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl(cmd, out)) << out;
}

// Gives one "operation array/group" entry per extrinsic call, oldest first. The group stays "?"
// when a call has no MaskingGroup parameter or its value lacks the expected form.
std::vector<std::string> VMAXTest::Changes() {
    std::vector<std::string> out;
    for (const auto& call : m_smis.MethodCalls()) {
        std::string group = "?";
        for (const auto& p : call["params"]) {
            if (p.value("name", "") != "MaskingGroup") continue;
            // SE_DeviceMaskingGroup.InstanceID="SYMMETRIX-+-<array>-+-<group>"
            const std::string v = p.value("value", "");
            const std::size_t first = v.find("SYMMETRIX-+-");
            const std::size_t last = v.rfind("-+-");
            if (first != std::string::npos && last != std::string::npos && last > first) {
                // For a value ending in SYMMETRIX-+-0001-+-sg_a" the 12 characters of the prefix
                // are skipped, 0001 is taken up to the last separator, and sg_a follows without
                // its closing quote, giving "0001/sg_a".
                group = v.substr(first + 12, last - first - 12) + "/" +
                        v.substr(last + 3, v.size() - last - 3 - (v.back() == '"' ? 1 : 0));
            }
        }
        out.push_back(call.value("operation", "") + " " + group);
    }
    return out;
}

std::vector<std::string> VMAXTest::ParamNames(std::size_t i) {
    std::vector<std::string> names;
    const auto calls = m_smis.MethodCalls();
    // An index past the last call gives an empty list, so a comparison fails instead of reading
    // out of range.
    if (i >= calls.size()) return names;
    for (const auto& p : calls[i]["params"]) names.push_back(p.value("name", ""));
    return names;
}

std::vector<std::string> VMAXTest::Members(const std::string& group, bool bRemote) {
    // Set on each call, so a look at the partner array does not carry over to the next one.
    m_reader.m_context.bUseSRDF = bRemote;
    std::vector<_OMSYMAPIStorGrpInfo> list;
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_reader.StorageGroupInfoByName(group, list));
    // A missing group gives a marker with its name, which keeps it apart from a group without
    // devices.
    return list.empty() ? std::vector<std::string>{"<no group " + group + ">"} : list.front().devList;
}

}  // namespace accesstest
