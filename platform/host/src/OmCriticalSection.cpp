/*
 * Wraps a mutex; leave() may follow only an enter() that returned true.
 */
#include "host/OmCriticalSection.h"

bool OmCriticalSectionH::enter(bool wait) {
    if (wait) {
        mutex_.lock();
        return true;
    }
    return mutex_.try_lock();
}

void OmCriticalSectionH::leave() {
    mutex_.unlock();
}
