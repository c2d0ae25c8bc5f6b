/*
 * Builds the provider's object paths and adds devices to, or removes them from, storage groups.
 * The pair forms reduce their pairs to target names and one array id and call the by-name forms,
 * which meet in changeStorageGroup; there the paths become method parameters and go to the array's
 * controller configuration service. The operations share the session in m_CIMUtils, so init has to
 * succeed before any of them, and the destructor ends that session.
 */
#include "ArrayAPI_SMIS.h"

using namespace Pegasus;

namespace {

// Device::setArray strips this prefix from a system name, and the path builders put it back. They
// expect the bare id: one that still carried the prefix would get it twice.
const char kSystemPrefix[] = "SYMMETRIX-+-";
const char kGroupSeparator[] = "-+-";

CIMKeyBinding StringKey(const char* name, const std::string& value) {
    return CIMKeyBinding(CIMName(name), String(value), CIMKeyBinding::STRING);
}

// Host and namespace stay empty, so the path identifies an instance by class and keys alone.
CIMObjectPath MakePath(const char* className, std::initializer_list<CIMKeyBinding> keys) {
    Array<CIMKeyBinding> bindings;
    for (const CIMKeyBinding& k : keys) bindings.append(k);
    return CIMObjectPath(String(), CIMNamespaceName(), CIMName(className), bindings);
}

// Callers test with this before building a std::string from the pointer, which would be undefined
// for null.
bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// Collects the target device names of the pairs, logging each; answers the
// array of the first pair's target ("" without pairs).
std::string TargetNames(OmSnapLogger& logger, const char* tag, const std::vector<DevicePair>& pairs,
                        std::vector<std::string>& names) {
    // The sources of the pairs play no part here; names are appended in pair order, duplicates
    // included.
    for (const DevicePair& pair : pairs) {
        names.push_back(pair.target.getName());
        logger.printDebug(tag, "Adding [%s]", names.back().c_str());
    }
    // One array id stands for the whole list, so the targets have to be on the same array. Without
    // pairs the empty id makes changeStorageGroup refuse the request.
    return pairs.empty() ? std::string() : pairs.front().target.getArray();
}

}  // namespace

// m_pLogger points at the logger that the base class holds by reference; the caller owns it and
// must keep it alive longer than this object.
ArrayAPI_SMIS::ArrayAPI_SMIS(OmSnapLogger& logger) : ArrayAPI(logger), m_pLogger(&logger), m_CIMUtils(logger) {}

ArrayAPI_SMIS::~ArrayAPI_SMIS() {
    m_CIMUtils.disconnectCimom();
}

bool ArrayAPI_SMIS::init(ArrayAPIInitParams& params) {
    return m_CIMUtils.init(params.sHost, params.uiPort, params.sUser, params.sPassword, params.bUseSSL);
}

CIMObjectPath ArrayAPI_SMIS::VolumePath(const std::string& deviceName, const std::string& arrayId) {
    // Device "0ABCD" on array "000123" gets DeviceID "0ABCD" and SystemName "SYMMETRIX-+-000123".
    return MakePath("Symm_StorageVolume", {StringKey("CreationClassName", "Symm_StorageVolume"),
                                           StringKey("DeviceID", deviceName),
                                           StringKey("SystemCreationClassName", "Symm_StorageSystem"),
                                           StringKey("SystemName", kSystemPrefix + arrayId)});
}

CIMObjectPath ArrayAPI_SMIS::MaskingGroupPath(const std::string& arrayId, const std::string& groupName) {
    // Group "grp1" on array "000123" has the InstanceID "SYMMETRIX-+-000123-+-grp1".
    return MakePath("SE_DeviceMaskingGroup",
                    {StringKey("InstanceID", kSystemPrefix + arrayId + kGroupSeparator + groupName)});
}

CIMObjectPath ArrayAPI_SMIS::ControllerServicePath(const std::string& arrayId) {
    // Only SystemName varies from array to array; the service's own Name is fixed.
    return MakePath("Symm_ControllerConfigurationService",
                    {StringKey("CreationClassName", "Symm_ControllerConfigurationService"),
                     StringKey("Name", "EMCControllerConfigurationService"),
                     StringKey("SystemCreationClassName", "Symm_StorageSystem"),
                     StringKey("SystemName", kSystemPrefix + arrayId)});
}

// ---- storage-group membership ------------------------------------------------

