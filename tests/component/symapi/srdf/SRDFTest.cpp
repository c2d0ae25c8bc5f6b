// SRDF checks of replicated sources, SRDF/A cycle numbers and the SRDF/A
// checkpoint against the simulated library, on the host's virtual clock.
#include <functional>

#include "AccessFixture.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace srdf_test {
namespace {

using nlohmann::json;

// Scenario() names this array as the partner of 00A09 but does not seed it. The local device's own
// SRDF data is enough for the checks to learn the remote array.
const char* const kOtherRemoteArray = "000197900789";
const char* const kGroup = "srdf_dg";
// Pauses() uses this name to pick out the sleeps that the checkpoint itself makes.
const char* const kSourceFile = "OMSYMAPISRDF.cpp";

// A cycle of zero or more adds the SRDF/A block. Its fixed times, 15, 30, 29 and 31, come back in
// the checkpoint's detail line as Min, Avg, Last and Delay, so changing them here breaks that
// expectation. The flags decide the write pacing: 0x10000 on 00A03 passes the check and 0 on 00A04
// fails it.
json Srdf(int type, int mode, int state, const std::string& remoteArray, const std::string& remoteDevice,
          long long cycle = -1, unsigned flags = 0) {
    json s = {{"present", true}, {"remoteSymmId", remoteArray}, {"remoteDevice", remoteDevice},
              {"raGroup", 3},    {"type", type},                {"mode", mode},
              {"pairState", state}};
    if (cycle >= 0) {
        s["rdfa"] = {{"present", true},      {"cycle", cycle},         {"lagTime", 31}, {"avgCycleTime", 30},
                     {"minCycleTime", 15}, {"lastCycleDuration", 29}, {"flags", flags}};
    }
    return s;
}

// A null value leaves the "srdf" key out altogether, which makes a device without SRDF such as
// 00A0B.
json Device(const std::string& name, const json& srdf) {
    json d = {{"name", name}};
    if (!srdf.is_null()) d["srdf"] = srdf;
    return d;
}

// Local array: R1 sources of every kind the checks tell apart, in the group
// kGroup (type 4) unless noted; the remote array holds their R2 partners.
json Scenario(const std::string& microcode = "5876.229.145", int groupType = 4) {
    // Type 0 is an R1 and 1 an R2; mode 0 is synchronous, 5 asynchronous and 3 adaptive copy;
    // state 0x66 is synchronized and 0x6F consistent. So 00A05 is a synchronous link in the
    // asynchronous link's good state, and 00A06 the reverse. 00A0A is a sound R1 kept out of the
    // group on purpose, for the test of a source outside it.
    json local = {
        {"symmId", kArray},
        {"microcode", microcode},
        {"devices",
         {Device("00A01", Srdf(0, 0, 0x66, kRemoteArray, "01A01")),
          Device("00A02", Srdf(0, 0, 0x66, kRemoteArray, "01A02")),
          Device("00A03", Srdf(0, 5, 0x6F, kRemoteArray, "01A03", 40, 0x10000)),
          Device("00A04", Srdf(0, 5, 0x6F, kRemoteArray, "01A04", 40, 0)),
          Device("00A05", Srdf(0, 0, 0x6F, kRemoteArray, "01A05")),
          Device("00A06", Srdf(0, 5, 0x66, kRemoteArray, "01A06", 40)),
          Device("00A07", Srdf(1, 0, 0x66, kRemoteArray, "01A07")),
          Device("00A08", Srdf(0, 3, 0x66, kRemoteArray, "01A08")),
          Device("00A09", Srdf(0, 0, 0x66, kOtherRemoteArray, "01A09")),
          Device("00A0A", Srdf(0, 0, 0x66, kRemoteArray, "01A0A")),
          Device("00A0B", json())}},
        {"deviceGroups",
         {{{"name", kGroup},
           {"type", groupType},
           {"members",
            {{{"device", "00A01"}}, {{"device", "00A02"}}, {{"device", "00A03"}}, {{"device", "00A04"}},
             {{"device", "00A05"}}, {{"device", "00A06"}}, {{"device", "00A07"}}, {{"device", "00A08"}},
             {{"device", "00A09"}}, {{"device", "00A0B"}}}}}}}};
    json remote = {{"symmId", kRemoteArray}, {"devices", json::array()}};
    // 01A07 and 01A09 are left out: 00A07 is itself an R2, and the partner of 00A09 is on another
    // array.
    for (const char* r2 : {"01A01", "01A02", "01A03", "01A04", "01A05", "01A06", "01A08", "01A0A"}) {
        remote["devices"].push_back({{"name", r2}});
    }
    return {{"arrays", {local, remote}}};
}

class SRDFTest : public AccessTest {
protected:
    // Leaves the array unseeded and m_api uninitialised. A test calls Seed(), changes its host
    // settings and then calls Init(), because scenarios and snap types differ between tests.
    void SetUp() override {
        AccessTest::SetUp();
        OMSO::HostSleep::reset();
        OMSO::HostSleep::setHook(nullptr);
        m_pSnap = NewSnap();
        m_pSnap->setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", kGroup);
        m_util.setFirstDescriptor(m_pSnap.get());
    }
    void TearDown() override {
        // A hook may capture locals of the test by reference, as the one in
        // CheckpointRereadsItsSettingsAtEveryAttempt does. It has to go before a later sleep can
        // call it with those locals gone.
        OMSO::HostSleep::setHook(nullptr);
        OMSO::HostSleep::reset();
        AccessTest::TearDown();
    }

