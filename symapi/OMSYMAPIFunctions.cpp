// The SYMAPI function table: library path rules, registration, loading and
// binding of every entry point.
#include "OMSYMAPIFunctions.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "OMSYMAPISnapLog.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"

namespace {

// Finds the SYMAPI shared library on disk, opens it, fills a table of callable entries with the
// addresses looked up by name, and keeps a per-thread record of calls that answered a code other
// than 0. A table's Load registers its entries once, asks GetLibName for a path and hands path and
// table to SYMAPILoader, which walks the table with Begin and Next. If that fails, one more round
// runs with the alternate library name. Entries may be called after Load has answered 0; their
// failures then reach the functions that name or pass on failed calls.
const char* const kLoadTag = "SYMAPI_FunctionSet::Load";
const char* const kGetLibNameTag = "SYMAPI_FunctionSet_SYMAPI::GetLibName";
const char* const kLoaderTag = "SYMAPILoader::Load";

const char* const kConfigSection = "EventManager";
const char* const kLibNameKey = "SYMAPI_LIB_NAME";
const char* const kHomeDirKey = "SYMAPI_HOME_DIR";
const char* const kStandardLibName = "libsymapi64.so";
const char* const kAlternateLibName = "libsymapi.so";
const char* const kStandardHomeDir = "/opt/emc/SYMCLI";
const char* const kLibSubDir = "/shlib/";

// Keeps a bound SYMAPI library loaded for the life of the process: one extra
// handle per library path, opened once and never closed. Tables and their
// loaders then come and go freely; closing their own handles only drops the
// dynamic loader's reference count.
void KeepLoadedForProcess(const std::string& sPath) {
    // The lock covers lookup and insertion together, so two threads binding the same path cannot
    // both open it. The map is reached through a pointer that is never deleted, so no static
    // destructor drops the handles while the process is ending.
    static std::mutex s_mutex;
    static std::map<std::string, std::unique_ptr<CLuLibrary>>* s_pPinned =
        new std::map<std::string, std::unique_ptr<CLuLibrary>>();
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_pPinned->count(sPath) != 0) {
        return;
    }
    auto pLibrary = std::make_unique<CLuLibrary>(false);
    // A path is recorded after a successful open; a failed one leaves no entry, so the next call
    // for that path tries again.
    if (!pLibrary->Load(sPath.c_str()).IsError()) {
        (*s_pPinned)[sPath] = std::move(pLibrary);
    }
}

}  // namespace

// Each thread has its own record, so noting and forgetting need no lock, and a failure on one
// thread is invisible to the others.
SymapiCallFailure& LastSymapiCallFailure() {
    thread_local SymapiCallFailure last;
    return last;
}

const SymapiCallFailure::Call* SymapiCallFailedSince(unsigned long long nCountBefore) {
    // nCountBefore is nCount as the caller read it before its step. With 3 read before, a new
    // failure gets nAt 4 and is returned; if that one is forgotten, the record brought back has
    // nAt 3 or less and the answer is nullptr. Forget does not lower nCount, so the numbers keep
    // rising.
    const SymapiCallFailure::Call& last = LastSymapiCallFailure().last;
    return last.szName == nullptr || last.nAt <= nCountBefore ? nullptr : &last;
}

std::string SymapiFailuresText(unsigned long long nCountBefore) {
    const SymapiCallFailure& failure = LastSymapiCallFailure();
    std::string sText;
    // The older call comes first, so the receiver can note the entries in reading order and end up
    // with the same last one. The third record, earlier, is not written.
    for (const SymapiCallFailure::Call* call : {&failure.before, &failure.last}) {
        if (call->szName == nullptr || call->nAt <= nCountBefore) continue;
        if (!sText.empty()) sText += ";";
        sText += std::string(call->szName) + " " + std::to_string(call->nCode);
    }
    return sText;
}

namespace {

// The table's own text of a SYMAPI name, or nullptr for a name not in it.
const char* SymapiTableName(const std::string& sName) {
    // The names are string literals from the same list that builds the table. The pointer handed
    // back therefore outlives the text being parsed, which Call::szName needs because it stores
    // the pointer alone.
    static const char* const kNames[] = {
#define OMSYMAPI_NAME_OF_ENTRY(Suffix, Name) #Name,
        OMSYMAPI_FUNCTION_LIST(OMSYMAPI_NAME_OF_ENTRY)
#undef OMSYMAPI_NAME_OF_ENTRY
    };
    for (const char* szName : kNames)
        if (sName == szName) return szName;
    return nullptr;
}

}  // namespace

