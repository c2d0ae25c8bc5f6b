// The arguments of "snaphost smis cmd" beside a second system that shares
// what they name: a system named "<system>:1" on a provider that does not
// cut Names at ':', Names only the second array has, its target ports, its
// ETERNUS source and its views of the same name. Each command keeps to the
// named system: refused with nothing sent, or sent to the system's own
// service with its own objects. The provider's state and its request log
// are checked, not only the answers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "EternusScene.h"
#include "SmisCmdFixture.h"

namespace smis_twin_argument_cmd_test {

using nlohmann::json;
using Strings = std::vector<std::string>;

Strings Lines(const std::string& text) {
    Strings out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines of a text that hold the needle.
Strings Holding(const std::string& text, const std::string& needle) {
    Strings out;
    for (const std::string& line : Lines(text))
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

// The twin's path of the object whose original path holds the needle, from
// the lines of `ctl twin` ("<original> -> <twin>").
std::string TwinPathOf(const std::string& twinOut, const std::string& needle) {
    for (const std::string& line : Lines(twinOut)) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos && line.substr(0, arrow).find(needle) != std::string::npos)
            return line.substr(arrow + 4);
    }
    return "";
}

class TwinArgumentFixture : public smiscmdtest::SmisCmdFixture {
protected:
    using SmisCmdFixture::SmisCmdFixture;

    // The command refused: not "result 0", no method sent, the namespace's
    // state as before.
    void ExpectRefused(const std::string& args, const std::string& ns) {
        SCOPED_TRACE(args);
        const std::string before = Show(ns);
        m_smis.ClearLog();
        const omtest::Result r = Smis(args);
        EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << Log();
        EXPECT_TRUE(m_smis.MethodCalls().empty()) << m_smis.MethodCalls().front().dump();
        EXPECT_EQ(before, Show(ns));
    }
};

// ---------------------------------------------------------------------------
// 3PAR beside "3PAR-1400123:1": on this provider a ':' in a Name is part of
// the Name, so the twin is another array, listed first or after.

class SmisColonTwinCmdTest : public TwinArgumentFixture, public ::testing::WithParamInterface<bool> {
protected:
    SmisColonTwinCmdTest()
        : TwinArgumentFixture({"smis-colon-twin", "smis-colon-admin", "Colon-Twin-Pw", {{"tpd", "root/tpd"}}, "tpd", {}}) {}
};

TEST_P(SmisColonTwinCmdTest, TheTwinsVolumesAreNeverTheSystems) {
    const bool after = GetParam();
    const std::string system = "3PAR-1400123", twin = "3PAR-1400123:1";
    const std::string a = "60002AC0000000000000006500001234", b = "60002AC0000000000000006600001234";
    std::string out;
    Strings ctl{"twin", "root/tpd", system, twin};
    if (after) ctl.push_back("--after");
    ASSERT_EQ(0, m_smis.Ctl(ctl, out)) << out;
    const std::string twinA = TwinPathOf(out, "DeviceID=\"" + a + "\"");
    const std::string twinB = TwinPathOf(out, "DeviceID=\"" + b + "\"");
    ASSERT_NE(std::string::npos, twinA.find("SystemName=\"" + twin + "\"")) << out;
    ASSERT_NE(std::string::npos, twinB.find("SystemName=\"" + twin + "\"")) << out;

    ExpectRefused("delvol " + system + " 'root/tpd:" + twinA + "'", "root/tpd");
    ExpectRefused("detachvol " + system + " 'root/tpd:" + twinA + "' 'root/tpd:" + twinB + "'", "root/tpd");

    // Plain Names: whatever is sent goes to the named array's service, and
    // the twin keeps its volumes.
    const Strings twinLines = Holding(Show("root/tpd"), twin);
    for (const std::string& args :
         {"PrepareCreateReplica " + system + " rep1 4 " + a, "CreateStorageVolParams " + system + " n1 null " + a,
          "delvol " + system + " " + b}) {
        SCOPED_TRACE(args);
        m_smis.ClearLog();
        const omtest::Result r = Smis(args);
        EXPECT_EQ(std::string::npos, r.out.find(twin)) << r.out;
        for (const json& call : m_smis.MethodCalls()) {
            const std::string text = call.dump();
            EXPECT_EQ(std::string::npos, text.find(twin)) << text;
        }
        EXPECT_EQ(twinLines, Holding(Show("root/tpd"), twin));
    }
}

INSTANTIATE_TEST_SUITE_P(TwinFirstAndAfter, SmisColonTwinCmdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "After" : "First"; });

