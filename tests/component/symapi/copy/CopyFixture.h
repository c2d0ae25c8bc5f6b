// Fixture of the copy-session tests: an access object initialised on a seeded
// array with standard devices, clone targets, virtual devices, BCVs and thin
// devices, a foreign device group, and an SRDF partner with a mirror pair.
#pragma once

#include <string>
#include <vector>

#include "AccessFixture.h"

namespace accesstest {

// A SAVE pool name of exactly 31 characters (seeded) and one of 32.
extern const char* const kPool31;
extern const char* const kPool32;

nlohmann::json CopyScenario();

class CopyTest : public AccessTest {
protected:
    void SetUp() override;
    // Initialises m_api; with bManageGroup the descriptor lets the engine move
    // devices into the host device group "HostDG".
    void Init(bool bManageGroup = false);

    static _OMSYMAPIDevBCVControlInfo Step(const std::string& source, const std::string& target, int action,
                                           std::uint64_t flags = 0, std::uint64_t flags2 = 0);
    // Journal lines of several functions, in call order.
    std::vector<nlohmann::json> CallsOf(const std::vector<std::string>& functions);
    // The state of the session between two devices (-1 when there is none).
    long long PairState(const std::string& source, const std::string& target, const std::string& array = kArray);
    // Milliseconds of every host sleep since the test began.
    static std::vector<unsigned int> Pauses();

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
};

}  // namespace accesstest
