// Fixture of the target-selection tests: a VMAX array with the source 00100
// (configuration 1, 1000 cylinders), a second standard 000F0 of the same
// size, and the configured group "OM_Protection_Group" holding the BCVs 00200
// and 00300, the virtual device 00400 and the thin target 00500 (all 1000
// cylinders); an SRDF partner array with the source's R2 00100.
#pragma once

#include <string>
#include <vector>

#include "AccessFixture.h"

namespace accesstest {

extern const char* const kGroup;  // "OM_Protection_Group"

// How the snap-engine settings place the targets.
enum class Mode {
    Default,      // configured group as it is (STD devices count for clone and VP snap)
    SourceGroup,  // the source's own group
    Managing,     // group-managing: only the configured group
    Ungrouped,    // group-managing plus devices in no group
    Remote,       // targets on the SRDF partner, from the configured group
};

enum Technology { kMirror = 0, kSnap = 1, kClone = 2, kVPSnap = 3 };
const char* TechName(int tech);

class SelectionTest : public AccessTest {
public:
    // The base scenario; edits change it before Seed.
    static nlohmann::json Scenario();
    // The device entry named (canonical name) of an array of the scenario.
    static nlohmann::json& Device(nlohmann::json& scenario, const std::string& name, int array = 0);
    static void AddDevice(nlohmann::json& scenario, const std::string& name, int config, int cylinders = 1000,
                          int array = 0);
    static void AddMember(nlohmann::json& scenario, const std::string& group, const std::string& device,
                          const std::string& kind, int array = 0);
    static void RemoveMember(nlohmann::json& scenario, const std::string& device, int array = 0);

protected:
    void SetUp() override;

    // Initialises m_api in the mode (after seeding).
    void Init(Mode mode = Mode::Default);
    // Sets up the descriptor for the mode and initialises api with it (0 on
    // success); the journal is left as it is.
    int InitApi(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, Mode mode);
    // A request with one element per source.
    static _OMSYMAPICreateCopyParamsList Request(const std::vector<std::string>& sources);
    // Runs the technology's entry (of m_api, or of api).
    int Reserve(int tech, _OMSYMAPICreateCopyParamsList& request);
    static int Reserve(OMSYMAPI& api, int tech, _OMSYMAPICreateCopyParamsList& request);
    // Journal lines of pair-control calls.
    std::size_t ControlCalls();

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    std::unique_ptr<OMSYMAPI> m_pApi;
};

}  // namespace accesstest
