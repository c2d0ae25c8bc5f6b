/*
 * Checks which level, tag and text OmSnapLogger hands to the host's log, and that ScopeLogger
 * frames a function even when an exception leaves it. A LogCapture must exist before the calls
 * whose records are read. The logger works with or without a snap descriptor.
 */
#include "OmSnapLogger.h"

#include <host/HostLog.h>
#include <host/SnapInfo.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_snap_logger_test {

namespace {

TEST(OmSnapLoggerTest, FixedLevelsOfTheFourWriters) {
    OMSO::HostSnapInfo snap("snap1");
    OMSO::LogCapture cap;
    {
        // The logger is gone before the records are read, so the capture must own what it shows.
        OmSnapLogger logger(&snap);
        logger.print("ArrayAPI_SMIS::init", "host [%s] port [%d]", "10.0.0.5", 5988);
        logger.printError("ArrayAPI_SMIS::init", "failed [%s]", "x");
        logger.printDebug("ArrayAPI_SMIS::init", "debug %d", 1);
        logger.printDebug(OM_SNAP_LOG_DEBUG3, "ArrayAPI_SMIS::init", "finer %s", "text");
    }
    auto r = cap.records();
    ASSERT_EQ(4u, r.size());
    // In call order: print is 0, printError is -1, printDebug without a level is 1, and the one
    // with OM_SNAP_LOG_DEBUG3 is 3.
    const std::vector<int> levels = {0, -1, 1, 3};
    const std::vector<std::string> texts = {"host [10.0.0.5] port [5988]", "failed [x]", "debug 1", "finer text"};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ("debug", r[i].source);
        EXPECT_EQ("ArrayAPI_SMIS::init", r[i].tag);
        EXPECT_EQ(levels[i], r[i].level);
        EXPECT_EQ(texts[i], r[i].text);
    }
    // The descriptor is kept, never written to.
    EXPECT_TRUE(snap.logLines().empty());
}

TEST(OmSnapLoggerTest, LevelsOutsideTheRangeBecomeNormal) {
    struct Case {
        int level;
        int expected;
    };
    // -1 and 4 are the outermost levels that pass unchanged; their neighbours -2 and 5 already
    // become 0.
    const std::vector<Case> cases = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 0}, {-2, 0}, {1000, 0}};
    OmSnapLogger logger(nullptr);
    for (const Case& c : cases) {
        // A new capture for each case makes record 0 the line of this case.
        OMSO::LogCapture cap;
        logger.printDebug(static_cast<_OmSnapLogLevel>(c.level), "CIMUtils::connect", "level %d", c.level);
        ASSERT_EQ(1u, cap.records().size());
        EXPECT_EQ(c.expected, cap.records()[0].level) << c.level;
    }
}

// The throw skips the rest of the body, so "[Leaving]" can come only from the destructor of scope
// during unwinding.
void tracedAndThrowing(OmSnapLogger& logger) {
    ScopeLogger scope(logger, "CIMUtils::invokeMethod");
    logger.print("CIMUtils::invokeMethod", "inside");
    throw std::runtime_error("failure inside");
}

TEST(OmSnapLoggerTest, ScopeLoggerFramesTheFunctionOnEveryWayOut) {
    OMSO::LogCapture cap;
    OmSnapLogger logger(nullptr);
    EXPECT_THROW(tracedAndThrowing(logger), std::runtime_error);
    auto r = cap.records();
    ASSERT_EQ(3u, r.size()) << cap.dump();
    EXPECT_EQ("[Entering]", r[0].text);
    EXPECT_EQ("inside", r[1].text);
    EXPECT_EQ("[Leaving]", r[2].text);
    EXPECT_EQ(4, r[0].level);
    EXPECT_EQ(4, r[2].level);
    EXPECT_EQ("CIMUtils::invokeMethod", r[2].tag);
    EXPECT_EQ(1u, cap.count("[Leaving]"));
}

}  // namespace

}  // namespace om_snap_logger_test
