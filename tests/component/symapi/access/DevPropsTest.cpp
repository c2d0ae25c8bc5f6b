// Device properties read through SymDevShow and translated into the engine's
// record, and the device name behind a device WWN.
#include "AccessFixture.h"
#include "OMSYMAPIFunctions.h"
#include "host/OMPlatformInfo.h"

namespace accesstest {
namespace {

using nlohmann::json;

// Builds the seed shared by the tests here: a local array of eight devices and a partner array
// with one. 00ABC carries every kind of data at once, 00ABD and 00ABE the reduced or unmapped
// forms, 00ABF a fixed WWN, and the rest serve as pair partners. Changing a value here also
// changes the expectations below, including the long summary text in the first test.
json Scenario() {
    // The first path becomes the primary address and the other three the further ones. Two of the
    // four hold "/dev/vx/" in the physical name, one at the start and one in the middle, so a
    // filter that looks only at the start would let the last one through.
    json source = {
        {"name", "00ABC"}, {"config", 1}, {"status", 1}, {"cylinders", 2185}, {"scsiLun", 17},
        {"paths",
         {{{"director", 7}, {"port", 1}, {"lun", 3}, {"pdev", "/dev/sdb"}},
          {{"director", 8}, {"port", 0}, {"pdev", "/dev/vx/dmp/sdc"}},
          {{"director", 9}, {"port", 1}, {"pdev", ""}},
          {{"director", 10}, {"port", 0}, {"pdev", "/host/dev/vx/x"}}}},
        {"meta",
         {{"present", true}, {"head", false}, {"config", 2}, {"headBlocks", 4096}, {"headCylinders", 2},
          {"capacity", 8589934592ull}, {"members", 4}, {"stripeSize", 1920}}},
        {"srdf",
         {{"present", true}, {"remoteSymmId", kRemoteArray}, {"remoteDevice", "01ABC"}, {"raGroup", -3},
          {"type", 0}, {"mode", 5}, {"pairState", 0x65},
          {"rdfa",
           {{"present", true}, {"session", 3}, {"cycle", 77}, {"uncommittedTracks", 12}, {"lagTime", 30},
            {"avgCycleTime", 31}, {"minCycleTime", 15}, {"lastCycleDuration", 29}, {"consistency", 1},
            {"flags", 0x10000}}}}}};
    // Configuration 99 and status 17 are values the engine has no mapping for. The srdf block has
    // no rdfa part and there are no paths, so this device covers SRDF without SRDF/A and an empty
    // path list.
    json head = {{"name", "00ABD"},
                 {"config", 99},
                 {"status", 17},
                 {"meta", {{"present", true}, {"head", true}, {"config", 1}, {"members", 2}}},
                 {"srdf", {{"present", true}, {"remoteSymmId", kRemoteArray}, {"remoteDevice", "01ABD"},
                           {"raGroup", 4}, {"type", 1}, {"mode", 0}, {"pairState", 0x6F}}}};
    // A WWN with letters outside the device-name part (the part the name is
    // decoded from: "00ABF").
    json lettered = {{"name", "00ABF"}, {"wwn", "60000970000197900123ab3030414246"}};
    // Director and port are both 0 although a physical name is given, which is how the record
    // looks when there is no usable primary address. The extra pair of braces keeps paths an array
    // with one object; without it the JSON library would build a plain object.
    json plain = {{"name", "00ABE"}, {"paths", {{{"director", 0}, {"port", 0}, {"pdev", "/dev/sdz"}}}}};
    // 00ABC appears on both sides of the pairs: as standard in the first and third BCV pair and as
    // bcv in the second, as source of 00C00 and as target of 00C01. 00B00 is the only pair partner
    // that belongs to a device group.
    json array = {
        {"symmId", kArray},
        {"devices",
         {source, head, plain, lettered, {{"name", "00B00"}, {"config", 12}}, {{"name", "00A00"}, {"config", 12}},
          {{"name", "00C00"}, {"config", 21}}, {{"name", "00C01"}, {"config", 21}}}},
        {"deviceGroups",
         {{{"name", "ProdDG"}, {"members", {{{"device", "00ABC"}, {"logicalName", "DEV001"}}}}},
          {{"name", "BcvDG"}, {"members", {{{"device", "00B00"}, {"logicalName", "BCV001"}, {"kind", "BCV"}}}}}}},
        {"bcvPairs",
         {{{"standard", "00ABC"}, {"bcv", "00B00"}, {"state", 11}, {"flags", 2}},
          {{"standard", "00A00"}, {"bcv", "00ABC"}, {"state", 0}, {"flags", 0}},
          {{"standard", "00ABC"}, {"bcv", "00A00"}, {"state", 42}, {"flags", 0}}}},
        {"snapPairs",
         {{{"source", "00ABC"}, {"target", "00C00"}, {"type", 0x10}, {"state", 2}, {"stateFlags", 0x10}},
          {{"source", "00C01"}, {"target", "00ABC"}, {"type", 0}, {"state", 99}, {"stateFlags", 0}}}}};
    // 01ABC exists on the partner array only, so reading it succeeds or fails depending on which
    // array is addressed.
    json remote = {{"symmId", kRemoteArray}, {"devices", {{{"name", "01ABC"}, {"config", 3}}}}};
    return {{"arrays", {array, remote}}};
}

class DevPropsTest : public AccessTest {
protected:
    // The seed and the verbose setting are in place before the object is initialised. The log is
    // emptied last, so that the log checks in the tests see lines from the reads and none from
    // initialisation. A failed ASSERT here makes the test framework skip the test body.
    void SetUp() override {
        AccessTest::SetUp();
        Seed(Scenario());
        SetHostmod("bSymmVerboseLogging", "1");
        m_pSnap = NewSnap();
        ASSERT_EQ(0, InitLocal(m_api, *m_pSnap, m_util));
        m_pLog->clear();
    }
    // Declared before m_api, as is m_util, because members are destroyed in reverse order: m_api
    // goes first, while the descriptor and the utility it was initialised with still exist.
    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
};

TEST_F(DevPropsTest, SeededDeviceIsTranslatedIntoTheRecord) {
    _OMSYMAPIDevInfo dev;
    // The short name "ABC" is asked for on purpose. It goes to the library unchanged, as the last
    // check of this test shows, and the padded "00ABC" comes back in the record.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("ABC", dev, false)) << AllLines(*m_pLog);
    EXPECT_EQ("00ABC", dev.sDevName) << "the record's name, not the one asked for";
    // The seed gives this device no WWN, so only the length is checked, and the summary text
    // further down takes the value from the record.
    EXPECT_EQ(32u, dev.sSymDevWWN.size());
    EXPECT_EQ("ProdDG", dev.sGroupName);
    EXPECT_EQ("DEV001", dev.sLogicalDevName);
    EXPECT_EQ(1, dev.eDevConfig);
    EXPECT_EQ(1, dev.eDevStatus);
    EXPECT_EQ(2185u, dev.uiCylCount);
    EXPECT_EQ(17u, dev.uiScsiLun);
    EXPECT_EQ(0, dev.eLogicalDevType);

    // Paths: the primary, then the further ones; Veritas paths anywhere in the
    // name are left out, an empty physical name is kept.
    ASSERT_EQ(2u, dev.paths.size());
    EXPECT_EQ("/dev/sdb", dev.paths[0].sPhysicalName);
    ASSERT_EQ(1u, dev.paths[0].dirPortList.size());
    EXPECT_EQ(7u, dev.paths[0].dirPortList[0].uiDirNo);
    EXPECT_EQ(1u, dev.paths[0].dirPortList[0].uiPortNo);
    EXPECT_TRUE(dev.paths[0].HBAList.empty());
    EXPECT_EQ("", dev.paths[1].sPhysicalName);
    EXPECT_EQ(9u, dev.paths[1].dirPortList[0].uiDirNo);
    EXPECT_TRUE(m_pLog->contains("Skipping Veritas device path [/dev/vx/dmp/sdc] on device [00ABC]"));
    EXPECT_TRUE(m_pLog->contains("Skipping Veritas device path [/host/dev/vx/x] on device [00ABC]"));

    // Mirror pairs: the spouse is the other device of each entry; SYMAPI's
    // 11 is the engine's 0, k is k + 1, an unknown state is -1.
    EXPECT_EQ((std::vector<std::string>{"00B00", "00A00", "00A00"}), dev.spouseDevicesBCV);
    // A partner outside any device group gets an empty string and not a missing entry, which keeps
    // the indexes of the lists aligned.
    EXPECT_EQ((std::vector<std::string>{"BcvDG", "", ""}), dev.spouseDeviceGroupsBCV);
    // The seeded states 11, 0 and 42 give 0, 1 and -1, the numbers the summary text prints after
    // each partner. The unknown 42 costs a log line but does not fail the read.
    EXPECT_EQ((std::vector<OMSYMAPIBCVState>{OMSYMAPI_BCVSTATE_INVALID, OMSYMAPI_BCVSTATE_NEVER_ESTABLISHED,
                                             OMSYMAPI_BCVSTATE_UNMAPPED}),
              dev.spouseDeviceStatesBCV);
    // 00ABC is the BCV of the second pair: that pairing carries the mark.
    EXPECT_EQ((std::vector<OMSYMAPIBCVStateFlags>{OMSYMAPI_BCVSTATEFLAG_BG_SPLIT_IN_PROGRESS,
                                                  OMSYMAPI_BCVSTATEFLAG_TARGET, OMSYMAPI_BCVSTATEFLAG_NONE}),
              dev.spouseDeviceStateFlagsBCV);
    EXPECT_TRUE(m_pLog->contains("Unsupported BCV state (42) specified."));

    EXPECT_EQ((std::vector<std::string>{"00C00", "00C01"}), dev.spouseDevicesSnap);
    EXPECT_EQ((std::vector<std::string>{"", ""}), dev.spouseDeviceGroupsSnap);
    // Snap states are not shifted the way BCV states are: the seeded 2 is still 2 in the summary
    // text, while the unknown 99 becomes -1.
    EXPECT_EQ((std::vector<OMSYMAPISnapState>{OMSYMAPI_SNAPSTATE_COPIED, OMSYMAPI_SNAPSTATE_UNMAPPED}),
              dev.spouseDeviceStatesSnap);
    // 00ABC is the target of 00C01's clone.
    EXPECT_EQ((std::vector<OMSYMAPISnapStateFlags>{OMSYMAPI_SNAPSTATEFLAG_SNAP, OMSYMAPI_SNAPSTATEFLAG_TARGET}),
              dev.spouseDeviceStateFlagsSnap);
    EXPECT_TRUE(m_pLog->contains("Unsupported Snap state (99) specified."));

    // Meta data that is present with head false makes the device a member; 00ABD, seeded with head
    // true, covers the other branch.
    EXPECT_EQ(OMSYMAPI_META_MEMBER, dev.metaInfo.eMetaType);
    EXPECT_EQ(OMSYMAPI_METACFG_STRIPED, dev.metaInfo.eMetaConfig);
    EXPECT_EQ(4096u, dev.metaInfo.uiMetaHeadCapacityBlocks);
    EXPECT_EQ(2u, dev.metaInfo.uiMetaHeadCapacityCylinders);
    // The value is 2 to the power of 33. Cut to 32 bits it would become 0, so this check also
    // guards the width of the field along the whole way.
    EXPECT_EQ(8589934592ull, dev.metaInfo.ulMetaDevCapacity);
    EXPECT_EQ(4u, dev.metaInfo.uiNumMetaMembers);
    EXPECT_EQ(1920u, dev.metaInfo.uiStripeSize);

    EXPECT_EQ(kRemoteArray, dev.rdfInfo.sRemoteSymmId);
    EXPECT_EQ("01ABC", dev.rdfInfo.sRemoteSymDevName);
    // The group number is signed, and a negative one has to arrive unchanged both here and in the
    // summary text.
    EXPECT_EQ(-3, dev.rdfInfo.nRAGrpNO);
    EXPECT_EQ(0, dev.rdfInfo.eRDFType);
    EXPECT_EQ(5, dev.rdfInfo.eRDFMode);
    // Taken over without mapping; the summary text prints the same value in decimal as 101, and
    // the flags 0x10000 as 65536.
    EXPECT_EQ(0x65, dev.rdfInfo.eRDFpairState);
    const _OMSYMAPIRDFAInfo& a = dev.rdfInfo.rdfaInfo;
    EXPECT_EQ(3u, a.nSessionNumber);
    EXPECT_EQ(77u, a.nCycleNumber);
    EXPECT_EQ(12u, a.nDevUncommittedTracks);
    EXPECT_EQ(30u, a.nR1ToR2LagTime);
    EXPECT_EQ(31u, a.nAvgCycleTime);
    EXPECT_EQ(15u, a.nMinCycleTime);
    EXPECT_EQ(29u, a.nDurationOfLastCycle);
    EXPECT_EQ(1, a.eConsistencyProtection);
    EXPECT_EQ(0x10000, a.eRDFAFlags);

    // The verbose summary line.
    const std::string expected =
        "Properties of Device [ABC] Device [00ABC] Device WWN [" + dev.sSymDevWWN +
        "] Group [ProdDG] Logical [DEV001] Configuration [1] Cylinders [2185] Status [1] LUN [17] "
        "Paths [7:1(/dev/sdb) 9:1() ] BCV pairs [00B00:0-2 00A00:1-0 00A00:-1-0 ] "
        "Snap pairs [00C00:2-16 00C01:-1-0 ]"
        "Meta Member [Member] Meta Config [Striped] Meta Head Blocks [4096] Meta Head Cylinders [2] "
        "Meta Device Blocks [8589934592] Meta Members  [4] Meta Strip Size [1920]"
        "Remote Symmetrix ID [" + std::string(kRemoteArray) +
        "] RDF Type [0] RA Group No [-3] RDF Mode [5] RDF Pair State [101]"
        "RDFA Session Number [3] RDFA Cycle Number [77] RDFA Uncommitted Tracks [12] RDFA Min Cycle Time [15] "
        "RDFA Avg Cycle Time [31] RDFA Lag Time [30] RDFA Last Cycle Duration [29] RDFA Consistency Flag [1] "
        "RDFA Flags [65536]";
    // Without this flag the test would pass when no summary line was logged at all, because the
    // comparison inside the loop would never run.
    bool found = false;
    for (const auto& r : m_pLog->records()) {
        // The line is picked by its tag and its first words, then compared in full, so a wrong
        // detail shows up as a text difference and not merely as a line not found. The pairs are
        // printed as partner, state and flags; 00A00:1-0 shows the flags without the target mark
        // the record carries.
        if (r.tag == "OMSYMAPI::GetDevPropsFromDevName" && r.text.rfind("Properties of Device", 0) == 0) {
            EXPECT_EQ(expected, r.text);
            EXPECT_EQ(0, r.level);
            found = true;
        }
    }
    EXPECT_TRUE(found) << AllLines(*m_pLog);
    // The journal lists the calls that reached the library. The ASSERT on the next line protects
    // back(), which must not be called on an empty list.
    auto shows = Calls("SymDevShow");
    ASSERT_FALSE(shows.empty());
    EXPECT_EQ(kArray, shows.back()["args"].value("symid", ""));
    EXPECT_EQ("ABC", shows.back()["args"].value("device", ""));
}

// Reads the snap pair of 00ABC and 00C00 from the other end. The seeded flag 0x10 must survive
// next to the target mark, so the mark has to be combined with the flags and must not replace
// them.
TEST_F(DevPropsTest, ATargetsPairingCarriesTheTargetMarkWithTheLibrarysFlags) {
    _OMSYMAPIDevInfo target;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("00C00", target, false));
    ASSERT_EQ(1u, target.spouseDeviceStateFlagsSnap.size());
    EXPECT_EQ(0x10 | OMSYMAPI_SNAPSTATEFLAG_TARGET, target.spouseDeviceStateFlagsSnap[0]);
}

// A chain of the record that does not end fails the read with a line
// instead of answering with the first entries.
symapi_dev_fa_t g_loopingAddress;
// The replacement below is a plain function called through an address and cannot capture anything,
// so the real address is passed to it through this global.
void* g_realDevShow = nullptr;
// Lets the real call fill the record, then replaces the further addresses with a node that points
// to itself. The node is a global because the caller walks the list after this function has
// returned.
int DevShowWithALoop(symapi_session_t h, const char* id, const char* name, symapi_dev_t** dev) {
    const int rc = reinterpret_cast<decltype(&SymDevShow)>(g_realDevShow)(h, id, name, dev);
    if (rc == 0 && *dev != nullptr) {
        g_loopingAddress = symapi_dev_fa_t{};
        g_loopingAddress.director = 7;
        g_loopingAddress.next = &g_loopingAddress;
        (*dev)->further_fa = &g_loopingAddress;
    }
    return rc;
}

TEST_F(DevPropsTest, ALoopingChainFailsTheRead) {
    // Taken by reference so that the address is changed in the function set m_api calls through,
    // not in a copy.
    auto& fn = m_api.m_pFunctionSet->SymDevShow;
    // Has to be read before the address is replaced; otherwise the replacement would call itself
    // without end.
    g_realDevShow = fn.GetAddress();
    fn.SetAddress(reinterpret_cast<void*>(&DevShowWithALoop));
    _OMSYMAPIDevInfo dev;
    const OMSYMAPIERROR e = m_api.GetDevPropsFromDevName("00ABE", dev, false);
    // The real address goes back before anything is checked and before m_api is destroyed, so no
    // later call runs into the loop.
    fn.SetAddress(g_realDevShow);
    // The library call itself returned 0, so the answer is the engine's own failure code and not
    // OMSYMAPI_SYMAPI_FAILURE. The walk gives up after a fixed 65536 entries.
    EXPECT_EQ(OMSYMAPI_FAILURE, e);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::GetDevPropsFromDevName",
                                 "SymDevShow returned a list that does not end within 65536 entries"))
        << AllLines(*m_pLog);
}

