/*
 * Drives the simulated SYMAPI library for access-object tests through control functions looked up
 * in the installed library file. SetUp installs that file once per test program, then gives each
 * test its own state directory and host configuration, and starts the log capture last. The
 * helpers reach the simulator through Ctl and g_libPath, so they work only after SetUp has stored
 * that path. Seeding, faults, pair states and knobs go in as plain calls that must return 0, while
 * pairs and the journal come back as JSON text that is parsed and then released through the
 * library.
 */
#include "AccessFixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "host/EvDebug.h"
#include "host/OMPlatformInfo.h"
#include "symsim/control.h"
#include "symsim/layout.h"

namespace accesstest {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to this source file.
const char* const kArray = "000197900123";
const char* const kRemoteArray = "000197900456";
const char* const kProxy = "proxy.example";
const char* const kPassword = "Pa55-w0rd_SMIS";

namespace {

// The control API bound from the installed library file.
struct Control {
    void* handle = nullptr;
    decltype(&symsim_set_dir) setDir = nullptr;
    decltype(&symsim_reset) reset = nullptr;
    decltype(&symsim_seed) seed = nullptr;
    decltype(&symsim_fault) fault = nullptr;
    decltype(&symsim_clear_faults) clearFaults = nullptr;
    decltype(&symsim_journal) journal = nullptr;
    decltype(&symsim_journal_clear) journalClear = nullptr;
    decltype(&symsim_open_sessions) openSessions = nullptr;
    decltype(&symsim_last_error) lastError = nullptr;
    decltype(&symsim_free) free = nullptr;
    decltype(&symsim_set_pair_state) setPairState = nullptr;
    decltype(&symsim_set_knob) setKnob = nullptr;
    decltype(&symsim_pairs) pairs = nullptr;
};

template <class F>
void Bind(void* h, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(h, name));
    if (out == nullptr) throw std::runtime_error(std::string("control function missing: ") + name);
}

// Opens and binds on the first call only; later calls return the same object and do not look at
// path. That is enough because the library path is set once per test program.
Control& Ctl(const std::string& path) {
    static Control c;
    if (c.handle == nullptr) {
        // The access object never closes the library; neither do we, so the
        // mapping (and the simulator's process state) is shared.
        c.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (c.handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        Bind(c.handle, "symsim_set_dir", c.setDir);
        Bind(c.handle, "symsim_reset", c.reset);
        Bind(c.handle, "symsim_seed", c.seed);
        Bind(c.handle, "symsim_fault", c.fault);
        Bind(c.handle, "symsim_clear_faults", c.clearFaults);
        Bind(c.handle, "symsim_journal", c.journal);
        Bind(c.handle, "symsim_journal_clear", c.journalClear);
        Bind(c.handle, "symsim_open_sessions", c.openSessions);
        Bind(c.handle, "symsim_last_error", c.lastError);
        Bind(c.handle, "symsim_free", c.free);
        Bind(c.handle, "symsim_set_pair_state", c.setPairState);
        Bind(c.handle, "symsim_set_knob", c.setKnob);
        Bind(c.handle, "symsim_pairs", c.pairs);
    }
    return c;
}

// Empty until the first SetUp installs the library.
std::string g_libPath;

}  // namespace

std::string AllLines(const OMSO::LogCapture& log) { return log.dump(); }

void AccessTest::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "om_access_XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in the string's own buffer, so templ
    // holds the real directory name afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(templ.data()));
    m_sDir = templ;
    m_sHome = m_sDir + "/symapi";

