// OmCimUtil: the front doors of the masking-view lookups: volumes given as
// texts (GetCtlrPathList) or as paths with the vendor dispatch
// (GetctlrPathListByAssn).
#include "OmCimUtil.h"

#include "ProviderVendor.h"

using namespace Pegasus;

// Volume texts become volume paths here, and GetctlrPathListByAssn turns volume paths into the
// paths of the masking views that expose them; GetCtlrPathList runs the two in that order under a
// rethrowing guard. A single text is first tried as an object path and kept only if it lies in the
// given system, while two or more go straight to a search by Name. With no ports the view step
// asks the server for associated controllers, and with ports it hands over to a lookup chosen by
// the system's vendor. An empty array means nothing was found.
Array<CIMObjectPath> OmCimUtil::VolumesOfTexts(OmCimConnection& conn, CIMObjectPath& system, Array<String>& volumes,
                                              Array<String>* names) {
    const char* tag = "SMIS::GetCtlrPathList";
    const std::string systemName = OmSystemNameRule::OfPath(system).SystemPart(GetPropByObjPath(system, "Name"));
    Array<CIMObjectPath> paths;
    bool byName = volumes.size() >= 2;
    if (volumes.size() == 1) {
        try {
            const CIMObjectPath given(volumes[0]);
            DEBUG_TRACE_NORMAL(tag, "Processing path for one volume [%s]", volumes[0].c_str());
            // A path of another system's volume names none of this one's.
            OmSystemScope scope = ScopeOfSystemPath(system, systemName);
            // Narrows the scope to the same system name that the search by Name uses, so both
            // routes accept volumes of one system only.
            scope.keys = {systemName};
            if (RequireInScope(conn, scope, given, tag, "Volume")) paths.append(given);
        } catch (const Exception&) {
            DEBUG_TRACE_NORMAL(tag, "Supplied source volume value [%s] is not an object path, trying with UUID(Name)",
                               volumes[0].c_str());
            // Only an exception leads to the name search. A text that parses as a path but lies
            // outside the system leaves the result empty, and names is then not filled.
            byName = true;
        }
    }
    if (byName) {
        DEBUG_TRACE_NORMAL(tag, "Processing paths for volumes size [%d]", static_cast<int>(volumes.size()));
        paths = GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "Name", volumes, systemName, true, names);
    }
    return paths;
}

// Runs outside a guard, so an exception from the lookup reaches the caller. It also makes no
// refused-login check of its own, unlike GetCtlrPathList.
bool OmCimUtil::NamesAVolume(OmCimConnection& conn, CIMObjectPath& system, Array<String>& volumes) {
    return VolumesOfTexts(conn, system, volumes).size() > 0;
}

Array<CIMObjectPath> OmCimUtil::GetCtlrPathList(OmCimConnection& conn, CIMObjectPath system, Array<String>& volumes,
                                                Array<String> ports, Array<String>* names) {
    const char* tag = "SMIS::GetCtlrPathList";
    Array<CIMObjectPath> result;
    RunGuarded(
        tag, OmCimLookupForm::Rethrowing,
        [&]() {
            Array<CIMObjectPath> paths = VolumesOfTexts(conn, system, volumes, names);
            if (paths.size() == 0) {
                // A refused login is no missing volume.
                ThrowIfRefused(conn);
                DEBUG_TRACE(tag, "Instances not found for class [%s]", "CIM_StorageVolume");
                // Leaves only the lambda; the method then returns the still empty result.
                return;
            }
            result = GetctlrPathListByAssn(conn, system, paths, ports);
        },
        OmCimCatchWording::ListLookup);
    return result;
}

Array<CIMObjectPath> OmCimUtil::GetctlrPathListByAssn(OmCimConnection& conn, CIMObjectPath system,
                                                      Array<CIMObjectPath>& volumes, Array<String>& ports) {
    const char* tag = "SMIS::GetctlrPathListByAssn";
    Array<CIMObjectPath> result;
    RunGuarded(
        tag, OmCimLookupForm::Rethrowing,
        [&]() {
            // Without ports the volumes alone decide, and the vendor plays no part. Views are
            // appended as they come: if volumes A and B both answer view V, V is in the result
            // twice.
            if (ports.size() == 0) {
                // A failed question is no "no views": its CIM error reaches the caller.
                for (CIMObjectPath& volume : volumes) {
                    Array<CIMObjectPath> views = conn.GetAssociatorNamesOrThrow(
                        volume, "CIM_ProtocolControllerForUnit", "CIM_SCSIProtocolController", "", "");
                    if (views.size() == 0)
                        DEBUG_TRACE(tag, "Ctlr paths not found for storage volume path %s", volume.toString().c_str());
                    else
                        result.appendArray(views);
                }
                // Asked once after the loop, whatever was found, so a refused login is raised
                // instead of being returned as a short or empty list.
                ThrowIfRefused(conn);
                return;
            }
            // The vendor is read from the system path, not from the volumes, so one call uses one
            // lookup for all of them.
            switch (OMProviderVendor::GetVendorId(system)) {
                case OM_VENDOR_HP_EVA:
                    result = GetHPCtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                case OM_VENDOR_3PAR:
                    result = Get3PARCtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                // These three providers share one lookup.
                case OM_VENDOR_LSI:
                case OM_VENDOR_DCIM:
                case OM_VENDOR_NETAPP:
                    result = GetLSICtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                case OM_VENDOR_IBM_SVC:
                    result = GetIBMSVCCtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                case OM_VENDOR_FUJITSU:
                    result = GetEternusCtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                case OM_VENDOR_EMC:
                    result = GetEMCVMAXCtlrListByHwIDs(conn, system, volumes, ports);
                    break;
                default:  // HP XP and unrecognised providers have no lookup
                    break;
            }
            if (result.size() == 0) DEBUG_TRACE(tag, "Ctlr paths not found for storage volumes paths ");
        },
        OmCimCatchWording::ListLookup);
    return result;
}
