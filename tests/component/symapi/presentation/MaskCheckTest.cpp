// Whether a device is masked to any host, and the masking records of a device.
#include "GroupsFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;
using MaskCheckTest = GroupsTest;

// With auto-provisioning a device path found by SymDevShow settles the answer, so 0ABE needs no
// group read. Otherwise one SymStorGrpGet read is searched for a storage group with a masking
// view, which is why 0AC0 comes out unmasked after one read.
TEST_F(MaskCheckTest, MaskedDevicesWithAutoProvisioning) {
    struct Case {
        const char* device;
        const char* fault;  // function answering 4711, or null
        OMSYMAPIERROR expected;
        bool masked;
        // Expected count of SymStorGrpGet calls. It is 0 both when a path has already answered and
        // when SymDevShow fails, as the check then stops before the groups.
        std::size_t groupReads;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"0ABE", nullptr, OMSYMAPI_SUCCESS, true, 0, "Device [0ABE] is masked - Physical device path [/dev/sdb]"},
        {"0ABC", nullptr, OMSYMAPI_SUCCESS, true, 1, "Device [0ABC] is masked - SG [sg1] MV [mv1]"},
        // In a group without a view first, then in one with a view.
        {"0ABF", nullptr, OMSYMAPI_SUCCESS, true, 1, "Device [0ABF] is masked - SG [sg2] MV [mv2]"},
        {"0AC0", nullptr, OMSYMAPI_SUCCESS, false, 1, "Device [0AC0] is not masked"},
        {"0ABC", "SymDevShow", OMSYMAPI_SYMAPI_FAILURE, false, 0,
         "Failed to get device properties for device [0ABC]"},
        {"0ABC", "SymStorGrpGet", OMSYMAPI_SYMAPI_FAILURE, false, 1,
         "Failed to get storage group info by device [0ABC]"},
    };
    m_api.m_bAutoProvisioning = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.fault ? std::string(" ") + c.fault : ""));
        // The rows share one fixture, so calls and lines of earlier rows must go first: uncleared,
        // the 0ABF row would count the group read of the 0ABC row as well and see 2 instead of 1.
        ClearJournal();
        m_pLog->clear();
        // The last two rows rely on a fault not outliving its row: the SymStorGrpGet row reaches
        // its one group read only if SymDevShow answers again.
        if (c.fault) Fault(c.fault, 4711);
        // Starts as the opposite of the expected value, so a call that leaves the output untouched
        // fails the row. On the two fault rows it starts true and must come back false.
        bool bMasked = !c.masked;
        EXPECT_EQ(c.expected, m_api.IsDeviceMasked(c.device, bMasked));
        EXPECT_EQ(c.masked, bMasked);
        EXPECT_EQ(c.groupReads, Calls("SymStorGrpGet").size());
        EXPECT_TRUE(Calls("SymDevMaskAccessGet").empty());
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::IsDeviceMasked", c.line)) << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains("Checking if device [" + std::string(c.device) + "] is masked to any host"));
    }
}

