// Process-wide locks of the SMI-S layer: OmCriticalSection owns one host
// lock object (OmCriticalSectionH, recursive), OmCriticalSectionLock holds
// it for one scope and releases it on every way out, exceptions included.
//
// The layer's shared locks are function-local statics of the classes that
// use them (OmCimConnection::m_ConnLock() guards HTTPS connects), built on
// first use, so nothing can throw while the library is being loaded.
#pragma once

class OmCriticalSectionH;

class OmCriticalSection {
public:
    // Creates the host lock object; throws the text
    // "Not enough memory to initialize OmCriticalSection" (const char*)
    // when it cannot be created.
    OmCriticalSection();
    ~OmCriticalSection();
    OmCriticalSection(const OmCriticalSection&) = delete;
    OmCriticalSection& operator=(const OmCriticalSection&) = delete;

    // wait true blocks until the lock is held; false only tries. Returns
    // what the host lock returns (whether it is held now).
    bool enter(bool wait);
    void leave();

private:
    OmCriticalSectionH* m_pLock = nullptr;
};

class OmCriticalSectionLock {
public:
    // Enters the lock (waiting) unless the pointer is null.
    explicit OmCriticalSectionLock(OmCriticalSection* lock);
    ~OmCriticalSectionLock();
    OmCriticalSectionLock(const OmCriticalSectionLock&) = delete;
    OmCriticalSectionLock& operator=(const OmCriticalSectionLock&) = delete;

private:
    OmCriticalSection* m_pCriticalSection;
};
