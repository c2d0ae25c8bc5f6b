#include "OmSmisSnapshot.h"

namespace OM_SMIS_SNAP {

Snapshot::Snapshot() = default;

Snapshot::~Snapshot() = default;

void Snapshot::SetArrayInfo(OmArrayParams& params) {
    m_SystemName = params.m_SystemName;
    m_CimConnection.m_Cimom.SetCimom(params);
}

}  // namespace OM_SMIS_SNAP