// ---------------------------------------------------------------------------
// The simulated SAN with a second array 000197900320 (its own port WWN, a
// device the first array does not have, views of the same names).

class SmisSanTwinCmdTest : public TwinArgumentFixture {
protected:
    SmisSanTwinCmdTest()
        : TwinArgumentFixture({"smis-san-twin", "smis-san-admin", "San-Twin-Pw", {{"emc", "root/emc"}}, "emc", {}}) {}

    static constexpr char kArray[] = "000197900321";
    static constexpr char kOther[] = "000197900320";  // sorted first by the SAN model
    static constexpr char kOwnPort[] = "5000097300321418";
    static constexpr char kOtherPort[] = "5000097300320418";
    static constexpr char kHostA[] = "10000000C9A1B2A1";

    void SetUp() override {
        TwinArgumentFixture::SetUp();
        std::ifstream in(std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json");
        json scenario = json::parse(in);
        std::string copy = scenario["arrays"][0].dump();
        for (std::size_t at = copy.find(kArray); at != std::string::npos; at = copy.find(kArray))
            copy.replace(at, std::string(kArray).size(), kOther);
        json other = json::parse(copy);
        other["ports"][0]["wwn"] = kOtherPort;
        other["devices"].push_back({{"name", "0B09"}});
        scenario["arrays"].insert(scenario["arrays"].begin(), other);
        const std::string file = m_dir.write("san-two.json", scenario.dump());
        const omtest::Result r = omtest::run(SYMSIM_BIN, "--dir " + m_state + " seed " + file);
        ASSERT_EQ(0, r.rc) << r.out << r.err;
        // A first question, so that the provider shows the seeded SAN.
        EXPECT_EQ(0u, Smis(std::string("chkcopysup ") + kArray + " 5").out.rfind("result", 0));
    }
    std::string Wwn(const std::string& array, const std::string& device) {
        const omtest::Result r = omtest::run(SYMSIM_BIN, "--dir " + m_state + " show " + array + " " + device);
        return json::parse(r.out).at("wwn").get<std::string>();
    }
    std::string San() { return omtest::run(SYMSIM_BIN, "--dir " + m_state + " show " + kArray).out; }
};

// The other array's port is refused before anything is sent (no groups made
// for a view that cannot be made); the array's own port maps.
TEST_F(SmisSanTwinCmdTest, ATargetPortIsTheNamedArraysOwn) {
    const std::string v3 = Wwn(kArray, "0B03"), host = "10000000C9A1B2C9";
    const std::string before = San();
    ExpectRefused(std::string("lunmap ") + kArray + " " + v3 + " " + host + " null 2 " + kOtherPort, "root/emc");
    EXPECT_EQ(before, San());
    ExpectRefused(std::string("unmaplun ") + kArray + " " + v3 + " " + kHostA + " " + kOtherPort, "root/emc");

    m_smis.ClearLog();
    const omtest::Result r = Smis(std::string("lunmap ") + kArray + " " + v3 + " " + host + " null 2 " + kOwnPort);
    EXPECT_EQ(0u, r.out.rfind("result 0", 0)) << r.out << Log();
    ASSERT_EQ(1u, m_smis.MethodCalls().size());
    EXPECT_NE(std::string::npos, m_smis.MethodCalls()[0].dump().find(kOwnPort));
}

// unmaplun sends only Names of the named array's volumes: a list with a
// Name only the other array has is refused whole, with the port lookup or
// with a view list.
TEST_F(SmisSanTwinCmdTest, UnmapSendsOnlyTheNamedArraysNames) {
    const std::string own = Wwn(kArray, "0B01"), theirs = Wwn(kOther, "0B09");
    ExpectRefused(std::string("unmaplun ") + kArray + " " + own + "," + theirs + " " + kHostA, "root/emc");
    ExpectRefused(std::string("unmaplun ") + kArray + " " + theirs + " " + kHostA, "root/emc");
    ExpectRefused(std::string("unmaplun ") + kArray + " " + theirs + " " + kHostA + " null VA", "root/emc");
}

// A view named by its id (the same on both arrays) is the named array's:
// the view sent is the array's own VA, the other array listed first.
TEST_F(SmisSanTwinCmdTest, AViewListNamesTheNamedArraysViews) {
    const std::string v1 = Wwn(kArray, "0B01"), v3 = Wwn(kArray, "0B03");
    for (const std::string& args : {std::string("unmaplun ") + kArray + " " + v1 + " " + kHostA + " null VA",
                                    std::string("lunmap ") + kArray + " " + v3 + " " + kHostA + " null 2 null VA"}) {
        SCOPED_TRACE(args);
        m_smis.ClearLog();
        const omtest::Result r = Smis(args);
        EXPECT_EQ(0u, r.out.rfind("result 0", 0)) << r.out << Log();
        ASSERT_EQ(1u, m_smis.MethodCalls().size());
        const std::string call = m_smis.MethodCalls()[0].dump();
        EXPECT_NE(std::string::npos, call.find("Symm_LunMaskingView")) << call;
        EXPECT_EQ(std::string::npos, call.find(kOther)) << call;
    }
}

// ---------------------------------------------------------------------------
// The ETERNUS candidate words beside the array's twin "<array>.1" (listed
// first): a source path of the twin's volume is no source of the array.

namespace scene = eternusscene;

class SmisEternusTwinCmdTest : public TwinArgumentFixture {
protected:
    SmisEternusTwinCmdTest()
        : TwinArgumentFixture({"smis-eternus-twin", "smis-eternus-admin", "Et-Twin-Pw", {{"eternus", scene::kNamespace}},
                               "eternus", {"eternus/40-candidates.json"}}) {}
};

TEST_F(SmisEternusTwinCmdTest, TheCandidateSourceIsTheNamedArraysOwn) {
    const std::string system = scene::kSystem, twin = system + ".1";
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"twin", scene::kNamespace, system, twin}, out)) << out;
    for (const auto& [word, source, copyType] :
         {std::make_tuple("getEligibleTargetLuns", "lsrc", "5"), std::make_tuple("getEligibleTargetLuns", "lsrc", "4"),
          std::make_tuple("getEligibleTargetLunsMode2", "m1src", "4")}) {
        const std::string path = TwinPathOf(out, "DeviceID=\"" + scene::deviceId(source) + "\"");
        ASSERT_NE(std::string::npos, path.find(twin)) << out;
        SCOPED_TRACE(word);
        const omtest::Result r =
            Smis(std::string(word) + " '" + system + "' '" + scene::kNamespace + ":" + path + "' " + copyType + " ''");
        EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << Log();
        EXPECT_EQ(std::string::npos, r.out.find(twin)) << r.out;
        // The array's own source is still planned from.
        const omtest::Result own =
            Smis(std::string(word) + " '" + system + "' " + scene::uid(source) + " " + copyType + " ''");
        EXPECT_EQ(0u, own.out.rfind("result 0", 0)) << own.out << Log();
    }
}

}  // namespace smis_twin_argument_cmd_test

