// The IBM SVC entries of a new volume's "createvol" list: the volume type
// (thin or thick, by the source and the settings), the IO group and the
// preferred node (the source's, unless configured otherwise), and for a
// fully allocated clone target the array's "Standard" storage goal, which
// firmware 7.7 and later needs to create a thick volume.
#include "SmisAction.h"

#include "OmSmisConfig.h"

#include <host/SnapInfo.h>

#include <cstring>
#include <map>

using namespace Pegasus;

namespace {

const char* const kTag = "SMIS::CreateStorageVolParams";
const char* const kBareTag = "CreateStorageVolParams";
// The text "null" is pushed where an entry has no value; leaving the entry out would shift the
// ones behind it, which are read by position.
const char* const kNull = "null";
const char* const kThinSetting = "SMCONFIG_NAME_ENABLE_THIN_PROVISIONING";
const char* const kIoGroupSetting = "SMCONFIG_NAME_IBMSVC_IOGROUP";

// The requested type after the type rule.
std::string VolumeType(const std::string& requested, unsigned long vdiskType, bool sourceSpaceEfficient,
                       int thinProvisioning) {
    // Type 1 keeps the request whatever the source and the thin setting say, so it has to be
    // tested first.
    if (vdiskType == 1) return requested;
    // Any value other than 2 also keeps the request if the source is not space-efficient and thin
    // provisioning is off. Type 2, a space-efficient source or a nonzero thin setting each lead to
    // the mapping below.
    if (vdiskType != 2 && !sourceSpaceEfficient && thinProvisioning == 0) return requested;
    // A "5" mapped to "6" no longer matches the test for "5" at the end of
    // AppendIBMSVCVolumeEntries, so no Standard goal is looked up for it.
    if (requested == "5") return "6";
    // With vdiskType 0, a request of "4" gives "7" for a space-efficient source, but stays "4" for
    // an ordinary source with thin provisioning 1.
    if (requested == "4") return sourceSpaceEfficient ? "7" : "4";
    // Every other request that gets this far becomes "4", even one that was already "6" or "7".
    return "4";
}

}  // namespace