    // Initialises the object on kArray with no remote array known yet.
    void Init(OMSYMAPISnapType eType = OMSYMAPI_SNAPTYPE_CLONE) {
        _OMSYMAPIInitParams params;
        params.pSnapInfo = m_pSnap.get();
        params.pOSUtil = &m_util;
        params.context.sSymmId = kArray;
        params.context.eSnapshotType = eType;
        // A failed ASSERT leaves just this helper, not the calling test, which would go on with an
        // object that is not initialised.
        ASSERT_EQ(0, m_api.Initialize(params, nullptr)) << AllLines(*m_pLog);
        // Drops the calls and lines of the initialisation, so that the exact counts in the tests
        // cover the operation under test alone.
        ClearJournal();
        m_pLog->clear();
    }

    static _OMSYMAPICreateCopyParamsList CopyList(std::initializer_list<const char*> sources) {
        _OMSYMAPICreateCopyParamsList list;
        for (const char* s : sources) {
            _OMSYMAPICreateCopyParams e;
            e.sSourceDevName = s;
            list.paramsList.push_back(e);
        }
        return list;
    }
    // The pair holds the device and the cycle it must reach. The "R1-..." names belong to no
    // seeded device; they are there to be recognised in the checkpoint's log lines, while the
    // reads go to the local R2.
    static _OMSYMAPISplitCopyParamsList SplitList(std::initializer_list<std::pair<const char*, unsigned>> devices) {
        _OMSYMAPISplitCopyParamsList list;
        for (const auto& d : devices) {
            _OMSYMAPISplitCopyParams e;
            e.sSourceDevName = d.first;
            e.sR1SymmId = kRemoteArray;
            e.sR1DevName = "R1-" + std::string(d.first);
            e.nR1CycleNumber = d.second;
            list.paramsList.push_back(e);
        }
        return list;
    }
    // The checkpoint's own pauses, in milliseconds.
    static std::vector<unsigned> Pauses() {
        std::vector<unsigned> out;
        for (const auto& c : OMSO::HostSleep::calls()) {
            // Sleeps called from other source files are passed over, so they cannot upset the
            // exact pause lists the tests compare.
            if (c.file.find(kSourceFile) != std::string::npos) out.push_back(c.milliseconds);
        }
        return out;
    }

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    // Holds a pointer to the descriptor and the utilities through its init parameters; as the last
    // member it is destroyed before both.
    OMSYMAPI m_api;
};

// ---------------------------------------------------------------------------
// ValidateSRDFConfiguration

TEST_F(SRDFTest, ValidSourcesRecordModeRemoteDeviceAndRemoteArray) {
    Seed(Scenario());
    Init();
    // The short name A01 is found as 00A01, yet the log shows it as the caller wrote it. Both
    // sources sit on the same remote array with the same mode, as the checks across the list
    // demand.
    _OMSYMAPICreateCopyParamsList list = CopyList({"A01", "00A02"});
    list.paramsList[0].eSRDFMode = SYMAPI_RDF_MODE_ASYNC;  // overwritten
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.ValidateSRDFConfiguration(list)) << AllLines(*m_pLog);
    EXPECT_EQ(0, list.hdr.nErrorCode);
    EXPECT_EQ("", list.hdr.sErrorString);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(SYMAPI_RDF_MODE_SYNC, list.paramsList[i].eSRDFMode);
        EXPECT_EQ(kRemoteArray, list.paramsList[i].sRemoteSymmId);
    }
    EXPECT_EQ("01A01", list.paramsList[0].sRemoteSymDevName);
    EXPECT_EQ("01A02", list.paramsList[1].sRemoteSymDevName);
    // Init() gave no remote array. The object learns it from the validated sources and keeps it,
    // besides writing it into each element.
    EXPECT_EQ(kRemoteArray, m_api.GetRemoteSymmId());
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ValidateSRDFConfiguration",
                                 "Source Device [A01] SRDF Mode [SYNC] SRDF State [SYNC]"));
    EXPECT_TRUE(Calls("SymShow").empty()) << "the microcode matters to VP snaps only";
    // The group is read once for each source, not once for the whole list.
    EXPECT_EQ(2u, Calls("SymDgShow").size());
}

