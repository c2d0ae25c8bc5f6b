// Building the per-call engine object from a batch of descriptors, on the
// simulated SAN: the simulated SYMAPI library installed in a SYMAPI home, a
// fresh state directory per test, the arrays known to the host through each
// descriptor's array information.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OMSYMAPI.h"
#include "engine/EngineConstruction.h"
#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"
#include "symsim/control.h"
#include "symsim/layout.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace engine_construction_test {

namespace {

const char kArray[] = "000197900123";
const char kPassword[] = "Pa55-w0rd-never-logged";

// The pointer types come from the simulator's own declarations through decltype, so a changed
// signature there changes them here too. The suite fills the struct once, and because the handle
// is never closed the pointers stay usable until the last test.
struct Control {
    void* handle = nullptr;
    decltype(&symsim_set_dir) setDir = nullptr;
    decltype(&symsim_reset) reset = nullptr;
    decltype(&symsim_seed) seed = nullptr;
    decltype(&symsim_last_error) lastError = nullptr;
};

class EngineConstructionTest : public ::testing::Test {
protected:
    // Runs once before the first test, since the installed library is shared by the whole suite.
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, which is why templ is a
    // mutable std::string and is read again afterwards.
    static void SetUpTestSuite() {
        std::string templ = (std::filesystem::temp_directory_path() / "om_engine_lib_XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(templ.data()));
        s_libDir = templ;
        s_home = s_libDir + "/symapi";
        const std::string lib = symsim::installLibrary(s_home, "libsymapi64.so");
        // Bound from the installed file, so the engine object and the test
        // share one mapping and one simulator state.
        s_ctl.handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(nullptr, s_ctl.handle) << ::dlerror();
        s_ctl.setDir = reinterpret_cast<decltype(s_ctl.setDir)>(::dlsym(s_ctl.handle, "symsim_set_dir"));
        s_ctl.reset = reinterpret_cast<decltype(s_ctl.reset)>(::dlsym(s_ctl.handle, "symsim_reset"));
        s_ctl.seed = reinterpret_cast<decltype(s_ctl.seed)>(::dlsym(s_ctl.handle, "symsim_seed"));
        s_ctl.lastError = reinterpret_cast<decltype(s_ctl.lastError)>(::dlsym(s_ctl.handle, "symsim_last_error"));
        // dlsym gives null for a missing symbol, and the tests call these pointers without looking
        // again, so the suite stops here if one is absent.
        ASSERT_TRUE(s_ctl.setDir && s_ctl.reset && s_ctl.seed && s_ctl.lastError);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(s_libDir, ec);
    }

    // The order matters: the test's directory must exist first, because several platform values
    // and the simulator's state path are built from it. The state directory is then chosen before
    // the reset and the seeding, so that both apply to this test's state and not to the previous
    // one's.
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "om_engine_XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(templ.data()));
        m_dir = templ;
        OMPlatformInfo::reset();
        OMPlatformInfo::setValue("EventManager", "SYMAPI_HOME_DIR", s_home);
        OMPlatformInfo::setValue("EventManager", "SYMAPI_LIB_NAME", "libsymapi64.so");
        OMPlatformInfo::setValue("EventManager", "SYMAPI_NETCNFG_PATH", m_dir + "/netcnfg");
        OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", m_dir);
        OMPlatformInfo::setValue("OMSOHost", "VirtualSleep", "1");
        OMPlatformInfo::setValue("~Hostmod", "bSymmVerboseLogging", "1");
        ASSERT_EQ(0, s_ctl.setDir((m_dir + "/state").c_str())) << s_ctl.lastError();
        ASSERT_EQ(0, s_ctl.reset()) << s_ctl.lastError();
        // One array is seeded, under the same identifier that the descriptors' array information
        // uses, so a construction with kId finds it.
        nlohmann::json scenario = {
            {"mode", "replace"},
            {"arrays", {{{"symmId", kArray}, {"model", "VMAX-1SE"}, {"microcode", "5876.229.145"}}}}};
        ASSERT_EQ(0, s_ctl.seed(scenario.dump().c_str())) << s_ctl.lastError();
        // The capture starts after the set-up, so log checks concern what the test body causes.
        // TearDown drops it first, before the platform values are reset.
        m_log.reset(new OMSO::LogCapture());
    }
    void TearDown() override {
        m_log.reset();
        OMPlatformInfo::reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // A batch of descriptors, each with a unique identifier (null: none) and
    // the host's array information for kArray with the given engine type.
    void Batch(const std::vector<const char*>& ids, int engineId = 28) {
        // Entries are appended, not replaced, so a test that builds several batches must clear
        // both vectors in between.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto s = std::make_unique<OMSO::HostSnapInfo>("snap" + std::to_string(i));
            // The device letter counts up from b: index 0 gives /dev/sdb and index 2 gives
            // /dev/sdd. Past index 24 the character would no longer be a letter.
            s->setSourcePath("/dev/sd" + std::string(1, static_cast<char>('b' + i)));
            if (ids[i]) s->setMetadata(0, ids[i]);
            s->setArrayInfo(kArray, "{arrayId:" + std::string(kArray) + ",engineId:" + std::to_string(engineId) +
                                        ",hostName:smis1,hostUserName:admin,hostPassword:" + kPassword + "}");
            // The raw pointer is taken before the owner is moved into the vector. It stays valid
            // when the vector grows, because the descriptor itself does not move.
            m_ptrs.push_back(s.get());
            m_snaps.push_back(std::move(s));
        }
        m_os.setJobId(77);
    }

