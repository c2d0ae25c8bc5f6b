// Dynamic-library handle: opens a shared library, looks up its symbols and
// closes it again, reporting failures as host error records.
#pragma once

#include <string>

#include "host/LuUtils.h"

class CLuLibrary {
public:
    explicit CLuLibrary(bool bFreeOnDestroy = false);
    virtual ~CLuLibrary();

    CLuLibrary(const CLuLibrary&) = delete;
    CLuLibrary& operator=(const CLuLibrary&) = delete;

    // Opens the library with every symbol resolved at once. A handle already
    // held is freed first. The flag has no effect.
    CLuError Load(const char* szPath, bool bUnused = false);
    // Like Load, but in a link-map namespace of its own.
    CLuError LoadThirdParty(const char* szPath, bool bUnused = false);
    // Looks a symbol up; the address is null unless the lookup succeeds.
    CLuError GetAddress(const char* szName, void*& pAddress);
    // Closes the held handle; success when none is held.
    CLuError Free();
    void FreeOnDestroy(bool bFree);

    static std::string GetLibraryNameForName(const char* szName);
    static void SetInDBExec();

    bool IsLoaded() const { return m_hLibrary != nullptr; }

    static bool m_bInDBExec;

private:
    CLuError Open(const char* szPath, const char* szFunction, bool bNewNamespace);

    void* m_hLibrary = nullptr;
    bool m_bFreeOnDestroy = false;
};
