// Shared set-up of the SYMAPI binding tests: a fresh directory per test, the
// simulated SYMAPI library placed as <dir>/shlib/<name>, the host
// configuration, the virtual clock and the lines logged through a descriptor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include "TempDir.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"
#include "OMSYMAPIFunctions.h"
#include "records/OMSYMAPILocalRecords.h"

namespace bindingtest {

namespace fs = std::filesystem;

// The directory the build puts the simulated SYMAPI libraries in.
inline std::string SimLibDir() { return SYMSIM_LIB_DIR; }

// Built names of the simulated library and of its variant that lacks two of
// the names the table binds.
const char* const kSimLib = "libsymapi64.so";
const char* const kSimLibLacking = "libsymapi64_missing2.so";
const char* const kSimLibLackingNames[] = {"SymHostEnvGet", "SymApiVersion"};

using omtest::TempDir;

// Places a built library file under <home>/shlib/<name> (a symbolic link, so
// that every test of the process shares the library's one mapping).
inline std::string PlaceLibrary(const std::string& sHome, const std::string& sName,
                                const std::string& sBuiltName) {
    fs::create_directories(fs::path(sHome) / "shlib");
    fs::path target = fs::path(sHome) / "shlib" / sName;
    fs::create_symlink(fs::path(SimLibDir()) / sBuiltName, target);
    return target.string();
}

// The texts of the lines a descriptor logged, optionally only those
// containing a part.
inline std::vector<std::string> Lines(const OMSO::HostSnapInfo& snap, const std::string& sPart = "") {
    std::vector<std::string> out;
    for (const auto& r : snap.logLines()) {
        if (sPart.empty() || r.text.find(sPart) != std::string::npos) {
            out.push_back(r.text);
        }
    }
    return out;
}

inline bool Logged(const OMSO::HostSnapInfo& snap, const std::string& sText, int nLevel, const std::string& sTag) {
    for (const auto& r : snap.logLines()) {
        if (r.text == sText && r.level == nLevel && r.tag == sTag) {
            return true;
        }
    }
    return false;
}

// Host configuration and clock reset around every test.
class HostEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        OMSO::HostSleep::setHook(nullptr);
    }
    void TearDown() override {
        OMSO::HostSleep::setHook(nullptr);
        OMSO::HostSleep::reset();
        OMPlatformInfo::reset();
    }
    static void SetConfig(const std::string& sSection, const std::string& sName, const std::string& sValue) {
        OMPlatformInfo::setValue(sSection, sName, sValue);
    }

    TempDir m_dir{"om-binding"};
    OMSO::HostSnapInfo m_snap{"binding-test"};
};

// The control API of the simulated library, bound from the same file the
// table loads, so that both share one mapping and so one journal.
class SimControl {
public:
    explicit SimControl(const std::string& sLibPath = SimLibDir() + "/" + kSimLib) {
        m_hLib = dlopen(sLibPath.c_str(), RTLD_NOW);
        if (m_hLib == nullptr) {
            ADD_FAILURE() << "cannot open the simulated library: " << dlerror();
            return;
        }
        Bind(m_setDir, "symsim_set_dir");
        Bind(m_reset, "symsim_reset");
        Bind(m_fault, "symsim_fault");
        Bind(m_holdDbLock, "symsim_hold_db_lock");
        Bind(m_lockDb, "symsim_lock_db");
        Bind(m_unlockDb, "symsim_unlock_db");
        Bind(m_journal, "symsim_journal");
        Bind(m_journalClear, "symsim_journal_clear");
        Bind(m_openSessions, "symsim_open_sessions");
        Bind(m_free, "symsim_free");
        Bind(m_lastError, "symsim_last_error");
    }
    ~SimControl() {
        if (m_hLib != nullptr) {
            dlclose(m_hLib);
        }
    }

