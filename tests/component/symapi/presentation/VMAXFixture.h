// Fixture for VMAX presentation: an access object with auto-provisioning on a
// seeded VMAX array (and an SRDF partner), and smis-sim as a process of its
// own on the same simulated SAN, reached with the SMI-S settings of the
// engine context. Every captured line is checked for the SMI-S password at
// the end of each test.
#pragma once

#include <string>
#include <vector>

#include "AccessFixture.h"
#include "SmisSimProcess.h"

namespace accesstest {

// The host's HBA port and initiators of other hosts; in byte order
// kHBA2 < kHBA3 < kHBA4 < kHBA1.
extern const char* const kHBA1;  // the host's own port: ig_h1 (views mv_b, mv_a)
extern const char* const kHBA2;  // ig_h2 (view mv_c), and second in ig_h2b (view mv_d)
extern const char* const kHBA3;  // ig_noview, in no view
extern const char* const kHBA4;  // in no initiator group
extern const char* const kSmisPassword;

nlohmann::json VMAXScenario();

class VMAXTest : public AccessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Initialises an object for kArray with the SMI-S settings of smis-sim.
    int Init(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, const char* szContext = nullptr,
             bool bServing = false);
    // Replaces the SAN with the scenario; forgets journal, request log and lines.
    void Reseed(const nlohmann::json& scenario);
    // Queues one scripted answer of smis-sim ("result METHOD args...").
    void Script(const std::string& method, const std::vector<std::string>& args);
    // The membership changes smis-sim received, as "<method> <array>/<group>".
    std::vector<std::string> Changes();
    // The parameter names of the i-th method call.
    std::vector<std::string> ParamNames(std::size_t i);
    // Members of a storage group as the library lists them (SymStorGrpGet),
    // read by an object of its own on kArray or, with bRemote, the partner.
    std::vector<std::string> Members(const std::string& group, bool bRemote = false);

    SmisSimProcess m_smis;
    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    OMSYMAPI m_api;
    std::unique_ptr<OMSO::HostSnapInfo> m_pReaderSnap;
    OMSO::HostOSUtil m_readerUtil;
    OMSYMAPI m_reader;
};

}  // namespace accesstest