TEST_F(SRDFTest, InvalidConfigurationsFailWithTheirText) {
    const struct {
        const char* what;
        std::vector<const char*> sources;
        int groupType;
        const char* text;
        // Shows how far the validation got. A device that is no R1 or has an unsupported mode is
        // refused before its mode is stored, giving 0. A wrong link state or group type is found
        // after that, giving 1. The mixed list gives 3 although its second element is the odd one,
        // so modes are compared after all elements were read.
        std::size_t passed;  // elements that recorded their mode before the failure
    } cases[] = {
        {"sync link consistent", {"00A05"}, 4, "SRDF Sync link is not in SYNC State", 1},
        {"async link synchronized", {"00A06"}, 4, "SRDF Async link is not in CONSISTENT State", 1},
        {"R2 device", {"00A07"}, 4, "Source Device [00A07] is not R1 capable", 0},
        {"device without SRDF", {"00A0B"}, 4, "Source Device [00A0B] is not R1 capable", 0},
        {"adaptive copy mode", {"00A08"}, 4, "SRDF Mode [3] is not supported", 0},
        {"two remote arrays",
         {"00A01", "00A09"},
         4,
         "Found SRDF link to multiple Symmetrix arrays [000197900456 and 000197900789] which is not supported",
         2},
        {"group of type 2", {"00A01"}, 2, "Device Group [srdf_dg] is not of type RDF1 or ANY", 1},
        {"mixed modes", {"00A01", "00A03", "00A02"}, 4,
         "SRDF mode of device [00A03] is different from other devices in this backup", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding again for each case brings in its group type, and Init() then starts with an
        // empty log, so that a text from an earlier case cannot satisfy this one.
        Seed(Scenario("5876.229.145", c.groupType));
        Init();
        _OMSYMAPICreateCopyParamsList list;
        for (const char* s : c.sources) {
            _OMSYMAPICreateCopyParams e;
            e.sSourceDevName = s;
            // A mark that no seeded device has as its mode: an element that still holds it
            // afterwards was not recorded.
            e.eSRDFMode = SYMAPI_RDF_MODE_MIXED;
            list.paramsList.push_back(e);
        }
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ValidateSRDFConfiguration(list));
        // A broken rule gives -1 in the header; a failed library call puts the library's own code
        // there instead.
        EXPECT_EQ(-1, list.hdr.nErrorCode);
        EXPECT_EQ(c.text, list.hdr.sErrorString);
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ValidateSRDFConfiguration", std::string("Error [") + c.text + "]"))
            << AllLines(*m_pLog);
        std::size_t nRecorded = 0;
        for (const auto& e : list.paramsList) nRecorded += e.eSRDFMode != SYMAPI_RDF_MODE_MIXED ? 1 : 0;
        EXPECT_EQ(c.passed, nRecorded);
    }
}

