/*
 * Checks that a scoped holder keeps other threads out for exactly its lifetime, accepts null, and
 * that the connection lock is a single shared object. Each check holds the lock on the test's
 * thread and probes it from a short-lived second thread, joined before the result is read.
 */
#include "OmCimConnection.h"
#include "OmCriticalSection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// Whether another thread can take the lock now (the host lock is recursive,
// so the owning thread itself would always succeed).
bool freeForOthers(OmCriticalSection& cs) {
    bool taken = false;
    std::thread([&] {
        taken = cs.enter(false);
        // Leaves on the thread that entered; otherwise a successful probe would itself keep the
        // lock taken.
        if (taken) cs.leave();
    }).join();
    return taken;
}

TEST(OmCriticalSectionTest, ScopedHolderReleasesOnEveryWayOut) {
    OmCriticalSection cs;
    {
        OmCriticalSectionLock hold(&cs);
        EXPECT_FALSE(freeForOthers(cs));
    }
    EXPECT_TRUE(freeForOthers(cs));
    try {
        OmCriticalSectionLock hold(&cs);
        throw std::runtime_error("leaving by exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(freeForOthers(cs));
}

TEST(OmCriticalSectionTest, HolderOnNullDoesNothing) {
    OmCriticalSectionLock hold(nullptr);
    SUCCEED();
}

TEST(OmCriticalSectionTest, ConnectionLockIsOneProcessWideLock) {
    OmCriticalSection& a = OmCimConnection::m_ConnLock();
    OmCriticalSection& b = OmCimConnection::m_ConnLock();
    EXPECT_EQ(&a, &b);
    OmCriticalSectionLock hold(&a);
    EXPECT_FALSE(freeForOthers(b));
}

}  // namespace
