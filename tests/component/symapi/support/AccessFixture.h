// Test fixture: a fresh simulated SAN and host configuration per test, the
// simulated SYMAPI library installed as <home>/shlib/libsymapi64.so, its
// control API bound from the same file (so tests and the access object share
// one mapping and one state), and helpers to build access objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "OMSYMAPI.h"
#include "OMSYMAPIInitParams.h"
#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace accesstest {

// The arrays the scenarios seed.
extern const char* const kArray;        // VMAX, the engine context's array
extern const char* const kRemoteArray;  // SRDF partner
// What a remote client names: its proxy host, and the SMI-S password of its
// context (in no log line).
extern const char* const kProxy;
extern const char* const kPassword;

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the simulated SAN with the scenario (arrays, host, faults).
    void Seed(const nlohmann::json& scenario);
    // "Return code `code` on the next `count` calls of `function`".
    void Fault(const std::string& function, int code, int count = 1, int skip = 0);
    // Copy sessions behind the object's back: a pair put into any state
    // (kind "mirror", "clone", "snap", "vpsnap", "" for the pair's own), an
    // array's knob, and the sessions of a device ("" for all) as JSON.
    void SetPairState(const std::string& source, const std::string& target, long long state,
                      const std::string& kind = "", const std::string& array = kArray);
    void SetKnob(const std::string& name, long long value, const std::string& array = kArray);
    nlohmann::json Pairs(const std::string& device = "", const std::string& array = kArray);
    // The journal since the last clear, oldest first.
    nlohmann::json Journal();
    void ClearJournal();
    // Journal lines of one function.
    std::vector<nlohmann::json> Calls(const std::string& function);
    int OpenSessions();

    // A descriptor with the snap-engine settings of a local object.
    std::unique_ptr<OMSO::HostSnapInfo> NewSnap(const std::string& name = "snap1");
    // The parameters InitLocal initialises with (job 7, arrays kArray and
    // kRemoteArray); the utility gets the descriptor as its first one.
    static _OMSYMAPIInitParams LocalInitParams(OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, bool bServing);
    // Initialises api for the array kArray with the descriptor and utility.
    int InitLocal(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util,
                  const char* szContext = nullptr, bool bServing = false);
    // Makes api a client of kProxy: the descriptor names the proxy host, the
    // utility has it as first descriptor, and the context names kArray, the
    // snapshot type and SMI-S credentials (password kPassword). Then the
    // journal, the captured lines and the debug-break record are cleared.
    // Fatal failures when the object does not initialise as a client.
    void InitRemoteClient(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util,
                          OMSYMAPISnapType eType = OMSYMAPI_SNAPTYPE_MIRROR);

    // The host configuration value "~Hostmod"/name.
    void SetHostmod(const std::string& name, const std::string& value);

    std::string m_sDir;   // per-test temporary directory
    std::string m_sHome;  // SYMAPI home with shlib/libsymapi64.so
    std::unique_ptr<OMSO::LogCapture> m_pLog;
};

// Text of every captured line, for failure messages and secret checks.
std::string AllLines(const OMSO::LogCapture& log);

}  // namespace accesstest
