#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"

namespace {

TEST(TranslateErrorTest, MapsKnownSymapiCodesAndPassesOthersThrough) {
    const struct {
        int nSymapi;
        int nHost;
    } cases[] = {
        {38, 62036}, {195, 62038}, {214, 62039}, {282, 62106}, {328, 62103},
        {329, 62104}, {3065, 62105}, {4533, 62040},
        {0, 0}, {39, 39}, {-1, -1}, {62036, 62036},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nHost, TranslateError(c.nSymapi)) << "SYMAPI code " << c.nSymapi;
    }
}

TEST(SetErrorMessageTest, CopiesWithinTheBufferAndAlwaysTerminates) {
    const struct {
        const char* szMessage;
        short nSize;
        const char* szExpected;
    } cases[] = {
        {"Array not supported", 64, "Array not supported"},
        {"Array not supported", 6, "Array"},
        {"Array", 6, "Array"},
        {"Array", 1, ""},
        {"", 8, ""},
    };
    for (const auto& c : cases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof(buffer));
        setErrorMessage(c.szMessage, buffer, c.nSize);
        EXPECT_STREQ(c.szExpected, buffer) << "size " << c.nSize;
        // Nothing beyond the given size is touched.
        EXPECT_EQ('x', buffer[c.nSize]) << "size " << c.nSize;
    }
}

TEST(SetErrorMessageTest, DoesNothingWithoutMessageBufferOrRoom) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    setErrorMessage(nullptr, buffer, 8);
    setErrorMessage("text", buffer, 0);
    setErrorMessage("text", buffer, -5);
    setErrorMessage("text", nullptr, 8);
    for (char c : buffer) {
        EXPECT_EQ('x', c);
    }
}

// The failed calls a thread notes: the last one after a count (none noted
// since, none after it is forgotten), and what a step noted is put back,
// with its two codes, after a read-back whose own call failed too.
TEST(SymapiCallFailureTest, TheLastFailureSinceACountAndWhatAStepKeeps) {
    SymapiCallFailure& noted = LastSymapiCallFailure();
    noted = SymapiCallFailure();
    auto since = [](unsigned long long n) {
        const SymapiCallFailure::Call* call = SymapiCallFailedSince(n);
        return call == nullptr ? std::string("none") : std::string(call->szName) + " " + std::to_string(call->nCode);
    };
    EXPECT_EQ("none", since(0));
    noted.Note("SymFirst", 1);
    const unsigned long long nAfterFirst = noted.nCount;
    noted.Note("SymSecond", 2);
    EXPECT_EQ("SymSecond 2", since(0));
    EXPECT_EQ("SymSecond 2", since(nAfterFirst));
    EXPECT_EQ("none", since(noted.nCount));
    ForgetSymapiCallFailure();
    EXPECT_EQ("SymFirst 1", since(0));
    EXPECT_EQ("none", since(nAfterFirst));

    int nSymapiCode = 1, nLastError = 11;
    const KeptSymapiFailure kept(nSymapiCode, nLastError);
    noted.Note("SymReadBack", 3);
    nSymapiCode = 3;
    nLastError = 33;
    kept.PutBack();
    EXPECT_EQ("SymFirst 1", since(0));
    EXPECT_EQ(1, nSymapiCode);
    EXPECT_EQ(11, nLastError);
    noted = SymapiCallFailure();
}

// A proxy host hands its failed calls back as text and the client notes
// them: what the text SymapiFailuresText writes reads back as the same
// calls; a text from another host gives only names of the SYMAPI table with
// a code that is a non-zero 32-bit integer, at most two entries.
TEST(SymapiCallFailureTest, FailedCallsTravelAsTextAndOnlyWellFormedOnesAreNoted) {
    SymapiCallFailure& noted = LastSymapiCallFailure();
    noted = SymapiCallFailure();
    EXPECT_EQ("", SymapiFailuresText(0));
    noted.Note("SymDevShow", 90011);
    const unsigned long long nAfterFirst = noted.nCount;
    noted.Note("SymDevListBcvControl", 3508);
    EXPECT_EQ("SymDevShow 90011;SymDevListBcvControl 3508", SymapiFailuresText(0));
    EXPECT_EQ("SymDevListBcvControl 3508", SymapiFailuresText(nAfterFirst));
    EXPECT_EQ("", SymapiFailuresText(noted.nCount));

    auto read = [&](const std::string& text) {
        noted = SymapiCallFailure();
        const int n = NoteSymapiFailuresText(text);
        std::string calls = std::to_string(n) + ":";
        for (const SymapiCallFailure::Call* c : {&noted.before, &noted.last})
            if (c->szName != nullptr) calls += " " + std::string(c->szName) + " " + std::to_string(c->nCode);
        return calls;
    };
    const struct {
        std::string text, noted;
    } cases[] = {
        {"", "0:"},
        {"SymDevShow 90011", "1: SymDevShow 90011"},
        {"SymDevShow 90011;SymDevListBcvControl 3508", "2: SymDevShow 90011 SymDevListBcvControl 3508"},
        {"SymDevShow -5", "1: SymDevShow -5"},
        {"SymNotInTheTable 90011", "0:"},              // a name the table does not have
        {"SymDevShow", "0:"},                          // no code
        {"SymDevShow ", "0:"},
        {"SymDevShow 0", "0:"},                        // 0 is no failure
        {"SymDevShow 90011x", "0:"},
        {"SymDevShow 99999999999", "0:"},              // past 32 bits
        {"SymDevShow  90011", "0:"},
        {"symdevshow 90011", "0:"},                    // names are exact
        {";SymDevShow 90011", "1: SymDevShow 90011"},  // an empty entry is left out
        {"SymInitV 38;SymExit 90011;SymDevShow 90011", "2: SymInitV 38 SymExit 90011"},  // at most two
        {std::string(100, 'S') + " 1;SymExit 5", "1: SymExit 5"},
        {std::string("SymDevShow\0 1", 12), "0:"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.noted, read(c.text)) << "[" << c.text << "]";
    noted = SymapiCallFailure();
}

}  // namespace
