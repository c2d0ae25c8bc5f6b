// The one rule for when two texts name one SMI-S provider's host: used by
// the connection (which paths a provider answered are its own) and by the
// host program (whether a kept snapshot object was made for the provider a
// job names now). Plain text and name resolution only: no CIM client.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What names one provider's host on a connection: the address the
// connection was given, with its port, the addresses that address resolves
// to, and the hosts the provider itself wrote in the paths it answered on
// it (a provider writes its own host name or address, which need not be
// what the user typed).
struct OmProviderHost {
    std::string address, port;
    std::vector<std::string> resolved;  // numeric addresses, as inet_ntop writes them
    std::vector<std::string> answered;  // host texts as the provider wrote them ("name" or "name:port")
};

// Whether the host part of a path names this provider: an empty host; a
// host the provider wrote in an answer (ignoring letter case), or its name
// without a port; the address or one of the addresses it resolves to
// (ignoring letter case, IPv6 brackets aside), alone or with the
// connection's port. Any other host, or another port, is another provider's.
bool OmIsProviderHost(const std::string& host, const OmProviderHost& own);

// A host text split into its name and port: "[v6]:port", "name:port", or a
// bare IPv6 address (more than one ':') without a port.
void OmSplitHost(const std::string& host, std::string& name, std::string& port);

// The numeric addresses (as inet_ntop writes them, each once, at most
// `most`) a host name resolves to; none when it resolves to nothing.
std::vector<std::string> OmResolvedAddresses(const std::string& name, std::size_t most = 16);

// Whether two providers, each an address text (a port in it wins) and the
// port it is reached on ("" unknown), are one: one port (unless either is
// unknown) and one host by OmIsProviderHost, either way round, with what
// each address resolves to; two names that resolve to a common address are
// one host too. Nothing is resolved when the names are one text.
bool OmSameProvider(const std::string& addressA, const std::string& portA, const std::string& addressB,
                    const std::string& portB);