TEST_F(DevPropsTest, HeadSrdfWithoutRdfaAndUnmappedValues) {
    _OMSYMAPIDevInfo dev;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("00ABD", dev, false));
    EXPECT_EQ(OMSYMAPI_META_HEAD, dev.metaInfo.eMetaType);
    EXPECT_EQ(OMSYMAPI_METACFG_CONCATENATED, dev.metaInfo.eMetaConfig);
    // Values without a mapping are reported in the log and stored as unmapped, yet the read still
    // succeeds.
    EXPECT_EQ(OMSYMAPI_UNMAPPED_VALUE, dev.eDevConfig);
    EXPECT_EQ(OMSYMAPI_UNMAPPED_VALUE, dev.eDevStatus);
    EXPECT_TRUE(m_pLog->contains("Unsupported Device configuration type (99) specified."));
    EXPECT_TRUE(m_pLog->contains("Unsupported Device status (17) specified."));
    EXPECT_TRUE(dev.paths.empty()) << "no director and no port";
    EXPECT_EQ("01ABD", dev.rdfInfo.sRemoteSymDevName);
    EXPECT_EQ(0u, dev.rdfInfo.rdfaInfo.nCycleNumber) << "SRDF/A counters as initialize() left them";
    EXPECT_EQ(0u, dev.rdfInfo.rdfaInfo.nSessionNumber);
    EXPECT_TRUE(m_pLog->contains("Meta Member [Head] Meta Config [Concat]"));
    // The summary leaves out the whole SRDF/A part when the device has none, instead of printing
    // zeros.
    EXPECT_FALSE(m_pLog->contains("RDFA Session Number"));
}

