// Fixture of the revert and restore clean-up tests: the copy-session array
// with a second thin device and an R1 source whose R2 lies on the partner
// array, and helpers that put pairs into states, start restores behind the
// engines' backs and read the pair-control calls the array received.
#pragma once

#include <string>
#include <vector>

#include "CopyFixture.h"

namespace accesstest {

// The R1 source and its R2 on kRemoteArray.
extern const char* const kR1Source;
extern const char* const kR2Device;

class RevertTest : public CopyTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The pair-control calls since the journal was last cleared.
    std::vector<nlohmann::json> ControlCalls();
    // Restores the pairs through pair control (engine action), so that with
    // the restorePolls knob they are left restoring.
    void StartRestore(const std::vector<std::pair<std::string, std::string>>& pairs, int eAction,
                      std::uint64_t ulFlags = 0);

    static _OMSYMAPIRestoreCopyParamsList RevertRequest(const std::vector<std::pair<std::string, std::string>>& pairs,
                                                        bool bDiffMode);
    static _OMSYMAPIRestoreCleanupParamsList CleanupRequest(
        const std::vector<std::pair<std::string, std::string>>& pairs, const std::vector<bool>& waits = {});
};

// Every name of a pair-control call's source or target list.
std::vector<std::string> Names(const nlohmann::json& call, const char* list);

}  // namespace accesstest
