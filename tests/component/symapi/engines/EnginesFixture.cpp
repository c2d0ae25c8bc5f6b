/*
 * Connects the engine tests with the simulated array from both sides. Pairs become the request
 * lists, Create, Split and Delete pass them to the engine of the chosen technology, and the
 * results are read back from the library journal, the array's pairs and the captured log. The
 * journal and the log accumulate, so a test has to clear them before the step it wants to count.
 */
#include "EnginesFixture.h"

#include "host/OmProcess.h"

namespace accesstest {

using nlohmann::json;

_OMSYMAPISplitCopyParamsList EnginesTest::SplitList(const Pairs& pairs) {
    _OMSYMAPISplitCopyParamsList list;
    for (const auto& p : pairs) {
        _OMSYMAPISplitCopyParams element;
        element.sSymmId = kArray;
        element.sSourceDevName = p.first;
        element.sTargetDevName = p.second;
        list.paramsList.push_back(element);
    }
    return list;
}

_OMSYMAPIDeleteCopyParamsList EnginesTest::DeleteList(const Pairs& pairs, bool bTerminate) {
    _OMSYMAPIDeleteCopyParamsList list;
    for (const auto& p : pairs) {
        _OMSYMAPIDeleteCopyParams element;
        element.sSymmId = kArray;
        element.sSourceDevName = p.first;
        element.sTargetDevName = p.second;
        element.bTerminateSession = bTerminate;
        list.paramsList.push_back(element);
    }
    return list;
}

std::vector<ControlCall> EnginesTest::ControlCallsMade() {
    std::vector<ControlCall> out;
    for (const auto& line : Journal()) {
        const std::string fn = line.value("fn", "");
        // Pair control can go through either of two library functions, by device or by logical
        // device. Both count, so a test that expects no control call covers both.
        if (fn != "SymDevListBcvControl" && fn != "SymLdevListBcvControl") continue;
        const json& args = line["args"];
        ControlCall call;
        call.action = args.value("action", -1);
        call.flags = args.value("flags", 0ULL);
        // A call made without options has no object here, and value() throws on anything else,
        // hence the check before reading.
        call.flags2 = args["options"].is_object() ? args["options"].value("flags2", 0ULL) : 0ULL;
        call.pool = args["options"].is_object() ? args["options"].value("pool", "") : "";
        const json& sources = args["sources"];
        const json& targets = args["targets"];
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // A source without a target at its index gets an empty name, so the pair still shows
            // up and a comparison with the expected pairs fails visibly.
            call.pairs.emplace_back(sources[i].get<std::string>(),
                                    targets.is_array() && i < targets.size() ? targets[i].get<std::string>() : "");
        }
        call.result = line.value("rc", -1);
        out.push_back(call);
    }
    return out;
}

long long EnginesTest::StateOf(const std::string& source, const std::string& target, const std::string& kind,
                               const std::string& array) {
    // The qualifier is needed: inside this class plain Pairs names the type alias, which hides the
    // inherited function.
    for (const auto& p : AccessTest::Pairs(source, array)) {
        if (p.value("source", "") == source && p.value("target", "") == target &&
            (kind.empty() || p.value("kind", "") == kind)) {
            return p.value("state", -1LL);
        }
    }
    return -1;
}

int EnginesTest::Create(int tech, _OMSYMAPICreateCopyParamsList& list) {
    switch (tech) {
        case kMirror: return m_pApi->CreateCopyBCV(list);
        case kSnap: return m_pApi->CreateCopySnap(list);
        case kClone: return m_pApi->CreateCopyClone(list);
        // Any other number ends up here too, so an invalid technology runs the VP snap engine
        // instead of failing.
        default: return m_pApi->CreateCopyVPSnap(list);
    }
}

int EnginesTest::Split(int tech, _OMSYMAPISplitCopyParamsList& list) {
    switch (tech) {
        case kMirror: return m_pApi->SplitCopyBCV(list);
        case kSnap: return m_pApi->SplitCopySnap(list);
        case kClone: return m_pApi->SplitCopyClone(list);
        default: return m_pApi->SplitCopyVPSnap(list);
    }
}

int EnginesTest::Delete(int tech, _OMSYMAPIDeleteCopyParamsList& list) {
    switch (tech) {
        case kMirror: return m_pApi->DeleteCopyBCV(list);
        case kSnap: return m_pApi->DeleteCopySnap(list);
        case kClone: return m_pApi->DeleteCopyClone(list);
        default: return m_pApi->DeleteCopyVPSnap(list);
    }
}

EnginesTest::Pairs EnginesTest::PairsOf(const _OMSYMAPICreateCopyParamsList& request) {
    Pairs out;
    for (const auto& e : request.paramsList) out.emplace_back(e.sSourceDevName, e.sTargetDevName);
    return out;
}

int EnginesTest::Symsim(const std::string& arguments) {
    std::string out, err;
    const int rc = OmProcess::system(std::string(SYMSIM_BIN) + " --dir " + m_sDir + "/state " + arguments, out, err);
    // A failing symsim marks the test as failed but does not stop it. The fatal ASSERT form works
    // only in functions that return void.
    EXPECT_EQ(0, rc) << arguments << ": " << out << err;
    return rc;
}

std::size_t EnginesTest::LinesAt(int level, const std::string& text) {
    std::size_t n = 0;
    // Counts records, not occurrences, and matches any part of the text, so a short text may also
    // match longer lines.
    for (const auto& r : m_pLog->records()) {
        if (r.level == level && r.text.find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace accesstest