TEST_F(SRDFTest, SourceOutsideTheConfiguredGroupFailsBeforeTheGroupIsRead) {
    Seed(Scenario());
    Init();
    _OMSYMAPICreateCopyParamsList list = CopyList({"00A0A"});
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ValidateSRDFConfiguration(list));
    EXPECT_EQ(-1, list.hdr.nErrorCode);
    // The empty brackets are the device's current group: 00A0A belongs to none. The comparison
    // needs just the device's properties, so it fails without a SymDgShow call.
    EXPECT_EQ("Specified Device Group [srdf_dg] does not match current Device Group [] of Source Device [00A0A]",
              list.hdr.sErrorString);
    EXPECT_TRUE(Calls("SymDgShow").empty());
}

TEST_F(SRDFTest, UnreadableSourceCarriesTheLibraryCode) {
    Seed(Scenario());
    Init();
    // The first source is valid, so the failure comes from the second one and its name must be in
    // the text.
    _OMSYMAPICreateCopyParamsList list = CopyList({"00A01", "00FFF"});
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ValidateSRDFConfiguration(list));
    EXPECT_EQ(90004, list.hdr.nErrorCode);
    EXPECT_EQ("Failed to get device properties for device [00FFF]", list.hdr.sErrorString);
    EXPECT_TRUE(m_pLog->contains("Error [90004: Failed to get device properties for device [00FFF]]"));
}

