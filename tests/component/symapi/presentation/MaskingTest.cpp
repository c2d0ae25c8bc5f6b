// DMX masking changes through the simulated library: what the grant and the
// removal hand to the library, that the session always ends, and which of
// this host's HBAs can see a device.
#include "DMXFixture.h"

namespace accesstest {
namespace {

using nlohmann::json;
using MaskingTest = DMXTest;

// Builds a masking request with both names exactly as given. It does not normalise or check them,
// so tests can pass separators, lower case or malformed names through to ModifyMask.
_OMSYMAPIModifyMaskInfo Mask(const char* wwn, std::uint32_t dir, std::uint32_t port, const char* dev) {
    _OMSYMAPIModifyMaskInfo m;
    m.sHBAWWN = wwn;
    m.uiDirNo = dir;
    m.uiPortNo = port;
    m.sDevName = dev;
    return m;
}

TEST_F(MaskingTest, GrantUsesDynamicLunAddressingAboveMicrocode5771) {
    struct Case {
        const char* microcode;
        // Expected flags argument of SymDevMaskAccessAdd; nonzero also means that the dynamic
        // addressing line must be logged.
        unsigned flags;
    };
    // The leading number of the microcode decides. 5771.163.103 counts as 5771 and gets 0, 5772
    // and 5876.229.145 lie above it and get 0x10, and "DMX", which has no number, gets 0 while the
    // grant still succeeds.
    const std::vector<Case> cases = {{"5771.163.103", 0}, {"5772", 0x10}, {"5876.229.145", 0x10}, {"DMX", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microcode);
        // Each row grants the same record on a fresh array. Without the new seed the call counts
        // would add up and the grant would meet the record left by the row before.
        Reseed(DMXScenario(c.microcode));
        ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.ModifyMask(Mask(kHostWWN, 8, 1, "0ABC"), false)) << AllLines(*m_pLog);
        auto add = Calls("SymDevMaskAccessAdd");
        ASSERT_EQ(1u, add.size());
        EXPECT_EQ(c.flags, add[0]["args"]["flags"]);
        // The device name is handed over as a number: hexadecimal 0ABC is 10*256 + 11*16 + 12 =
        // 2748.
        EXPECT_EQ(2748, add[0]["args"]["devNum"]);
        EXPECT_EQ(kHostWWN, add[0]["args"]["wwn"]);
        EXPECT_EQ(0x66, add[0]["args"]["initiatorVersion"]);
        EXPECT_EQ(c.flags != 0, m_pLog->contains("This Symmetrix sypports dynamic lun addressing"));
        EXPECT_EQ(1u, Calls("SymShow").size());
        // A grant is complete only after one refresh through SymDevMaskControl and one session
        // end, besides the add itself.
        EXPECT_EQ(1u, Calls("SymDevMaskControl").size());
        EXPECT_EQ(1u, Calls("SymDevMaskSessionEnd").size());
        EXPECT_TRUE(m_pLog->contains("Successfully masked HBA [10000000c9a1b2c3] with device [0ABC]"));
        // MaskRecords gives each record as WWN@director-port, so the grant on director 8, port 1
        // ends in "@8-1".
        EXPECT_EQ(std::vector<std::string>{std::string(kHostWWN) + "@8-1"}, MaskRecords("0ABC"));
    }
}

// The microcode only matters for the flags of a grant. A removal passes 0, so it needs no SymShow
// and cannot fail because of one. The library gets the WWN in plain lower-case form, while the log
// keeps the caller's spelling.
TEST_F(MaskingTest, RemovalNeverReadsTheArraySummary) {
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.ModifyMask(Mask("10:00:00:00:C9:A1:B2:C3", 7, 0, "0ABD"), true));
    auto remove = Calls("SymDevMaskAccessRemove");
    ASSERT_EQ(1u, remove.size());
    EXPECT_EQ(0u, remove[0]["args"]["flags"]);
    EXPECT_EQ(kHostWWN, remove[0]["args"]["wwn"]);
    EXPECT_TRUE(Calls("SymShow").empty());
    EXPECT_TRUE(MaskRecords("0ABD").empty());
    EXPECT_TRUE(m_pLog->contains("Unmasking HBA [10:00:00:00:C9:A1:B2:C3] with device [0ABD]"));
}