bool ArrayAPI_SMIS::addDevicesToStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                             const char* groupName) {
    static const char kTag[] = "ArrayAPI_SMIS::addDevicesToStorageGroup";
    ScopeLogger scope(*m_pLogger, kTag);
    // The last argument is unmap, which applies to removals only.
    return changeStorageGroup(kTag, true, arrayId, deviceNames, groupName, false);
}

bool ArrayAPI_SMIS::removeDevicesFromStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                                  const char* groupName, bool unmap) {
    static const char kTag[] = "ArrayAPI_SMIS::removeDevicesFromStorageGroup";
    ScopeLogger scope(*m_pLogger, kTag);
    return changeStorageGroup(kTag, false, arrayId, deviceNames, groupName, unmap);
}

bool ArrayAPI_SMIS::changeStorageGroup(const char* tag, bool add, const char* arrayId,
                                       const std::vector<std::string>& deviceNames, const char* groupName,
                                       bool unmap) {
    // Refused before anything is sent. The check must also come before the lambda, which builds
    // strings from both pointers.
    if (Empty(arrayId) || deviceNames.empty() || Empty(groupName)) {
        m_pLogger->printError(tag, "Error: Array ID, Device name or Storage Group name is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, tag, [&]() {
        const char* method = add ? "AddMembers" : "RemoveMembers";
        const std::string array(arrayId);
        const std::string group(groupName);

        Array<CIMObjectPath> members;
        std::string deviceList;
        for (const std::string& name : deviceNames) {
            // Each path combines the name with the one array id, in the order given; a name listed
            // twice is sent twice.
            const CIMObjectPath volume = VolumePath(name, array);
            members.append(volume);
            deviceList += name + " ";
            if (add) m_pLogger->printDebug(tag, "Adding device path [%s]", volume.toString().c_str());
        }
        if (add)
            m_pLogger->printDebug(tag, "Adding devices to storage group [%s]: [%s]", groupName, deviceList.c_str());
        else
            m_pLogger->printDebug(tag, "Removing devices from storage group [%s]: [%s]", groupName,
                                  deviceList.c_str());

        Array<CIMParamValue> in;
        in.append(CIMParamValue("Members", CIMValue(members)));
        in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        // The parameter is left out, not sent as false, when unmap was not asked for.
        if (!add && unmap) in.append(CIMParamValue("EMCUnMapElements", CIMValue(Boolean(true))));
        const CIMObjectPath maskingGroup = MaskingGroupPath(array, group);
        in.append(CIMParamValue("MaskingGroup", CIMValue(maskingGroup)));
        if (add)
            m_pLogger->printDebug(tag, "Adding device masking group path [%s]", maskingGroup.toString().c_str());

        // Held in a named string because the path and its text are temporaries, while the pointer
        // from c_str() has to stay valid through invokeMethod.
        const std::string service = ControllerServicePath(array).toString().str();
        if (add) m_pLogger->printDebug(tag, "Service path [%s]", service.c_str());

        // invokeMethod needs somewhere to put output parameters, but they are not read here: its
        // boolean alone decides the result.
        Array<CIMParamValue> out;
        if (m_CIMUtils.invokeMethod(service.c_str(), method, in, out)) {
            m_pLogger->print(tag, "%s succeeded", method);
            return true;
        }
        m_pLogger->printError(tag, "%s failed", method);
        return false;
    });
}

bool ArrayAPI_SMIS::addDevicesToStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName) {
    static const char kTag[] = "ArrayAPI_SMIS::addDevicesToStorageGroup";
    ScopeLogger scope(*m_pLogger, kTag);
    std::vector<std::string> names;
    const std::string arrayId = TargetNames(*m_pLogger, kTag, pairs, names);
    // The const char* arguments select the by-name overload, which does the validation; an empty
    // pair list is therefore reported there.
    return addDevicesToStorageGroup(arrayId.c_str(), names, groupName.c_str());
}

bool ArrayAPI_SMIS::removeDevicesFromStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName,
                                                  bool unmap) {
    static const char kTag[] = "ArrayAPI_SMIS::removeDevicesFromStorageGroup";
    ScopeLogger scope(*m_pLogger, kTag);
    std::vector<std::string> names;
    const std::string arrayId = TargetNames(*m_pLogger, kTag, pairs, names);
    return removeDevicesFromStorageGroup(arrayId.c_str(), names, groupName.c_str(), unmap);
}

// Device properties, copy sessions and replicas: ArrayAPI_SMIS_Replicas.cpp.
// mapDevice: ArrayAPI_SMIS_Mapping.cpp.
