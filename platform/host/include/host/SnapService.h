// The host snap service client and its records: the snapshot database
// query (SMVolSnapInfo) and the registry of active snapshots
// (SMActiveSnapInfoMsg), both answered from the host's snapshot catalogue
// (host/SnapCatalog.h, [OMSOHost] SnapCatalog), which every process of the
// host shares.
//
//   OMMMSnapAPI api(2);
//   SMVolSnapInfo q;
//   q.setSnapShotEngineId(28);
//   q.setRetrieveValidFlags(0x1800);
//   SMControlHostInfo host; host.setControlHostId(1); q.addControlHost(host);
//   if (!api.getVolumeSnaps(q) && q.getErrorCode() == SM_ERR_NO_SNAPSHOTS) ...  // nothing stored
//
//   SMActiveSnapInfoMsg msg;  // entries with array, source, target, snapshot id
//   api.activeSnapOperation(jobId, SM_ACTIVE_SNAP_REGISTER, msg);
//   // each entry now has status 1 (held for this job) or 0 (held by another)
//
// getVolumeSnaps answers the identifiers stored for the query's engine id and
// control hosts (all control hosts when none is added) as metadata entries
// of type 0 and reference type 2; none gives false with SM_ERR_NO_SNAPSHOTS
// (60320); any other failure gives false with another code.
//
// activeSnapOperation acts on its operation argument (the message's own
// operation type is not read):
//   1 (list): the entries become the reservations of the array named by the
//     first entry (status 1 each);
//   3 (register): in one write transaction each entry is granted (status 1,
//     kept under the job id) unless another job holds the same array and
//     target (device names compared in normalised form); an entry the same
//     job holds is granted again; the entries come back with their statuses;
//   4 (record pending): the first entry names the array; the entries with a
//     target become the copy pairs the job is about to make there (its
//     earlier record of that array is replaced; none clears it), in one
//     write transaction; the entries' flags carry the engine type or the
//     kind of record, and entries of one target with different flags are
//     kept side by side (one with the same target and flags replaces);
//   5 (list pending): the first entry names the array; the answer holds the
//     pairs the job recorded there (status 1 each);
//   anything else: false with SM_ERR_UNSUPPORTED_OP and a text.
// A failure leaves a non-zero error code and its text in the message; a
// success leaves error code 0 and an empty text.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

enum SMActiveSnapReqOpType : int32_t {
    SM_ACTIVE_SNAP_LIST = 1,
    SM_ACTIVE_SNAP_REGISTER = 3,
    SM_ACTIVE_SNAP_RECORD_PENDING = 4,
    SM_ACTIVE_SNAP_LIST_PENDING = 5,
};

// Error codes of the snap service.
enum SMErrorCode : int32_t {
    SM_ERR_NONE = 0,
    SM_ERR_NO_SNAPSHOTS = 60320,       // the database holds nothing for the query
    SM_ERR_CATALOG_UNAVAILABLE = 60321,  // no catalogue configured, or it cannot be opened or used
    SM_ERR_BAD_REQUEST = 60322,        // a request the service cannot take (no array named, too long...)
    SM_ERR_UNSUPPORTED_OP = 60323,     // an active-snapshot operation other than 1, 3, 4 and 5
};

// One active-snapshot entry.
class SMActiveSnapInfo {
public:
    SMActiveSnapInfo();
    void init();

    int32_t getSMSnapId() const { return m_iSMSnapId; }
    void setSMSnapId(int32_t id) { m_iSMSnapId = id; }
    std::string getArrayName() const { return m_sArrayName; }
    void setArrayName(const std::string& v) { m_sArrayName = v; }
    std::string getSourceDevice() const { return m_sSourceDevice; }
    void setSourceDevice(const std::string& v) { m_sSourceDevice = v; }
    std::string getTargetDevice() const { return m_sTargetDevice; }
    void setTargetDevice(const std::string& v) { m_sTargetDevice = v; }
    int32_t getStatus() const { return m_iStatus; }
    void setStatus(int32_t v) { m_iStatus = v; }
    int32_t getFlags() const { return m_iFlags; }
    void setFlags(int32_t v) { m_iFlags = v; }
    // The service's own texts: the job that holds the entry in an answer.
    std::string getOwner() const { return m_sOwner; }
    void setOwner(const std::string& v) { m_sOwner = v; }

private:
    int32_t m_iSMSnapId;
    std::string m_sArrayName;
    std::string m_sSourceDevice;
    std::string m_sTargetDevice;
    int32_t m_iStatus;
    int32_t m_iFlags;
    std::string m_sOwner;
    std::string m_sReserved;
};