TEST_F(MaskingTest, SessionEndsWhateverFailsAfterItsStart) {
    struct Case {
        const char* fault;
        bool remove;
        // Expected SymDevMaskControl calls: 0 when the change fails before the refresh, 1 once it
        // is reached, even if the refresh itself fails.
        std::size_t refreshes;
        // Expected SymDevMaskSessionEnd calls. It is 1 for each failure after the start, and 0
        // only when the start fails, since there is no session to end then.
        std::size_t ends;
        int errCode;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"SymDevMaskAccessAdd", false, 0, 1, 4711, "SYMAPI - SymDevMaskAccessAdd() failed with error (4711)"},
        {"SymDevMaskAccessRemove", true, 0, 1, 4711, "SYMAPI - SymDevMaskAccessRemove() failed with error (4711)"},
        {"SymShow", false, 0, 1, 4711, "Failed to get Symmetrix microcode version information"},
        {"SymDevMaskControl", false, 1, 1, 4711, "SYMAPI - SymDevMaskControl() failed with error (4711)"},
        {"SymDevMaskSessionEnd", false, 1, 1, 4711, "Failed to stop masking session"},
        {"SymDevMaskSessionStart", false, 0, 0, 4711, "Failed to start masking session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Reseed(DMXScenario());
        Fault(c.fault, 4711);
        // The removal targets 0ABD on 7-0, where the scenario has a record, and the grants target
        // 0ABC, which has none. Either change would thus go through without the fault.
        EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE,
                  m_api.ModifyMask(c.remove ? Mask(kHostWWN, 7, 0, "0ABD") : Mask(kHostWWN, 8, 1, "0ABC"), c.remove));
        EXPECT_EQ(c.errCode, m_api.m_nSymAPIErrCode);
        EXPECT_EQ(c.refreshes, Calls("SymDevMaskControl").size());
        EXPECT_EQ(c.ends, Calls("SymDevMaskSessionEnd").size());
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ModifyMask", c.line)) << AllLines(*m_pLog);
        // No success line may appear even when the add was accepted and only the refresh or the
        // session end failed.
        EXPECT_FALSE(m_pLog->contains("Successfully masked"));
        EXPECT_FALSE(m_pLog->contains("Successfully unmasked"));
    }
}

// A WWN that is not 16 hexadecimal digits, or a device name that is not a
// device number, is refused before the masking session starts: read loosely,
// "not-a-wwn" would grant 0000a00000000000 and "ZZZ" would be device 0000.
TEST_F(MaskingTest, NamesThatDoNotReadAreRefusedBeforeTheSession) {
    struct Case {
        const char* wwn;
        const char* dev;
        const char* line;
    };
    // The WWNs have no valid form, 18 digits, 15 digits and none; the long device name has nine
    // digits and ends in those of 0ABD, which has a record. Lines ending in "cannot be " stop
    // there because one text serves both the grant and the removal, and the log is searched for a
    // part of the line.
    const std::vector<Case> cases = {
        {"not-a-wwn", "0ABC", "HBA WWN [not-a-wwn] is not 16 hexadecimal digits, device [0ABC] cannot be "},
        {"10000000c9a1b2c3ff", "0ABC",
         "HBA WWN [10000000c9a1b2c3ff] is not 16 hexadecimal digits, device [0ABC] cannot be "},
        {"10000000c9a1b2c", "0ABC", "HBA WWN [10000000c9a1b2c] is not 16 hexadecimal digits"},
        {"", "0ABC", "HBA WWN [] is not 16 hexadecimal digits"},
        {kHostWWN, "ZZZ", "Device name [ZZZ] is not 1 to 7 hexadecimal digits, device cannot be "},
        {kHostWWN, "", "Device name [] is not 1 to 7 hexadecimal digits"},
        {kHostWWN, "100000ABD", "Device name [100000ABD] is not 1 to 7 hexadecimal digits"},
    };
    for (const auto& c : cases) {
        for (bool remove : {false, true}) {
            SCOPED_TRACE(std::string(c.wwn) + " " + c.dev + (remove ? " remove" : " grant"));
            Reseed(DMXScenario());
            EXPECT_EQ(OMSYMAPI_FAILURE, m_api.ModifyMask(Mask(c.wwn, 7, 0, c.dev), remove));
            EXPECT_TRUE(Journal().empty()) << Journal().dump();
            EXPECT_TRUE(m_pLog->contains("OMSYMAPI::ModifyMask", c.line)) << AllLines(*m_pLog);
            // The seeded record must survive a refused removal, and 0ABC must not gain one from a
            // refused grant.
            EXPECT_EQ(std::vector<std::string>{std::string(kHostWWN) + "@7-0"}, MaskRecords("0ABD"));
            EXPECT_TRUE(MaskRecords("0ABC").empty());
        }
    }
    // Separators between the 16 digits are accepted, as everywhere WWNs are compared.
    Reseed(DMXScenario());
    // The lower-case device name and the separated WWN end up in the same record as their plain
    // forms.
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.ModifyMask(Mask("10:00:00:00:C9:A1:B2:C3", 7, 0, "0abc"), false));
    EXPECT_EQ(std::vector<std::string>{std::string(kHostWWN) + "@7-0"}, MaskRecords("0ABC"));
}