    // Fresh state in the directory: no arrays, faults or journal.
    void Use(const std::string& sDir) {
        ASSERT_EQ(0, m_setDir(sDir.c_str())) << m_lastError();
        ASSERT_EQ(0, m_reset()) << m_lastError();
    }
    void Fault(const char* szFunction, int nCode, int nSkip, int nCount) {
        ASSERT_EQ(0, m_fault(szFunction, nCode, nSkip, nCount, nullptr)) << m_lastError();
    }
    void HoldDbLock(int nAttempts) { ASSERT_EQ(0, m_holdDbLock(nAttempts)) << m_lastError(); }
    int LockDb(bool bExclusive) { return m_lockDb(bExclusive ? 1 : 0); }
    int UnlockDb(int nToken) { return m_unlockDb(nToken); }
    int OpenSessions() { return m_openSessions(); }
    void ClearJournal() { ASSERT_EQ(0, m_journalClear()) << m_lastError(); }

    // Every journaled call, oldest first.
    nlohmann::json Journal() {
        char* szText = m_journal();
        if (szText == nullptr) {
            ADD_FAILURE() << "no journal: " << m_lastError();
            return nlohmann::json::array();
        }
        nlohmann::json j = nlohmann::json::parse(szText);
        m_free(szText);
        return j;
    }
    // The functions of the journaled calls, oldest first, optionally only
    // those of the given names.
    std::vector<std::string> Calls(const std::vector<std::string>& only = {}) {
        std::vector<std::string> out;
        for (const auto& entry : Journal()) {
            std::string sFunction = entry.value("fn", "");
            if (only.empty() || std::find(only.begin(), only.end(), sFunction) != only.end()) {
                out.push_back(sFunction);
            }
        }
        return out;
    }

    // The access modes of the journaled SymInitV calls, oldest first.
    std::vector<int> InitModes() {
        std::vector<int> out;
        for (const auto& entry : Journal()) {
            if (entry.value("fn", "") == "SymInitV") {
                out.push_back(entry.at("args").at("accessMode").get<int>());
            }
        }
        return out;
    }
    // The codes of the journaled calls of one function, oldest first.
    std::vector<int> Codes(const std::string& sFunction) {
        std::vector<int> out;
        for (const auto& entry : Journal()) {
            if (entry.value("fn", "") == sFunction) {
                out.push_back(entry.at("rc").get<int>());
            }
        }
        return out;
    }

private:
    template <typename Fn>
    void Bind(Fn& fn, const char* szName) {
        fn = reinterpret_cast<Fn>(dlsym(m_hLib, szName));
        if (fn == nullptr) {
            ADD_FAILURE() << "control function missing: " << szName;
        }
    }

    void* m_hLib = nullptr;
    int (*m_setDir)(const char*) = nullptr;
    int (*m_reset)() = nullptr;
    int (*m_fault)(const char*, int, int, int, const char*) = nullptr;
    int (*m_holdDbLock)(int) = nullptr;
    int (*m_lockDb)(int) = nullptr;
    int (*m_unlockDb)(int) = nullptr;
    char* (*m_journal)() = nullptr;
    int (*m_journalClear)() = nullptr;
    int (*m_openSessions)() = nullptr;
    void (*m_free)(char*) = nullptr;
    const char* (*m_lastError)() = nullptr;
};

// A loaded table over the simulated library placed in a fresh directory,
// with fresh simulator state.
class SimEnvironment : public HostEnvironment {
protected:
    void SetUp() override {
        HostEnvironment::SetUp();
        m_sLibPath = PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLib);
        SetConfig("EventManager", "SYMAPI_HOME_DIR", m_dir.path());
        m_sim.Use(m_dir.path() + "/state");
        m_pTable = std::make_unique<SYMAPI_FunctionSet_SYMAPI>(&m_snap);
        ASSERT_EQ(0, m_pTable->Load(""));
        m_sim.ClearJournal();
    }
    void TearDown() override {
        HostEnvironment::TearDown();
    }

    _OMSYMAPISessionInfo SessionInfo() {
        _OMSYMAPISessionInfo info;
        info.pFunctions = m_pTable.get();
        info.sAppVendor = "Ombrel";
        info.eAccessMode = OMSYMAPI_ACCMODE_NONE;
        info.pLogger = &m_snap;
        return info;
    }

    std::string m_sLibPath;
    SimControl m_sim;
    std::unique_ptr<SYMAPI_FunctionSet_SYMAPI> m_pTable;
};

}  // namespace bindingtest
