// The SMI-S snapshot object, so far as the carrier of one CIM connection and
// the array's system name. Its base SmisAction gives it the SMI-S commands,
// which it runs on its own connection.
//
// OM_SMIS_SNAP::Snapshot owns an OmCimConnection that starts disconnected
// with the default parameters, and the system-name text of the array it
// works on. SetArrayInfo takes both over from an OmArrayParams without
// connecting. Destroying the object does not disconnect: the owner calls
// OmCimConnection::DisconnectCimom first (the connection's own destructor
// then only releases a client that is still held).
#pragma once

#include "OmCimConnection.h"
#include "OmCimom.h"
#include "SmisAction.h"

#include <string>

namespace OM_SMIS_SNAP {

class Snapshot : public SmisAction {
public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Copies the system name and, through OmCimom::SetCimom, the CIMOM
    // parameters into the connection; no request is made.
    void SetArrayInfo(OmArrayParams& params);

    OmCimConnection m_CimConnection;
    std::string m_SystemName;
};

}  // namespace OM_SMIS_SNAP