// Appends three entries in fixed order: type, IO group, preferred node. The caller must pass out
// with five entries already in it, so that these land at 5, 6 and 7 and index 4 can take the goal.
// On false, out may already have been extended and must not be used as a complete list.
bool SmisAction::AppendIBMSVCVolumeEntries(OmCimConnection& conn, const OmSystemScope& scope,
                                           const std::vector<std::string>& in, CIMObjectPath& source,
                                           bool sourceSpaceEfficient,
                                           std::vector<std::string>& out, CIMObjectPath& goal) {
    OMSO::SnapInfo* descriptor = GetSnapInfo();

    if (in.size() > 3) {
        unsigned long vdiskType = 0;
        OmSmisConfig::GetNumber("IBMSVC_VDISK_TYPE", vdiskType);
        int thin = 0;
        // A nonzero return means the setting was not read, so whatever was stored in thin is
        // dropped and counts as off.
        if (descriptor != nullptr && descriptor->getSnapConfigInt(kThinSetting, &thin) != 0) thin = 0;
        DEBUG_TRACE_NORMAL(kTag, "Array Config [%s : %d]", kThinSetting, thin);
        out.push_back(VolumeType(in[3], vdiskType, sourceSpaceEfficient, thin));
    } else {
        // Without a type the entry is still there, so that the IO group and
        // the node stand where "createvol" reads them (positions 6 and 7).
        out.push_back(kNull);
    }

    std::map<std::string, std::string> props = {{"GroupName", ""}, {"PreferredNode", ""}};
    if (!GetCIMPropList(conn, source, props)) {
        DEBUG_TRACE_NORMAL(kBareTag, "Failed to fetch the properties for the source volume using path-[%s]",
                           GetObjectPathString(source).c_str());
        return false;
    }
    const std::string sourceGroup = props["GroupName"];

    // The IO group: configured (the host setting, even empty, else the
    // descriptor's), else the source's.
    std::string override;
    bool overridden = OmSmisConfig::GetString("IBMSVC_IOGroup", override);
    if (overridden) {
        DEBUG_TRACE_NORMAL(kTag, "IBMSVC_IOGroup registry key set to [%s]", override.c_str());
    } else if (descriptor != nullptr) {
        char value[64] = {};
        // The length passed is 63, one less than the buffer, which keeps the last byte free for
        // the terminator set after the call.
        int length = static_cast<int>(sizeof value) - 1;
        descriptor->getSnapConfigString(kIoGroupSetting, value, &length);
        value[sizeof value - 1] = '\0';
        // The return code is not looked at; the buffer starts zeroed, so a first byte still zero
        // means no setting, and the source's group applies.
        if (value[0] != '\0') {
            override = value;
            overridden = true;
            DEBUG_TRACE_NORMAL(kTag, "Array Config [%s : %s]", kIoGroupSetting, value);
        }
    }
    const Array<CIMInstance> groups =
        conn.GetInstances(String(OMProviderVendor::GetVendorPrefix(OM_VENDOR_IBM_SVC) + "_IOGroup"), CIMPropertyList());
    DEBUG_TRACE_NORMAL(kTag, "IOGroup count [%d]", static_cast<int>(groups.size()));
    const std::string& wanted = overridden ? override : sourceGroup;
    // Points into groups, which therefore has to stay alive and unchanged until the path has been
    // read.
    const CIMInstance* taken = nullptr;
    for (const CIMInstance& group : groups) {
        const Uint32 at = group.findProperty(CIMName("ElementName"));
        if (at == PEG_NOT_FOUND || group.getProperty(at).getValue().isNull()) {
            DEBUG_TRACE(kTag, "Cannot get Name of IOGroup");
            continue;
        }
        // The name must match exactly, including case. This cheap test comes before InScope, so
        // the scope is checked only for groups with the wanted name.
        if (group.getProperty(at).getValue().toString().str() != wanted) continue;
        // Another cluster's group of that name is none of this one's.
        if (!InScope(conn, scope, group.getPath())) continue;
        taken = &group;
        break;
    }
    // Stays false when the group came from a setting, even one naming the source's own group, and
    // when no group matched. A configured group that is not found does not fall back to the
    // source's; both entries become "null".
    bool useSourceNode = false;
    if (taken != nullptr) {
        if (overridden) {
            DEBUG_TRACE_NORMAL(kTag, "IOGroup is set in registry/Snap Config. Using [%s]", override.c_str());
        } else {
            DEBUG_TRACE_NORMAL(kTag, "Source IOGroup [%s] going to be used as target", sourceGroup.c_str());
            useSourceNode = true;
        }
        const std::string path = taken->getPath().toString().str();
        DEBUG_TRACE(kTag, "Selecting %s as IOGroup", path.c_str());
        out.push_back(path);
    } else {
        out.push_back(kNull);
        DEBUG_TRACE(kTag, "Selecting default IOGroup");
    }

    if (useSourceNode) {
        const std::string& node = props["PreferredNode"];
        DEBUG_TRACE(kBareTag, "Setting source preferred node [%s] to target volume", node.c_str());
        std::string nodePath;
        // Failing to resolve the node is not an error: "null" leaves the choice to the array and
        // the volume can still be created.
        if (GetPreferredNodeForIBMSVC(conn, scope, node, nodePath) == 1 && !nodePath.empty()) {
            out.push_back(nodePath);
        } else {
            out.push_back(kNull);
            DEBUG_TRACE(kBareTag,
                        "Unable to fetch the preferred node path using source volume details. The storage array will "
                        "automatically set the preferred node for the target volume.");
        }
    } else {
        out.push_back(kNull);
        DEBUG_TRACE(kBareTag, "The storage array will automatically set the preferred node for the target volume.");
    }

    // A thick clone target ("5" left as asked) needs the Standard goal from
    // firmware 7.7 on.
    if (out.size() <= 5 || out[5] != "5") return true;
    if (CheckAndGetTargetGoal(conn, scope, goal)) {
        const std::string path = GetObjectPathString(goal);
        DEBUG_TRACE_NORMAL(kTag, "Using [%s] as target volume setting goal.", path.c_str());
        // Overwrites the entry just before the type instead of appending, so the positions of the
        // others hold.
        out[4] = path;
        return true;
    }
    // Without a goal, the firmware decides whether that is fatal. An unreadable version counts as
    // failure, since the need for a goal cannot be ruled out.
    std::string version;
    Uint16 build = 0;
    GetVersionStrings(conn, in.empty() ? "" : in[0].c_str(), version, build);
    if (version.empty()) {
        DEBUG_TRACE_NORMAL(kTag, "Unable to get the storage array-[%s] firmware details.",
                           in.empty() ? "" : in[0].c_str());
        return false;
    }
    const std::vector<std::string> pieces = Tokenize(version, '.');
    if (pieces.size() < 2) {
        DEBUG_TRACE_NORMAL(kTag, "Unable to split firmware string-[%s].", version.c_str());
        return false;
    }
    const unsigned short major = str2num<unsigned short>(pieces[0]);
    const unsigned short minor = str2num<unsigned short>(pieces[1]);
    // Major and minor are compared as numbers: "7.6.1" gives 7 and 6 and passes without a goal,
    // "7.7.0" fails, and so does "8.1" although its minor is below 7.
    if (goal.getClassName().getString().str().empty() && (major > 7 || (major == 7 && minor > 6))) {
        DEBUG_TRACE_NORMAL(kTag, "Unable to get the standard goal setting for array-[%s] firmware-[%s]",
                           in[0].c_str(), version.c_str());
        DEBUG_TRACE_NORMAL(kTag,
                           "Firmware revision [7.7.0] and higher requires standard goal to be set in order to create "
                           "thick target volumes.");
        return false;
    }
    // Reached without a goal path having been written, so out[4] still holds what the caller put
    // there.
    return true;
}
