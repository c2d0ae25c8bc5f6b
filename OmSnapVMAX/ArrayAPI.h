// The array interface: device properties, copy relations, replicas, device
// mapping and storage-group membership of an array, named after the array's
// command-line verbs. ArrayAPI::getInstance hands out the SMI-S
// implementation (ArrayAPI_SMIS) in a shared pointer; releasing the last
// pointer disconnects it. Every operation returns true on success.
#pragma once

#include "ArrayAPIRecords.h"
#include "OmSnapLogger.h"

#include <records/OMSYMAPILocalRecords.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

// The kind of interface asked of the factory; 2 is SMI-S, the only kind.
enum ArrayAPIType : int {
    ARRAY_API_SMIS = 2,
};

// Copy type of attachReplica (the CopyType values of AttachReplica); the
// number goes to the provider unchanged, so any value of the underlying type
// may be passed.
enum SymmStorCopyType : int {
    SYMM_STOR_COPY_ASYNC = 2,
    SYMM_STOR_COPY_SYNC = 3,
    SYMM_STOR_COPY_UNSYNC_ASSOC = 4,
    SYMM_STOR_COPY_UNSYNC_UNASSOC = 5,
};

// Synchronization operation of modifyListReplica (the Operation values of
// ModifyListSynchronization); the number goes to the provider unchanged, so
// any value of the underlying type may be passed.
enum ModifySyncOperation : int {
    MODIFY_SYNC_ABORT = 2,
    MODIFY_SYNC_ACTIVATE_CONSISTENCY = 3,
    MODIFY_SYNC_ACTIVATE = 4,
    MODIFY_SYNC_ADD_SYNC_PAIR = 5,
    MODIFY_SYNC_DEACTIVATE_CONSISTENCY = 6,
    MODIFY_SYNC_DEACTIVATE = 7,
    MODIFY_SYNC_DETACH = 8,
    MODIFY_SYNC_DISSOLVE = 9,
    MODIFY_SYNC_FAILOVER = 10,
    MODIFY_SYNC_FAILBACK = 11,
    MODIFY_SYNC_FRACTURE = 12,
    MODIFY_SYNC_REMOVE_SYNC_PAIR = 13,
    MODIFY_SYNC_RESYNC_REPLICA = 14,
    MODIFY_SYNC_RESTORE_FROM_REPLICA = 15,
    MODIFY_SYNC_RESUME = 16,
    MODIFY_SYNC_RESET_TO_SYNC = 17,
    MODIFY_SYNC_RESET_TO_ASYNC = 18,
    MODIFY_SYNC_RETURN_TO_RESYNC_REPLICA = 19,
    MODIFY_SYNC_REVERSE_ROLES = 20,
    MODIFY_SYNC_SPLIT = 21,
    MODIFY_SYNC_SUSPEND = 22,
    MODIFY_SYNC_UNPREPARE = 23,
    MODIFY_SYNC_PREPARE = 24,
};

class ArrayAPI {
public:
    explicit ArrayAPI(OmSnapLogger& logger);
    virtual ~ArrayAPI();
    ArrayAPI(const ArrayAPI&) = delete;
    ArrayAPI& operator=(const ArrayAPI&) = delete;

    // A new SMI-S implementation bound to the logger; the type is not examined.
    static boost::shared_ptr<ArrayAPI> getInstance(OmSnapLogger& logger, ArrayAPIType type);

    virtual bool init(ArrayAPIInitParams& params) = 0;
    virtual bool devGetProps(Device& device) = 0;
    virtual bool devGetProps(const char* arrayId, const char* deviceName, Device& device) = 0;
    virtual bool devGetCopySessions(Device& device) = 0;
    virtual bool devGetCopySessions(const char* arrayId, const char* deviceName, Device& device) = 0;
    virtual bool symclonelist(const char* arrayId) = 0;
    virtual bool attachReplica(const char* arrayId, const char* sourceDevice, const char* targetDevice,
                               SymmStorCopyType copyType) = 0;
    virtual bool createListReplica(std::vector<DevicePair>& pairs) = 0;
    virtual bool modifyListReplica(std::vector<DevicePair>& pairs, ModifySyncOperation operation) = 0;
    virtual bool mapDevice(Device& device, const char* hbaWwpn) = 0;
    virtual bool mapDevice(const char* arrayId, const char* deviceName, const char* hbaWwpn) = 0;
    // Pair forms: the targets' names on the first target's array.
    virtual bool addDevicesToStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName) = 0;
    virtual bool addDevicesToStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                          const char* groupName) = 0;
    virtual bool removeDevicesFromStorageGroup(const std::vector<DevicePair>& pairs, const std::string& groupName,
                                               bool unmap) = 0;
    virtual bool removeDevicesFromStorageGroup(const char* arrayId, const std::vector<std::string>& deviceNames,
                                               const char* groupName, bool unmap) = 0;

protected:
    OmSnapLogger& m_Logger;
};
