// Initiator groups, device mapping and the array listings of ArrayAPI_SMIS.
// Everything here reads from the provider; nothing is created, changed or
// masked.
#include "ArrayAPI_SMIS.h"

#include <cstdint>
#include <string>

using namespace Pegasus;

namespace {

// The lookups follow these classes in a chain: hardware ID to initiator group through kMemberOf,
// initiator group to view through kViewToInitiatorGroup, view to storage group through
// kViewToStorageGroup, and storage group to volume through kMemberOf again.
const char kHardwareIdClass[] = "SE_StorageHardwareID";
const char kMemberOf[] = "CIM_MemberOfCollection";
const char kInitiatorGroupClass[] = "EMC_InitiatorMaskingGroup";
const char kViewToInitiatorGroup[] = "CIM_AssociatedInitiatorMaskingGroup";
const char kViewToStorageGroup[] = "CIM_AssociatedDeviceMaskingGroup";
const char kViewClass[] = "CIM_SCSIProtocolController";
const char kStorageGroupClass[] = "SE_DeviceMaskingGroup";
const char kVolumeClass[] = "EMC_StorageVolume";
const char kIndent[] = "    ";

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// Binds each key as a string and leaves host and namespace empty. Values are passed as they are,
// with no escaping by the caller.
CIMObjectPath KeyPath(const char* className, std::initializer_list<std::pair<const char*, std::string>> keys) {
    Array<CIMKeyBinding> bindings;
    for (const auto& k : keys) bindings.append(CIMKeyBinding(CIMName(k.first), String(k.second), CIMKeyBinding::STRING));
    return CIMObjectPath(String(), CIMNamespaceName(), CIMName(className), bindings);
}

// The InstanceID an initiator group of the array carries (one plus sign,
// unlike the "SYMMETRIX-+-" of the object paths).
std::string InitiatorGroupId(const std::string& arrayId, const std::string& groupName) {
    // Array "000123" and group "hosts" give "SYMMETRIX+000123+hosts".
    return "SYMMETRIX+" + arrayId + "+" + groupName;
}

// A device name as a number: 1 to 8 hexadecimal digits, either case, and
// nothing else.
bool DeviceNumber(const std::string& name, std::uint32_t& number) {
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. An empty name is
    // refused because it would otherwise read as device 0. On refusal number is left untouched.
    if (name.empty() || name.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : name) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        // Each digit moves the earlier ones up four bits: "1A" goes from 0 to 1, then to 16 + 10 =
        // 26.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    number = value;
    return true;
}

// Two device names name the same device when they read as the same number
// ("0ABCD" and "abcd"), as the provider matches the members it is given.
bool SameDeviceNumber(const std::string& a, const std::string& b) {
    std::uint32_t na = 0;
    std::uint32_t nb = 0;
    // Both names have to parse, so two malformed names do not match even when their texts are
    // equal. "0ABCD" and "abcd" both read as 43981 and match.
    return DeviceNumber(a, na) && DeviceNumber(b, nb) && na == nb;
}

}  // namespace

CIMObjectPath ArrayAPI_SMIS::SystemPath(const std::string& arrayId) {
    // Here the array id is in the key Name, whereas the volume and service paths carry it in
    // SystemName.
    return KeyPath("Symm_StorageSystem", {{"CreationClassName", "Symm_StorageSystem"}, {"Name", "SYMMETRIX-+-" + arrayId}});
}

CIMObjectPath ArrayAPI_SMIS::DeviceGroupPath(const std::string& arrayId, const std::string& groupName) {
    // The whole text is the value of a single key, with group and array name set between
    // semicolons: group "dg1" on array "000123" gives "...,name=;dg1;,...,arrayname=;000123;,%$".
    // The punctuation has to stay exactly as it is, since the instance is looked up by this key.
    return KeyPath("Symm_SEDeviceGroup", {{"InstanceID", "#Devicegroup,type=;Device;,name=;" + groupName +
                                                             ";,arraytype=;SYMMETRIX;,arrayname=;" + arrayId + ";,%$"}});
}

// ---- lookups -----------------------------------------------------------------

Array<CIMObjectPath> ArrayAPI_SMIS::hardwareIdsOf(const std::string& initiator) {
    Array<CIMObjectPath> matches;
    OmCimConnection& conn = m_CIMUtils.getConnection();
    // Reads the paths first and then asks for ElementName path by path, so the cost grows with the
    // number of hardware IDs the provider knows. Several IDs may carry the same initiator name,
    // and each match is kept.
    Array<CIMObjectPath> paths = conn.GetInstanceNames(String(kHardwareIdClass));
    for (CIMObjectPath& path : paths)
        if (m_CIMUtils.GetPropByObjPath(path, "ElementName") == initiator) matches.append(path);
    return matches;
}

