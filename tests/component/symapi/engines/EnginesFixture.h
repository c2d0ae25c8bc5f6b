// Fixture of the copy-engine tests: the target-selection scenario and
// access object, with helpers to build the engines' lists, read the
// pair-control calls of the journal and the pairs the array keeps, and end a
// session from outside with the symsim program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SelectionFixture.h"

namespace accesstest {

// One pair-control call as the journal shows it.
struct ControlCall {
    int action;  // the library's action number
    unsigned long long flags;
    unsigned long long flags2;
    std::vector<std::pair<std::string, std::string>> pairs;  // canonical names
    std::string pool;
    int result;
};

class EnginesTest : public SelectionTest {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

protected:

    static _OMSYMAPISplitCopyParamsList SplitList(const Pairs& pairs);
    static _OMSYMAPIDeleteCopyParamsList DeleteList(const Pairs& pairs, bool bTerminate = false);

    // The pair-control calls since the journal was last cleared.
    std::vector<ControlCall> ControlCallsMade();
    // The library's state of the pair of the kind ("mirror", "clone", "snap",
    // "vpsnap"; "" any) between two devices, -1 when there is none.
    long long StateOf(const std::string& source, const std::string& target, const std::string& kind = "",
                      const std::string& array = kArray);
    // The technology's engines (Technology of the selection fixture).
    int Create(int tech, _OMSYMAPICreateCopyParamsList& list);
    int Split(int tech, _OMSYMAPISplitCopyParamsList& list);
    int Delete(int tech, _OMSYMAPIDeleteCopyParamsList& list);
    // The pairs of a request, as activation and deletion take them.
    static Pairs PairsOf(const _OMSYMAPICreateCopyParamsList& request);
    // Runs symsim against the simulated SAN's state; its exit status.
    int Symsim(const std::string& arguments);
    // Lines of the capture that contain the text, at the level.
    std::size_t LinesAt(int level, const std::string& text);
};

}  // namespace accesstest
