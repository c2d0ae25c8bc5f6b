// The host library's VPLEX back-end metadata parser and the job client.
#include <gtest/gtest.h>

#include "host/HostLog.h"
#include "host/OMJobClient.h"
#include "host/VPLEXMetadata.h"

namespace {

// Exactly 32 digits, so the malformed cases can derive 31 digits with substr(1) and 33 by adding
// one. It holds no letters, so upper-casing leaves it as it is.
const std::string kWWN = "60000970000197800123533030304142";

// The second case ends in 4a4b and is expected back as 4A4B: the WWN is returned in upper case.
// The last case sets the upper bound of the array id, 32 characters, which pairs with the refused
// 33 below.
TEST(VPLEXMetadataTest, WellFormedTextsGiveArrayAndWWN) {
    struct Case {
        std::string text, array, wwn;
    } cases[] = {
        {"000197800123:" + kWWN, "000197800123", kWWN},
        {"000197800123:60000970000197800123533030304a4b", "000197800123", "60000970000197800123533030304A4B"},
        {"A:" + kWWN, "A", kWWN},
        {std::string(32, '9') + ":" + kWWN, std::string(32, '9'), kWWN},
    };
    for (const auto& c : cases) {
        std::string array, wwn;
        OMSO::LogCapture cap;
        EXPECT_TRUE(ParseVPLEXBackendMetadata(c.text, array, wwn)) << c.text;
        EXPECT_EQ(c.array, array) << c.text;
        EXPECT_EQ(c.wwn, wwn) << c.text;
        EXPECT_TRUE(cap.records().empty()) << cap.dump();
    }
}

TEST(VPLEXMetadataTest, MalformedTextsAnswerFalseWithOutputsUntouchedAndOneLine) {
    // The explicit length 14 counts four digits, the NUL and nine more characters. Without it the
    // std::string would end at the NUL, and the case would no longer test one inside the text.
    const std::string cases[] = {
        "",
        "000197800123",                                  // no WWN
        ":" + kWWN,                                      // no array
        "000197800123:",                                 // empty WWN
        "000197800123:" + kWWN.substr(1),                // 31 digits
        "000197800123:" + kWWN + "0",                    // 33 digits
        "000197800123:" + kWWN.substr(0, 31) + "g",      // not hex
        "000197800123:" + kWWN + ":extra",               // extra field
        "0001 97800123:" + kWWN,                         // blank in the array id
        " 000197800123:" + kWWN,                         // leading blank
        "000197800123:" + kWWN + "\n",                   // trailing newline
        std::string(33, '1') + ":" + kWWN,               // array id too long
        "000197800123:" + std::string(2000, 'A'),        // over 1023 characters
        std::string("0001\0""97800123:", 14) + kWWN,     // NUL inside
    };
    for (const auto& text : cases) {
        // Recognisable starting values: a parser that cleared or half filled its outputs before
        // refusing the text would show here.
        std::string array = "keep-array", wwn = "keep-wwn";
        OMSO::LogCapture cap;
        EXPECT_FALSE(ParseVPLEXBackendMetadata(text, array, wwn)) << text;
        EXPECT_EQ("keep-array", array);
        EXPECT_EQ("keep-wwn", wwn);
        auto lines = cap.records();
        // Fatal on a wrong count, because the next checks index lines[0].
        ASSERT_EQ(1u, lines.size()) << text << "\n" << cap.dump();
        EXPECT_EQ("debug", lines[0].source);
        EXPECT_EQ("ParseVPLEXBackendMetadata", lines[0].tag);
        // The input of about 2000 characters must not be echoed whole into the log line.
        EXPECT_LT(lines[0].text.size(), 300u);
    }
}

// A null job list is recorded as hasJobList false, a list of two as jobCount 2. Set calls keep
// four arguments and four flags, a reset keeps its two arguments, so set tells the two kinds
// apart.
TEST(OMJobClientTest, RecordsPendingCauseCallsInOrder) {
    OMJobClient client;
    OMJobClient::JobList jobs{4, 5};
    client.setPendingCause(0x0600003F, nullptr, true, 300, 0, 0, 0, 0, false, false, false, false);
    client.setPendingCause(0x01, &jobs, false, 12, 1, 2, 3, 4, true, false, true, false);
    client.resetPendingCause(nullptr, 0, 0);
    auto calls = client.calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_TRUE(calls[0].set);
    EXPECT_EQ(0x0600003Fu, calls[0].cause);
    EXPECT_FALSE(calls[0].hasJobList);
    EXPECT_TRUE(calls[0].notify);
    EXPECT_EQ(300, calls[0].msgType);
    EXPECT_EQ((std::vector<long long>{0, 0, 0, 0}), calls[0].args);
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), calls[0].flags);
    EXPECT_TRUE(calls[1].hasJobList);
    EXPECT_EQ(2u, calls[1].jobCount);
    EXPECT_EQ((std::vector<long long>{1, 2, 3, 4}), calls[1].args);
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), calls[1].flags);
    EXPECT_FALSE(calls[2].set);
    EXPECT_FALSE(calls[2].hasJobList);
    EXPECT_EQ((std::vector<long long>{0, 0}), calls[2].args);
    client.clearCalls();
    EXPECT_TRUE(client.calls().empty());
}

}  // namespace
