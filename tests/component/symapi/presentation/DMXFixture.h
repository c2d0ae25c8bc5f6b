// Fixture for DMX presentation: an access object without auto-provisioning
// on a seeded DMX array whose masking database already knows the host's HBA
// on one director port, with devices bound there, a login history, and an
// SRDF partner that presents nothing to this host.
#pragma once

#include <string>

#include "AccessFixture.h"

namespace accesstest {

// The host's HBA port (its only initiator) and initiators of other hosts.
extern const char* const kHostWWN;
extern const char* const kOtherWWN;   // masked on 10-0 and 2-1
extern const char* const kOpenWWN;    // masked on 9-0, which checks no access at device level

// The scenario; microcode is the array's microcode version text.
nlohmann::json DMXScenario(const std::string& microcode = "5773.163.103");

class DMXTest : public AccessTest {
protected:
    void SetUp() override;
    // Replaces the SAN with the scenario and forgets the journal and log.
    void Reseed(const nlohmann::json& scenario);
    // The masking records of a device on every director port, as "wwn@dir-port".
    std::vector<std::string> MaskRecords(const std::string& device);
    // The library values of the SymConfigChangeControl calls journalled, in order.
    std::vector<int> ControlActions();

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
};

}  // namespace accesstest