// The rule under test: a VP snap of an SRDF/A source needs write pacing on the R1 device, except
// on 5875 microcode or when the host setting skips the check. 00A03 has pacing and 00A04 has not;
// otherwise the two are alike.
TEST_F(SRDFTest, WritePacingOfVPSnapsOverSRDFA) {
    const struct {
        const char* what;
        const char* microcode;
        const char* source;
        const char* skip;  // bSymmSkipCheckDevicePacing, null for none
        OMSYMAPIERROR result;
        const char* line;
        // Whether the array's microcode was read. With the skip set the check ends before that
        // call; with "0" it is made as if the setting were absent.
        bool symShow;
    } cases[] = {
        {"5875 needs no pacing", "5875.300.1", "00A04", nullptr, OMSYMAPI_SUCCESS,
         "SRDF/A device write pacing is not required in model [VMAX-1SE] firmware [5875.300.1]", true},
        {"5876 without pacing", "5876.229.145", "00A04", nullptr, OMSYMAPI_FAILURE,
         "TimeFinder VP Snap with SRDF/A requires device level write pacing enabled for R1 device [00A04]", true},
        {"5876 with pacing", "5876.229.145", "00A03", nullptr, OMSYMAPI_SUCCESS,
         "Source Device [00A03] SRDF Mode [ASYNC] SRDF State [CONSISTENT]", true},
        {"skipped", "5977.1.1", "00A04", "1", OMSYMAPI_SUCCESS,
         "Found additional to skip checking SRDF/A device write pacing.", false},
        {"skip value 0 checks", "5977.1.1", "00A04", "0", OMSYMAPI_FAILURE,
         "TimeFinder VP Snap with SRDF/A requires device level write pacing enabled for R1 device [00A04]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json scenario = Scenario(c.microcode);
        scenario["arrays"][0]["model"] = "VMAX-1SE";
        Seed(scenario);
        if (c.skip != nullptr) {
            SetHostmod("bSymmSkipCheckDevicePacing", c.skip);
        } else {
            // The setting outlives a loop turn, so a case without one must remove what an earlier
            // case may have left.
            OMPlatformInfo::removeValue("~Hostmod", "bSymmSkipCheckDevicePacing");
        }
        // The snap type turns the pacing check on. With the default clone type the microcode would
        // not be read.
        Init(OMSYMAPI_SNAPTYPE_VPSNAP);
        _OMSYMAPICreateCopyParamsList list = CopyList({c.source});
        EXPECT_EQ(c.result, m_api.ValidateSRDFConfiguration(list)) << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_EQ(c.symShow, !Calls("SymShow").empty());
    }
}

TEST_F(SRDFTest, UnreadableMicrocodeGivesTheSummaryCode) {
    Seed(Scenario());
    Init(OMSYMAPI_SNAPTYPE_VPSNAP);
    Fault("SymShow", 4711);
    _OMSYMAPICreateCopyParamsList list = CopyList({"00A03"});
    // The failed library call gives the summary code, not the plain failure of a broken rule. The
    // microcode comes first, so no device has been read by then.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.ValidateSRDFConfiguration(list));
    EXPECT_TRUE(m_pLog->contains("Failed to get microcode version"));
    EXPECT_TRUE(Calls("SymDevShow").empty());
}

// ---------------------------------------------------------------------------
// FindRemoteSymmIdFromDevRDFInfo

TEST_F(SRDFTest, RemoteArrayOfAnR1DeviceOnly) {
    Seed(Scenario());
    Init();
    // A mark to show that the output argument is written on success and left alone on failure.
    std::string sRemote = "unchanged";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.FindRemoteSymmIdFromDevRDFInfo("A09", sRemote));
    EXPECT_EQ(kOtherRemoteArray, sRemote);
    EXPECT_EQ(kOtherRemoteArray, m_api.GetRemoteSymmId());

    // An R2, a device without SRDF and an unknown device. None of them may disturb the remote
    // array that the successful call stored in the object.
    for (const char* device : {"00A07", "00A0B", "00FFF"}) {
        SCOPED_TRACE(device);
        sRemote = "unchanged";
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.FindRemoteSymmIdFromDevRDFInfo(device, sRemote));
        EXPECT_EQ("unchanged", sRemote);
        EXPECT_EQ(kOtherRemoteArray, m_api.GetRemoteSymmId());
    }
    EXPECT_TRUE(m_pLog->contains("Source device [00A07] is not R1 capable."));
    EXPECT_TRUE(m_pLog->contains("Failed to get device properties for device [00FFF]"));
}

// ---------------------------------------------------------------------------
// GetSRDFACycleNumber

json CycleScenario() {
    // 00B01 is consistent and 00B02, in state 0x65, is accepted too. The others each break one
    // rule: 00B03 is synchronous, 00B04 is in state 0x6A and 00B05 is an R2. The remote array has
    // no devices, since the cycle is taken from the local R1.
    json local = {{"symmId", kArray},
                  {"devices",
                   {Device("00B01", Srdf(0, 5, 0x6F, kRemoteArray, "01B01", 1000)),
                    Device("00B02", Srdf(0, 5, 0x65, kRemoteArray, "01B02", 2000)),
                    Device("00B03", Srdf(0, 0, 0x66, kRemoteArray, "01B03")),
                    Device("00B04", Srdf(0, 5, 0x6A, kRemoteArray, "01B04", 10)),
                    Device("00B05", Srdf(1, 5, 0x6F, kRemoteArray, "01B05", 10))}}};
    return {{"arrays", {local, {{"symmId", kRemoteArray}}}}};
}

