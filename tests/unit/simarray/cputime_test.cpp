#include "simarray/cputime.h"

#include <gtest/gtest.h>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace cputime_test {

namespace {

// Spins until the thread has used `ns` more CPU time.
void burn(unsigned long long ns) {
    const unsigned long long until = simarray::threadCpuNs() + ns;
    volatile unsigned long long sink = 0;
    while (simarray::threadCpuNs() < until) sink = sink + 1;
}

// A scope inside another on the same thread adds nothing of its own: the
// total is the outer scope's time, never the inner one's counted twice.
TEST(CpuScopeTest, NestedScopesCountOnce) {
    std::atomic<unsigned long long> total{0};
    int depth = 0;
    const unsigned long long before = simarray::threadCpuNs();
    {
        simarray::CpuScope outer(total, depth);
        {
            simarray::CpuScope inner(total, depth);
            burn(3000000);
        }
        EXPECT_EQ(0u, total.load());
    }
    const unsigned long long spent = simarray::threadCpuNs() - before;
    EXPECT_EQ(0, depth);
    EXPECT_GE(total.load(), 3000000u);
    EXPECT_LE(total.load(), spent);
    // A second scope adds to the total.
    const unsigned long long first = total.load();
    { simarray::CpuScope again(total, depth); burn(1000000); }
    EXPECT_GE(total.load(), first + 1000000u);
}

}  // namespace

}  // namespace cputime_test
