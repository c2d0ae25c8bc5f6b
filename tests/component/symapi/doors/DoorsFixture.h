// Fixture of the front-door tests: the copy-session array with one pair of
// every technology (clone 0A1-0B1, snap 0A1-0C1, VP snap 0A1-0E1, mirror
// 0A2-0D1), requests of every door's record, and the tags of what was logged.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "CopyFixture.h"

namespace accesstest {

// One technology's pair, by snapshot type.
struct TechPair {
    int type;
    const char* name;
    const char* source;
    const char* target;
};
extern const TechPair kTechPairs[4];  // indexed by snapshot type

// Requests of one pair (or none, with empty names).
_OMSYMAPICreateCopyParamsList CreateRequest(const std::string& source, const std::string& target = "");
_OMSYMAPISplitCopyParamsList SplitRequest(const std::string& source, const std::string& target);
_OMSYMAPIDeleteCopyParamsList DeleteRequest(const std::string& source, const std::string& target);
_OMSYMAPIRestoreCopyParamsList RestoreRequest(const std::string& source, const std::string& target);
_OMSYMAPIRestoreCleanupParamsList CleanupRequest(const std::string& source, const std::string& target);
_OMSYMAPISyncWaitParams SyncWaitRequest(const std::string& source, const std::string& target);
_OMSYMAPIReconParams ReconRequest(const std::string& source, const std::string& target);

class DoorsTest : public CopyTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts every technology's pair into a settled state (clone, snap and
    // VP snap activated, mirror split).
    void SeedPairs();
    // Tags of the captured lines.
    std::set<std::string> Tags() const;
    // The library functions of the journal since it was last cleared, without
    // the session starts and ends.
    std::vector<std::string> Functions();
};

}  // namespace accesstest