TEST_F(SRDFTest, CycleNumbersOfR1DevicesAreRecorded) {
    Seed(CycleScenario());
    Init();
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00B01", 0}, {"B02", 0}});
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetSRDFACycleNumber(list)) << AllLines(*m_pLog);
    EXPECT_EQ(1000u, list.paramsList[0].nR1CycleNumber);
    EXPECT_EQ(2000u, list.paramsList[1].nR1CycleNumber);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::GetSRDFACycleNumber", "R1 device [00B01] is at cycle number [1000]"));
    EXPECT_EQ(2u, Calls("SymDevShow").size());

    // An empty list is a success here, with nothing to read; RDFACheckpoint treats it as a
    // failure.
    _OMSYMAPISplitCopyParamsList empty;
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.GetSRDFACycleNumber(empty));
}

TEST_F(SRDFTest, CycleNumberOfAnUnfitDeviceFails) {
    Seed(CycleScenario());
    Init();
    // The messages print the numbers in decimal, so state 0x6A of 00B04 appears as 106. A failed
    // library call gives its own result, unlike a device that was read and found unfit.
    const struct {
        const char* device;
        OMSYMAPIERROR result;
        const char* line;
    } cases[] = {
        {"00B03", OMSYMAPI_FAILURE, "RDF mode of pair [00B03-01B03] is not asynchronous [0]"},
        {"00B04", OMSYMAPI_FAILURE,
         "RDF state [106] of pair [00B04-01B04] is not synchronized or sync in progress or consistent"},
        {"00B05", OMSYMAPI_FAILURE, "Source device [00B05] is not an R1 device"},
        {"00FFF", OMSYMAPI_SYMAPI_FAILURE, "Failed to get properties of R1 device [00FFF]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // The good device in front shows that the second element causes the failure. Its 77 must
        // survive, as a cycle is written just for a device that passed the checks.
        _OMSYMAPISplitCopyParamsList list = SplitList({{"00B01", 0}, {c.device, 77}});
        EXPECT_EQ(c.result, m_api.GetSRDFACycleNumber(list));
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_EQ(77u, list.paramsList[1].nR1CycleNumber);
    }
}

// ---------------------------------------------------------------------------
// RDFACheckpoint: R2 devices on the local array, their R1 partners on the
// remote array; an R2 read shows its cycle and then moves one cycle towards
// its R1 partner's.

json CheckpointScenario(unsigned r2Cycle, unsigned r1Cycle) {
    // The arguments drive 00C01 alone. 00C02 and its partner both stand at r1Cycle + 5, so this R2
    // has nothing left to catch up and its cycle stays put.
    json local = {{"symmId", kArray},
                  {"devices",
                   {Device("00C01", Srdf(1, 5, 0x6F, kRemoteArray, "01C01", r2Cycle)),
                    Device("00C02", Srdf(1, 5, 0x6F, kRemoteArray, "01C02", r1Cycle + 5))}}};
    json remote = {{"symmId", kRemoteArray},
                   {"devices",
                    {Device("01C01", Srdf(0, 5, 0x6F, kArray, "00C01", r1Cycle)),
                     Device("01C02", Srdf(0, 5, 0x6F, kArray, "00C02", r1Cycle + 5))}}};
    return {{"arrays", {local, remote}}};
}

TEST_F(SRDFTest, CheckpointAlreadyReachedFinishesAtTheFirstAttemptWithoutSleeping) {
    Seed(CheckpointScenario(500, 500));
    Init();
    // Reaching the number is enough: 00C01 is at 500 for a requested 500, and 00C02 at 505 is past
    // its 400. One read of each device finishes the checkpoint.
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 500}, {"00C02", 400}});
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RDFACheckpoint(list)) << AllLines(*m_pLog);
    EXPECT_TRUE(Pauses().empty());
    EXPECT_EQ(2u, Calls("SymDevShow").size());
    EXPECT_TRUE(m_pLog->contains("Checkpoint attempt [1 of 600]"));
    EXPECT_FALSE(m_pLog->contains("Checkpoint attempt [2 of"));
    // The space before the bracket belongs to the text: each name in the list is followed by one.
    EXPECT_TRUE(m_pLog->contains("Running checkpoint for source devices [00C01 00C02 ]"));
    EXPECT_TRUE(m_pLog->contains("Checkpoint completed for source devices [00C01 00C02 ]"));
    EXPECT_TRUE(m_pLog->contains("Checkpoint complete for R1 device [R1-00C01], reached R2 Cycle Number [500]"));
    EXPECT_TRUE(m_pLog->contains("R1 Array [000197900456] R1 Device [R1-00C01] R1 Cycle Number [500] R2 Device "
                                 "[00C01] R2 Cycle Number [500] Min [15] Avg [30] Last [29] Delay [31]"));
    EXPECT_TRUE(Calls("SymSync").empty()) << "no sync unless configured";
}