    // Runs the batch constructor over the current pointers. The status passed in is the one
    // expected back, as 6, on descriptors that fail.
    std::unique_ptr<OMSYMAPI> Build(_OMSYMAPIReplicationType type = OMSYMAPI_REPL_NONE,
                                    _OMSYMAPIReplicationMode mode = OMSYMAPI_REPL_MODE_SYNC) {
        // Preset to true so that a false seen afterwards must have been written by the call and is
        // not just the member's initial value.
        m_vmware = true;
        return initializeOMSYMAPI(m_ptrs.data(), static_cast<short>(m_ptrs.size()), &m_os,
                                  OMSO::SNAP_STATUS_SNAP_FAILED, m_vmware, type, mode);
    }

    static Control s_ctl;
    static std::string s_libDir, s_home;
    std::string m_dir;
    std::unique_ptr<OMSO::LogCapture> m_log;
    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> m_snaps;
    // Borrowed pointers in the same order as m_snaps, in the array form the constructor takes.
    // Clear the two together, or these would point at destroyed descriptors.
    std::vector<OMSO::SnapInfo*> m_ptrs;
    OMSO::HostOSUtil m_os;
    bool m_vmware = false;
};

Control EngineConstructionTest::s_ctl;
std::string EngineConstructionTest::s_libDir;
std::string EngineConstructionTest::s_home;

// Three parts joined by dashes, beginning with the array identifier. An identifier with just two
// parts is refused with 62033 in the test of failing descriptors.
const char kId[] = "000197900123-0ABC-1F2E";

TEST_F(EngineConstructionTest, EngineTypesGiveSnapshotTypes) {
    // Four engine types are accepted, and 0, 6 and 29 are refused. As 6 follows 5 and 29 follows
    // 28, the accepted values must be matched one by one and not as a range.
    struct Case {
        int engine;
        int snapshotType;  // -1: refused
    } cases[] = {{4, 0}, {5, 1}, {28, 2}, {47, 3}, {6, -1}, {0, -1}, {29, -1}};
    for (const auto& c : cases) {
        m_snaps.clear();
        m_ptrs.clear();
        // Two descriptors, so the refused cases show that the error reaches the whole batch and
        // not just its first entry.
        Batch({kId, kId}, c.engine);
        auto api = Build();
        if (c.snapshotType < 0) {
            EXPECT_EQ(nullptr, api) << c.engine;
            const std::string text = "Failed to initialize OMSYMAPI with error [Unsupported snap engine type [" +
                                     std::to_string(c.engine) + "]]";
            for (const auto& s : m_snaps) {
                EXPECT_EQ(6, s->status());
                EXPECT_EQ(62031, s->errorCode());
                EXPECT_EQ(text, s->errorText());
            }
            EXPECT_TRUE(m_log->contains("Failed to initialize OMSYMAPI for all devices"));
        } else {
            ASSERT_NE(nullptr, api) << c.engine;
            EXPECT_EQ(c.snapshotType, static_cast<int>(api->m_context.eSnapshotType));
            EXPECT_EQ(kArray, api->m_context.sSymmId);
            EXPECT_EQ("smis1", api->m_context.sSMISHost);
            EXPECT_EQ(77, api->m_nJobId);
            EXPECT_TRUE(api->m_bInitialized);
            // Build preset this to true and the source is a plain device path, so the constructor
            // has to clear it.
            EXPECT_FALSE(m_vmware);
            EXPECT_EQ(0, m_snaps[0]->errorCode());
        }
    }
}

// A descriptor whose identifier or array cannot be resolved gets its own error and the search goes
// on, so one good entry is enough for an object. Batch stores array information under kArray
// alone, which is why 000197900456 ends in 62005 while the third descriptor supplies the context.
TEST_F(EngineConstructionTest, FailingDescriptorsAreMarkedAndSkipped) {
    // First: unparseable; second: an array the host does not know; third: fine.
    Batch({"000197900123-0ABC", "000197900456-0ABC-1F2E", kId});
    auto api = Build();
    ASSERT_NE(nullptr, api) << m_log->dump();
    EXPECT_EQ(kArray, api->m_context.sSymmId);
    EXPECT_EQ(6, m_snaps[0]->status());
    EXPECT_EQ(62033, m_snaps[0]->errorCode());
    EXPECT_EQ(6, m_snaps[1]->status());
    EXPECT_EQ(62005, m_snaps[1]->errorCode());
    EXPECT_EQ("Failed to get array info", m_snaps[1]->errorText());
    EXPECT_EQ(0, m_snaps[2]->errorCode());
    EXPECT_TRUE(m_log->contains("OMSYMAPIUtils::initializeOMSYMAPI",
                                "Failed to get array information for array ID [000197900456]"));
}

TEST_F(EngineConstructionTest, UnreadableSourcePathMarksEveryDescriptor) {
    Batch({kId, kId, kId});
    // Only the first path is emptied, yet all three descriptors are expected to carry 62001.
    // Unlike a bad identifier, this failure is not skipped in favour of the next descriptor.
    m_snaps[0]->setSourcePath("");
    EXPECT_EQ(nullptr, Build());
    for (const auto& s : m_snaps) {
        EXPECT_EQ(62001, s->errorCode());
        EXPECT_EQ("Failed to get source device for snap operation", s->errorText());
    }
    EXPECT_TRUE(m_log->contains("Failed to get source device path"));
}

TEST_F(EngineConstructionTest, VMwareSourcesByExactType) {
    // The type is compared with its case: vmware counts and Vmware does not. An object is built in
    // all three cases, so the flag is the sole difference looked at.
    struct Case {
        const char* path;
        bool vmware;
    } cases[] = {{"{hmdtype:vmware,esxHost:esx1}", true},
                 {"{hmdtype:Vmware,esxHost:esx1}", false},
                 {"/dev/sdb", false}};
    for (const auto& c : cases) {
        m_snaps.clear();
        m_ptrs.clear();
        Batch({kId});
        m_snaps[0]->setSourcePath(c.path);
        auto api = Build();
        EXPECT_NE(nullptr, api);
        EXPECT_EQ(c.vmware, m_vmware) << c.path;
    }
}

// Each row differs from the first in type or mode, and at most one context flag follows from it.
// The snap-phases type sets none of the three, just like no replication.
TEST_F(EngineConstructionTest, ReplicationChoicesReachTheContext) {
    struct Case {
        _OMSYMAPIReplicationType type;
        _OMSYMAPIReplicationMode mode;
        bool srdf, both, preventDG;
    } cases[] = {
        {OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC, false, false, false},
        {OMSYMAPI_REPL_SNAP_PHASES, OMSYMAPI_REPL_MODE_SYNC, false, false, false},
        {OMSYMAPI_REPL_REMOTE_PREPARE, OMSYMAPI_REPL_MODE_SYNC, true, false, false},
        {OMSYMAPI_REPL_ACTIVATE_BOTH, OMSYMAPI_REPL_MODE_SYNC, false, true, false},
        {OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_ASYNC, false, false, true},
    };
    // One batch serves all five builds, which also shows that descriptors can be used again after
    // a construction.
    Batch({kId});
    for (const auto& c : cases) {
        auto api = Build(c.type, c.mode);
        ASSERT_NE(nullptr, api);
        EXPECT_EQ(c.srdf, api->m_context.bUseSRDF);
        EXPECT_EQ(c.both, api->m_context.bActivateBothSides);
        EXPECT_EQ(c.preventDG, api->m_context.bPreventDGChanges);
    }
}

TEST_F(EngineConstructionTest, SnapConfigurationOfTheFirstDescriptorAndNoPasswordInTheLog) {
    Batch({kId, kId});
    auto api = Build();
    ASSERT_NE(nullptr, api);
    // With no configuration set, targets may come from another device group. Asking below to move
    // devices to the host's group turns this off and brings in the group's name.
    EXPECT_TRUE(api->m_snapConfig.bPickTargetsFromOtherDG);

    m_snaps[0]->setSnapConfigInt("SMCONFIG_NAME_MOVE_DEVICES_TO_HOST_DEVICE_GROUP", 1);
    m_snaps[0]->setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", "dg7");
    api = Build();
    ASSERT_NE(nullptr, api);
    EXPECT_FALSE(api->m_snapConfig.bPickTargetsFromOtherDG);
    EXPECT_EQ("dg7", api->m_snapConfig.sDeviceGroupName);
    // The password does arrive in the context, so its absence from the log at the end is not
    // merely because it was never read.
    EXPECT_EQ(kPassword, api->m_context.sSMISPwd);

    // A restriction list that yields no entry would allow everything: the
    // object is refused for every descriptor.
    m_snaps[0]->setSnapConfigString("SMCONFIG_NAME_WWPNS_TO_USE", ",");
    EXPECT_EQ(nullptr, Build());
    for (const auto& s : m_snaps) {
        EXPECT_EQ(62031, s->errorCode());
        EXPECT_EQ("Failed to initialize OMSYMAPI with error [Failed to initialize SYMAPI]", s->errorText());
    }
    // The capture has run since set-up, so this covers the two successful builds as well as the
    // refused one.
    EXPECT_FALSE(m_log->contains(kPassword));
}

TEST_F(EngineConstructionTest, ExplicitParametersWithoutALibrary) {
    // The directory is never created, so no library can be found under this home.
    OMPlatformInfo::setValue("EventManager", "SYMAPI_HOME_DIR", m_dir + "/nowhere");
    OMSO::HostSnapInfo snap("snap0");
    _OMSOSymAPIInitParams params;
    params.sSymmId = kArray;
    // Engine type 5 is an accepted one, so the refusal comes from the missing library and not from
    // the type check.
    params.nEngineId = 5;
    params.sHostPassword = kPassword;
    EXPECT_EQ(nullptr, initOMSYMAPI(params, &m_os, &snap, nullptr));
    EXPECT_EQ("Failed to initialize SYMAPI", params.sErrorString);
    // The initialisation reports no failure kind of its own.
    EXPECT_EQ(0, params.nFailureKind);
    EXPECT_FALSE(m_log->contains(kPassword));
}

}  // namespace

}  // namespace engine_construction_test
