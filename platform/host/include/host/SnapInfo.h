// The host framework's snapshot descriptor (OMSO::SnapInfo) and operating
// system utility object (OMSO::OMOSUtil), as the plug-in reaches them: only
// through their virtual operations. Both are owned by the host.
//
// Buffer conventions (every operation with a buffer and an in/out length):
//   on entry the length is the buffer size in bytes; the text and its
//   terminating zero must fit. Fitting: the text is copied, the length
//   receives the text length (without the zero) and the result is 0. Not
//   fitting: nothing is written, the length receives the size needed (text
//   length + 1) and the result is kTooSmall. A null buffer or length gives
//   kBadArgument. A value that does not exist gives kNotFound (output
//   untouched).
//
// The concrete classes HostSnapInfo and HostOSUtil are this host's own, used
// by snaphost and by the tests: they hold everything in memory.
#pragma once

#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/HostLog.h"

namespace OMSO {

// Results of descriptor operations that return an int.
enum SnapInfoResult { kSnapOk = 0, kNotFound = 1, kTooSmall = 2, kBadArgument = 3 };

// The per-descriptor outcome of an operation (getSnapStatus/setSnapStatus).
enum SnapStatus : int {
    SNAP_STATUS_CLEARED = 0,
    SNAP_STATUS_PREPARED = 1,
    SNAP_STATUS_PREPARE_FAILED = 2,
    SNAP_STATUS_ACTIVATED = 5,
    SNAP_STATUS_SNAP_FAILED = 6,
    SNAP_STATUS_MAP_FAILED = 11,
    SNAP_STATUS_MAPPED = 12,
    SNAP_STATUS_UNMAPPED = 14,
    SNAP_STATUS_UNMAP_FAILED = 15,
    SNAP_STATUS_DELETED = 20,
    SNAP_STATUS_DELETE_FAILED = 21,
    SNAP_STATUS_REVERTED = 22,
    SNAP_STATUS_REVERT_FAILED = 23,
    SNAP_STATUS_RECONCILED = 24,
    SNAP_STATUS_EXECUTED = 26,
    SNAP_STATUS_EXECUTE_FAILED = 27,
};

// The kind of replica a snapshot engine is asked about.
enum SNAP_TYPE : int {
    SNAP_TYPE_CLONE = 1,
    SNAP_TYPE_SNAPSHOT = 2,
};

class SnapInfo {
public:
    virtual ~SnapInfo() = default;

    // ---- operations in the order of the host's table ----
    virtual int getSnapName(char* buffer, short* length) = 0;
    // The selected array's information text (see selectArray); kNotFound when
    // no array is selected or it has no text.
    virtual int getArrayInfoText(char* buffer, short* length) = 0;
    // ESX server host id; kNotFound (1) = failure.
    virtual int getEsxHostId(char* buffer, short* length) = 0;
    virtual void addSnapFlags(int flags) = 0;
    // 0x10000 test clone, 0x20000000 source path is a device WWN.
    virtual int getSnapFlags() = 0;
    virtual int getSnapStatus() = 0;
    virtual void setSnapStatus(int status) = 0;
    // Source device path (or a JSON text for VMware sources); 1 = failure.
    virtual int getSourcePath(char* buffer, short* length) = 0;
    virtual int getMappedPath(char* buffer, short* length) = 0;
    virtual void setMappedPath(const char* path) = 0;
    // Metadata text of the id; 0 = found. Shares one store with the blob
    // operations below.
    virtual int getMetadata(int id, char* buffer, short* length) = 0;
    // Stores the text under the id; null clears the id.
    virtual void setMetadata(int id, const char* text) = 0;
    // (0, "") clears the error.
    virtual void setSnapError(int code, const char* text) = 0;
    // One line in the job log: level 0 detail, 1 information, 2 error (-1
    // also accepted), the function tag and a printf format with arguments.
    virtual void log(int level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 4, 5))) = 0;
    virtual int getSnapEngineType() = 0;
    // Snap-engine integer setting; *value untouched when absent (callers
    // preset -1). Returns 0 when present, kNotFound otherwise.
    virtual int getSnapConfigInt(const char* name, int* value) = 0;
    // Snap-engine text setting. On entry *length is the number of characters
    // the buffer takes (the buffer holds one more for the zero); a longer
    // value is cut there. Absent: the buffer is untouched (callers pass it
    // zeroed, so absent reads as empty), *length is set to 0 and the result
    // is kNotFound.
    virtual int getSnapConfigString(const char* name, char* buffer, int* length) = 0;
    // Same store as setMetadata; null clears.
    virtual void setMetadataBlob(int id, const char* text) = 0;
    // Integer values by key (33 = operation source); non-zero = failure.
    virtual int getIntValue(int key, int* value) = 0;
    // Null buffer: *length receives the stored text's size, result 0 (or
    // kNotFound with *length 0). With a buffer: *length is the number of
    // characters it takes besides a terminating byte the caller provides (the
    // size from the query, with a buffer of that size + 1); the text is
    // copied and zero-terminated within that, *length receives the text
    // length, result 0; a longer text gives kTooSmall and changes nothing.
    virtual int getMetadataBlob(int id, char* buffer, unsigned int* length) = 0;
    int getMetadataBlob(int id, char* buffer, int* length);
    virtual int getControlHostId() = 0;
    virtual int getSMSnapId() = 0;
    // Non-zero = replicated source (2 SRDF, 3 SRDF with both sides active).
    virtual int getReplicationType() = 0;
    virtual bool isAsyncReplication() = 0;
    // 0x1000000 source is a replica.
    virtual int getSnapFlags2() = 0;

    // ---- operations of the host's array database ----
    // Makes the array the selected one when the host's database holds it; 0
    // on success, kNotFound otherwise (the selection is then unchanged).
    virtual int selectArray(const char* arrayId) = 0;
    // 0 when the host's array information cache holds the array.
    virtual int checkArrayInfoCache(const char* arrayId) = 0;
};

