// The array interface over SMI-S, on the EMC provider's classes through a
// CIMUtils session. init connects; the destructor disconnects (also when
// init never ran or failed).
//
// Storage-group membership: AddMembers / RemoveMembers on the array's
// Symm_ControllerConfigurationService with "Members" (the devices' volume
// paths, in order), "EMCSynchronousAction" true, for a removal with unmap
// "EMCUnMapElements" true, and "MaskingGroup" (the group's path). The paths
// are built from key bindings, so names are escaped, never pasted into the
// path text. A job the provider starts is followed to its end.
//
// Device properties and copy sessions read the device's Symm_StorageVolume
// and its CIM_StorageSynchronized relations into fresh records; a spouse is
// named by its volume's DeviceID (the device number), SystemName and
// ElementName. The replica operations call GetReplicationRelationshipInstances,
// CreateListReplica and ModifyListSynchronization of the array's
// Symm_ReplicationService and AttachReplica of its
// Symm_StorageConfigurationService; an empty pair list is refused before
// anything is sent, and so is a target that is not paired with the expected
// source (ArrayAPI_SMIS_Replicas.cpp).
//
// Initiator groups, device mapping and the array listings only read
// (ArrayAPI_SMIS_Mapping.cpp).
#pragma once

#include "ArrayAPI.h"
#include "CIMUtils.h"

#include <cim/Pegasus.h>

#include <map>
#include <set>
#include <string>

class ArrayAPI_SMIS : public ArrayAPI {
public:
    explicit ArrayAPI_SMIS(OmSnapLogger& logger);
    ~ArrayAPI_SMIS() override;

    bool init(ArrayAPIInitParams& params) override;
    bool devGetProps(Device& device) override;
    bool devGetProps(const char* arrayId, const char* deviceName, Device& device) override;
    bool devGetCopySessions(Device& device) override;
    bool devGetCopySessions(const char* arrayId, const char* deviceName, Device& device) override;
    bool symclonelist(const char* arrayId) override;
    bool attachReplica(const char* arrayId, const char* sourceDevice, const char* targetDevice,
                       SymmStorCopyType copyType) override;
    bool createListReplica(std::vector<DevicePair>& pairs) override;
    bool modifyListReplica(std::vector<DevicePair>& pairs, ModifySyncOperation operation) override;
    bool mapDevice(Device& device, const char* hbaWwpn) override;
    bool mapDevice(const char* arrayId, const char* deviceName, const char* hbaWwpn) override;
    bool addDevicesToStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName) override;
    bool addDevicesToStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                  const char* groupName) override;
    bool removeDevicesFromStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName,
                                       bool unmap) override;
    bool removeDevicesFromStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                       const char* groupName, bool unmap) override;

    // The provider's object paths, built from key bindings.
    static Pegasus::CIMObjectPath VolumePath(const std::string& deviceName, const std::string& arrayId);
    static Pegasus::CIMObjectPath MaskingGroupPath(const std::string& arrayId, const std::string& groupName);
    static Pegasus::CIMObjectPath ControllerServicePath(const std::string& arrayId);
    static Pegasus::CIMObjectPath ReplicationServicePath(const std::string& arrayId);
    static Pegasus::CIMObjectPath StorageConfigurationServicePath(const std::string& arrayId);

    CIMUtils& getCIMUtils() { return m_CIMUtils; }

    static constexpr const char* kSourceLabel = "OmSnapVMAX/ArrayAPI_SMIS";

private:
    bool changeStorageGroup(const char* tag, bool add, const char* arrayId, const std::vector<std::string>& deviceNames,
                            const char* groupName, bool unmap);
    // Fills a spouse device from the volume the relation's reference names.
    void fillSpouse(const Pegasus::CIMInstance& relation, const char* role, Device& spouse);
    // Invokes the method and logs "<method> succeeded" or "<method> failed".
    bool invokeReported(const char* tag, const Pegasus::CIMObjectPath& service, const char* method,
                        const Pegasus::Array<Pegasus::CIMParamValue>& in);

    OmSnapLogger* m_pLogger;
    CIMUtils m_CIMUtils;

    // ---- initiator groups, device mapping and array listings --------------
    // (ArrayAPI_SMIS_Mapping.cpp) All read only: nothing is created, changed
    // or masked. An initiator is matched against the ElementName of every
    // SE_StorageHardwareID exactly (case-sensitive); an initiator group is the
    // array's when its InstanceID is "SYMMETRIX+<array>+<ElementName>".
public:
    // Adds to storageGroups (entries already there stay) the ElementName of
    // each storage group joined through a masking view to an initiator group
    // of the array that holds the initiator. True when at least one was added.
    bool getStorageGroupsForHBA(const char* arrayId, const char* initiator, std::set<std::string>& storageGroups);

    // Listings to the log; true when what they name was read and printed.
    bool symshow(const char* arrayId);
    bool symdglist(const char* arrayId);
    bool symdgshow(const char* arrayId, const char* groupName);
    // Shows the first hardware ID of any array whose ElementName is the initiator.
    bool syminitshow(const char* arrayId, const char* initiator);

    static Pegasus::CIMObjectPath SystemPath(const std::string& arrayId);
    static Pegasus::CIMObjectPath DeviceGroupPath(const std::string& arrayId, const std::string& groupName);

private:
    // Paths of every hardware ID whose ElementName is the initiator.
    Pegasus::Array<Pegasus::CIMObjectPath> hardwareIdsOf(const std::string& initiator);
    // The initiator groups (CIM_MemberOfCollection) of each hardware ID, in order.
    Pegasus::Array<Pegasus::CIMObject> initiatorGroupsOf(const Pegasus::Array<Pegasus::CIMObjectPath>& hardwareIds);
    // Storage groups (ElementName to path) of the masking views of an initiator group.
    void addViewedStorageGroups(const Pegasus::CIMObjectPath& initiatorGroup,
                                std::map<std::string, Pegasus::CIMObjectPath>& storageGroups);
};
