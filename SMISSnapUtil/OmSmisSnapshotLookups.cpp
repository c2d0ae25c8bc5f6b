// The snapshot object's sync-path and property lookups: each one frame
// (field check, connection, the OmCimUtil lookup of the same purpose,
// disconnection) around one lookup. Their names hide OmCimUtil's, whose
// forms they call qualified.
#include "OmCimUtil.h"
#include "OmSmisSnapshot.h"
#include "OmSmisSnapshotFrame.h"

namespace OM_SMIS_SNAP {

int Snapshot::GetSyncPathFromSource(std::map<std::string, std::string>& targets, bool, std::string label) {
    static const char kTag[] = "Snapshot::GetSyncPathFromSource";
    if (m_SystemName.empty() || (m_SourceDev.empty() && m_SourceDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return -1;
    }
    // The lookup walks from the source's path: a source known by its UUID
    // alone has none, and the lookup answers -1.
    return RunConnected(kTag, -1, [&]() -> int {
        return OmCimUtil::GetAllSyncPathFromSource(m_Connection, m_SourceDevPath, label, targets);
    }, true, true);
}

int Snapshot::GetSyncPathFromTarget() {
    static const char kTag[] = "Snapshot::GetSyncPathFromTarget";
    if (m_SystemName.empty() || (m_TargetDev.empty() && m_TargetDevPath.empty())) {
        FieldsRefused(kTag, "Invalid Parameters");
        return -1;
    }
    return RunConnected(kTag, -1, [&]() -> int {
        return OmCimUtil::GetSyncPathFromTarget(m_Connection, m_TargetDevPath, m_SyncPath, m_SourceDevPath, m_SourceDev);
    }, true, true);
}

int Snapshot::GetSyncPathFromTargetAndSource() {
    static const char kTag[] = "Snapshot::GetSyncPathFromTargetAndSource";
    if (m_SystemName.empty() || m_TargetDevPath.empty() || m_SourceDevPath.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        return -1;
    }
    return RunConnected(kTag, -1, [&]() -> int {
        return OmCimUtil::GetSyncPathFromTargetAndSource(m_Connection, m_TargetDevPath, m_SourceDevPath, m_SyncPath);
    }, true, true);
}

bool Snapshot::ObjectOfTheSystem(const char* tag, const std::string& objectPath, std::string* own) {
    OmSystemScope scope;
    Pegasus::CIMObjectPath found;
    if (ScopeOfSystem(m_Connection, m_SystemName, scope, tag))
        found = ResolveInScope(m_Connection, scope, OmScopeKind::Object, objectPath, tag, "Object");
    if (!found.getClassName().isNull()) {
        if (own != nullptr) *own = found.toString().str();
        return true;
    }
    setErrorMsg(OM_SMIS_ERR_OBJECT_NOT_FOUND,
                Format(kSnapShortText, "%s: object is not of system %s", tag, m_SystemName.c_str()).c_str());
    return false;
}

std::string Snapshot::GetSnapObjectProperty(std::string objectPath, std::string property) {
    static const char kTag[] = "Snapshot::GetSnapObjectProperty";
    if (m_SystemName.empty() || objectPath.empty() || property.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        return std::string();
    }
    std::string value;
    RunConnected(kTag, -1, [&]() -> int {
        std::string own;
        if (!ObjectOfTheSystem(kTag, objectPath, &own)) return -1;
        Pegasus::CIMInstance instance;
        try {
            instance = m_Connection.GetInstance(Pegasus::CIMObjectPath(Pegasus::String(own)));
        } catch (const Pegasus::CIMException& e) {
            // The provider says the object is not there: no value, and why.
            if (e.getCode() != Pegasus::CIM_ERR_NOT_FOUND || m_Connection.HasFailedQuestion()) throw;
            setErrorMsg(OM_SMIS_ERR_OBJECT_NOT_FOUND,
                        (std::string(kTag) + ": object " + objectPath + " not found").c_str());
            return -1;
        }
        value = GetCIMProp(instance, Pegasus::String(property));
        if (OmIsSecretName(property))
            DEBUG_TRACE_NORMAL(kTag, "Property [%s]", property.c_str());
        else
            DEBUG_TRACE_NORMAL(kTag, "Property [%s], Value [%s]", property.c_str(), value.c_str());
        return 0;
    });
    return value;
}

int Snapshot::SetSnapObjectProperty(std::string objectPath, std::string property, std::string value) {
    static const char kTag[] = "Snapshot::SetSnapObjectProperty";
    if (m_SystemName.empty() || objectPath.empty() || property.empty()) {
        FieldsRefused(kTag, "Invalid Parameters");
        return -1;
    }
    const int result = RunConnected(kTag, -1, [&]() -> int {
        // The provider's own path of the object is the one changed.
        std::string own;
        if (!ObjectOfTheSystem(kTag, objectPath, &own)) return -1;
        if (UpdateInstanceProp(m_Connection, own, property, value) != 0) return 0;
        // The value of a property named like a secret never reaches a line.
        if (OmIsSecretName(property))
            DEBUG_TRACE(kTag, "Could not set the property [%s] of [%s]", property.c_str(), objectPath.c_str());
        else
            DEBUG_TRACE(kTag, "Could not set the property [%s] of [%s] to [%s]", property.c_str(), objectPath.c_str(),
                        value.c_str());
        return -1;
    });
    // The host is told of the failure, as of every other of this call.
    if (result != 0 && m_LastError != 0) DEBUG_SET_ERROR(m_LastError, m_LastErrorMsg.c_str());
    return result;
}

}  // namespace OM_SMIS_SNAP
