/*
 * Decides whether host texts name the same provider by splitting off ports, comparing names
 * without regard to ASCII letter case and matching numeric addresses from the resolver.
 * OmIsProviderHost judges one host against the data handed to it and resolves nothing itself.
 * OmSameProvider does the lookups and then applies OmIsProviderHost in both directions. No state
 * is kept between calls, so asking again about two unequal names resolves them again.
 */
#include "OmProviderHost.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

bool SameHostText(const std::string& a, const std::string& b) {
    // Folds A to Z alone, so the result does not depend on the process locale.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void OmSplitHost(const std::string& host, std::string& name, std::string& port) {
    name = host;
    port.clear();
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        // A '[' without its ']' leaves the whole text as the name and the port empty.
        if (close == std::string::npos) return;
        name = host.substr(1, close - 1);
        if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
        return;
    }
    const std::size_t colon = host.find(':');
    // With no colon or more than one there is no port to split: "array1:5988" gives "array1" and
    // "5988", while "fe80::1" stays whole.
    if (colon == std::string::npos || host.find(':', colon + 1) != std::string::npos) return;
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
}

bool OmIsProviderHost(const std::string& host, const OmProviderHost& own) {
    if (host.empty()) return true;
    std::string name, port;
    OmSplitHost(host, name, port);
    for (const std::string& answered : own.answered) {
        if (SameHostText(host, answered)) return true;
        std::string answeredName, answeredPort;
        OmSplitHost(answered, answeredName, answeredPort);
        // A host without a port matches on the name alone: "array1" matches an answered
        // "array1:5989", but "array1:5988" does not.
        if (port.empty() && !name.empty() && SameHostText(name, answeredName)) return true;
    }
    if (name.empty() || (!port.empty() && port != own.port)) return false;
    std::string address, addressPort;
    OmSplitHost(own.address, address, addressPort);
    if (SameHostText(name, address)) return true;
    for (const std::string& resolved : own.resolved)
        if (SameHostText(name, resolved)) return true;
    return false;
}

std::vector<std::string> OmResolvedAddresses(const std::string& name, std::size_t most) {
    std::vector<std::string> out;
    if (name.empty()) return out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps the resolver from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
    for (const addrinfo* a = found; a != nullptr && out.size() < most; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (raw == nullptr || inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
        // Keeps the resolver's order; a repeated address does not count towards the limit.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    freeaddrinfo(found);
    return out;
}

bool OmSameProvider(const std::string& addressA, const std::string& portA, const std::string& addressB,
                    const std::string& portB) {
    std::string nameA, textPortA, nameB, textPortB;
    OmSplitHost(addressA, nameA, textPortA);
    OmSplitHost(addressB, nameB, textPortB);
    const std::string a = textPortA.empty() ? portA : textPortA;
    const std::string b = textPortB.empty() ? portB : textPortB;
    if (!a.empty() && !b.empty() && a != b) return false;
    // Must come before the calls below, because OmIsProviderHost accepts an empty host as the
    // provider's own.
    if (nameA.empty() || nameB.empty()) return false;
    if (SameHostText(nameA, nameB)) return true;
    const std::vector<std::string> resolvedA = OmResolvedAddresses(nameA), resolvedB = OmResolvedAddresses(nameB);
    // Each host by the other's rule, on no port (compared above).
    if (OmIsProviderHost(nameA, OmProviderHost{nameB, "", resolvedB, {}}) ||
        OmIsProviderHost(nameB, OmProviderHost{nameA, "", resolvedA, {}}))
        return true;
    for (const std::string& r : resolvedA)
        if (std::find(resolvedB.begin(), resolvedB.end(), r) != resolvedB.end()) return true;
    return false;
}