// Splits the text at ";" and each entry at its first blank, then notes the entries that pass every
// check. "SymStorGrpGet 194;Other" notes SymStorGrpGet with 194, skips "Other" for want of a
// blank, and answers 1.
int NoteSymapiFailuresText(const std::string& sText) {
    const std::size_t kMaxEntries = 2;
    const std::size_t kMaxEntryLength = 80;
    int nNoted = 0;
    std::size_t nSeen = 0;
    std::size_t nFrom = 0;
    while (nFrom < sText.size() && nSeen < kMaxEntries) {
        std::size_t nEnd = sText.find(';', nFrom);
        if (nEnd == std::string::npos) nEnd = sText.size();
        const std::string sEntry = sText.substr(nFrom, nEnd - nFrom);
        nFrom = nEnd + 1;
        // Counted before the checks, so a rejected entry also uses up one of the two places and a
        // long text cannot keep the loop running.
        ++nSeen;
        const std::size_t nBlank = sEntry.find(' ');
        if (sEntry.size() > kMaxEntryLength || nBlank == std::string::npos) continue;
        const char* szName = SymapiTableName(sEntry.substr(0, nBlank));
        const std::string sCode = sEntry.substr(nBlank + 1);
        // Eleven characters are enough for the longest 32-bit value, "-2147483648".
        if (szName == nullptr || sCode.empty() || sCode.size() > 11) continue;
        // strtol would also accept leading white space or a plus sign; this check keeps both out.
        if (sCode[0] != '-' && (sCode[0] < '0' || sCode[0] > '9')) continue;
        char* pEnd = nullptr;
        errno = 0;
        const long nCode = std::strtol(sCode.c_str(), &pEnd, 10);
        // Zero means success and so cannot be a failure's code. A lone "-" converts nothing,
        // leaves pEnd on the sign and is dropped here. The range test matters where long has 64
        // bits, since errno would not report 2147483648 there.
        if (errno != 0 || pEnd == nullptr || *pEnd != '\0' || nCode == 0 || nCode < INT32_MIN || nCode > INT32_MAX)
            continue;
        LastSymapiCallFailure().Note(szName, static_cast<int>(nCode));
        ++nNoted;
    }
    return nNoted;
}

// ---------------------------------------------------------------------------
// SYMAPI_FunctionSet
// ---------------------------------------------------------------------------

SYMAPI_FunctionSet::SYMAPI_FunctionSet(OMSO::SnapInfo* pLogger)
    : m_pLogger(pLogger), m_cursor(m_entries.end()) {}

// The derived table's members, which m_entries points at, are already destroyed when this runs, so
// the entries must not be touched here.
SYMAPI_FunctionSet::~SYMAPI_FunctionSet() {
    // The library itself stays mapped (see KeepLoadedForProcess); only this
    // table's own loader and handle go.
    delete m_pLoader;
    m_pLoader = nullptr;
    m_bRegistered = false;
    m_bLoaded = false;
}

int SYMAPI_FunctionSet::Load(const std::string& sHomeDir) {
    // Register is virtual and cannot reach the derived table from the base constructor, so it
    // waits for the first Load. The flag stops a repeated Load after a failure from appending
    // every entry twice.
    if (!m_bRegistered) {
        Register();
        m_bRegistered = true;
    }
    if (m_bLoaded) {
        return 0;
    }
    if (m_pLoader == nullptr) {
        m_pLoader = new SYMAPILoader(m_pLogger);
    }

    bool bAlternate = false;
    std::string sPath;
    for (;;) {
        sPath.clear();
        if (GetLibName(sHomeDir, sPath, bAlternate) != 0) {
            OmSymLog(m_pLogger, 2, kLoadTag, "Failed to get SYMAPI library name");
            return 1;
        }
        if (m_pLoader->Load(sPath, this) == 0) {
            m_bLoaded = true;
            return 0;
        }
        if (bAlternate) {
            OmSymLog(m_pLogger, 2, kLoadTag, "Failed to load SYMAPI library with alternate name [%s]",
                     sPath.c_str());
            return 1;
        }
        OmSymLog(m_pLogger, 2, kLoadTag, "Failed to load SYMAPI library [%s], trying alternate name",
                 sPath.c_str());
        bAlternate = true;
    }
}

SYMAPI_Function* SYMAPI_FunctionSet::Begin() {
    // The cursor belongs to the table, not to the caller, so one walk at a time is possible: a
    // nested Begin restarts the outer walk.
    m_cursor = m_entries.begin();
    return m_cursor == m_entries.end() ? nullptr : *m_cursor;
}

SYMAPI_Function* SYMAPI_FunctionSet::Next() {
    if (m_cursor == m_entries.end()) {
        return nullptr;
    }
    ++m_cursor;
    return m_cursor == m_entries.end() ? nullptr : *m_cursor;
}

// ---------------------------------------------------------------------------
// SYMAPI_FunctionSet_SYMAPI
// ---------------------------------------------------------------------------

SYMAPI_FunctionSet_SYMAPI::SYMAPI_FunctionSet_SYMAPI(OMSO::SnapInfo* pLogger)
    : SYMAPI_FunctionSet(pLogger) {}

SYMAPI_FunctionSet_SYMAPI::~SYMAPI_FunctionSet_SYMAPI() = default;

void SYMAPI_FunctionSet_SYMAPI::Register() {
// Stores addresses of this object's own members, which is why a table cannot be copied: the copy's
// list would point into the first table.
#define OMSYMAPI_REGISTER_ENTRY(Suffix, Name) Append(&Name);
    OMSYMAPI_FUNCTION_LIST(OMSYMAPI_REGISTER_ENTRY)
#undef OMSYMAPI_REGISTER_ENTRY
}

