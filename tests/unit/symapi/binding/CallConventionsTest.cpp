#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
