// The error text a failed step leaves on its descriptors. The front doors
// put the reason of a failure into their request header; where a door could
// not (a road that knows no more than its result), the descriptor still
// gets a text naming the step and what its result means, never "".
#pragma once

#include <string>

// sHeaderText when it is not empty; otherwise "<szStep> failed with result
// [N]", with the meaning of the session results 3 and 4.
inline std::string StepFailureText(const std::string& sHeaderText, const char* szStep, int nResult) {
    if (!sHeaderText.empty()) return sHeaderText;
    std::string sText = std::string(szStep) + " failed with result [" + std::to_string(nResult) + "]";
    if (nResult == 3) sText += ": SYMAPI session handle is stale";
    if (nResult == 4) sText += ": SYMAPI is not initialized";
    return sText;
}

// The clause a step's failure ends with when its request got no answer from
// the proxy host (the remote road's transport failed with sTransport): the
// request may have been carried out there all the same, and sMayHave says
// what that would have done.
inline std::string NoAnswerClause(const std::string& sTransport, const std::string& sMayHave) {
    return ": no answer came from the proxy host [" + sTransport + "], " + sMayHave;
}

// The failure text of a step (szStep, the front door's name) that answered
// nResult: when its request got no answer from the proxy host, that and
// what the request may have done there (sMayHave); otherwise the request's
// own text or what its result means (StepFailureText).
template <class Engine>
std::string RemoteStepFailureText(const Engine& engine, const std::string& sHeaderText, const char* szStep,
                                  int nResult, const std::string& sMayHave) {
    if (engine.RunsRemotely() && engine.m_nLastError != 0)
        return std::string(szStep) + " failed" + NoAnswerClause(engine.m_szErrorText, sMayHave);
    return StepFailureText(sHeaderText, szStep, nResult);
}