int SYMAPI_FunctionSet_SYMAPI::GetLibName(const std::string& sHomeDir, std::string& sPath,
                                          bool bAlternate) {
    sPath.clear();

    std::string sLibName;
    // A configured name wins in both rounds of Load; bAlternate chooses between the two built-in
    // names when none is configured.
    if (OMPlatformInfo().getString(kConfigSection, kLibNameKey, sLibName)) {
        OmSymLog(m_pLogger, 0, kGetLibNameTag, "Registry key found [%s\\%s] = [%s]", kConfigSection,
                 kLibNameKey, sLibName.c_str());
    } else {
        sLibName = bAlternate ? kAlternateLibName : kStandardLibName;
        OmSymLog(m_pLogger, 0, kGetLibNameTag, "Using standard library name [%s]", sLibName.c_str());
    }

    std::string sConfiguredHome;
    if (OMPlatformInfo().getString(kConfigSection, kHomeDirKey, sConfiguredHome)) {
        OmSymLog(m_pLogger, 0, kGetLibNameTag, "Registry key found [%s\\%s] = [%s]", kConfigSection,
                 kHomeDirKey, sConfiguredHome.c_str());
        // The configured home goes before the caller's, and the built-in one comes last. A home of
        // "/opt/emc/SYMCLI" with the standard name gives "/opt/emc/SYMCLI/shlib/libsymapi64.so".
        // The first two are not tested for existence here; a wrong one shows up when the loader
        // opens it.
        sPath = sConfiguredHome + kLibSubDir + sLibName;
    } else if (!sHomeDir.empty()) {
        OmSymLog(m_pLogger, 0, kGetLibNameTag, "Snap config for SYMAPI_HOME_DIR found [%s]",
                 sHomeDir.c_str());
        sPath = sHomeDir + kLibSubDir + sLibName;
    } else {
        sPath = std::string(kStandardHomeDir) + kLibSubDir + sLibName;
        OmSymLog(m_pLogger, 0, kGetLibNameTag, "Trying standard path [%s]", sPath.c_str());
        if (!CLuPath::Exists(sPath.c_str())) {
            OmSymLog(m_pLogger, 2, kGetLibNameTag, "Failed to find EMC Library Path");
            sPath.clear();
            return 1;
        }
    }

    OmSymLog(m_pLogger, 1, kGetLibNameTag, "EMC library [%s] will be loaded.", sPath.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// SYMAPILoader
// ---------------------------------------------------------------------------

SYMAPILoader::SYMAPILoader(OMSO::SnapInfo* pLogger) : CLuLibrary(true), m_pLogger(pLogger) {}

SYMAPILoader::~SYMAPILoader() { UnLoad(); }

// Lowers the flag alone, so the next Load opens and binds again; addresses already stored in a
// table stay as they are.
void SYMAPILoader::UnLoad() { m_bLoaded = false; }

int SYMAPILoader::Load(std::string sPath, SYMAPI_FunctionSet* pFunctions) {
    if (m_bLoaded) {
        return 0;
    }
    CLuError err = CLuLibrary::Load(sPath.c_str());
    if (err.IsError()) {
        OmSymLog(m_pLogger, 2, kLoaderTag, "Failed to load library [%s] Error [%s]", sPath.c_str(),
                 err.AsString());
        return 1;
    }

    bool bMissing = false;
    // The walk goes on after a miss, so the log names every entry point that could not be found
    // and not just the first.
    for (SYMAPI_Function* pEntry = pFunctions->Begin(); pEntry != nullptr; pEntry = pFunctions->Next()) {
        void* pAddress = nullptr;
        CLuError lookup = GetAddress(pEntry->GetName(), pAddress);
        if (lookup.IsError()) {
            OmSymLog(m_pLogger, 2, kLoaderTag, "Failed to load entry point [%s] Error [%s]",
                     pEntry->GetName(), lookup.AsString());
            bMissing = true;
        }
        pEntry->SetAddress(pAddress);
    }
    if (bMissing) {
        return 1;
    }
    // Pinned after all entries are bound, so a library lacking some of them is not held for the
    // life of the process.
    KeepLoadedForProcess(sPath);
    m_bLoaded = true;
    OmSymLog(m_pLogger, 1, kLoaderTag, "Loaded SYMAPI library [%s]", sPath.c_str());
    return 0;
}

EarlierActivation JudgeEarlierActivation(int nRefusal, bool bEveryPairActivated, bool bRecordNamesPairs) {
    // The refusal alone does not prove an earlier activation; the read-back must agree. Code 194
    // with every pair activated but no matching record gives kNeedsNewPrepare, while the same code
    // with one pair not activated gives kNotSo.
    if (nRefusal != SYMAPI_C_INVALID_STATE && nRefusal != SYMAPI_C_ALREADY_IN_STATE) return EarlierActivation::kNotSo;
    if (!bEveryPairActivated) return EarlierActivation::kNotSo;
    return bRecordNamesPairs ? EarlierActivation::kTakenUp : EarlierActivation::kNeedsNewPrepare;
}
