/*
 * Checks how symm_isSupported decides whether a device is a Symmetrix one, and what it writes into
 * the caller's text buffer. The fixture registers canned inquiry answers for four device paths in
 * OmDeviceTree, so no real disk is needed. That registry and the settings in OMPlatformInfo are
 * shared static state, which is why they are reset both before and after each test. The tests
 * cover the decision by vendor and product, the setting that overrides it, and bad arguments or
 * short buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/SymmEntryPoints.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/OmDeviceTree.h"

namespace {

class IsSupportedTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OmDeviceTree::reset();
        OMSO::DeviceInquiry symm;
        ASSERT_TRUE(OmDeviceTree::buildSymmetrixInquiry("000197800123", "0ABC", "5977", symm));
        OmDeviceTree::setCannedDevice("/dev/simsd0", symm);
        OmDeviceTree::setCannedDevice("/dev/simsd1", OmDeviceTree::buildOtherInquiry("ATA", "SAMSUNG SSD"));
        // The vendor matches, but the product only contains SYMMETRIX further on; the next device
        // begins with it. Together they pin the rule to a prefix match.
        OmDeviceTree::setCannedDevice("/dev/simsd2", OmDeviceTree::buildOtherInquiry("EMC", "XSYMMETRIX"));
        OmDeviceTree::setCannedDevice("/dev/simsd3", OmDeviceTree::buildOtherInquiry("EMC", "SYMMETRIX-NEXT"));
    }
    void TearDown() override {
        OmDeviceTree::reset();
        OMPlatformInfo::reset();
    }

    // Fills the buffer with 'x' and terminates it, so that copying it to a string stays in bounds
    // even if the call writes nothing; old content would then show up as a run of 'x'.
    int Call(const char* device, std::string& text) {
        char buf[1024];
        std::memset(buf, 'x', sizeof buf);
        buf[sizeof buf - 1] = '\0';
        int rc = symm_isSupported(device, 28, &context, buf, sizeof buf);
        text = buf;
        return rc;
    }

    // Only its address is passed, as the non-null context the call requires.
    int context = 0;
    OMSO::LogCapture log;
};

// Vendor and product appear in the texts at their full inquiry width of 8 and 16 characters, so
// the padding blanks are part of the expected strings.
TEST_F(IsSupportedTest, DevicesByInquiry) {
    struct Case {
        const char* device;
        int result;
        std::string text;
    } cases[] = {
        {"/dev/simsd0", 0, ""},
        {"/dev/simsd3", 0, ""},  // a product beginning with SYMMETRIX
        {"/dev/simsd1", 1,
         "omso_isSupported_symm Device [/dev/simsd1] does not belong to Symmetrix - found Vendor [ATA     ] Product "
         "[SAMSUNG SSD     ]"},
        {"/dev/simsd2", 1,
         "omso_isSupported_symm Device [/dev/simsd2] does not belong to Symmetrix - found Vendor [EMC     ] Product "
         "[XSYMMETRIX      ]"},
        {"/dev/nothing", 1, "Failed to get the array info from device name [/dev/nothing]"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(c.result, Call(c.device, text)) << c.device;
        if (c.result != 0) {
            EXPECT_EQ(c.text, text);
        }
    }
    EXPECT_TRUE(log.contains("omso_isSupported_symm",
                             "Device [/dev/simsd0] belongs to Symmetrix - Vendor [EMC     ] Product[SYMMETRIX       ] "
                             "Possible Array IDs [000197800123"))
        << log.dump();
    // One pair for each of the five cases: the refused devices and the unknown path also reach the
    // ending line.
    EXPECT_EQ(5u, log.count("omso_isSupported_symm Beginning omso_isSupported_symm"));
    EXPECT_EQ(5u, log.count("omso_isSupported_symm Ending omso_isSupported_symm"));
}

// Value 1 accepts even the ATA disk and value 2 refuses even the Symmetrix device, so the answer
// comes from the setting alone. With 3 the ATA disk is refused again.
TEST_F(IsSupportedTest, PassThroughAnswersWithoutInquiry) {
    std::string text;
    OMPlatformInfo::setValue("~Hostmod", "nSymmDebugPassThroughIsSupported", "1");
    EXPECT_EQ(0, Call("/dev/simsd1", text));
    OMPlatformInfo::setValue("~Hostmod", "nSymmDebugPassThroughIsSupported", "2");
    EXPECT_EQ(1, Call("/dev/simsd0", text));
    EXPECT_EQ("Physical device [/dev/simsd0] does not belong to Symmetrix", text);
    // This has to stand before the call with value 3, as it speaks only for the first two.
    EXPECT_FALSE(log.contains("SCSI Inquiry")) << log.dump();
    OMPlatformInfo::setValue("~Hostmod", "nSymmDebugPassThroughIsSupported", "3");
    EXPECT_EQ(1, Call("/dev/simsd1", text));
}

TEST_F(IsSupportedTest, BadArgumentsAndSmallBuffers) {
    char buf[64];
    int ctx = 0;
    const std::string invalid = "omso_isSupported_symm Invalid parameters received";
    // Filled again before each call, so that the comparison proves both the text and its
    // terminator were written by that call.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(1, symm_isSupported(nullptr, 5, &ctx, buf, sizeof buf));
    EXPECT_EQ(invalid, buf);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(1, symm_isSupported("/dev/simsd0", 5, nullptr, buf, sizeof buf));
    EXPECT_EQ(invalid, buf);
    // Without a buffer there is nowhere to put the text, but the result is still 1.
    EXPECT_EQ(1, symm_isSupported("/dev/simsd0", 5, &ctx, nullptr, 64));
    EXPECT_TRUE(log.contains("Device [NULL] Snap type [5]"));

    // A buffer of one byte holds only the terminator; a short one a cut text.
    char one[1] = {'x'};
    EXPECT_EQ(1, symm_isSupported("/dev/simsd1", 5, &ctx, one, 1));
    EXPECT_EQ('\0', one[0]);
    char small[8];
    EXPECT_EQ(1, symm_isSupported("/dev/simsd1", 5, &ctx, small, sizeof small));
    // Eight bytes hold seven characters of the message and the terminator.
    EXPECT_EQ("omso_is", std::string(small));
    // A device path longer than the text buffer gives a cut, terminated text.
    std::string longPath = "/dev/" + std::string(3000, 'a');
    char big[2048];
    EXPECT_EQ(1, symm_isSupported(longPath.c_str(), 5, &ctx, big, sizeof big));
    // The text stops at 1023 characters although the caller offers 2048 bytes, so the limit here
    // is not the size of the caller's buffer.
    EXPECT_EQ(1023u, std::strlen(big));
}

}  // namespace