TEST_F(SRDFTest, DeviceArrivingAfterKAttemptsPausesKMinusOneTimes) {
    for (unsigned k : {2u, 4u, 12u}) {
        SCOPED_TRACE(k);
        // A read shows the cycle before moving it, so the first read still gives 900. For k = 4
        // the target is 903 and the reads give 900, 901, 902 and 903: four attempts with three
        // pauses of 500 between them.
        Seed(CheckpointScenario(900, 900 + k - 1));
        Init();
        // The sleeps recorded for the previous k would otherwise be added to this one's list.
        OMSO::HostSleep::reset();
        _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 900 + k - 1}});
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RDFACheckpoint(list)) << AllLines(*m_pLog);
        EXPECT_EQ(std::vector<unsigned>(k - 1, 500u), Pauses());
        EXPECT_EQ(k, Calls("SymDevShow").size());
        EXPECT_TRUE(m_pLog->contains("Checkpoint attempt [" + std::to_string(k) + " of 600]"));
        // The detail line comes on attempts 1, 11, 21, ...
        EXPECT_EQ(k >= 11 ? 2u : 1u, m_pLog->count("R1 Array ["));
    }
}

TEST_F(SRDFTest, StuckDeviceTimesOutAfterTheConfiguredAttempts) {
    Seed(CheckpointScenario(100, 200));
    // The knob holds the R2 at 100, so the target of 200 is out of reach and the attempts run out.
    SetKnob("rdfaR2Stuck", 1);
    SetHostmod("nSymmMountRetryAttempts", "7");
    SetHostmod("nSymmMountRetryWaitSecs", "2");
    Init();
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 200}});
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RDFACheckpoint(list));
    // Seven attempts make six pauses, because the checkpoint gives up after the last read without
    // waiting again.
    EXPECT_EQ(std::vector<unsigned>(6, 2u), Pauses()) << "the pause is in milliseconds";
    EXPECT_EQ(7u, Calls("SymDevShow").size());
    EXPECT_TRUE(m_pLog->contains("Checkpoint attempt [7 of 7]"));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RDFACheckpoint",
                                 "Failed to complete checkpoint due to timeout for source devices [00C01 ]"));
}

TEST_F(SRDFTest, SettingsBelowOneCountAsOne) {
    Seed(CheckpointScenario(100, 200));
    SetKnob("rdfaR2Stuck", 1);
    SetHostmod("nSymmMountRetryAttempts", "0");
    SetHostmod("nSymmMountRetryWaitSecs", "-5");
    Init();
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 200}});
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RDFACheckpoint(list));
    // One attempt has no pause, so this call cannot show what became of the wait of -5. The second
    // call below, with three attempts, shows it as two pauses of 1.
    EXPECT_TRUE(Pauses().empty());
    EXPECT_TRUE(m_pLog->contains("Checkpoint attempt [1 of 1]"));

    // There is no new Init() here: the checkpoint reads its settings when it runs, not when the
    // object is initialised.
    SetHostmod("nSymmMountRetryAttempts", "3");
    OMSO::HostSleep::reset();
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RDFACheckpoint(list));
    EXPECT_EQ(std::vector<unsigned>(2, 1u), Pauses());
}

