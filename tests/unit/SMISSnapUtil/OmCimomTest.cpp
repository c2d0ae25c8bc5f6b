/*
 * Checks where a CIM connection's settings come from: built-in defaults, host configuration, or a
 * parameter block handed to SetCimom. Configured values live in a store shared by the whole
 * process, which the fixture resets around each test. OmCimom and OmCimomParams pick those values
 * up when constructed, so a test sets the configuration first and builds the objects after it;
 * InitCimom rereads it on an existing object.
 */
#include "OmCimom.h"
#include "OmSmisConfig.h"

#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class OmCimomTest : public ::testing::Test {
protected:
    void SetUp() override { OMPlatformInfo::reset(); }
    void TearDown() override { OMPlatformInfo::reset(); }
    static void setHostmod(const char* name, const std::string& value) {
        OMPlatformInfo::setValue("~Hostmod", name, value);
    }
};

TEST_F(OmCimomTest, DefaultsWithoutConfiguration) {
    EXPECT_EQ("~Hostmod", OmSmisConfig::HostmodSection());
    OmCimom c;
    EXPECT_EQ("5988", c.GetPort());
    EXPECT_EQ("1.3", c.GetVersion());
    EXPECT_EQ(300, c.GetTimeoutSecs());
    EXPECT_EQ(5, c.GetMaxRetries());
    EXPECT_EQ(OM_CIM_DISCONNECTED, c.GetConnState());
    EXPECT_FALSE(c.GetUseSSL());
    EXPECT_EQ("", c.GetAddress());
    EXPECT_EQ("", c.GetNameSpace());

    OM_SMIS_SNAP::OmArrayParams p;
    EXPECT_EQ(5988, p.m_Port);
    EXPECT_EQ(300, p.m_TimeoutSecs);
    EXPECT_EQ(5, p.m_MaxRetries);
    EXPECT_FALSE(p.m_UseSSL);
    EXPECT_EQ("", p.m_SystemName);
}

TEST_F(OmCimomTest, ConfiguredTimeoutCountsFrom300AndIsClamped) {
    struct Case {
        const char* value;  // nullptr: absent
        short expected;
    };
    // Values below 300 are raised to it and values above 32767, the largest short, are lowered to
    // that. 4294967896 is 2^32 + 600, so cutting it to 32 bits would give 600 instead of the
    // expected 32767.
    const std::vector<Case> cases = {
        {"600", 600}, {"120", 300}, {nullptr, 300}, {"0", 300}, {"300", 300},
        {"32767", 32767}, {"40000", 32767}, {"4294967896", 32767},
    };
    for (const Case& c : cases) {
        if (c.value)
            setHostmod(OM_SMIS_CLIENT_TIMEOUT_IN_SEC, c.value);
        else
            OMPlatformInfo::removeValue("~Hostmod", OM_SMIS_CLIENT_TIMEOUT_IN_SEC);
        const std::string what = c.value ? c.value : "absent";
        OmCimom cimom;
        EXPECT_EQ(c.expected, cimom.GetTimeoutSecs()) << what;
        OmCimomParams params;
        EXPECT_EQ(c.expected, params.m_TimeoutSecs) << what;
    }
}

TEST_F(OmCimomTest, FaultRetryRaisesOnlyTheConnectionsBudget) {
    setHostmod(OM_PEGASUS_FAULT_RETRY, "1");
    OmCimom cimom;
    EXPECT_EQ(15, cimom.GetMaxRetries());
    OmCimomParams params;
    EXPECT_EQ(5, params.m_MaxRetries);
    // The block carries its own count, so copying it replaces the 15 from the fault setting with
    // 5.
    cimom.SetCimom(params);
    EXPECT_EQ(5, cimom.GetMaxRetries());
    // InitCimom reads the setting again.
    OMPlatformInfo::removeValue("~Hostmod", OM_PEGASUS_FAULT_RETRY);
    cimom.InitCimom();
    EXPECT_EQ(5, cimom.GetMaxRetries());
}

TEST_F(OmCimomTest, PortIsTakenOnlyWhenItIsATcpPort) {
    struct Case {
        int port;
        const char* expected;
    };
    // Out-of-range numbers leave the earlier port in place. Cut to 16 bits, 70000 would pass as
    // 4464; 40000 does not fit a signed short yet is a valid port.
    const std::vector<Case> cases = {
        {0, "5990"}, {-1, "5990"}, {5989, "5989"}, {40000, "40000"}, {65535, "65535"}, {65536, "5990"},
        {70000, "5990"},
    };
    for (const Case& c : cases) {
        OmCimom cimom;
        OmCimomParams first;
        // 5990 differs from the default 5988, so a port that was kept can be told from one set
        // back to the default.
        first.m_Port = 5990;
        cimom.SetCimom(first);
        OmCimomParams params;
        params.m_Port = c.port;
        cimom.SetCimom(params);
        EXPECT_EQ(c.expected, cimom.GetPort()) << c.port;
    }
}

TEST_F(OmCimomTest, SetCimomCopiesTextsFlagsAndNumbers) {
    OmCimom cimom;
    OM_SMIS_SNAP::OmArrayParams full;
    full.m_Name = "name";
    full.m_Address = "10.0.0.5";
    full.m_NameSpace = "root/emc";
    full.m_UserName = "admin";
    full.m_Password = "secret";
    // 100 is below the 300 floor of the configured value, yet SetCimom takes it from a block
    // unchanged.
    full.m_TimeoutSecs = 100;
    full.m_MaxRetries = 7;
    full.m_UseSSL = true;
    full.m_SystemName = "SYMMETRIX-+-000197800123";
    cimom.SetCimom(full);
    cimom.SetConnState(OM_CIM_CONNECTED);
    EXPECT_EQ("name", cimom.GetName());
    EXPECT_EQ("10.0.0.5", cimom.GetAddress());
    EXPECT_EQ("root/emc", cimom.GetNameSpace());
    EXPECT_EQ("admin", cimom.GetUserName());
    EXPECT_EQ("secret", cimom.GetPassword());
    EXPECT_EQ(100, cimom.GetTimeoutSecs());
    EXPECT_EQ(7, cimom.GetMaxRetries());
    EXPECT_TRUE(cimom.GetUseSSL());

    // Empty texts replace; the version and the state stay.
    OmCimomParams empty;
    // A new block holds 300, so zero is set to reach the fallback; the object still holds 100,
    // which must not survive.
    empty.m_TimeoutSecs = 0;
    cimom.SetCimom(empty);
    EXPECT_EQ("", cimom.GetName());
    EXPECT_EQ("", cimom.GetAddress());
    EXPECT_EQ("", cimom.GetNameSpace());
    EXPECT_EQ("", cimom.GetUserName());
    EXPECT_EQ("", cimom.GetPassword());
    EXPECT_FALSE(cimom.GetUseSSL());
    EXPECT_EQ("5988", cimom.GetPort());
    EXPECT_EQ("1.3", cimom.GetVersion());
    EXPECT_EQ(OM_CIM_CONNECTED, cimom.GetConnState());
    // A time-out of 0 or less is no time-out: the default takes its place.
    EXPECT_EQ(300, cimom.GetTimeoutSecs());
    empty.m_TimeoutSecs = -5;
    cimom.SetCimom(empty);
    EXPECT_EQ(300, cimom.GetTimeoutSecs());
}

}  // namespace
