/*
 * Measures one call by reading three CPU counters twice, in the constructor and again in finish(),
 * and reporting how far each grew. The meter must be built just before the call and finish() run
 * on the same thread, since the thread clock reads whichever thread asks.
 */
#include "CpuMeter.h"

#include <dlfcn.h>
#include <link.h>
#include <time.h>

#include <set>
#include <string>

#include "host/SanHost.h"

namespace snaphost {

namespace {

unsigned long long threadCpuNs() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(ts.tv_nsec);
}

// Returning 0 keeps dl_iterate_phdr going. An object listed without a name, as the main program
// is, gets skipped because libraryCounter() opens objects by name.
int collectName(struct dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
    return 0;
}

}  // namespace

std::optional<unsigned long long> CpuMeter::libraryCounter() {
    std::set<std::string> names;
    ::dl_iterate_phdr(collectName, &names);
    using Counter = int (*)(unsigned long long*);
    // Stays empty until one counter answers with 0, so that no counter at all differs from a
    // counter standing at zero.
    std::optional<unsigned long long> total;
    std::set<void*> seen;
    for (const auto& name : names) {
        // Only objects already loaded: RTLD_NOLOAD never maps a new one.
        void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        auto counter = reinterpret_cast<Counter>(::dlsym(handle, "symsim_own_cpu_ns"));
        unsigned long long ns = 0;
        // One library reached under two names counts once.
        if (counter && seen.insert(reinterpret_cast<void*>(counter)).second && counter(&ns) == 0)
            total = total.value_or(0) + ns;
        ::dlclose(handle);
    }
    return total;
}

CpuMeter::CpuMeter() {
    library0_ = libraryCounter();
    san0_ = OMSO::SanHost::ownCpuNs();
    thread0_ = threadCpuNs();
}

CpuFigures CpuMeter::finish() const {
    CpuFigures f;
    const unsigned long long thread1 = threadCpuNs();
    // The differences are unsigned: with a start of 500 and a failed second read of 0, plain
    // subtraction would wrap to a huge figure, so 0 is reported.
    f.entryThreadNs = thread1 > thread0_ ? thread1 - thread0_ : 0;
    const auto library1 = libraryCounter();
    // A library loaded during the call started its counter at zero.
    if (library1) f.libraryNs = *library1 > library0_.value_or(0) ? *library1 - library0_.value_or(0) : 0;
    const unsigned long long san1 = OMSO::SanHost::ownCpuNs();
    f.sanHostNs = san1 > san0_ ? san1 - san0_ : 0;
    return f;
}

}  // namespace snaphost
