// Reading a descriptor text through a fixed-buffer getter: what a host that
// fills the buffer, writes too little or fails leaves in the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/DescriptorText.h"

namespace {

TEST(DescriptorTextTest, TextIsBoundedAndAFailedReadLeavesWhatTheCallerAsks) {
    struct Case {
        const char* what;
        int result;         // the getter's
        std::size_t fill;   // bytes of 'x' it writes, without a terminator
        FailedRead onFailure;
        std::size_t length; // of the text read
    } cases[] = {
        {"short text", 0, 5, FailedRead::Empty, 5},
        {"whole buffer, no terminator", 0, 16, FailedRead::Empty, 15},
        {"nothing", 0, 0, FailedRead::KeepText, 0},
        {"failed, text kept", 1, 7, FailedRead::KeepText, 7},
        {"failed, buffer full, text kept", 1, 16, FailedRead::KeepText, 15},
        {"failed, text dropped", 1, 7, FailedRead::Empty, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        short nOffered = 0;
        std::string sText = "previous";
        const int nResult = ReadDescriptorText<16>(
            [&](char* buffer, short* length) {
                nOffered = *length;
                // The buffer comes zeroed.
                for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ('\0', buffer[i]) << i;
                std::memset(buffer, 'x', c.fill);
                return c.result;
            },
            sText, c.onFailure);
        EXPECT_EQ(c.result, nResult);
        EXPECT_EQ(16, nOffered) << "the buffer is offered whole";
        EXPECT_EQ(std::string(c.length, 'x'), sText);
    }
}

}  // namespace