// ---------------------------------------------------------------------------
// In-memory descriptor.
class HostSnapInfo : public SnapInfo {
public:
    HostSnapInfo();
    explicit HostSnapInfo(const std::string& snapName);
    ~HostSnapInfo() override;

    // SnapInfo
    int getSnapName(char* buffer, short* length) override;
    int getArrayInfoText(char* buffer, short* length) override;
    int getEsxHostId(char* buffer, short* length) override;
    void addSnapFlags(int flags) override;
    int getSnapFlags() override;
    int getSnapStatus() override;
    void setSnapStatus(int status) override;
    int getSourcePath(char* buffer, short* length) override;
    int getMappedPath(char* buffer, short* length) override;
    void setMappedPath(const char* path) override;
    int getMetadata(int id, char* buffer, short* length) override;
    void setMetadata(int id, const char* text) override;
    void setSnapError(int code, const char* text) override;
    void log(int level, const char* tag, const char* fmt, ...) override __attribute__((format(printf, 4, 5)));
    int getSnapEngineType() override;
    int getSnapConfigInt(const char* name, int* value) override;
    int getSnapConfigString(const char* name, char* buffer, int* length) override;
    void setMetadataBlob(int id, const char* text) override;
    int getIntValue(int key, int* value) override;
    using SnapInfo::getMetadataBlob;
    int getMetadataBlob(int id, char* buffer, unsigned int* length) override;
    int getControlHostId() override;
    int getSMSnapId() override;
    int getReplicationType() override;
    bool isAsyncReplication() override;
    int getSnapFlags2() override;
    int selectArray(const char* arrayId) override;
    int checkArrayInfoCache(const char* arrayId) override;

    void vlog(int level, const char* tag, const char* fmt, va_list args);

    // ---- set-up by the host program and tests ----
    void setSnapName(const std::string& v) { snapName_ = v; }
    void setSourcePath(const std::string& v) { sourcePath_ = v; }
    void setEsxHostId(const std::string& v) { esxHostId_ = v; }  // "" = none (getEsxHostId fails)
    void setSnapFlags(int v) { flags_ = v; }
    void setSnapFlags2(int v) { flags2_ = v; }
    void setSnapEngineType(int v) { engineType_ = v; }
    void setReplicationType(int v) { replicationType_ = v; }
    void setAsyncReplication(bool v) { async_ = v; }
    void setControlHostId(int v) { controlHostId_ = v; }
    void setSMSnapId(int v) { smSnapId_ = v; }
    void setIntValue(int key, int value) { intValues_[key] = value; }
    void setSnapConfigInt(const std::string& name, int value) { configInts_[name] = value; }
    void setSnapConfigString(const std::string& name, const std::string& value) { configStrings_[name] = value; }
    // Array database: information text per array id, and the cache.
    void setArrayInfo(const std::string& arrayId, const std::string& infoText) { arrayInfo_[arrayId] = infoText; }
    void setArrayCached(const std::string& arrayId, bool cached);

