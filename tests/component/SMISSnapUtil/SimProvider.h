// What the SMI-S utility tests do with an in-process smis-sim: a server of a
// provider on a loopback ephemeral port answering the Basic credentials
// given, the connection settings of one of its namespaces, and injected CIM
// errors.
#pragma once

#include "OmCimom.h"

#include <smissim/Faults.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <memory>
#include <string>

namespace smistest {

// The provider's server, started.
inline std::unique_ptr<smissim::SimServer> startServer(std::shared_ptr<smissim::Provider> provider,
                                                       const std::string& user, const std::string& password) {
    smissim::ServerOptions o;
    o.user = user;
    o.password = password;
    auto server = std::make_unique<smissim::SimServer>(o, std::move(provider));
    server->start();
    return server;
}

// Connection settings of namespace ns on the server.
inline OmCimomParams cimomOf(const smissim::SimServer& server, const std::string& ns, const std::string& user,
                             const std::string& password) {
    OmCimomParams p;
    p.m_Address = "127.0.0.1";
    p.m_Port = server.port();
    p.m_NameSpace = ns;
    p.m_UserName = user;
    p.m_Password = password;
    return p;
}

// The next `count` calls of `operation` answer `code` ("injected").
inline void failNext(smissim::SimServer& server, Pegasus::CIMStatusCode code, const char* operation, int count = 1) {
    smissim::CimErrorRule rule;
    rule.code = code;
    rule.description = "injected";
    rule.operation = operation;
    rule.remaining = count;
    server.faults().addCimError(rule);
}

}  // namespace smistest
