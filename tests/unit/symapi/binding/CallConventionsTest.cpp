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

}  // namespace