// Both settings are read again at every attempt: a change made while the
// checkpoint waits takes effect at the next attempt.
TEST_F(SRDFTest, CheckpointRereadsItsSettingsAtEveryAttempt) {
    Seed(CheckpointScenario(100, 200));
    SetKnob("rdfaR2Stuck", 1);
    Init();
    int nPauses = 0;
    // The hook runs inside a pause whose length is already fixed. The change made in the third
    // pause therefore shows from the fourth on: three of 500, then four of 40.
    OMSO::HostSleep::setHook([&](unsigned int) {
        ++nPauses;
        if (nPauses == 3) SetHostmod("nSymmMountRetryWaitSecs", "40");
        if (nPauses == 7) SetHostmod("nSymmMountRetryAttempts", "5");  // during the wait before attempt 8
    });
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 200}});
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RDFACheckpoint(list));
    const std::vector<unsigned> expected{500, 500, 500, 40, 40, 40, 40};
    EXPECT_EQ(expected, Pauses());
    // The line of attempt 8 still names the old limit of 600. The new limit of 5 is seen after
    // that attempt's read, and as 8 is already past it the checkpoint ends with its timeout and
    // without an eighth pause.
    EXPECT_TRUE(m_pLog->contains("Checkpoint attempt [8 of 600]"));
    EXPECT_FALSE(m_pLog->contains("Checkpoint attempt [9 of"));
    EXPECT_EQ(8u, Calls("SymDevShow").size());
    EXPECT_TRUE(m_pLog->contains("Failed to complete checkpoint due to timeout for source devices [00C01 ]"));
}

TEST_F(SRDFTest, CheckpointFailuresBeforeAnyWait) {
    Seed(CheckpointScenario(100, 200));
    Init();
    _OMSYMAPISplitCopyParamsList empty;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RDFACheckpoint(empty));
    EXPECT_TRUE(m_pLog->contains("Nothing to checkpoint, no devices specified"));
    EXPECT_TRUE(Calls("SymDevShow").empty());

    // 00C01 is already at its 100, so the unknown device alone decides. A failed read ends the
    // checkpoint at once; it is not retried like a device that lags behind.
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 100}, {"00FFF", 1}});
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.RDFACheckpoint(list));
    EXPECT_TRUE(m_pLog->contains("Failed to get properties of R2 device [00FFF]"));
    EXPECT_TRUE(Pauses().empty());
}

TEST_F(SRDFTest, CheckpointSyncsOnlyWhenConfigured) {
    Seed(CheckpointScenario(300, 301));
    // The value of the setting is handed on as the sync type, so 6 here and 1 below let the test
    // tell the two kinds of sync apart in the journal.
    SetHostmod("bSymmSyncBeforeCheckpoint", "6");
    SetHostmod("bSymmSyncDuringCheckpoint", "1");
    Init();
    // The R2 starts at 300 and needs 301, which takes two attempts. That gives one sync of type 6
    // before them and one of type 1 for each.
    _OMSYMAPISplitCopyParamsList list = SplitList({{"00C01", 301}});
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RDFACheckpoint(list)) << AllLines(*m_pLog);
    std::vector<int> types;
    for (const auto& call : Calls("SymSync")) types.push_back(call["args"].value("syncType", -1));
    EXPECT_EQ((std::vector<int>{6, 1, 1}), types) << "once before, then at each of the two attempts";
}

}  // namespace
}  // namespace srdf_test
}  // namespace accesstest
