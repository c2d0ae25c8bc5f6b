// root/emc as a view of the simulated SAN (sim/array's state store): the
// instances of the model classes are built from the arrays' documents, and
// AddMembers/RemoveMembers of the controller configuration service change
// the SAN through the same presentation functions the simulated library's
// storage-group calls use, so both sides see one SAN.
//
// Before every root/emc operation the model reads the state under the
// store's shared lock and, when the arrays changed since the last read,
// rebuilds the instances that show what changed (a change of storage-group
// members changes only those members' links, in place; a group or view
// created or removed rebuilds the masking classes, a pair's change the
// synchronizations; a change it cannot place, everything). Fixture instances of the model classes (and the
// associations that refer to them) are set aside when the model attaches.
//
// What is built, per array A (S = "SYMMETRIX-+-A"):
//   Symm_StorageSystem        Name S, ElementName A
//   Symm_ControllerConfigurationService, Symm_StorageConfigurationService,
//   Symm_ReplicationService   Name "EMC...Service", SystemName S; CIM_HostedService
//   Symm_StorageVolume        DeviceID = the canonical device name, Name and EMCWWN
//                             the device WWN (32 upper-case hex digits), BlockSize 512,
//                             NumberOfBlocks = cylinders x 1920, EMCIsComposite,
//                             OperationalStatus/StatusDescriptions from the device
//                             status; CIM_SystemDevice
//   SE_DeviceMaskingGroup     InstanceID "S-+-<group>"; CIM_HostedCollection;
//                             CIM_OrderedMemberOfCollection to each member in order
//                             (AssignedSequence from 1)
//   SE_InitiatorMaskingGroup  InstanceID "SYMMETRIX+A+<group>"; CIM_HostedCollection;
//                             CIM_MemberOfCollection to the hardware ID of each initiator
//   SE_StorageHardwareID      one per initiator WWN and array whose groups hold it:
//                             InstanceID "W-+-<WWN>" for the first such array,
//                             "W-+-<WWN>-+-<array>" for each further one; ElementName
//                             and StorageID the WWN (16 upper-case hex digits), IDType 2
//   Symm_LunMaskingView       DeviceID and ElementName the view name; CIM_SystemDevice;
//                             CIM_ProtocolControllerForUnit to each volume of its
//                             storage group, DeviceNumber the group's LUN (4 upper-case
//                             hex digits); CIM_AssociatedInitiatorMaskingGroup to its
//                             initiator group and CIM_AssociatedDeviceMaskingGroup to its
//                             storage group (Antecedent the view). Cascaded initiator
//                             groups are not modelled: a view reaches only the group it
//                             names.
//                             CIM_AssociatedPrivilege from the hardware ID of each
//                             initiator of its group (Subject) to the view (Target).
//   Symm_SEDeviceGroup        InstanceID "#Devicegroup,type=;Device;,name=;<dg>;,
//                             arraytype=;SYMMETRIX;,arrayname=;A;,%$"; CIM_HostedCollection;
//                             CIM_MemberOfCollection to each member's volume
//   Symm_StorageSynchronized  one per mirror or snap-family pair (see syncStateRow in
//                             EmcSanModel.cpp for the state mapping)
//
// Replication (EmcReplication.cpp): GetReplicationRelationshipInstances,
// CreateListReplica and ModifyListSynchronization of Symm_ReplicationService
// and AttachReplica of Symm_StorageConfigurationService change the clone
// sessions with the copy model's pair control (sim/smis/README.md).
#pragma once

#include <simarray/store.h>

#include <smissim/Provider.h>

#include <smissim/Jobs.h>

#include <map>
#include <memory>
#include <set>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace smissim {

class EmcSanModel : public std::enable_shared_from_this<EmcSanModel> {
public:
    static const char* const kNamespace;  // "root/emc"

    explicit EmcSanModel(std::string stateDir);