    // ---- inspection ----
    const std::string& snapName() const { return snapName_; }
    const std::string& sourcePath() const { return sourcePath_; }
    const std::string& mappedPath() const { return mappedPath_; }
    int status() const { return status_; }
    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }
    // How many times the plug-in set the error (setSnapError, clearing
    // included): the host tells an error written by a call from one kept
    // from before it.
    int errorWrites() const { return errorWrites_; }
    // Every status and error the plug-in set on this descriptor, in order,
    // each with its place among the process's log lines and descriptor
    // writes (HostLog::nextEvent, the seq of LogRecord): the host tells
    // which lines came before which failure (the oldest are dropped beyond
    // kMaxKeptLines).
    struct StateWrite {
        unsigned long long seq;
        bool status;  // setSnapStatus; else setSnapError
        int value;    // the status or the error code
    };
    const std::vector<StateWrite>& stateWrites() const { return stateWrites_; }
    int flags() const { return flags_; }
    int flags2() const { return flags2_; }
    const std::string& selectedArray() const { return selectedArray_; }
    std::optional<std::string> metadata(int id) const;
    const std::map<int, std::string>& allMetadata() const { return metadata_; }
    // Replaces the whole metadata store (the host program restores it).
    void setAllMetadata(const std::map<int, std::string>& m) { metadata_ = m; }
    void setStatusAndError(int status, int code, const std::string& text);
    // Every line logged through this descriptor, formatted, in order (the
    // oldest are dropped beyond kMaxKeptLines).
    const std::vector<LogRecord>& logLines() const { return logLines_; }
    bool logContains(const std::string& textPart) const;

    static constexpr std::size_t kMaxKeptLines = 100000;
    // Longest metadata text kept (a longer one is refused and logged).
    static constexpr std::size_t kMaxMetadataSize = 64 * 1024 * 1024;

private:
    void storeMetadata(int id, const char* text, const char* op);

    std::string snapName_, sourcePath_, mappedPath_, esxHostId_;
    int status_ = 0;
    int flags_ = 0, flags2_ = 0;
    int errorCode_ = 0;
    int errorWrites_ = 0;
    std::string errorText_;
    int engineType_ = 0, replicationType_ = 0;
    bool async_ = false;
    int controlHostId_ = 0, smSnapId_ = 0;
    std::map<int, int> intValues_;
    std::map<std::string, int> configInts_;
    std::map<std::string, std::string> configStrings_;
    std::map<std::string, std::string> arrayInfo_;
    std::set<std::string> arrayCache_;
    std::string selectedArray_;
    std::map<int, std::string> metadata_;
    std::vector<LogRecord> logLines_;
    std::vector<StateWrite> stateWrites_;
    void noteWrite(bool status, int value);
};

// ---------------------------------------------------------------------------
// Operating-system utility object.
class OMOSUtil {
public:
    virtual ~OMOSUtil() = default;

    // Rescans the buses of the host (null = this host): the HBAs named (a
    // null-ended array; just the terminator = all adapters), removing the
    // devices named (null-ended; just the terminator = none). True = done.
    virtual bool rescanBus(const char* host, const char* const* hbaNames, const char* const* devicesToRemove) = 0;
    // The host's device list (null host = this host), entries joined by the
    // separator, zero-terminated, into buffer of bufferSize bytes. 0 = list
    // written; > 0 = the buffer is too small, the value is the size needed;
    // < 0 = failure.
    virtual int getDeviceList(const char* host, const char* vendorFilter, char separator, int bufferSize,
                              char* buffer) = 0;
    // The host's initiators for the array: names joined by ',' (zero-
    // terminated) and one type byte per name (0 Fibre Channel, 1 iSCSI). With
    // null buffers the sizes needed are written to *namesSize and *typesSize.
    // *flag is set to 0. True = success.
    virtual bool detectInitiators(const char* host, const char* arrayId, char* names, short* namesSize,
                                  char* types, short* typesSize, short* flag) = 0;
    // The initiator name of an ESX server into buffer (*length bytes; the
    // text length on return). *flag is set to false. True = success.
    virtual bool detectEsxInitiator(const char* esxHostId, const char* arrayId, char* buffer, short* length,
                                    bool* flag) = 0;
    // The current job's id.
    virtual int getJobId() = 0;
    // Runs the request held in metadata 91 (engine context), 61 (request type)
    // and 60 (request) of the batch's first descriptor on the named host;
    // afterwards metadata 60 holds the answer. True = success.
    virtual bool runRemoteOperation(const char* host) = 0;
};