// Request and answer of an active-snapshot operation.
class SMActiveSnapInfoMsg {
public:
    using List = std::vector<SMActiveSnapInfo>;

    SMActiveSnapInfoMsg();
    void init();

    List& getActiveSnapInfoList() { return m_list; }
    List::iterator getActiveSnapInfoListBegin() { return m_list.begin(); }
    List::iterator getActiveSnapInfoListEnd() { return m_list.end(); }
    // Empties the entry list, then copies the given one.
    void setActiveSnapInfoList(const List& list);
    SMActiveSnapReqOpType getOpType() const { return m_eOpType; }
    void setOpType(SMActiveSnapReqOpType type) { m_eOpType = type; }
    long long getJobId() const { return m_llJobId; }
    void setJobId(long long id) { m_llJobId = id; }
    int32_t getErrCode() const { return m_iErrCode; }
    void setErrCode(int32_t code) { m_iErrCode = code; }
    std::string getErrString() const { return m_sErrString; }
    void setErrString(const std::string& text) { m_sErrString = text; }

private:
    List m_list;
    SMActiveSnapReqOpType m_eOpType;
    int64_t m_llJobId;
    int32_t m_iErrCode;
    std::string m_sErrString;
    std::string m_sReserved1;
    std::string m_sReserved2;
};

// One control host of a database query.
class SMControlHostInfo {
public:
    SMControlHostInfo() = default;
    void setControlHostId(int32_t id) { m_iControlHostId = id; }
    int32_t getControlHostId() const { return m_iControlHostId; }

private:
    int32_t m_iControlHostId = 0;
};

// One metadata entry of a database answer.
class SMMetaDataInfo {
public:
    SMMetaDataInfo() = default;
    SMMetaDataInfo(int32_t type, int32_t refType, const std::string& text)
        : m_iMetaDataType(type), m_iRefType(refType), m_sMetaData(text) {}
    int32_t getMetaDataType() const { return m_iMetaDataType; }
    int32_t getRefType() const { return m_iRefType; }
    std::string getMetaData() const { return m_sMetaData; }

private:
    int32_t m_iMetaDataType = 0;
    int32_t m_iRefType = 0;
    std::string m_sMetaData;
};

// The snapshot-database query and its answer.
class SMVolSnapInfo {
public:
    using MetaDataList = std::list<SMMetaDataInfo>;

    SMVolSnapInfo() = default;
    void setSnapShotEngineId(int32_t id) { m_iEngineId = id; }
    int32_t getSnapShotEngineId() const { return m_iEngineId; }
    void setRetrieveValidFlags(uint32_t flags) { m_uiRetrieveFlags = flags; }
    uint32_t getRetrieveValidFlags() const { return m_uiRetrieveFlags; }
    void addControlHost(const SMControlHostInfo& host) { m_controlHosts.push_back(host); }
    const std::vector<SMControlHostInfo>& getControlHosts() const { return m_controlHosts; }
    int32_t getErrorCode() const { return m_iErrorCode; }
    void setErrorCode(int32_t code) { m_iErrorCode = code; }
    MetaDataList::const_iterator metaDataListBegin() const { return m_metaData.begin(); }
    MetaDataList::const_iterator metaDataListEnd() const { return m_metaData.end(); }
    const MetaDataList& metaDataList() const { return m_metaData; }
    void clearMetaData() { m_metaData.clear(); }
    void addMetaData(const SMMetaDataInfo& entry) { m_metaData.push_back(entry); }

private:
    int32_t m_iEngineId = 0;
    uint32_t m_uiRetrieveFlags = 0;
    std::vector<SMControlHostInfo> m_controlHosts;
    int32_t m_iErrorCode = 0;
    MetaDataList m_metaData;
};

// Base of the host's service clients; the value names the service.
class OMMMbase {
public:
    explicit OMMMbase(int service) : m_iService(service) {}
    virtual ~OMMMbase() = default;
    int getService() const { return m_iService; }

private:
    int m_iService;
};

// The snap service client (service 2).
class OMMMSnapAPI : public OMMMbase {
public:
    explicit OMMMSnapAPI(int service);
    ~OMMMSnapAPI() override = default;

    bool getVolumeSnaps(SMVolSnapInfo& query);
    bool activeSnapOperation(long long jobId, SMActiveSnapReqOpType op, SMActiveSnapInfoMsg& msg);

private:
    int32_t m_iLastError;
    std::string m_sLastError;
};
