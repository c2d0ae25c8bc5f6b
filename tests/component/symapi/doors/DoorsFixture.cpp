/*
 * Builds the copy requests that the tests send, puts the four pairs into known states and reads
 * back what was logged and called. The request builders share one template that fills in the array
 * and both device names, and those for list requests wrap its result in a list. SeedPairs needs
 * the engine that SetUp has initialised, and it empties the journal and the log at its end. Tags
 * and Functions therefore report only what happened after it.
 */
#include "DoorsFixture.h"

#include "host/LuUtils.h"

namespace accesstest {

// The first field equals the row's index. The devices and kinds are the same as in SeedPairs, so
// keep the two in step.
const TechPair kTechPairs[4] = {
    {0, "mirror", "0A2", "0D1"},
    {1, "snap", "0A1", "0C1"},
    {2, "clone", "0A1", "0B1"},
    {3, "vpsnap", "0A1", "0E1"},
};

namespace {

// Works for any element type that has these three members.
template <class Element>
Element Pair(const std::string& source, const std::string& target) {
    Element e;
    e.sSymmId = kArray;
    e.sSourceDevName = source;
    e.sTargetDevName = target;
    return e;
}

}  // namespace

_OMSYMAPICreateCopyParamsList CreateRequest(const std::string& source, const std::string& target) {
    _OMSYMAPICreateCopyParamsList r;
    // An empty source gives a request with an empty list, whatever the target is. The other list
    // builders keep the same rule.
    if (!source.empty()) r.paramsList.push_back(Pair<_OMSYMAPICreateCopyParams>(source, target));
    return r;
}
_OMSYMAPISplitCopyParamsList SplitRequest(const std::string& source, const std::string& target) {
    _OMSYMAPISplitCopyParamsList r;
    if (!source.empty()) r.paramsList.push_back(Pair<_OMSYMAPISplitCopyParams>(source, target));
    return r;
}
_OMSYMAPIDeleteCopyParamsList DeleteRequest(const std::string& source, const std::string& target) {
    _OMSYMAPIDeleteCopyParamsList r;
    if (!source.empty()) r.paramsList.push_back(Pair<_OMSYMAPIDeleteCopyParams>(source, target));
    return r;
}
_OMSYMAPIRestoreCopyParamsList RestoreRequest(const std::string& source, const std::string& target) {
    _OMSYMAPIRestoreCopyParamsList r;
    if (!source.empty()) r.paramsList.push_back(Pair<_OMSYMAPIRestoreCopyParams>(source, target));
    return r;
}
_OMSYMAPIRestoreCleanupParamsList CleanupRequest(const std::string& source, const std::string& target) {
    _OMSYMAPIRestoreCleanupParamsList r;
    if (!source.empty()) r.paramsList.push_back(Pair<_OMSYMAPIRestoreCleanupParams>(source, target));
    return r;
}
_OMSYMAPISyncWaitParams SyncWaitRequest(const std::string& source, const std::string& target) {
    // Not a list, so an empty source is not left out here but gives an element with an empty name.
    return Pair<_OMSYMAPISyncWaitParams>(source, target);
}
_OMSYMAPIReconParams ReconRequest(const std::string& source, const std::string& target) {
    return Pair<_OMSYMAPIReconParams>(source, target);
}

void DoorsTest::SetUp() {
    CopyTest::SetUp();
    Init();
}

void DoorsTest::TearDown() {
    // Removes any sleep hook a test has set, so that it cannot act on the next one.
    OMSO::HostSleep::setHook(nullptr);
    CopyTest::TearDown();
}

void DoorsTest::SeedPairs() {
    // Library states: clone and VP snap COPIED (8), snap COPY_ON_WRITE (3),
    // mirror SPLIT (4).
    SetPairState("0A1", "0B1", 8, "clone");
    SetPairState("0A1", "0C1", 3, "snap");
    SetPairState("0A1", "0E1", 8, "vpsnap");
    SetPairState("0A2", "0D1", 4, "mirror");
    ClearJournal();
    m_pLog->clear();
}

std::set<std::string> DoorsTest::Tags() const {
    std::set<std::string> tags;
    for (const auto& r : m_pLog->records()) tags.insert(r.tag);
    return tags;
}

std::vector<std::string> DoorsTest::Functions() {
    std::vector<std::string> out;
    for (const auto& line : Journal()) {
        // A journal line without "fn" reads as an empty string and stays in the result.
        const std::string fn = line.value("fn", "");
        // Sessions starting and ending around the calls are not of interest.
        if (fn != "SymInitV" && fn != "SymExit") out.push_back(fn);
    }
    return out;
}

}  // namespace accesstest
