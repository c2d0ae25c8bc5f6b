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

// Copy type of attachReplica; the number goes to the provider unchanged, so
// any value of the underlying type may be passed.
enum SymmStorCopyType : int {
    SYMM_STOR_COPY_ASYNC = 2,
    SYMM_STOR_COPY_SYNC = 3,
    SYMM_STOR_COPY_UNSYNC_ASSOC = 4,
    SYMM_STOR_COPY_UNSYNC_UNASSOC = 5,
};

// Synchronization operation of modifyListReplica; the number goes to the
// provider unchanged, so any value of the underlying type may be passed.
enum ModifySyncOperation : int {
    MODIFY_SYNC_DETACH = 8,
    MODIFY_SYNC_FRACTURE = 12,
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