// Without auto-provisioning the local paths alone would miss a device that
// another host's initiator is masked to: its masking records count as well.
TEST_F(MaskCheckTest, MaskedDevicesWithoutAutoProvisioning) {
    struct Case {
        const char* device;
        const char* fault;
        OMSYMAPIERROR expected;
        bool masked;
        // Expected count of SymDevMaskAccessGet calls: 0 when a path already answers, 1 otherwise,
        // also when that very call is the one that fails.
        std::size_t recordReads;
        const char* line;
    };
    // Two devices swap their answers against the auto-provisioning table. 0AC0 is masked here
    // through its record on port 8-1 although no view covers it, and 0ABF is not masked here
    // because its view in mv2 does not count in this mode.
    const std::vector<Case> cases = {
        {"0ABE", nullptr, OMSYMAPI_SUCCESS, true, 0, "Physical device path [/dev/sdb]"},
        {"0AC0", nullptr, OMSYMAPI_SUCCESS, true, 1, "Device [0AC0] is masked - HBA [10000000c9a1b2c4] director port [8-1]"},
        {"0ABF", nullptr, OMSYMAPI_SUCCESS, false, 1, "Device [0ABF] is not masked"},
        {"0AC0", "SymDevMaskAccessGet", OMSYMAPI_SYMAPI_FAILURE, false, 1, "Could not fetch ACL records for device [0AC0]"},
    };
    m_api.m_bAutoProvisioning = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.fault ? std::string(" ") + c.fault : ""));
        ClearJournal();
        m_pLog->clear();
        if (c.fault) Fault(c.fault, 4711);
        bool bMasked = !c.masked;
        EXPECT_EQ(c.expected, m_api.IsDeviceMasked(c.device, bMasked));
        EXPECT_EQ(c.masked, bMasked);
        EXPECT_TRUE(Calls("SymStorGrpGet").empty());
        auto reads = Calls("SymDevMaskAccessGet");
        // Fatal on purpose, since the checks below index into reads and its size has to be settled
        // first.
        ASSERT_EQ(c.recordReads, reads.size());
        if (!reads.empty()) {
            EXPECT_EQ(kArray, reads[0]["args"]["symid"]);
            // Director and port go out as all ones, which does not narrow the read to one port:
            // the record of 0AC0 on 8-1 is found this way.
            EXPECT_EQ(0xFFFFFFFFu, reads[0]["args"]["director"]);
            EXPECT_EQ(0xFFFFFFFFu, reads[0]["args"]["port"]);
            // The library is given five-digit names. A leading 0 is replaced by 00, so "0AC0"
            // becomes "00" + "AC0" = "00AC0"; a name without a leading 0 would be expected
            // unchanged.
            EXPECT_EQ(json::array({c.device[0] == '0' ? "00" + std::string(c.device + 1) : c.device}),
                      reads[0]["args"]["devices"]);
        }
        // The warning is due on each row, including those answered by a path and the one whose
        // record read fails.
        EXPECT_TRUE(m_pLog->contains("WARNING: Only checking if device [" + std::string(c.device) +
                                     "] is masked to this host"));
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
    }
}

// Both steps of the check, the device lookup and the record read, must address the partner. Mixing
// the arrays would combine the paths of one device with the masking of another that merely has the
// same number.
TEST_F(MaskCheckTest, UnderSRDFTheRecordsOfThePartnerArrayAreRead) {
    m_api.m_bAutoProvisioning = false;
    m_api.m_context.bUseSRDF = true;
    // Starts true so that the false below has to come from the check itself.
    bool bMasked = true;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.IsDeviceMasked("0ABC", bMasked)) << AllLines(*m_pLog);
    EXPECT_FALSE(bMasked);
    // at(0) throws when the call was not made, so a skipped read fails the test instead of
    // indexing past the end.
    EXPECT_EQ(kRemoteArray, Calls("SymDevShow").at(0)["args"]["symid"]);
    EXPECT_EQ(kRemoteArray, Calls("SymDevMaskAccessGet").at(0)["args"]["symid"]);
}

