// The volume factory of the simulated SMI-S provider: a new volume of the
// namespace vendor's class in a storage pool, as a storage configuration
// service makes it. The volume methods (Volumes.cpp) and later replica
// methods that make their target volumes use it.
//
// A planned volume (planVolume) has its path and instance decided but is not
// stored yet, so that a method can name it at once and make it when its job
// completes (addPlannedVolume).
//
// What a volume gets: the class <prefix>_StorageVolume of the service's
// vendor prefix (CIM_StorageVolume when the namespace declares none); the
// system keys of the service (IBM SVC: of its I/O group); a new DeviceID; a
// UUID-like Name starting with a digit (3PAR: also its DeviceID); the
// ElementName asked for, made up when empty; BlockSize 512 and uint64
// NumberOfBlocks = ceil(size / 512); <prefix>_AllocatedFromStoragePool (or
// CIM_AllocatedFromStoragePool) from the pool and <prefix>_SystemDevice (or
// CIM_SystemDevice) from the service's storage system. By vendor: IBM SVC
// IsSpaceEfficient, GroupName (io_grp0 unless an I/O group is named) and
// PreferredNode (the named node's number); 3PAR ThinlyProvisioned and
// UserDSPName (the pool's ElementName); Fujitsu Purpose "+0x06" (thin) or
// "+0x00"; the LSI family a <prefix>_StorageVolumeSetting tied by
// CIM_ElementSettingData.
#pragma once

#include <smissim/Repository.h>

#include <cim/Pegasus.h>

#include <string>
#include <vector>

namespace smissim {

struct VolumeRequest {
    Pegasus::CIMObjectPath pool;           // required: a CIM_StoragePool of the namespace
    Pegasus::Uint64 size = 0;              // bytes, above 0
    std::string elementName;               // empty: made up
    bool thin = false;                     // 3PAR and Fujitsu thin, IBM SVC space-efficient
    Pegasus::CIMObjectPath ioGroup;        // IBM SVC; null: the cluster's io_grp0
    Pegasus::CIMObjectPath preferredNode;  // IBM SVC; null: none
};

// A request the service refuses (return value 5); why says what is wrong.
struct VolumeRefused {
    std::string why;
};

struct VolumePlan {
    Pegasus::CIMInstance volume;
    Pegasus::CIMObjectPath path;         // the volume's path, namespace set
    Pegasus::CIMObjectPath pool;
    Pegasus::Uint64 size = 0;
    Pegasus::CIMName allocatedClass;     // the pool association's class
    Pegasus::CIMObjectPath system;       // the service's storage system; null: none stored
    Pegasus::CIMName systemDeviceClass;  // the system association's class
    Pegasus::CIMName settingClass;       // null: no per-volume setting
};

// Decides the volume; throws VolumeRefused for an unknown pool, size 0 or an
// unknown I/O group or node. Reads the repository only.
VolumePlan planVolume(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                      const Pegasus::CIMObjectPath& service, const VolumeRequest& request);

// Stores the planned volume with its pool association (and setting); the
// volume's path. Nothing happens when a volume of that path exists already.
Pegasus::CIMObjectPath addPlannedVolume(Repository& repo, const Pegasus::CIMNamespaceName& ns, const VolumePlan& plan);

// The settings tied to an element through CIM_ElementSettingData.
std::vector<Pegasus::CIMObjectPath> settingsOf(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                               const Pegasus::CIMObjectPath& element);

}  // namespace smissim