TEST_F(DevPropsTest, PlainDeviceAndPresetsOnFailure) {
    _OMSYMAPIDevInfo dev;
    // A value the read would not produce by itself, set beforehand to show that without meta data
    // only the type is written and the other meta fields keep what the caller had.
    dev.metaInfo.uiStripeSize = 55;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("00ABE", dev, false));
    EXPECT_EQ(OMSYMAPI_META_NONE, dev.metaInfo.eMetaType);
    EXPECT_EQ(55u, dev.metaInfo.uiStripeSize) << "meta fields untouched without meta data";
    EXPECT_TRUE(dev.paths.empty()) << "primary director and port both 0";
    EXPECT_TRUE(dev.spouseDevicesBCV.empty());
    EXPECT_EQ("", dev.rdfInfo.sRemoteSymmId);

    _OMSYMAPIDevInfo missing;
    // Preset to a valid configuration so that the reset on failure can be seen. A caller must not
    // count on old values in the record after a failed read.
    missing.eDevConfig = OMSYMAPI_DEVCFG_BCV;
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetDevPropsFromDevName("0FFFF", missing, false));
    EXPECT_EQ(OMSYMAPI_UNMAPPED_VALUE, missing.eDevConfig);
    EXPECT_EQ(OMSYMAPI_UNMAPPED_VALUE, missing.eDevStatus);
    EXPECT_EQ("", missing.sDevName);
    // The library's error code stays in the object after the failed call, and the log line must
    // quote the same number.
    EXPECT_NE(0, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDevShow() failed with error (" +
                                 std::to_string(m_api.m_nSymAPIErrCode) + ")"));
    EXPECT_FALSE(m_pLog->contains("Start SYMAPI - SymDevShow()")) << "not bracketed";
}

