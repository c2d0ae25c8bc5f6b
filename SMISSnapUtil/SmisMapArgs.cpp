// The convention of the map-driven commands of SmisAction (the aspect and
// settings-define-state commands): the argument map read without changing
// it, the replication service by "ServicePath" or by system, the method
// invoked into the caller's output list, and the result of the method and of
// the job it may start.
#include "SmisAction.h"

using namespace Pegasus;

namespace {
const char kReplicationService[] = "SNIA_ReplicationService";
}  // namespace

bool SmisMapArgs::Present(const char* key) const { return m_Map.find(key) != m_Map.end(); }

bool SmisMapArgs::Given(const char* key) const {
    auto it = m_Map.find(key);
    return it != m_Map.end() && it->second != "null";
}

std::string SmisMapArgs::Text(const char* key) const {
    auto it = m_Map.find(key);
    return it == m_Map.end() ? std::string() : it->second;
}

Uint16 SmisMapArgs::Number(const char* key) const {
    std::int32_t value = 0;
    OmParseLeadingInt32(Text(key), value);
    return static_cast<Uint16>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

bool SmisAction::FindMapService(OmCimConnection& conn, const SmisMapCommand& row, const SmisMapArgs& args,
                                CIMObjectPath& service) {
    const std::string systemName = args.Text("SystemName");
    if (row.servicePath && args.Given("ServicePath") && !args.Text("ServicePath").empty()) {
        // A text that is no path ends in the handlers; what is sent is the
        // provider's own path of the service (none of another host or
        // namespace); given with a system name, the service must be that
        // system's.
        const std::string text = args.Text("ServicePath");
        service = OwnServicePath(conn, CIMObjectPath(String(text)), row.tag, text);
        if (service.getClassName().isNull()) return false;
        if (systemName.empty()) return true;
        OmSystemScope named;
        if (ScopeOfSystem(conn, systemName, named, row.tag) && RequireInScope(conn, named, service, row.tag, "Service"))
            return true;
        return false;
    }
    if (ValidateSystemName(conn, systemName, kReplicationService, service)) return true;
    DEBUG_TRACE(row.tag, row.serviceNotFound, kReplicationService, systemName.c_str());
    return false;
}

std::string SmisAction::MapScopeSystem(const SmisMapArgs& args, const CIMObjectPath& service) {
    std::string system = args.Text("SystemName");
    if (system.empty()) {
        CIMObjectPath path = service;
        system = GetPropByObjPath(path, "SystemName");
    }
    return system;
}

Uint32 SmisAction::InvokeMapMethod(OmCimConnection& conn, const SmisMapCommand& row, const CIMObjectPath& service,
                                   const SmisInParams& in, Array<CIMParamValue>& out) {
    SmisMethodAnswer answer = InvokeMethod(conn, service, row.method, in, row.tag, row.method, nullptr);
    out = answer.out;
    return answer.retVal;
}

int SmisAction::FinishMapMethod(OmCimConnection& conn, const SmisMapCommand& row, Uint32 retVal,
                                Array<CIMParamValue>& out, const MapJobWatch& watch, const JobOutcome& outcome) {
    if (retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
        DEBUG_TRACE_NORMAL(row.tag, "%s: Job started", row.method);
        PrintParamSet(out, false);
        // A job not watched is not done: the caller finds it under "Job".
        if (!watch.watch) return OM_SMIS_RC_JOB_STARTED;
        // The objects the answer names (the job aside).
        Array<CIMObjectPath> objects;
        for (const CIMParamValue& p : out) {
            const CIMValue v = p.getValue();
            if (v.getType() != CIMTYPE_REFERENCE || v.isNull() || String::equalNoCase(p.getParameterName(), "Job")) continue;
            if (v.isArray()) {
                Array<CIMObjectPath> refs;
                v.get(refs);
                objects.appendArray(refs);
            } else {
                CIMObjectPath ref;
                v.get(ref);
                objects.append(ref);
            }
        }
        const int state = WatchMethodJob(conn, row.tag, row.method, objects.size() > 0 ? objects[0] : CIMObjectPath(),
                                         out, watch.tries, watch.seconds, "what it was to make or change",
                                         outcome ? outcome : ObjectsOutcome(conn, objects), false);
        if (state == OM_SMIS_RC_OK) return OM_SMIS_RC_OK;
        return watch.failResult != 0 ? watch.failResult : state;
    }
    if (retVal == 0) {
        DEBUG_TRACE(row.tag, row.zeroLine, row.method, 0u, 0u);
        PrintParamSet(out, false);
        return OM_SMIS_RC_OK;
    }
    DEBUG_TRACE(row.tag, "%s: Method failed, retVal = %u (0x%x)", row.method, retVal, retVal);
    PrintParamSet(out, true);
    return static_cast<int>(retVal);
}

Array<CIMObjectPath> SmisAction::SettingsStatesOf(OmCimConnection& conn, const CIMObjectPath& aspect) {
    return conn.GetReferenceNames(aspect, String("CIM_SettingsDefineState"));
}