TEST_F(MaskCheckTest, AccessControlListAppendsRecords) {
    // One default record is already in the list, so the result must hold two and the new one must
    // be at index 1. A call that cleared or overwrote the list would fail here.
    std::vector<_OMSYMAPIACLRecord> list(1);
    _OMSYMAPIGetACLInfo query;
    query.sDevName = "0AC0";
    query.uiDirNo = 0xFFFFFFFF;
    query.uiPortNo = 0xFFFFFFFF;
    m_api.m_context.bUseSRDF = true;  // the records are always read on sSymmId
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetAccessControlList(query, list)) << AllLines(*m_pLog);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("0AC0", list[1].sDevName);
    EXPECT_EQ(kWWN2, list[1].sHBAWWN);
    EXPECT_EQ(8u, list[1].uiDirNo);
    EXPECT_EQ(1u, list[1].uiPortNo);
    // The log prints the all-ones values as signed numbers, so "-1--1" is director -1, a hyphen,
    // then port -1.
    EXPECT_TRUE(m_pLog->contains("Fetch masking records for device [0AC0] and director port [-1--1]"));
    EXPECT_TRUE(m_pLog->contains("ACL records for device [0AC0] and director port [-1--1] are [10000000c9a1b2c4 ]"));
    EXPECT_TRUE(m_pLog->contains("Start SYMAPI - SymDevMaskAccessGet()"));
    auto reads = Calls("SymDevMaskAccessGet");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(kArray, reads[0]["args"]["symid"]);
    EXPECT_EQ(1, reads[0]["args"]["useDevs"]);
    EXPECT_EQ(1, reads[0]["args"]["arg11"]);
}

TEST_F(MaskCheckTest, NoRecordsLeaveTheListAndAFailureKeepsItsCode) {
    // The single default record stands for earlier contents: neither an empty answer nor a failed
    // read may change the list.
    std::vector<_OMSYMAPIACLRecord> list(1);
    _OMSYMAPIGetACLInfo query;
    query.sDevName = "0ABF";
    query.uiDirNo = 7;
    query.uiPortNo = 0;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetAccessControlList(query, list));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("No masking records found for device [0ABF] and director port [7-0]"));

    Fault("SymDevMaskAccessGet", 4711);
    query.sDevName = "0AC0";
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetAccessControlList(query, list));
    EXPECT_EQ(1u, list.size());
    // The return value only says that the library failed; the library's own code is kept in
    // m_nSymAPIErrCode, where the read without records left 0.
    EXPECT_EQ(4711, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymDevMaskAccessGet() failed with error (4711)"));
}

// The masking records and the masked-device check read a device by number:
// a name that is not one is refused with a line, never read as device 0000.
TEST_F(MaskCheckTest, NamesThatAreNotDevicesAreRefusedBeforeAnyCall) {
    // IsDeviceMasked takes a different route in each mode, and the refusal has to come before
    // either of them.
    for (bool bAuto : {false, true}) {
        m_api.m_bAutoProvisioning = bAuto;
        // The names are empty, without a hexadecimal digit, with one bad leading character, and
        // one digit too long. The last, 10000AC0, has eight digits and ends in those of 0AC0, so
        // cutting it to size would hit a real device.
        for (const char* name : {"", "ZZZ", "G0AC0", "10000AC0"}) {
            SCOPED_TRACE(name);
            ClearJournal();
            m_pLog->clear();
            std::vector<_OMSYMAPIACLRecord> list;
            _OMSYMAPIGetACLInfo query;
            query.sDevName = name;
            query.uiDirNo = 0xFFFFFFFF;
            query.uiPortNo = 0xFFFFFFFF;
            EXPECT_EQ(OMSYMAPI_FAILURE, m_api.GetAccessControlList(query, list));
            EXPECT_TRUE(list.empty());
            // A refused name must also reset the output to false, so a caller that overlooks the
            // return value does not keep an old true.
            bool bMasked = true;
            EXPECT_EQ(OMSYMAPI_FAILURE, m_api.IsDeviceMasked(name, bMasked));
            EXPECT_FALSE(bMasked);
            // Covers both calls above: neither may reach the library, not even to look the device
            // up.
            EXPECT_TRUE(Journal().empty()) << Journal().dump();
            const std::string line = "Device name [" + std::string(name) + "] is not 1 to 7 hexadecimal digits";
            EXPECT_TRUE(m_pLog->contains("OMSYMAPI::GetAccessControlList", line + ", device cannot be looked up"))
                << AllLines(*m_pLog);
            EXPECT_TRUE(m_pLog->contains("OMSYMAPI::IsDeviceMasked", line + ", device cannot be checked"));
        }
    }
}

}  // namespace
}  // namespace accesstest
