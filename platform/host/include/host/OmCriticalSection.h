// The host's lock primitive: one recursive lock per object, usable across
// all threads of the process. The plug-in wraps it in its own
// OmCriticalSection / OmCriticalSectionLock.
#pragma once

#include <mutex>

class OmCriticalSectionH {
public:
    OmCriticalSectionH() = default;
    OmCriticalSectionH(const OmCriticalSectionH&) = delete;
    OmCriticalSectionH& operator=(const OmCriticalSectionH&) = delete;

    // wait true: blocks until the lock is held, returns true.
    // wait false: takes the lock only when free; returns whether it did.
    // The same thread may enter again; every enter needs one leave.
    bool enter(bool wait = true);
    void leave();

private:
    std::recursive_mutex mutex_;
};