Array<CIMObject> ArrayAPI_SMIS::initiatorGroupsOf(const Array<CIMObjectPath>& hardwareIds) {
    Array<CIMObject> groups;
    CIMClient& client = m_CIMUtils.getConnection().GetClient();
    for (const CIMObjectPath& id : hardwareIds) {
        // The empty role arguments set no filter, the two false flags leave out qualifiers and
        // class origin, and the default property list asks for all properties. Callers depend on
        // that, as they read ElementName and InstanceID from the results.
        const Array<CIMObject> found =
            client.associators(m_CIMUtils.getNamespace(), id, CIMName(kMemberOf), CIMName(kInitiatorGroupClass),
                               String::EMPTY, String::EMPTY, false, false, CIMPropertyList());
        // A group that holds several of the hardware IDs is appended once for each. Callers
        // tolerate this because they gather storage groups in a map keyed by name.
        for (const CIMObject& g : found) groups.append(g);
    }
    return groups;
}

void ArrayAPI_SMIS::addViewedStorageGroups(const CIMObjectPath& initiatorGroup,
                                           std::map<std::string, CIMObjectPath>& storageGroups) {
    // Takes two steps, from the initiator group to its views and from each view to its storage
    // groups. Paths are enough for the views; the storage groups are fetched as objects because
    // their ElementName is needed.
    CIMClient& client = m_CIMUtils.getConnection().GetClient();
    const CIMNamespaceName ns = m_CIMUtils.getNamespace();
    const Array<CIMObjectPath> views = client.associatorNames(ns, initiatorGroup, CIMName(kViewToInitiatorGroup),
                                                             CIMName(kViewClass), String::EMPTY, String::EMPTY);
    for (const CIMObjectPath& view : views) {
        const Array<CIMObject> groups =
            client.associators(ns, view, CIMName(kViewToStorageGroup), CIMName(kStorageGroupClass), String::EMPTY,
                               String::EMPTY, false, false, CIMPropertyList());
        for (const CIMObject& g : groups) {
            const std::string name = m_CIMUtils.GetCIMPropString(CIMInstance(g), "ElementName");
            // Results accumulate in the caller's map over several calls. emplace keeps the first
            // path stored under a name, so a group seen through a second view changes nothing; a
            // group without a name is skipped.
            if (!name.empty()) storageGroups.emplace(name, g.getPath());
        }
    }
}

// ---- storage groups of an initiator -------------------------------------------

bool ArrayAPI_SMIS::getStorageGroupsForHBA(const char* arrayId, const char* initiator,
                                           std::set<std::string>& storageGroups) {
    // Narrows down in stages: hardware IDs of the initiator, their initiator groups, those
    // belonging to this array, and the storage groups their views lead to. The caller's set is
    // changed only at the end, once the lookups are done.
    static const char kTag[] = "ArrayAPI_SMIS::getStorageGroupsForHBA";
    if (Empty(arrayId) || Empty(initiator)) {
        m_pLogger->printError(kTag, "Error: Array ID or Host Initiator is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        const Array<CIMObjectPath> ids = hardwareIdsOf(initiator);
        if (ids.size() == 0) {
            m_pLogger->printError(kTag, "Initiator [%s] not found", initiator);
            return false;
        }
        const Array<CIMObject> groups = initiatorGroupsOf(ids);
        if (groups.size() == 0) {
            m_pLogger->printError(kTag, "No Initiator Group found for initiator [%s]", initiator);
            return false;
        }
        m_pLogger->printDebug(kTag, "Initiator [%s] is member of initiator groups:", initiator);
        std::map<std::string, CIMObjectPath> found;
        for (const CIMObject& g : groups) {
            const CIMInstance group(g);
            const std::string name = m_CIMUtils.GetCIMPropString(group, "ElementName");
            const std::string id = m_CIMUtils.GetCIMPropString(group, "InstanceID");
            // An initiator can be in groups on several arrays. The expected ID is built from the
            // group's own name, so a difference shows up in the array part: for array "000123", a
            // group "hosts" with the ID "SYMMETRIX+000456+hosts" is passed over.
            const std::string expected = InitiatorGroupId(arrayId, name);
            if (name.empty() || id != expected) continue;
            m_pLogger->printDebug(kTag, "    %s [%s, %s]", name.c_str(), id.c_str(), expected.c_str());
            addViewedStorageGroups(g.getPath(), found);
        }
        bool added = false;
        // The insertion stands left of || so that it runs for every name; the other way round, the
        // first success would skip the rest. Names already in the set do not count: with "A"
        // present, finding "A" and "B" gives true, finding only "A" gives false.
        for (const auto& sg : found) added = storageGroups.insert(sg.first).second || added;
        if (!added) {
            m_pLogger->print(kTag, "No Storage Group found for initiator [%s] on array [%s]", initiator, arrayId);
            return false;
        }
        return true;
    });
}

