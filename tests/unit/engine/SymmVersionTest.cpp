/*
 * Checks that symm_version reports 1, 0, 0 through its three pointers and writes nothing if one is
 * null.
 */
#include <gtest/gtest.h>

#include "engine/SymmEntryPoints.h"

namespace {

TEST(SymmVersionTest, WritesOneZeroZeroOnlyWhenAllPointersAreGiven) {
    short a = 7, b = 7, c = 7;
    symm_version(&a, &b, &c);
    EXPECT_EQ(1, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(0, c);

    struct Case {
        bool major, minor, revision;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& k : cases) {
        // 7 differs from both 1 and 0, so a partial write would show.
        short x = 7, y = 7, z = 7;
        symm_version(k.major ? &x : nullptr, k.minor ? &y : nullptr, k.revision ? &z : nullptr);
        EXPECT_EQ(7, x);
        EXPECT_EQ(7, y);
        EXPECT_EQ(7, z);
    }
}

}  // namespace