    // Attaches a model on `stateDir` to the provider: sets the fixture
    // instances of the model classes aside, installs the refresh hook and the
    // AddMembers/RemoveMembers handlers. Throws std::runtime_error when
    // root/emc lacks a class the model builds or the state cannot be read.
    static std::shared_ptr<EmcSanModel> attach(Provider& provider, const std::string& stateDir);

    // Brings root/emc up to date with the SAN; rebuilds only when the
    // arrays changed. Runs under the provider's lock (the hook).
    void refresh(Repository& repo);

    // AddMembers (add) / RemoveMembers of Symm_ControllerConfigurationService.
    MethodResult membership(MethodContext& ctx, bool add);

    // ExposePaths (expose) / HidePaths and HideLUsFromStorageHardwareIDCollection
    // of Symm_ControllerConfigurationService on the SAN (EmcSanMasking.cpp).
    MethodResult paths(MethodContext& ctx, bool expose);

    // The replication methods; each answers 0, 1 (not supported), 4 (the
    // copy model refused: nothing changed), 5 (invalid parameter) or 4096
    // with a job when jobPolls is set.
    enum class ReplicaMethod {
        RelationshipInstances,
        AttachReplica,
        CreateListReplica,
        ModifyListSynchronization,
        CreateReplica,
        AttachOrModifyReplica,
        ModifySynchronization
    };
    MethodResult replication(MethodContext& ctx, ReplicaMethod method);

    const std::string& stateDir() const { return store_.dir(); }

private:
    struct CopyPlan;
    // The path of a Symm_StorageVolume of the array `symmId` in root/emc.
    static Pegasus::CIMObjectPath volumePath(const std::string& symmId, const std::string& device);
    static void addReplicationMethods(Provider& provider, const std::shared_ptr<EmcSanModel>& model);
    JobOutcome applyCopyPlan(const CopyPlan& plan, Pegasus::Uint32& rc);
    MethodResult runCopyPlan(MethodContext& ctx, CopyPlan plan, Pegasus::Array<Pegasus::CIMParamValue> out);
    // Rebuilds the instances of the classes in only_ (lower-case names), and
    // their associations; every model instance when only_ is empty.
    void rebuild(Repository& repo, const simarray::State& state);

    // What a volume instance shows of a device.
    struct VolumeShape {
        std::string name, wwn, label;
        std::uint32_t status = 0, cylinders = 0;
        bool composite = false;
        bool operator!=(const VolumeShape& o) const {
            return name != o.name || wwn != o.wwn || label != o.label || status != o.status ||
                   cylinders != o.cylinders || composite != o.composite;
        }
        bool operator==(const VolumeShape& o) const { return !(*this != o); }
    };
    static VolumeShape shapeOf(const simarray::Device& d);
    static std::vector<VolumeShape> volumeShapes(const simarray::Array& a);
    static bool sameShapes(const std::vector<VolumeShape>& built, const simarray::Array& a);
    // The storage groups as their instances were last built, per array.
    void keepGroups(const simarray::State& state);
    // True when the array's storage groups are the ones built, by name and order.
    bool sameGroupNames(const std::string& symmId, const simarray::State& state) const;
    // Brings the member and view-volume links of the arrays' storage groups
    // whose members changed up to date (the groups themselves being the
    // ones built): removes the links of the members gone, adds those of the
    // members new and renumbers those of the members moved. False when a
    // link is not as built (the caller then rebuilds everything).
    bool updateMembers(Repository& repo, const simarray::State& state, const std::vector<std::string>& symmIds);

    simarray::Store store_;
    std::uint64_t builtAt_ = 0;  // the store's change counter when the instances were last brought up to date
    bool built_ = false;
    std::set<std::string> only_;  // classes the rebuild under way builds (empty: all)
    std::map<std::string, std::vector<VolumeShape>> volumeShapes_;  // per array, as its volumes were built
    std::map<std::string, std::vector<simarray::StorageGroup>> groupsBuilt_;  // per array, as their links were built
    // Per array and group ("<array>\n<group>"), per member: the key (normal
    // path) of its member link, kept once looked up.
    std::map<std::string, std::unordered_map<std::string, std::string>> memberLinkKeys_;
};

}  // namespace smissim