// ---- device mapping -----------------------------------------------------------

bool ArrayAPI_SMIS::mapDevice(Device& device, const char* hbaWwpn) {
    // The strings returned by getArray and getName are temporaries, but they live until the end of
    // this full expression and so outlast the call.
    return mapDevice(device.getArray().c_str(), device.getName().c_str(), hbaWwpn);
}

bool ArrayAPI_SMIS::mapDevice(const char* arrayId, const char* deviceName, const char* hbaWwpn) {
    // Answers whether the HBA can already reach the device, and changes no mapping. The device
    // counts as mapped when one of its storage groups is joined by a view to an initiator group of
    // this array that holds the HBA.
    static const char kTag[] = "ArrayAPI_SMIS::mapDevice";
    if (Empty(arrayId) || Empty(hbaWwpn) || Empty(deviceName)) {
        m_pLogger->printError(kTag, "Error: Array ID, Host Initiator or Device Name is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        m_pLogger->print(kTag, "Mapping device [%s:%s] to HBA WWPN [%s]", arrayId, deviceName, hbaWwpn);
        Array<CIMObjectPath> ids;
        // Unlike hardwareIdsOf, this reads whole instances and compares the property locally; the
        // match is just as exact, case included.
        for (const CIMInstance& hw : m_CIMUtils.GetInstancesByClassName(kHardwareIdClass))
            if (m_CIMUtils.GetCIMPropString(hw, "ElementName") == hbaWwpn) ids.append(hw.getPath());
        if (ids.size() == 0) {
            m_pLogger->printError(kTag, "Error: Initiator [%s] not found", hbaWwpn);
            return false;
        }
        m_pLogger->printDebug(kTag, "Initiator [%s] is member of initiator groups:", hbaWwpn);
        // Output for the log only; the groups the decision rests on are fetched separately by
        // initiatorGroupsOf.
        for (const CIMObjectPath& id : ids)
            m_CIMUtils.printAssociators(id, kIndent, kMemberOf, kInitiatorGroupClass);

        // Filled across all matching initiator groups, so a storage group reached by several
        // routes has its volumes read once.
        std::map<std::string, CIMObjectPath> storageGroups;
        for (const CIMObject& g : initiatorGroupsOf(ids)) {
            const CIMInstance group(g);
            const std::string name = m_CIMUtils.GetCIMPropString(group, "ElementName");
            const std::string expected = InitiatorGroupId(arrayId, name);
            const std::string found = m_CIMUtils.GetCIMPropString(group, "InstanceID");
            // Logged ahead of the filter, so the log also shows the groups that are rejected and
            // why.
            m_pLogger->print(kTag, "InstanceID expected [%s] found [%s]", expected.c_str(), found.c_str());
            if (name.empty() || found != expected) continue;
            m_CIMUtils.printObject(g, kIndent);
            // The full instance serves the log alone. The storage groups are looked up from the
            // path of g.
            const CIMInstance full = m_CIMUtils.GetInstanceByPath(g.getPath(), false);
            m_pLogger->print(kTag, "Printing instance:");
            m_CIMUtils.printInstance(full, kIndent);
            addViewedStorageGroups(g.getPath(), storageGroups);
        }

        // Presented when a storage group of those views holds the device.
        CIMClient& client = m_CIMUtils.getConnection().GetClient();
        // Groups are visited in name order and the first volume that matches ends the search. With
        // no storage groups the loop does nothing and the device is reported as not mapped.
        for (const auto& sg : storageGroups) {
            Array<CIMObjectPath> volumes = client.associatorNames(
                m_CIMUtils.getNamespace(), sg.second, CIMName(kMemberOf), CIMName(kVolumeClass), String::EMPTY,
                String::EMPTY);
            // Compared as numbers because the caller's spelling may differ from the provider's in
            // case or leading zeros. A deviceName that is not 1 to 8 hexadecimal digits matches no
            // volume.
            for (CIMObjectPath& v : volumes)
                if (SameDeviceNumber(m_CIMUtils.GetPropByObjPath(v, "DeviceID"), deviceName)) return true;
        }
        m_pLogger->printError(kTag, "Device [%s:%s] is not mapped to HBA WWPN [%s]", arrayId, deviceName, hbaWwpn);
        return false;
    });
}