    // Every test uses the same installed path, so the library is mapped once;
    // the directory goes when the test program ends.
    struct SharedHome {
        std::string sDir;
        ~SharedHome() {
            std::error_code ec;
            // The error_code overload does not throw, which matters in a destructor that runs at
            // program exit. The name is empty when no library directory was made.
            if (!sDir.empty()) std::filesystem::remove_all(sDir, ec);
        }
    };
    static SharedHome shared;
    // True until the directory has been made, which is normally in the first test. Later tests
    // find the name set and reuse the installed file.
    if (shared.sDir.empty()) {
        std::string templ2 = (std::filesystem::temp_directory_path() / "om_access_lib_XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(templ2.data()));
        shared.sDir = templ2;
        g_libPath = symsim::installLibrary(shared.sDir + "/symapi", "libsymapi64.so");
    }
    m_sHome = shared.sDir + "/symapi";

    OMPlatformInfo::reset();
    // The library comes from the shared home, while the netcnfg file, the log directory and the
    // simulator state lie in this test's own directory and go with it in TearDown.
    OMPlatformInfo::setValue("EventManager", "SYMAPI_HOME_DIR", m_sHome);
    OMPlatformInfo::setValue("EventManager", "SYMAPI_LIB_NAME", "libsymapi64.so");
    OMPlatformInfo::setValue("EventManager", "SYMAPI_NETCNFG_PATH", m_sDir + "/netcnfg");
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", m_sDir);
    OMPlatformInfo::setValue("OMSOHost", "VirtualSleep", "1");
    OMPlatformInfo::setValue("~Hostmod", "nSymmDBLockRetryAttempts", "2");

    Control& c = Ctl(g_libPath);
    // The state directory is chosen before the reset, so that the reset works on this test's
    // directory and not on the one the previous test used.
    ASSERT_EQ(0, c.setDir((m_sDir + "/state").c_str())) << c.lastError();
    ASSERT_EQ(0, c.reset()) << c.lastError();
    m_pLog.reset(new OMSO::LogCapture());
}

void AccessTest::TearDown() {
    m_pLog.reset();
    // The default runner is set on the class, not on an object, so one installed by a test would
    // otherwise still be there in the next test.
    OMSO::HostOSUtil::setDefaultRemoteRunner(nullptr);
    OMPlatformInfo::reset();
    std::error_code ec;
    std::filesystem::remove_all(m_sDir, ec);
}

void AccessTest::Seed(const nlohmann::json& scenario) {
    Control& c = Ctl(g_libPath);
    nlohmann::json s = scenario;
    // Works on a copy because the scenario is const. A scenario that brings its own mode keeps it;
    // only a missing one becomes "replace".
    if (!s.contains("mode")) s["mode"] = "replace";
    ASSERT_EQ(0, c.seed(s.dump().c_str())) << c.lastError();
}

void AccessTest::Fault(const std::string& function, int code, int count, int skip) {
    Control& c = Ctl(g_libPath);
    // The control function takes skip before count, the reverse of this helper. Fault("SymShow",
    // 5, 2, 1) passes 5, 1, 2: one call goes through, then two return 5.
    ASSERT_EQ(0, c.fault(function.c_str(), code, skip, count, nullptr)) << c.lastError();
}

void AccessTest::SetPairState(const std::string& source, const std::string& target, long long state,
                              const std::string& kind, const std::string& array) {
    Control& c = Ctl(g_libPath);
    ASSERT_EQ(0, c.setPairState(array.c_str(), source.c_str(), target.c_str(), state, -1, kind.c_str()))
        << c.lastError();
}

void AccessTest::SetKnob(const std::string& name, long long value, const std::string& array) {
    Control& c = Ctl(g_libPath);
    ASSERT_EQ(0, c.setKnob(array.c_str(), name.c_str(), value)) << c.lastError();
}

nlohmann::json AccessTest::Pairs(const std::string& device, const std::string& array) {
    Control& c = Ctl(g_libPath);
    char* text = c.pairs(array.c_str(), device.c_str());
    if (text == nullptr) {
        // ASSERT macros need a void function, so a failure is recorded without ending the test and
        // the caller gets an empty array to go on with.
        ADD_FAILURE() << "pairs: " << c.lastError();
        return nlohmann::json::array();
    }
    nlohmann::json j = nlohmann::json::parse(text);
    // The text belongs to the library and goes back through its own free function. The parsed JSON
    // is a separate copy, so it outlives the text.
    c.free(text);
    return j;
}

nlohmann::json AccessTest::Journal() {
    Control& c = Ctl(g_libPath);
    char* text = c.journal();
    if (text == nullptr) {
        ADD_FAILURE() << "journal: " << c.lastError();
        return nlohmann::json::array();
    }
    nlohmann::json j = nlohmann::json::parse(text);
    c.free(text);
    return j;
}

void AccessTest::ClearJournal() {
    Control& c = Ctl(g_libPath);
    ASSERT_EQ(0, c.journalClear()) << c.lastError();
}

std::vector<nlohmann::json> AccessTest::Calls(const std::string& function) {
    std::vector<nlohmann::json> out;
    for (const auto& line : Journal()) {
        // A line without "fn" counts as an empty name instead of throwing. Matches are copied out
        // in journal order.
        if (line.value("fn", "") == function) out.push_back(line);
    }
    return out;
}

int AccessTest::OpenSessions() { return Ctl(g_libPath).openSessions(); }

std::unique_ptr<OMSO::HostSnapInfo> AccessTest::NewSnap(const std::string& name) {
    return std::unique_ptr<OMSO::HostSnapInfo>(new OMSO::HostSnapInfo(name));
}

// The result holds plain pointers to snap and util, so both must outlive its use.
_OMSYMAPIInitParams AccessTest::LocalInitParams(OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, bool bServing) {
    util.setFirstDescriptor(&snap);
    _OMSYMAPIInitParams params;
    params.pSnapInfo = &snap;
    params.pOSUtil = &util;
    params.nJobId = 7;
    params.bServingRemote = bServing;
    params.context.sSymmId = kArray;
    params.context.sRemoteSymmId = kRemoteArray;
    return params;
}

int AccessTest::InitLocal(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, const char* szContext,
                          bool bServing) {
    _OMSYMAPIInitParams params = LocalInitParams(snap, util, bServing);
    // The return code goes to the caller unchecked, so a test can also expect initialisation to
    // fail.
    return api.Initialize(params, szContext);
}

void AccessTest::InitRemoteClient(OMSYMAPI& api, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util,
                                  OMSYMAPISnapType eType) {
    // The proxy name has to be on the descriptor before Initialize runs, as the object is expected
    // to be a client straight afterwards.
    snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
    util.setFirstDescriptor(&snap);
    _OMSYMAPIInitParams params;
    params.pSnapInfo = &snap;
    params.pOSUtil = &util;
    params.context.eSnapshotType = eType;
    params.context.sSymmId = kArray;
    params.context.sSMISHost = "smis.example";
    params.context.sSMISUser = "admin";
    params.context.sSMISPwd = kPassword;
    // A fatal failure returns from this helper only; the calling test goes on unless it checks for
    // it.
    ASSERT_EQ(0, api.Initialize(params, nullptr)) << AllLines(*m_pLog);
    ASSERT_TRUE(api.RunsRemotely());
    ClearJournal();
    m_pLog->clear();
    EvDebug::resetDebugBreakCalls();
}

void AccessTest::SetHostmod(const std::string& name, const std::string& value) {
    OMPlatformInfo::setValue("~Hostmod", name, value);
}

}  // namespace accesstest
