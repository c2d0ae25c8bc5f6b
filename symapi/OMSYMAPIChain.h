// The library hands out lists as chains of records linked by `next`. A chain
// that does not end within kMaxChainEntries entries is looping or damaged:
// its reader fails with kEndlessChainLine instead of answering with a cut
// list.
#ifndef OM_SYMAPI_OMSYMAPICHAIN_H
#define OM_SYMAPI_OMSYMAPICHAIN_H

#include <cstddef>

constexpr std::size_t kMaxChainEntries = 65536;

// Level 2, with the library function's name and kMaxChainEntries.
constexpr const char* kEndlessChainLine = "%s returned a list that does not end within %zu entries";

// Calls visit(entry) for every entry from pFirst on; false, after
// kMaxChainEntries visits, when the chain goes on.
template <class T, class F>
bool WalkChain(const T* pFirst, F&& visit) {
    std::size_t nSeen = 0;
    for (const T* p = pFirst; p != nullptr; p = p->next) {
        if (nSeen == kMaxChainEntries) {
            return false;
        }
        ++nSeen;
        visit(*p);
    }
    return true;
}

#endif