// The third argument selects the array: true sends the partner's id to the library, false the
// local one. The same name is read both ways, and the local read fails because the device is not
// seeded there.
TEST_F(DevPropsTest, RemoteFlagReadsThePartnerArray) {
    _OMSYMAPIDevInfo dev;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("01ABC", dev, true));
    EXPECT_EQ("01ABC", dev.sDevName);
    EXPECT_EQ(3, dev.eDevConfig);
    EXPECT_EQ(kRemoteArray, Calls("SymDevShow").back()["args"].value("symid", ""));
    _OMSYMAPIDevInfo local;
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetDevPropsFromDevName("01ABC", local, false));
}

TEST_F(DevPropsTest, WWNLeadsToTheDeviceName) {
    _OMSYMAPIDevInfo dev;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetDevPropsFromDevName("00ABF", dev, false));
    // The WWN is taken from the record and then compared with the seeded text, so the lookup below
    // starts from what the library really reports.
    const std::string wwn = dev.sSymDevWWN;
    ASSERT_EQ("60000970000197900123ab3030414246", wwn);
    ASSERT_EQ(32u, wwn.size());
    std::string upper = wwn;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // If the WWN had no letters, the upper-case text would equal the original and the mismatch
    // case below would test nothing.
    ASSERT_NE(upper, wwn) << "the WWN has letters";

    std::string name;
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.DevWWNToDevName(wwn, name));
    EXPECT_EQ("00ABF", name);
    // Characters 8 to 19 of the WWN, here 000197900123, are the array id shown in the log line.
    EXPECT_TRUE(m_pLog->contains("Requested WWN [" + wwn + "] matches WWN of device [00ABF] of array [" +
                                 wwn.substr(8, 12) + "]"));

    // One character short, one too many, a different case, and a well-formed WWN whose last ten
    // digits stand for 00FFF, a device that is not seeded. The last fails in the library call and
    // so returns a different code.
    const struct {
        std::string wwn;
        OMSYMAPIERROR result;
        const char* line;
    } cases[] = {
        {wwn.substr(0, 31), OMSYMAPI_FAILURE, "Failed to parse Device WWN ["},
        {wwn + "0", OMSYMAPI_FAILURE, "Failed to parse Device WWN ["},
        {upper, OMSYMAPI_FAILURE, "does not match WWN from device properties [" },
        {wwn.substr(0, 22) + "3030464646", OMSYMAPI_SYMAPI_FAILURE, "Failed to get device properties for device [00FFF]"},
    };
    for (const auto& c : cases) {
        // The first two cases expect the same text, so a line left from the first would let the
        // second pass.
        m_pLog->clear();
        std::string out = "untouched";
        EXPECT_EQ(c.result, m_api.DevWWNToDevName(c.wwn, out)) << c.wwn;
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        // Only the upper-case WWN gets here. Its last ten characters are all digits, so the name
        // still decodes to 00ABF and the device is read; the later comparison with the WWN from
        // the properties respects case and fails. The name is therefore set even though the call
        // fails, and callers must look at the result first.
        if (c.result == OMSYMAPI_FAILURE && c.wwn.size() == 32) {
            EXPECT_EQ("00ABF", out) << "a mismatch keeps the name decoded from the WWN";
        }
    }
}

}  // namespace
}  // namespace accesstest
