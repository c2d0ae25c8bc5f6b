// The masking views of one volume: what the volume deletion checks before it
// removes a volume, so that a volume a host still sees is never deleted.
#include "OmCimUtil.h"

using namespace Pegasus;

namespace {
const char kVolCtlrSource[] = "../SMISSnapUtil/CimUtil";
}

Array<CIMObjectPath> OmCimUtil::GetVolCtlrPaths(OmCimConnection& conn, CIMObjectPath& volumePath) {
    const char* tag = "SMIS::GetVolCtlrPaths";
    try {
        // A CIM error on the question (5 and 6 included) is no "no views".
        Array<CIMObjectPath> views = conn.GetAssociatorNamesOrThrow(volumePath, "CIM_ProtocolControllerForUnit",
                                                                    "CIM_SCSIProtocolController", String(), String());
        // A refused login answers "no views"; it must not read as unmapped.
        ThrowIfRefused(conn);
        if (views.size() == 0)
            DEBUG_TRACE_NORMAL(tag, "Ctlr paths not found for storage volume path %s", volumePath.toString().c_str());
        return views;
    } catch (const CIMException& e) {
        DEBUG_TRACE(tag, "%s: %d: Caught CIMException: %s: %s", kVolCtlrSource, __LINE__,
                    cimStatusCodeToString(e.getCode()).c_str(), e.getMessage().c_str());
        throw;
    } catch (const Exception& e) {
        DEBUG_TRACE(tag, "%s: %d: Caught Exception: %s", kVolCtlrSource, __LINE__, e.getMessage().c_str());
        throw;
    } catch (...) {
        DEBUG_TRACE(tag, "Caught unknown exception");
        throw;
    }
}
