// Dynamic-library handle over the operating system's dynamic loader.
#include "LuUtils/LuLibrary.h"

#include <dlfcn.h>

#include "host/FXError.h"

namespace {

const char* const kUnit = "LuUtils/LuLibrary";

// dlerror hands out the pending text and clears it, so each failure may call this only once. The
// fallback keeps a null pointer out of the "%s" formats.
const char* LoaderErrorText() {
    const char* szText = dlerror();
    return szText != nullptr ? szText : "unknown error";
}

}  // namespace

bool CLuLibrary::m_bInDBExec = false;

CLuLibrary::CLuLibrary(bool bFreeOnDestroy) { FreeOnDestroy(bFreeOnDestroy); }

// A destructor has no way to report an error, so the result of Free is dropped; a caller that
// needs it must call Free itself.
CLuLibrary::~CLuLibrary() {
    if (m_bFreeOnDestroy) {
        (void)Free();
    }
}

CLuError CLuLibrary::Open(const char* szPath, const char* szFunction, bool bNewNamespace) {
    (void)Free();
    // The name goes both to the loader and into a "%s" format, so null is replaced first.
    const char* szName = szPath != nullptr ? szPath : "";
    // Clears text left by an earlier loader call, so that a failure below reports its own cause.
    dlerror();
    void* hLibrary = nullptr;
#ifdef LM_ID_NEWLM
    // LM_ID_NEWLM is a macro and so can be tested at compile time; where it is undefined,
    // LoadThirdParty opens exactly as Load does.
    if (bNewNamespace) {
        hLibrary = dlmopen(LM_ID_NEWLM, szName, RTLD_NOW);
    } else {
        hLibrary = dlopen(szName, RTLD_NOW);
    }
#else
    (void)bNewNamespace;
    hLibrary = dlopen(szName, RTLD_NOW);
#endif
    if (hLibrary == nullptr) {
        return FXErrorUtil::ErrorErrNo(FXCodeLocation(kUnit, szFunction, __LINE__), 14, "Failed to load module %s:%s",
                                       szName, LoaderErrorText());
    }
    m_hLibrary = hLibrary;
    return CLuError::Success();
}

CLuError CLuLibrary::Load(const char* szPath, bool /*bUnused*/) { return Open(szPath, "Load", false); }

CLuError CLuLibrary::LoadThirdParty(const char* szPath, bool /*bUnused*/) {
    return Open(szPath, "LoadThirdParty", true);
}

CLuError CLuLibrary::GetAddress(const char* szName, void*& pAddress) {
    // Cleared before any check, so each failing return leaves the caller with null.
    pAddress = nullptr;
    if (m_hLibrary == nullptr) {
        return FXErrorUtil::ErrorWin32(FX_CODE_LOCATION(kUnit), 87, "Module handle is NULL");
    }
    const char* szSymbol = szName != nullptr ? szName : "";
    // Needed for the check after dlsym: stale text would make a successful lookup look failed.
    dlerror();
    void* pFound = dlsym(m_hLibrary, szSymbol);
    // A symbol may legitimately resolve to null; only the loader's error
    // text tells a missing name apart.
    const char* szError = dlerror();
    if (szError != nullptr) {
        return FXErrorUtil::ErrorErrNo(FX_CODE_LOCATION(kUnit), 14, "Failed to get address of %s:%s", szSymbol,
                                       szError);
    }
    pAddress = pFound;
    return CLuError::Success();
}

CLuError CLuLibrary::Free() {
    if (m_hLibrary == nullptr) {
        return CLuError::Success();
    }
    dlerror();
    // On failure the handle is kept: IsLoaded stays true and Free can be called again.
    if (dlclose(m_hLibrary) != 0) {
        return FXErrorUtil::ErrorErrNo(FX_CODE_LOCATION(kUnit), 22, "Failed to free module. %s", LoaderErrorText());
    }
    m_hLibrary = nullptr;
    return CLuError::Success();
}

void CLuLibrary::FreeOnDestroy(bool bFree) { m_bFreeOnDestroy = bFree; }

std::string CLuLibrary::GetLibraryNameForName(const char* szName) {
    // "abc" gives "libabc.so"; null gives "lib.so".
    return FXString::Format("lib%s.so", szName != nullptr ? szName : "");
}

void CLuLibrary::SetInDBExec() { m_bInDBExec = true; }
