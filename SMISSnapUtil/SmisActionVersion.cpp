// The provider's software version and the IBM SVC "Standard" storage goal:
// two read-only lookups that the planning of a new IBM SVC volume makes.
#include "SmisAction.h"

#include <strings.h>

using namespace Pegasus;

namespace {

// Both lookups run their provider reads as a lambda inside RunGuardedCommand and hand results out
// through reference parameters; the code that call returns is ignored. A version lookup therefore
// ends in OM_SMIS_RC_OK even when nothing matched, while the goal lookup tells its caller through
// a bool. One matches a whole InstanceID, the other the part after its last colon.
const char* const kVersionTag = "SMIS::GetVersionStrings";
const char* const kGoalTag = "CheckAndGetTargetGoal";
const char* const kSoftwareIdentityClass = "CIM_SoftwareIdentity";
const char* const kGoalName = "Standard";

// The instance's property as text, when it has one.
bool ReadString(const CIMInstance& instance, const char* name, String& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return false;
    const CIMValue value = instance.getProperty(at).getValue();
    if (value.isNull() || value.isArray() || value.getType() != CIMTYPE_STRING) return false;
    value.get(out);
    return true;
}

}  // namespace

// A caller learns of a miss from an empty versionString, not from the result. buildNumber is
// written only on a match, so it needs a value before the call.
int SmisAction::GetVersionStrings(OmCimConnection& conn, const char* instanceId, std::string& versionString,
                                  Uint16& buildNumber) {
    versionString.clear();
    RunGuardedCommand(kVersionTag, "", SmisCatchForm::Plain, OM_SMIS_RC_OK, [&]() -> int {
        Array<CIMName> names;
        names.append(CIMName("VersionString"));
        names.append(CIMName("BuildNumber"));
        names.append(CIMName("InstanceID"));
        const Array<CIMInstance> instances = conn.GetInstances(kSoftwareIdentityClass, CIMPropertyList(names));
        DEBUG_TRACE(kVersionTag, "Class [%s] got %d instances", kSoftwareIdentityClass,
                    static_cast<int>(instances.size()));
        // What the last matching instance held; a match without a property
        // passes on the value of the match before it.
        std::string version;
        Uint16 build = 0;
        // A null instanceId becomes empty text; an instance without an InstanceID still does not
        // match it, because ReadString fails first.
        const String wanted(instanceId != nullptr ? instanceId : "");
        for (const CIMInstance& instance : instances) {
            String id;
            if (!ReadString(instance, "InstanceID", id) || id != wanted) continue;
            String text;
            if (ReadString(instance, "VersionString", text)) version = text.str();
            const Uint32 at = instance.findProperty(CIMName("BuildNumber"));
            if (at != PEG_NOT_FOUND) {
                const CIMValue value = instance.getProperty(at).getValue();
                if (!value.isNull() && !value.isArray() && value.getType() == CIMTYPE_UINT16) value.get(build);
            }
            // The last match wins. If the first match holds "1.0" and 7 and the second only "2.0",
            // the caller gets "2.0" and 7.
            versionString = version;
            buildNumber = build;
        }
        return OM_SMIS_RC_OK;
    });
    return OM_SMIS_RC_OK;
}

// goal is assigned only when the result is true; otherwise it keeps what the caller put in.
bool SmisAction::CheckAndGetTargetGoal(OmCimConnection& conn, const OmSystemScope& scope, CIMObjectPath& goal) {
    bool found = false;
    RunGuardedCommand(kGoalTag, "", SmisCatchForm::Plain, OM_SMIS_RC_FAILED, [&]() -> int {
        const std::string className = OMProviderVendor::GetVendorPrefix(OM_VENDOR_IBM_SVC) + "_StorageVolumeSetting";
        Array<CIMObjectPath> settings = ScopedInstanceNames(conn, scope, String(className));
        const unsigned count = static_cast<unsigned>(settings.size());
        DEBUG_TRACE(kGoalTag, "Found [%u] storage goal%s defined for the array.", count, count >= 2 ? "s" : "");
        if (count == 0) return OM_SMIS_RC_FAILED;
        for (CIMObjectPath& setting : settings) {
            const std::string id = GetPropByObjPath(setting, "InstanceID");
            // The text after the last colon is compared ignoring case: "A:B:standard" matches,
            // "Standard" without a colon does not. The first match ends the search.
            const std::size_t colon = id.rfind(':');
            if (colon == std::string::npos) continue;
            if (strcasecmp(id.c_str() + colon + 1, kGoalName) != 0) continue;
            goal = setting;
            found = true;
            return OM_SMIS_RC_OK;
        }
        DEBUG_TRACE(kGoalTag, "Unable to find storage setting goal-[%s].", kGoalName);
        return OM_SMIS_RC_FAILED;
    });
    return found;
}