// ---- listings -------------------------------------------------------------------

bool ArrayAPI_SMIS::symshow(const char* arrayId) {
    static const char kTag[] = "ArrayAPI_SMIS::symshow";
    if (Empty(arrayId)) {
        m_pLogger->printError(kTag, "Error: Array ID is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        // The lambda has no failing return of its own, so a false result can come only from
        // RunCaught.
        const CIMInstance system = m_CIMUtils.GetInstanceByPath(SystemPath(arrayId), false);
        m_CIMUtils.printInstance(system, kIndent);
        return true;
    });
}

bool ArrayAPI_SMIS::symdglist(const char* arrayId) {
    static const char kTag[] = "ArrayAPI_SMIS::symdglist";
    if (Empty(arrayId)) {
        m_pLogger->printError(kTag, "Error: Array ID is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        m_pLogger->print(kTag, "List of device groups of array [%s]:", arrayId);
        // Prints whatever groups are associated with the system; an array without device groups
        // still gives true.
        m_CIMUtils.printAssociatorNames(SystemPath(arrayId), kIndent, "CIM_HostedCollection", "EMC_SEGroup");
        return true;
    });
}

bool ArrayAPI_SMIS::symdgshow(const char* arrayId, const char* groupName) {
    static const char kTag[] = "ArrayAPI_SMIS::symdgshow";
    if (Empty(arrayId) || Empty(groupName)) {
        m_pLogger->printError(kTag, "Error: Array ID or DG name is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        // One path serves the instance read and both association queries, so the properties and
        // the device lists describe the same group.
        const CIMObjectPath path = DeviceGroupPath(arrayId, groupName);
        const CIMInstance group = m_CIMUtils.GetInstanceByPath(path, false);
        m_pLogger->print(kTag, "Properties of device group [%s]:", groupName);
        m_CIMUtils.printInstance(group, kIndent);
        m_pLogger->print(kTag, "List of devices in device group [%s]:", groupName);
        // Names come first as a compact list; the second query below prints the same devices with
        // their properties.
        m_CIMUtils.printAssociatorNames(path, kIndent, kMemberOf, kVolumeClass);
        m_pLogger->printDebug(kTag, "Properties of devices in device group [%s]:", groupName);
        m_CIMUtils.printAssociators(path, kIndent, kMemberOf, kVolumeClass);
        return true;
    });
}

bool ArrayAPI_SMIS::syminitshow(const char* arrayId, const char* initiator) {
    static const char kTag[] = "ArrayAPI_SMIS::syminitshow";
    // The array id is required but takes no part in the lookup, so the initiator shown may be
    // known from another array.
    if (Empty(arrayId) || Empty(initiator)) {
        m_pLogger->printError(kTag, "Error: Array ID or Host Initiator is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kTag, [&]() {
        OmCimConnection& conn = m_CIMUtils.getConnection();
        // The first hardware ID of any array with that ElementName; none
        // found is reported at once, without reading at an empty path.
        const CIMObjectPath path =
            m_CIMUtils.GetObjPathByProp(conn, String(kHardwareIdClass), String("ElementName"), initiator, std::string());
        // A default-constructed path has a null class name, which is how a search without a match
        // is recognized here.
        if (path.getClassName().isNull()) {
            m_pLogger->print(kTag, "Initiator [%s] not found", initiator);
            return false;
        }
        const CIMInstance instance = conn.GetInstance(path);
        // An instance without a path counts as not found too, because the group listing below
        // starts from that path.
        if (instance.getPath().toString().size() == 0) {
            m_pLogger->print(kTag, "Initiator [%s] not found", initiator);
            return false;
        }
        m_pLogger->print(kTag, "Properties of initiator [%s]:", initiator);
        m_CIMUtils.printInstance(instance, kIndent);
        m_pLogger->print(kTag, "Initiator [%s] is member of initiator groups:", initiator);
        m_CIMUtils.printAssociators(instance.getPath(), kIndent, kMemberOf, kInitiatorGroupClass);
        return true;
    });
}
