/*
 * Passes enter and leave on to the host's lock object and ties them to a scope.
 */
#include "OmCriticalSection.h"

#include <host/OmCriticalSection.h>

#include <new>

// With nothrow a failed allocation gives null instead of std::bad_alloc, so the caller gets the
// text below, which a handler for std::exception does not catch.
OmCriticalSection::OmCriticalSection() : m_pLock(new (std::nothrow) OmCriticalSectionH()) {
    if (m_pLock == nullptr) throw "Not enough memory to initialize OmCriticalSection";
}

OmCriticalSection::~OmCriticalSection() {
    delete m_pLock;
    m_pLock = nullptr;
}

bool OmCriticalSection::enter(bool wait) {
    return m_pLock != nullptr && m_pLock->enter(wait);
}

void OmCriticalSection::leave() {
    if (m_pLock != nullptr) m_pLock->leave();
}

OmCriticalSectionLock::OmCriticalSectionLock(OmCriticalSection* lock) : m_pCriticalSection(lock) {
    if (m_pCriticalSection != nullptr) m_pCriticalSection->enter(true);
}

OmCriticalSectionLock::~OmCriticalSectionLock() {
    if (m_pCriticalSection != nullptr) m_pCriticalSection->leave();
}
