// Fixture for the group, view and masking tests: an access object initialised
// on a seeded VMAX array with groups and views, and an SRDF partner whose
// groups differ, so the journal and the records tell the arrays apart.
#pragma once

#include "AccessFixture.h"
#include "OMSYMAPIFunctions.h"

namespace accesstest {

// Initiator WWNs of the scenario (16 lower-case digits).
extern const char* const kWWN1;  // in ig1, shown by mv1
extern const char* const kWWN2;  // in ig2, a child of ig_parent
extern const char* const kWWN3;  // in no group

nlohmann::json GroupsScenario();

class GroupsTest : public AccessTest {
protected:
    void SetUp() override;
    // Journal lines of one function since the last clear, as made in this test.
    std::vector<nlohmann::json> CallsOf(const std::string& fn) { return Calls(fn); }

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
};

}  // namespace accesstest
