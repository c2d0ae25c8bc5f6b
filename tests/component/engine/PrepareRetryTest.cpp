// A creation the array refused because a target turned out to be in use
// (another job made its copy there after this job chose it): the elements
// whose targets are now another source's go back to target selection, the
// others keep their targets and reservations.
#include "DoorsFixture.h"
#include "PrepareCopyCalls.h"

namespace accesstest {
namespace {

using PrepareRetryTest = DoorsTest;

TEST_F(PrepareRetryTest, TargetsOfAnotherSourcesSessionGoBackToSelection) {
    SeedPairs();  // clone 0A1 -> 0B1, mirror 0A2 -> 0D1 among others
    _OMSYMAPICreateCopyParamsList list;
    const struct {
        const char* source;
        const char* target;
        int snapState;
    } elements[] = {{"0A0", "0B1", 13}, {"09F", "0B2", 0}, {"0A2", "0B3", 0}, {"0A1", "0B1", 13}, {"0A0", "0D1", 0}};
    for (const auto& e : elements) {
        _OMSYMAPICreateCopyParams p;
        p.sSourceDevName = e.source;
        p.sTargetDevName = e.target;
        p.bReserved = true;
        p.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(e.snapState);
        p.bDiffMode = true;
        list.paramsList.push_back(p);
    }
    EXPECT_NE(0, PrepareCreateCopies(m_api, list)) << "0B1 is 0A1's clone";

    EXPECT_EQ("0B1 0D1 ", PrepareReturnTargetsInUse(m_api, list));
    const bool sentBack[] = {true, false, false, false, true};
    for (std::size_t i = 0; i < list.paramsList.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = list.paramsList[i];
        EXPECT_EQ(sentBack[i], e.sTargetDevName.empty());
        EXPECT_EQ(!sentBack[i], e.bReserved);
        if (sentBack[i]) {
            EXPECT_EQ(0, e.eCopyDevSnapState);
            EXPECT_FALSE(e.bDiffMode);
        }
    }
    EXPECT_EQ(-1, PairState("0A0", "0B1")) << "nothing was made for the refused batch";
}

}  // namespace
}  // namespace accesstest