// The masking session addresses the SRDF partner under bUseSRDF, while the
// masking records are read on the context's own array.
TEST_F(MaskingTest, UnderSRDFTheMaskingSessionAddressesThePartner) {
    // Only the start is checked for the array it addresses; the two log lines show that the
    // session was also ended.
    m_api.m_context.bUseSRDF = true;
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.ModifyMask(Mask(kHostWWN, 7, 0, "0ABC"), false)) << AllLines(*m_pLog);
    EXPECT_EQ(kRemoteArray, Calls("SymDevMaskSessionStart").at(0)["args"]["symid"]);
    EXPECT_TRUE(m_pLog->contains("Started Masking session ["));
    EXPECT_TRUE(m_pLog->contains("Terminated Masking session ["));
}

TEST_F(MaskingTest, HostHBAsMaskedToADevice) {
    // Masked to this host's port on two director ports: reported once.
    json scenario = DMXScenario();
    scenario["arrays"][0]["masking"].push_back(
        {{"device", "0ABD"}, {"director", 8}, {"port", 1}, {"wwn", kHostWWN}});
    Reseed(scenario);
    // An entry is already in the list, so the result shows that HBAs are appended and not put in
    // its place.
    std::vector<std::string> hbas = {"kept"};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostHBAsMaskedToDevice("0ABD", hbas)) << AllLines(*m_pLog);
    EXPECT_EQ((std::vector<std::string>{"kept", kHostWWN}), hbas);
    // The log names the HBA once per record, here for 7-0 and 8-1, while the returned list holds
    // it once.
    EXPECT_TRUE(m_pLog->contains("Host Masking records for device [0ABD] are [10000000c9a1b2c3 10000000c9a1b2c3 ]"));

    hbas.clear();
    // A device without records for this host is a success with an empty list, not an error.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetHostHBAsMaskedToDevice("0AC2", hbas));
    EXPECT_TRUE(hbas.empty());

    // With auto-provisioning an initiator-group lookup that fails is the
    // answer, not a masked port.
    m_api.m_bAutoProvisioning = true;
    Fault("SymInitGrpGet", 4711);
    hbas.clear();
    // Both records of 0ABD are still in the scenario, so ignoring the failed lookup would show up
    // here as kHostWWN in the list.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.GetHostHBAsMaskedToDevice("0ABD", hbas));
    EXPECT_TRUE(hbas.empty());
    EXPECT_TRUE(m_pLog->contains("Failed to get Initiator Group info from initiator (10000000c9a1b2c3)"));
}

}  // namespace
}  // namespace accesstest