// The request and answer of one remote operation.
struct RemoteRequest {
    std::string host;     // proxy host name
    std::string context;  // metadata 91
    std::string type;     // metadata 61 (decimal)
    std::string request;  // metadata 60
};
// Runs a request somewhere; true with the answer text on success.
using RemoteRunner = std::function<bool(const RemoteRequest& request, std::string& answer)>;

// In-memory operating-system utility.
class HostOSUtil : public OMOSUtil {
public:
    HostOSUtil() = default;

    bool rescanBus(const char* host, const char* const* hbaNames, const char* const* devicesToRemove) override;
    int getDeviceList(const char* host, const char* vendorFilter, char separator, int bufferSize,
                      char* buffer) override;
    bool detectInitiators(const char* host, const char* arrayId, char* names, short* namesSize, char* types,
                          short* typesSize, short* flag) override;
    bool detectEsxInitiator(const char* esxHostId, const char* arrayId, char* buffer, short* length,
                            bool* flag) override;
    int getJobId() override { return jobId_; }
    bool runRemoteOperation(const char* host) override;

    // ---- set-up ----
    // The batch whose first descriptor carries the remote request.
    void setBatch(SnapInfo* const* snaps, int count) { first_ = (snaps && count > 0) ? snaps[0] : nullptr; }
    void setFirstDescriptor(SnapInfo* first) { first_ = first; }
    void setJobId(int id) { jobId_ = id; }
    // Device lists: host "" = this host.
    void setDeviceList(const std::string& host, const std::vector<std::string>& devices);
    void setDeviceListFails(bool fails) { deviceListFails_ = fails; }
    // Initiators of this host: name and type (0 FC, 1 iSCSI).
    void setInitiators(const std::vector<std::pair<std::string, int>>& initiators) { initiators_ = initiators; }
    void setEsxInitiator(const std::string& esxHostId, const std::string& initiator) { esxInitiators_[esxHostId] = initiator; }
    void setRescanResult(bool ok) { rescanResult_ = ok; }
    // Called by rescanBus after recording (may change the device lists).
    void setRescanHook(std::function<void(const std::string& host)> hook) { rescanHook_ = std::move(hook); }
    // Runner of remote operations for this object; without one the process-
    // wide default (setDefaultRemoteRunner) is used; without that the
    // operation fails.
    void setRemoteRunner(RemoteRunner runner) { runner_ = std::move(runner); }
    static void setDefaultRemoteRunner(RemoteRunner runner);

    // ---- inspection ----
    struct RescanCall {
        std::string host;  // "" = this host
        std::vector<std::string> hbas;
        std::vector<std::string> removed;
    };
    const std::vector<RescanCall>& rescanCalls() const { return rescanCalls_; }
    const std::vector<RemoteRequest>& remoteRequests() const { return remoteRequests_; }
    // Why the last rescan, device list or initiator query that failed did
    // ("no ESX server esx9", "[OMSOHost] FailRescan is set"); "" until one
    // failed (a call refused for its arguments leaves it as it is).
    const std::string& lastFailure() const { return lastFailure_; }

    // Longest answer accepted from a remote runner.
    static constexpr std::size_t kMaxAnswerSize = 64 * 1024 * 1024;

private:
    SnapInfo* first_ = nullptr;
    int jobId_ = 1;
    std::map<std::string, std::vector<std::string>> deviceLists_;
    bool deviceListFails_ = false;
    std::vector<std::pair<std::string, int>> initiators_;
    std::map<std::string, std::string> esxInitiators_;
    bool rescanResult_ = true;
    std::function<void(const std::string&)> rescanHook_;
    RemoteRunner runner_;
    std::vector<RescanCall> rescanCalls_;
    std::vector<RemoteRequest> remoteRequests_;
    std::string lastFailure_;
};

}  // namespace OMSO