namespace smis_word_table_test {

// How each argument of the command words' table is taken. Objects of the
// named system go through the resolver (its kind), the system itself through
// the system-name rule; the others name no provider object of the system
// (values, names of what is made, the host's own initiator ports).
const std::map<std::string, std::string>& ArgumentKinds() {
    static const std::map<std::string, std::string> kinds = {
        {"SystemName", "system"}, {"SystemPath", "system"},
        {"VolumeID", "Volume"}, {"SrcVolumeID", "Volume"}, {"RepVolumeID", "Volume"}, {"SrcVol", "Volume"},
        {"RepVol", "Volume"}, {"SourceVolume", "Volume"}, {"SourcePath", "Volume"}, {"TargetPath", "Volume"},
        {"LunNameList", "Volume"}, {"VolNameList", "Volume"}, {"VolName", "Volume"}, {"volName", "Volume"},
        {"VolumePath", "Volume"}, {"Volume", "Volume"}, {"VolumeUID", "Volume"},
        {"PoolID", "Pool"}, {"PoolPath", "Pool"}, {"TargetPoolId", "Pool"}, {"DGName", "Pool"},
        {"DeviceGroup", "Pool"},
        {"SettingID", "Setting"}, {"SettingPath", "Setting"}, {"TargetSettingId", "Setting"},
        {"IOGroup", "IOGroup"}, {"PreferredNode", "Node"},
        {"TargetPortList", "TargetPort"},
        {"ViewCtlrList", "View"}, {"ViewPath", "View"},
        {"ServicePath", "Service"},
        {"CollectionName", "Collection"}, {"CollectionNameList", "Collection"},
        // The map words' keys (KEY=VALUE...).
        {"KEY=VALUE", "map"},
        // No object of the system.
        {"Port", "host"}, {"InitiatorPortList", "host"}, {"initiatorPortsList", "host"},
        {"NewVolName", "value"}, {"NewElementName", "value"}, {"ElementName", "value"}, {"Type", "value"},
        {"Size", "value"}, {"VendorValue", "value"}, {"CopyType", "value"}, {"OpType", "value"},
        {"Restore", "value"}, {"waitType", "value"}, {"Force", "value"}, {"Forced", "value"},
        {"DevNumList", "value"}, {"DevAccList", "value"}, {"ExclusionText", "value"}, {"ExcludedUIDs", "value"},
    };
    return kinds;
}

// The object keys of the map words, each with the resolver's kind.
const std::map<std::string, std::string>& MapKeyKinds() {
    static const std::map<std::string, std::string> kinds = {
        {"SystemName", "system"},        {"ServicePath", "Service"},    {"SourceElement", "Volume"},
        {"SourceElements", "VolumeId"},  {"SourceGroup", "Group"},      {"sourceElement", "Volume"},
        {"targetSyncData", "Aspect"},    {"targetElement", "Volume"},
    };
    return kinds;
}

// The argument names of one usage text: brackets, alternatives ("|null",
// "|text"), repetitions ("[,X...]", "...") and notes ("(Bytes)") dropped.
std::vector<std::string> ArgumentNames(const std::string& usage) {
    std::vector<std::string> names;
    std::istringstream in(usage);
    for (std::string token; in >> token;) {
        std::string name;
        for (char c : token)
            if (c != '[' && c != ']') name += c;
        name = name.substr(0, name.find('|'));
        name = name.substr(0, name.find(','));
        name = name.substr(0, name.find('('));
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) name.resize(name.size() - 3);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Every argument of every command word, read from the word table as
// "snaphost smis cmd --help" prints it, is one whose way is known: a new
// word or argument fails here until it is given its resolver kind (or shown
// to name no object of the system), and the README's scope table with it.
TEST(SmisWordTableTest, EveryObjectArgumentHasItsResolverKind) {
    const omtest::Result r =
        omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "--help", "--plugin", OMSO_PLUGIN});
    ASSERT_EQ(0, r.rc) << r.err;
    const std::size_t start = r.out.find("Command words (WORD ARGS):\n");
    ASSERT_NE(std::string::npos, start) << r.out;
    std::istringstream lines(r.out.substr(start));
    std::string line;
    std::getline(lines, line);
    int words = 0;
    const std::set<std::string> kinds = {"system", "Volume", "VolumeId", "Pool", "Setting", "IOGroup", "Node",
                                         "TargetPort", "View", "Service", "Collection", "Group", "Aspect",
                                         "map", "host", "value"};
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        std::string usage;
        std::getline(fields, usage);
        ++words;
        for (const std::string& name : ArgumentNames(usage)) {
            const auto it = ArgumentKinds().find(name);
            EXPECT_NE(ArgumentKinds().end(), it) << word << ": argument [" << name << "] has no known way";
            if (it != ArgumentKinds().end()) {
                EXPECT_EQ(1u, kinds.count(it->second)) << name;
            }
        }
    }
    EXPECT_GE(words, 36);
    for (const auto& [key, kind] : MapKeyKinds()) EXPECT_EQ(1u, kinds.count(kind)) << key;
}

}  // namespace smis_word_table_test
