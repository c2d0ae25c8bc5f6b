// One SMI-S provider as a connection reaches it (address, port, namespace,
// user): the key of the process-wide lookup caches, so that one provider's
// cached instances are never handed to another. The password is no part of
// it.
#pragma once

#include "OmCimConnection.h"

#include <string>
#include <tuple>

struct OmCimProviderKey {
    std::string address;
    std::string port;
    std::string nameSpace;
    std::string user;

    bool operator<(const OmCimProviderKey& o) const {
        return std::tie(address, port, nameSpace, user) < std::tie(o.address, o.port, o.nameSpace, o.user);
    }

    static OmCimProviderKey Of(const OmCimConnection& conn) {
        return OmCimProviderKey{conn.m_Cimom.GetAddress(), conn.m_Cimom.GetPort(), conn.m_Cimom.GetNameSpace(),
                                conn.m_Cimom.GetUserName()};
    }
};
