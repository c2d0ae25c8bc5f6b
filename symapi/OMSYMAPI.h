// OMSYMAPI: the object through which one host call reaches the arrays.
//
// One object exists per entry-point call. It owns the bound SYMAPI function
// table, the SYMAPI session, the remote-execution codec with its conversion
// buffer, the engine context and the snap configuration, and remembers the
// host objects of the call (the first snapshot descriptor, through which it
// logs, and the host OS utility object).
//
// The class is spread over one source file per concern:
//   OMSYMAPI.cpp        construction, teardown of the owned members, accessors,
//                       logging through the descriptor
//   OMSYMAPIConfig.cpp  configuration (UpdateConfig, ReadSnapConfigs,
//                       ReadRegistryKeys, allow lists)
//   OMSYMAPIInit.cpp    Initialize, GetSymmInfo, GetSymmetrixModel,
//                       SetHostEnvVariable
//   OMSYMAPISync.cpp    Sync, Discover, RefreshHostDevices
//   OMSYMAPIDevProps.cpp GetDevPropsFromDevName, DevWWNToDevName
//   OMSYMAPIRemote.cpp  codec set-up, RemoteExecute, the Sync front door
//                       (front-door pattern in OMSYMAPIRemote.h)
//   OMSYMAPIExecSnapEngineOp.cpp the server side: one request of a remote
//                       client run through the front doors
//   OMSYMAPIGroups.cpp  VMAX storage, port and initiator groups and masking
//                       views: readers, narrow forms, changers, composites
//   OMSYMAPIMaskCheck.cpp IsDeviceMasked, GetAccessControlList
//   OMSYMAPIStorGrpMembership.cpp storage-group membership over SMI-S
//                       (StorageGroupDevAdd, StorageGroupDevRemove)
//   OMSYMAPIVMAXMap.cpp VMAX map and unmap through storage groups of views
//   OMSYMAPIPresentation.cpp map and unmap front doors, IsDeviceVisible
//   OMSYMAPIDeviceGroups.cpp device groups: create, add, remove, rename, show
//   OMSYMAPIPairControl.cpp DevBCVControl (pair control in passes)
//   engines/OMSYMAPIPairStates.cpp pair queries and state waits per technology
//   OMSYMAPIMasking.cpp DMX masking sessions, ModifyMask,
//                       GetHostHBAsMaskedToDevice
//   OMSYMAPIConfigChange.cpp configuration-change sessions, the LUNs of a
//                       port, binding, device creation, control and locks
//   OMSYMAPIDMXMap.cpp  DMX map and unmap, the director ports of an HBA
//   OMSYMAPIHostPaths.cpp the library's SCSI inquiry, the host's HBAs, the
//                       host's data paths and the devices behind a port
//   OMSYMAPITargetSelection.cpp ReserveTargetGeneric and its gathering helpers
//   engines/OMSYMAPITargetMatch.cpp target finders and matchers per technology
//   engines/OMSYMAPICopyCreate.cpp copy creation and activation per technology
//   engines/OMSYMAPICopyDelete.cpp copy deletion per technology, the mirror
//                       split check
//   OMSYMAPICopyDoors.cpp the copy front doors (reserve, create, split,
//                       delete, restore, restore clean-up, sync wait)
//   OMSYMAPIReconcile.cpp Reconcile
//   OMSYMAPISRDF.cpp    SRDF checks, SRDF/A cycle numbers and checkpoint
// Further concerns (binding, session, initialisation, presentation, copy
// sessions) add their own source files and declare their methods below.
#ifndef OM_SYMAPI_OMSYMAPI_H
#define OM_SYMAPI_OMSYMAPI_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <cstdint>

#include "OMSYMAPISessionController.h"
#include "records/OMSYMAPILocalRecords.h"
#include "records/OMSYMAPIRecords.h"
#include "symapi/symapi.h"

class OMSYMAPIDevNameIndex;

namespace OMSO {
class SnapInfo;
class OMOSUtil;
namespace VMAX {
class OMSOFxOMSYMAPIMsgs;
}
}  // namespace OMSO
class OMJobClient;
class OMSYMAPISession;
struct _OMSYMAPIInitParams;
class SYMAPI_FunctionSet_SYMAPI;

// Owning pointer whose deleter is fixed where the object is created, so that
// OMSYMAPI can be declared and destroyed with the owned types incomplete.
template <class T>
using OMSYMAPIOwnedPtr = std::unique_ptr<T, void (*)(T*)>;

template <class T, class... Args>
OMSYMAPIOwnedPtr<T> OMSYMAPIMakeOwned(Args&&... args) {
    return OMSYMAPIOwnedPtr<T>(new T(std::forward<Args>(args)...), [](T* p) { delete p; });
}

template <class T>
OMSYMAPIOwnedPtr<T> OMSYMAPINoOwned() {
    return OMSYMAPIOwnedPtr<T>(nullptr, [](T*) {});
}

// What a reconciliation found out about one pair: its copy session exists,
// is gone, or could not be checked at all.
enum class OMSYMAPIReconAnswer { Exists, Gone, Unchecked };

class OMSYMAPI {
public:
    static constexpr std::size_t ERROR_TEXT_SIZE = 4096;
    static constexpr std::size_t CONV_BUF_SIZE = 32767;

    OMSYMAPI();
    ~OMSYMAPI();
    OMSYMAPI(const OMSYMAPI&) = delete;
    OMSYMAPI& operator=(const OMSYMAPI&) = delete;

    // ---- teardown -------------------------------------------------------
    // Releases the session, the function table, the codec and the buffer,
    // forgets the host objects and resets context and configuration. Always 0;
    // calling it twice is harmless.
    int DeInitialize();

    // ---- accessors ------------------------------------------------------
    std::string GetRemoteSymmId();
    void SetRemoteSymmId(const std::string& sRemoteSymmId);
    // True when array work goes to (or comes from) a remote proxy host.
    bool IsRemoteServerEnabled();
    bool IsSmartRevertEnabled();

    // ---- configuration --------------------------------------------------
    int UpdateConfig(OMSO::SnapInfo* pSnapInfo, std::string& sSMISHost, std::string& sSMISUser,
                     std::string& sSMISPwd);
    int ReadSnapConfigs(OMSO::SnapInfo* pSnapInfo, std::string& sSMISHost, std::string& sSMISUser,
                        std::string& sSMISPwd);
    int ReadRegistryKeys();
    bool IsAllowedWWPN(const std::string& sWWPN);
    bool IsAllowedMaskingView(const std::string& sMaskingView);

    // ---- session and call conventions (OMSYMAPISessionMethods.cpp) -------
    // Starts the session in read or write mode. Clears m_nSymAPIErrCode
    // first; a start that fails keeps the session's code there and leaves the
    // access mode NONE. 0 whatever the start gave, 1 without a session.
    int StartSession(OMSYMAPISessionMode eMode);
    // Ends a session whose handle is valid: the session's result, else 0.
    int TerminateSession();
    // The session's access mode, NONE without a session.
    OMSYMAPIAccessMode GetSessionAccessMode();
    // Code and text for a method's result, under a read guard of its own:
    // for 2 the last SYMAPI code with its symbol (and the library's
    // explanation in brackets while a session is valid); otherwise the
    // result with "Internal error". Ask inside the method's own guard.
    _OMSYMAPIERRORInfo GetErrorMessage(int nError);

    // The checks a SYMAPI-calling method makes right after opening its guard:
    // OMSYMAPI_NOT_INITIALIZED ("SYMAPI is not initialized") or
    // OMSYMAPI_SESSION_STALE ("SYMAPI session handle is stale"), logged at
    // level 2 under szTag; OMSYMAPI_SUCCESS when a call may be made.
    OMSYMAPIERROR CheckSymapiSession(const char* szTag);
    // The device number of a name from a request (DevNameToNumber). A name
    // that does not read logs (2) "Device name [<name>] is not 1 to 7
    // hexadecimal digits, device cannot be <szWhat>" under szTag and gives
    // false: the caller then makes no library call for it.
    bool ReadDevNumber(const char* szTag, const std::string& sDevName, const char* szWhat,
                       std::uint32_t& uiNumber) const;
    // The handle every SYMAPI call takes first (0 without a session).
    symapi_session_t GetSessionHandle() const;
    // "Start SYMAPI - <name>()" and "End SYMAPI - <name>()" at level 0, and
    // "SYMAPI - <name>() failed with error (<code>)" at level 2.
    void LogSymapiStart(const char* szTag, const char* szFunction);
    void LogSymapiEnd(const char* szTag, const char* szFunction);
    void LogSymapiFailure(const char* szTag, const char* szFunction, int nCode);

    // ---- logging --------------------------------------------------------
    // One line through the descriptor's log operation (level 0 detail,
    // 1 information, 2 error). Without a descriptor the line goes to the host
    // debug log. The format's arguments must never carry a secret.
    void Log(int nLevel, const char* szTag, const char* szFormat, ...) const
        __attribute__((format(printf, 4, 5)));
    // The level-2 lines logged since the trail was last cleared, joined by
    // "; " (at most FAILURE_TRAIL_SIZE characters): the reason a front door
    // hands on when the road it took put none into the request header.
    const std::string& FailureTrail() const { return m_sFailureTrail; }
    void ClearFailureTrail() { m_sFailureTrail.clear(); }
    static constexpr std::size_t FAILURE_TRAIL_SIZE = 1024;

    // ---- initialisation and array summary (OMSYMAPIInit.cpp) -------------
    // Takes over the host objects and the engine context, loads the
    // configuration, prepares the codec where requests may travel and, where
    // the array work runs on this host, binds SYMAPI and creates the session.
    // szContext is the engine context text a remote client sent (proxy side
    // only; null otherwise). 0 success, 1 failure.
    int Initialize(_OMSYMAPIInitParams& params, const char* szContext);
    OMSYMAPIERROR GetSymmInfo(_OMSYMAPISymmInfo& symmInfo);
    // Sets m_bAutoProvisioning from the array model. 0, or 1 when the array
    // summary could not be read.
    int GetSymmetrixModel();
    OMSYMAPIERROR SetHostEnvVariable(const std::string& sName, const std::string& sValue);

    // ---- database discovery and synchronisation (OMSYMAPISync.cpp) -------
    // eType 0 skips, 1..25 SYMAPI's sync types, 26 discovery then type 1; the
    // "~Hostmod" integer value named szKey (null = none) may replace it.
    OMSYMAPIERROR Sync(OMSYMAPISyncType eType, const char* szKey);
    OMSYMAPIERROR Discover();
    OMSYMAPIERROR RefreshHostDevices();

    // ---- device properties (OMSYMAPIDevProps.cpp) --------------------------
    // Fills a freshly constructed record (its lists are appended to). With
    // bRemote the device is read on the SRDF partner array.
    OMSYMAPIERROR GetDevPropsFromDevName(const char* szDevName, _OMSYMAPIDevInfo& devInfo, bool bRemote);
    OMSYMAPIERROR DevWWNToDevName(const std::string& sWWN, std::string& sDevName);

    // ---- remote execution, client side (OMSYMAPIRemote.cpp) ----------------
    // True when the front doors ship their work to the proxy host: a proxy
    // host is configured and this object does not itself serve a request.
    bool RunsRemotely() const;
    bool InitializeOMSOFx();
    void DeinitializeOMSOFx();
    // Runs one request on the proxy host through metadata 91, 61 and 60 of
    // the first descriptor; 0 with the answer in sResponse, 1 otherwise.
    OMSYMAPIERROR RemoteExecute(const std::string& sContext, const std::string& sRequest, std::string& sResponse,
                                _RemoteReqType eType);
    // Front door: locally the database synchronisation (always 0), remotely
    // the request of type 10 (0, or 1 with the failure in params.hdr).
    OMSYMAPIERROR Sync(_OMSYMAPISyncParams& params);

    // ---- remote execution, server side (OMSYMAPIExecSnapEngineOp.cpp) -------
    // Runs one request a remote client sent (the serialised record of the
    // type's kind) on this object, which serves remote requests, so every
    // front door takes its local road. sResponse receives the record
    // serialised again with the outcome in its header, sized to the answer;
    // it stays empty for a type without a server operation and for a record
    // that cannot be read or written. Always 0.
    OMSYMAPIERROR ExecSnapEngineOp(const char* szRequest, std::string& sResponse, _RemoteReqType eType);

    // ---- VMAX groups and masking views (OMSYMAPIGroups.cpp) ----------------
    // Readers append one record per object to the caller's list (nothing on
    // failure). A null name or filter means none. The "none" codes of the
    // library give 0 with the list unchanged and m_nSymAPIErrCode 0; other
    // codes 2. Storage groups, initiator groups and views are read on the
    // SRDF partner when bUseSRDF is set; port groups always on sSymmId.
    OMSYMAPIERROR StorageGroupInfoGet(const char* szSGName, const char* szDevName,
                                      std::vector<_OMSYMAPIStorGrpInfo>& sgList);
    OMSYMAPIERROR PortGroupInfoGet(const char* szPGName, symapi_portgrp_get_t* pFilter,
                                   std::vector<_OMSYMAPIPortGroupInfo>& pgList);
    OMSYMAPIERROR InitGroupInfoGet(const char* szIGName, symapi_initgrp_get_t* pFilter,
                                   std::vector<_OMSYMAPIInitGroupInfo>& igList);
    OMSYMAPIERROR MaskViewInfoGet(const char* szMVName, const char* szIGName,
                                  std::vector<_OMSYMAPIMaskViewInfo>& mvList);
    // The library's device list of an initiator group, as the library hands it
    // out. The list belongs to the SYMAPI session: it stays valid only while a
    // session guard the caller holds keeps that session open.
    OMSYMAPIERROR InitGroupDevGet(const std::string& sIGName, symapi_initgrp_devlist_t** ppDevList);
    // Narrow forms: an empty text lists every object.
    OMSYMAPIERROR StorageGroupInfoByName(const std::string& sSGName, std::vector<_OMSYMAPIStorGrpInfo>& sgList);
    OMSYMAPIERROR StorageGroupInfoByDevice(const std::string& sDevName, std::vector<_OMSYMAPIStorGrpInfo>& sgList);
    OMSYMAPIERROR StorageGroupInfoAll(std::vector<_OMSYMAPIStorGrpInfo>& sgList);
    OMSYMAPIERROR PortGroupInfoByName(const std::string& sPGName, std::vector<_OMSYMAPIPortGroupInfo>& pgList);
    OMSYMAPIERROR PortGroupInfoByPort(_OMSYMAPIDirPortInfo dirPort, std::vector<_OMSYMAPIPortGroupInfo>& pgList);
    OMSYMAPIERROR PortGroupInfoAll(std::vector<_OMSYMAPIPortGroupInfo>& pgList);
    OMSYMAPIERROR InitGroupInfoByName(const std::string& sIGName, std::vector<_OMSYMAPIInitGroupInfo>& igList);
    OMSYMAPIERROR InitGroupInfoByWWN(const std::string& sWWN, std::vector<_OMSYMAPIInitGroupInfo>& igList);
    OMSYMAPIERROR InitGroupInfoAll(std::vector<_OMSYMAPIInitGroupInfo>& igList);
    OMSYMAPIERROR MaskViewInfoByName(const std::string& sMVName, std::vector<_OMSYMAPIMaskViewInfo>& mvList);
    OMSYMAPIERROR MaskViewInfoByInitGrp(const std::string& sIGName, std::vector<_OMSYMAPIMaskViewInfo>& mvList);
    OMSYMAPIERROR MaskViewInfoAll(std::vector<_OMSYMAPIMaskViewInfo>& mvList);
    // Changers, always on sSymmId: 0, 2 (code kept), 1, 3, 4.
    OMSYMAPIERROR StorageGroupCreate(const std::string& sSGName);
    OMSYMAPIERROR StorageGroupDelete(const std::string& sSGName);
    OMSYMAPIERROR PortGroupCreate(const std::string& sPGName);
    OMSYMAPIERROR PortGroupDelete(const std::string& sPGName);
    OMSYMAPIERROR PortGroupPortAdd(const std::string& sPGName, std::uint32_t uiDirNo, std::uint32_t uiPortNo);
    OMSYMAPIERROR PortGroupPortRemove(const std::string& sPGName, std::uint32_t uiDirNo, std::uint32_t uiPortNo);
    OMSYMAPIERROR InitGroupCreate(const std::string& sIGName);
    OMSYMAPIERROR InitGroupDelete(const std::string& sIGName);
    OMSYMAPIERROR InitGroupIdAdd(const std::string& sIGName, const std::string& sWWN);
    OMSYMAPIERROR InitGroupIdRemove(const std::string& sIGName, const std::string& sWWN);
    OMSYMAPIERROR MaskViewCreate(const std::string& sMVName, _OMSYMAPIMaskViewCreateInfo createInfo);
    OMSYMAPIERROR MaskViewDelete(const std::string& sMVName);
    // Composites: create, then add the first member; a failed second step
    // leaves the new group in place.
    OMSYMAPIERROR CreateStorGrpAndAddDev(const std::string& sSGName, const std::string& sDevName);
    OMSYMAPIERROR CreatePortGrpAndAddPort(const std::string& sPGName, std::uint32_t uiDirNo, std::uint32_t uiPortNo);
    OMSYMAPIERROR CreateInitGrpAndAddId(const std::string& sIGName, const std::string& sWWN);

    // ---- storage-group membership over SMI-S (OMSYMAPIStorGrpMembership.cpp) --
    // Adds the device to, or removes it from, the storage group of the array
    // sSymmId (the engine context's sSymmId when not given) through the
    // SMI-S provider of the engine context; each call opens and closes its
    // own connection. A removal also unmaps the device from the front-end
    // ports unless the configuration skips unmapping. 0, or 1 (connection
    // failure or refusal, logged to the host debug log). No SYMAPI session.
    OMSYMAPIERROR StorageGroupDevAdd(const std::string& sSGName, const std::string& sDevName);
    OMSYMAPIERROR StorageGroupDevAdd(const std::string& sSGName, const std::string& sDevName,
                                     const std::string& sSymmId);
    OMSYMAPIERROR StorageGroupDevRemove(const std::string& sSGName, const std::string& sDevName);
    OMSYMAPIERROR StorageGroupDevRemove(const std::string& sSGName, const std::string& sDevName,
                                        const std::string& sSymmId);

    // ---- VMAX map and unmap (OMSYMAPIVMAXMap.cpp) ------------------------------
    // The storage groups that masking views connect to each allowed HBA of the
    // list (first initiator group of an HBA only), by HBA and group name in
    // byte order; 0 when one was found, else 1.
    OMSYMAPIERROR VMAXFindSGForHBA(const std::vector<std::string>& hbaList,
                                   std::map<std::string, std::set<std::string>>& sgByHBA);
    // Makes the target visible to one of the HBAs of params.HBAList: nothing
    // to do when it is already in a connected storage group, else it joins
    // the connected groups in order until one takes it. On success HBAList
    // holds the chosen HBA alone; on failure the header holds the reason.
    // Groups are read and changed on the same array (sRemoteSymmId under
    // bUseSRDF). 0, 1, 3, 4.
    OMSYMAPIERROR VMAXMapDeviceToHost(_OMSYMAPIMapParams& params);
    // Removes the target from every storage group some masking view uses
    // (and unmaps it unless configured not to); stops at the first refusal
    // with its code. 0, 1, the lookup's code, 3, 4.
    OMSYMAPIERROR VMAXUnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params);

    // ---- map and unmap front doors, device visibility (OMSYMAPIPresentation.cpp)
    // Remotely (RunsRemotely()) the request travels to the proxy host as
    // type 3 / 4 and its answer replaces the record (0, or 1); locally the
    // VMAX road while m_bAutoProvisioning is set, else the DMX road, whose
    // result is returned unchanged.
    OMSYMAPIERROR MapDeviceToHost(_OMSYMAPIMapParams& params);
    OMSYMAPIERROR UnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params);
    // The first host path of the device with a physical name, with its
    // director ports (each once): 0 also when there is none (path empty);
    // the property read's code when the device cannot be read.
    OMSYMAPIERROR IsDeviceVisible(const std::string& sDevName, _OMSYMAPIPath& path);

    // ---- masking checks (OMSYMAPIMaskCheck.cpp) ---------------------------
    // Appends the device's masking records on the query's director port
    // (0xFFFFFFFF: all) of sSymmId; no records gives 0 with the list unchanged.
    OMSYMAPIERROR GetAccessControlList(_OMSYMAPIGetACLInfo aclInfo, std::vector<_OMSYMAPIACLRecord>& aclList);
    // bMasked true when any host can see the device; false on every failure.
    OMSYMAPIERROR IsDeviceMasked(const char* szDevName, bool& bMasked);

    // ---- device groups (OMSYMAPIDeviceGroups.cpp) ---------------------------
    // Write-mode guard; 0, 1 (unsupported device kind), 2 (SYMAPI code kept
    // in m_nSymAPIErrCode), 3, 4. A group that exists already counts as
    // created. Additions name the engine context's array; removals the group only.
    OMSYMAPIERROR CreateDeviceGroup(const char* szDGName);
    OMSYMAPIERROR AddDeviceToDeviceGroup(_OMSYMAPIDeviceGroupControlInfo controlInfo);
    OMSYMAPIERROR RemoveDeviceFromDeviceGroup(_OMSYMAPIDeviceGroupControlInfo controlInfo);
    // szDevName is the device's logical name in the group.
    OMSYMAPIERROR RenameDevice(const char* szDGName, const char* szDevName, const char* szNewName);
    // Read-mode guard. Appends to the lists of a freshly constructed record;
    // 5 when the group does not exist (dgInfo untouched), 1 when the library
    // answers without a record.
    OMSYMAPIERROR GetDeviceGroupInfo(std::string sDGName, _OMSYMAPIDGInfo& dgInfo);

    // ---- pair control (OMSYMAPIPairControl.cpp) ----------------------------
    // Carries out a list of pair-control steps under a write-mode guard; the
    // first step's action and flags apply to every pair. 0 every pair
    // controlled; 1 bad input or a failed check; 2 a control call failed (its
    // code in m_nLastError, and pairs of earlier passes stay controlled);
    // 3, 4; or the code of a failed property read or group change.
    OMSYMAPIERROR DevBCVControl(std::vector<_OMSYMAPIDevBCVControlInfo> controlList);
    // The list form with one step.
    OMSYMAPIERROR DevBCVControl(_OMSYMAPIDevBCVControlInfo controlInfo);

    // ---- pair queries and state waits (engines/OMSYMAPIPairStates.cpp) ------
    // One SymBcvQuery of one pair under a read-mode guard: 0 with the mapped
    // state (-1 when the array's state has no engine value) and progress in
    // info; 1 when the answer holds no pair record, 2 (code in m_nLastError
    // and m_nSymAPIErrCode), 3, 4 with info untouched. The mirror query asks
    // the SRDF partner when bUseSRDF is set; the others the context's array.
    OMSYMAPIERROR QueryStatusClone(const char* szSourceDev, const char* szTargetDev, _OMSYMAPISnapQueryInfo& info);
    OMSYMAPIERROR QueryStatusSnap(const char* szSourceDev, const char* szTargetDev, _OMSYMAPISnapQueryInfo& info);
    OMSYMAPIERROR QueryStatusVPSnap(const char* szSourceDev, const char* szTargetDev, _OMSYMAPISnapQueryInfo& info);
    OMSYMAPIERROR QueryStatusBCV(const char* szSourceDev, const char* szTargetDev, _OMSYMAPIBCVQueryInfo& info);
    // Polls the pair (pauses of 2 s, 3 s, ... up to 30 s through the host
    // sleep, without a limit) until its state is ready: 0 with the state
    // written; 1 for an invalid, never-established or unknown state; the
    // query's code when a query fails. The state is written only on 0.
    OMSYMAPIERROR SyncWaitClone(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState);
    OMSYMAPIERROR SyncWaitSnap(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState);
    OMSYMAPIERROR SyncWaitVPSnap(std::string sSourceDev, std::string sTargetDev, OMSYMAPISnapState& eState);
    OMSYMAPIERROR SyncWaitBCV(std::string sSourceDev, std::string sTargetDev, OMSYMAPIBCVState& eState);

    // ---- revert (engines/OMSYMAPIRevert.cpp) ----------------------------------
    // Restores the sources of the pairs from their targets: a pre-check per
    // pair (activating or splitting where the technology needs it), one
    // restore call for every pair, then under smart revert (clone, mirror,
    // snap) a return at once with the pairs saved to a file in the host's log
    // directory, otherwise a wait for the restored state and one closing call
    // (split, or terminate the restore session). 0; 1 a pair in the wrong
    // state; 3, 4; or the failing query, wait, activation, split or pair-control
    // result. A restore the array answers "already restored" counts as done.
    OMSYMAPIERROR RestoreCopyClone(_OMSYMAPIRestoreCopyParamsList request);
    OMSYMAPIERROR RestoreCopyBCV(_OMSYMAPIRestoreCopyParamsList request);
    OMSYMAPIERROR RestoreCopySnap(_OMSYMAPIRestoreCopyParamsList request);
    OMSYMAPIERROR RestoreCopyVPSnap(_OMSYMAPIRestoreCopyParamsList request);

    // ---- restore clean-up (engines/OMSYMAPIRestoreCleanup.cpp) ----------------
    // Ends the restores a smart revert left: every pair found restored (and,
    // with its wait flag, every pair still restoring once it is restored) is
    // split or has its restore session terminated in one pair-control call. A
    // pair still restoring without the wait flag is reported and left. Nothing
    // is ended when a query or wait fails. 0; 1 a waited-for pair did not end
    // restored; 3, 4; or the failing query, wait or pair-control result.
    OMSYMAPIERROR RestoreCleanupClone(_OMSYMAPIRestoreCleanupParamsList request);
    OMSYMAPIERROR RestoreCleanupBCV(_OMSYMAPIRestoreCleanupParamsList request);
    OMSYMAPIERROR RestoreCleanupSnap(_OMSYMAPIRestoreCleanupParamsList request);
    OMSYMAPIERROR RestoreCleanupVPSnap(_OMSYMAPIRestoreCleanupParamsList request);

    // ---- leftover restore sessions (OMSYMAPIRestoreCleanupAll.cpp) ------------
    // Hands every pair in which a source of the revert request is restoring or
    // restored, whatever its target, to the clean-up engine of its technology
    // (mirror, snap, clone, VP snap, in that order) without waiting. Always 0.
    OMSYMAPIERROR RestoreCleanupAll(_OMSYMAPIRestoreCopyParamsList request);

    // ---- DMX masking (OMSYMAPIMasking.cpp) -----------------------------------
    // A masking session on sRemoteSymmId under bUseSRDF, else on sSymmId.
    OMSYMAPIERROR StartMaskSession(int& nSessionId);
    OMSYMAPIERROR EndMaskSession(int nSessionId);
    // Grants (bRemove false) or removes one initiator's access to one device
    // on one director port inside a masking session of its own, and makes the
    // array take the change. The session is ended whenever it was started; a
    // failed end gives 2.
    OMSYMAPIERROR ModifyMask(_OMSYMAPIModifyMaskInfo maskInfo, bool bRemove);
    // Appends the WWNs of this host's HBAs (ports, with auto-provisioning)
    // that can see the device, each once.
    OMSYMAPIERROR GetHostHBAsMaskedToDevice(const char* szDevName, std::vector<std::string>& hbaList);

    // ---- configuration changes and locks (OMSYMAPIConfigChange.cpp) ---------
    // Everything here addresses sSymmId.
    OMSYMAPIERROR StartConfigChangeSession(int& nSessionId);
    OMSYMAPIERROR EndConfigChangeSession(int nSessionId);
    // Engine action 0..4 (library 2..6); another action gives 1 without a call.
    OMSYMAPIERROR ConfigChangeControl(_OMSYMAPISnapConfigChangeControlParams params);
    // Appends the LUNs the array's devices use on the director port.
    OMSYMAPIERROR GetUsedLuns(std::uint32_t uiDirNo, std::uint32_t uiPortNo, std::vector<std::uint32_t>& lunList);
    // Binds the device to the port at its lowest free LUN, or unbinds it,
    // or creates a device, each in one configuration-change session. A name
    // longer than 7 characters gives 1 before any session starts.
    OMSYMAPIERROR BindDevice(_OMSYMAPIBindingInfo bindInfo);
    OMSYMAPIERROR UnBindDevice(_OMSYMAPIBindingInfo bindInfo);
    OMSYMAPIERROR CreateDevice(_OMSYMAPIDevInfo devInfo);
    // Engine control action 0..6 (library 1..7).
    OMSYMAPIERROR DevControl(_OMSYMAPIDevControlInfo controlInfo);
    // Locks the devices; the lock id the array hands out is written to
    // lockInfo.nLockId, which ReleaseDeviceLock passes back. An empty device
    // list gives 1 before any call.
    OMSYMAPIERROR AcquireDeviceLock(_OMSYMAPIDeviceLockInfo& lockInfo);
    OMSYMAPIERROR ReleaseDeviceLock(const _OMSYMAPIDeviceLockInfo& lockInfo);

    // ---- DMX map and unmap (OMSYMAPIDMXMap.cpp) -------------------------------
    // Binds the target to a director port the first allowed HBA of the request
    // reaches (unless it is there already) and grants that HBA access when the
    // port checks access at device level; on success the port and the masked
    // HBA are appended to params.path. 1: no data path from host or array.
    OMSYMAPIERROR DMXMapDeviceToHost(_OMSYMAPIMapParams& params);
    // Removes every masking record of the target; stops at the first failure.
    OMSYMAPIERROR DMXUnMapDeviceFromAllHosts(_OMSYMAPIUnmapParams& params);
    // Adds "<director>-<port>" for every masking record of the HBA on sSymmId.
    OMSYMAPIERROR DMXFindDirPortsForHBA(const std::string& sHBAWWN, std::set<std::string>& dirPortSet);

    // ---- host paths and the library's inquiry (OMSYMAPIHostPaths.cpp) -------
    OMSYMAPIERROR SCSIInquiry(_OMSYMAPISCSIInquiryParams params, _OMSYMAPISCSIInquiryInfo& inqInfo);
    // Every host device, appended in the reverse of the library's order.
    OMSYMAPIERROR SCSIInquiry(std::vector<_OMSYMAPISCSIInquiryInfo>& inqList);
    OMSYMAPIERROR GetHostHBAsExt(std::vector<_OMSYMAPIHBAInfo>& hbaList);
    // The host's HBAs the allow list admits; 1 when the library sees none.
    OMSYMAPIERROR GetHostHBAs(std::vector<_OMSYMAPIHBAInfo>& hbaList);
    // The director ports presenting devices of the array (sRemoteSymmId under
    // bUseSRDF) to this host, and the host's HBA endpoints; 1 without any.
    OMSYMAPIERROR GetHostDataPaths(_OMSYMAPIDataPathInfo& dataPaths);
    OMSYMAPIERROR GetHostDevices(_OMSYMAPIGetHostDevicesParams params, std::vector<std::string>& devList);
    OMSYMAPIERROR GetHostDataPathsFromLoginHistory(const std::string& sHostWWN, bool bLoggedInOnly,
                                                   _OMSYMAPIDataPathInfo& dataPaths);

    // ---- target selection (OMSYMAPITargetSelection.cpp) ---------------------
    // Gives every element that is not complete (reserved with a target) a
    // target for the technology: waits for background splits (not for snap),
    // gathers candidates from the groups the configuration names and, where
    // allowed, from ungrouped devices, and calls the technology's finder.
    // 0; 1 with the failure text in the header (some failures leave it); or
    // the code of a source whose properties cannot be read. Targets written
    // before a failure stay. No source of the request, no device of the first
    // element's restriction list and no target of a complete element is given.
    OMSYMAPIERROR ReserveTargetGeneric(_OMSYMAPICreateCopyParamsList& request, OMSYMAPISnapType eType);
    // Up to 20 checks per source, 30 s host sleep and a status sync between.
    OMSYMAPIERROR WaitForBackgroundSplit(std::vector<_OMSYMAPICreateCopyParams>& elements);
    // Appends the group's devices of the kinds (the kind kept in
    // eLogicalDevType); a missing group adds none. False when it cannot be read.
    bool GetGroupedDevices(const std::string& sGroup, std::vector<symapi_ldev_list_dev_type_t>& kinds,
                           std::vector<_OMSYMAPIDevInfo>& candidates);
    // Appends the local array's devices in no group that are no source of the
    // request (VDEVs for snap, others otherwise; of the sources' size when
    // they are of one size). False when the listing or a read fails.
    bool GetUngroupedDevices(_OMSYMAPICreateCopyParamsList& request, std::vector<_OMSYMAPIDevInfo>& candidates,
                             bool bSnap);
    bool EqualSizedDevices(std::vector<_OMSYMAPICreateCopyParams>& elements, std::uint32_t& uiCylCount);

    // ---- target matching (engines/OMSYMAPITargetMatch.cpp) -------------------
    using CopyElementIt = std::vector<_OMSYMAPICreateCopyParams>::iterator;
    OMSYMAPIERROR ReserveTargetBCV(_OMSYMAPICreateCopyParamsList& request);
    OMSYMAPIERROR ReserveTargetSnap(_OMSYMAPICreateCopyParamsList& request);
    OMSYMAPIERROR ReserveTargetClone(_OMSYMAPICreateCopyParamsList& request);
    OMSYMAPIERROR ReserveTargetVPSnap(_OMSYMAPICreateCopyParamsList& request);
    // Reuse a spouse of the source in the technology's order of preference,
    // else (unless no pairs may be made) the first free candidate the matcher
    // accepts; true with the target, copy state and difference flag written.
    // A free device gets copy state 0 and difference flag false.
    bool FindTargetBCV(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                       const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen);
    bool FindTargetSnap(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                        const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen);
    bool FindTargetClone(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                         const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen);
    bool FindTargetVPSnap(CopyElementIt it, _OMSYMAPIDevInfo& source, std::vector<_OMSYMAPIDevInfo>& candidates,
                          const OMSYMAPIDevNameIndex& restricted, const OMSYMAPIDevNameIndex& chosen);
    // Whether a free candidate may become the source's target: configuration,
    // size, meta layout, pairings, group and masking.
    bool MatchTargetBCV(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate);
    bool MatchTargetSnap(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate);
    bool MatchTargetClone(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate);
    bool MatchTargetVPSnap(_OMSYMAPIDevInfo source, _OMSYMAPIDevInfo candidate);
    bool FindTarget(OMSYMAPISnapType eType, CopyElementIt it, _OMSYMAPIDevInfo& source,
                    std::vector<_OMSYMAPIDevInfo>& candidates, const OMSYMAPIDevNameIndex& restricted,
                    const OMSYMAPIDevNameIndex& chosen);
    bool MatchTarget(OMSYMAPISnapType eType, const _OMSYMAPIDevInfo& source, const _OMSYMAPIDevInfo& candidate);
    // False (with a line) when a spouse is the source of a copy session of
    // its own, or cannot be read; its properties come from the candidates
    // when it is one of them.
    bool SpouseIsFree(const char* szTag, const std::string& sSpouse,
                      const std::vector<_OMSYMAPIDevInfo>& candidates);

    // ---- copy creation, activation and deletion ------------------------------
    // (engines/OMSYMAPICopyCreate.cpp, engines/OMSYMAPICopyDelete.cpp)
    // Creation turns every pair of the list into a copy session ready to be
    // activated (mirror: established and in SYNC) and renames each target to
    // its snapshot name. 0; 1 empty list (mirror: a pair that did not reach
    // SYNC); 3, 4; else the failing call's result. The list is not changed.
    OMSYMAPIERROR CreateCopyClone(_OMSYMAPICreateCopyParamsList& list);
    OMSYMAPIERROR CreateCopyBCV(_OMSYMAPICreateCopyParamsList& list);
    OMSYMAPIERROR CreateCopySnap(_OMSYMAPICreateCopyParamsList& list);
    OMSYMAPIERROR CreateCopyVPSnap(_OMSYMAPICreateCopyParamsList& list);
    // Activation (mirror: split) of every pair of the list in one pair-control
    // call: 0; 1 empty list; 3, 4; else the pair-control result. The
    // single-pair forms run the list form on a list of that one pair.
    OMSYMAPIERROR SplitCopyClone(_OMSYMAPISplitCopyParamsList& list);
    OMSYMAPIERROR SplitCopyBCV(_OMSYMAPISplitCopyParamsList& list);
    OMSYMAPIERROR SplitCopySnap(_OMSYMAPISplitCopyParamsList& list);
    OMSYMAPIERROR SplitCopyVPSnap(_OMSYMAPISplitCopyParamsList& list);
    OMSYMAPIERROR SplitCopyClone(_OMSYMAPISplitCopyParams& pair);
    OMSYMAPIERROR SplitCopyBCV(_OMSYMAPISplitCopyParams& pair);
    OMSYMAPIERROR SplitCopySnap(_OMSYMAPISplitCopyParams& pair);
    OMSYMAPIERROR SplitCopyVPSnap(_OMSYMAPISplitCopyParams& pair);
    // Deletion: terminates the sessions of the list (mirror: splits what needs
    // it, keeping the pairing). Pairs gone or taken by another source outside
    // the system count as deleted. 0; 3, 4; a failed terminate 1 (clone,
    // snap) or the pair-control result (VP snap); a failed split its result.
    OMSYMAPIERROR DeleteCopyClone(_OMSYMAPIDeleteCopyParamsList& list);
    OMSYMAPIERROR DeleteCopyBCV(_OMSYMAPIDeleteCopyParamsList& list);
    OMSYMAPIERROR DeleteCopySnap(_OMSYMAPIDeleteCopyParamsList& list);
    OMSYMAPIERROR DeleteCopyVPSnap(_OMSYMAPIDeleteCopyParamsList& list);
    // Whether a mirror pair in the state must be split before it is reverted
    // or deleted: false for 5, SPLIT, SPLIT_NO_INC and 10, true for every
    // other value (also -1, a state that could not be read).
    bool IsSplitNeededBCV(OMSYMAPIBCVState eState);

    // ---- copy front doors (OMSYMAPICopyDoors.cpp) ----------------------------
    // Each runs on the proxy host when RunsRemotely() (0, or 1 with the
    // failure in the record's header; a by-reference record then holds the
    // proxy's answer), else here through the engine of the context's snapshot
    // type, whose result is returned unchanged; another type gives 1.
    // Locally, ReserveTarget first translates 32-character source names (device
    // WWNs) into device names (the translation's code when one fails) and
    // syncs the database; SplitCopy runs the SRDF/A checkpoint first when the
    // context asks for it (1 for an empty list or a failed checkpoint, and
    // nothing is split); RestoreCopy first ends stale restores
    // with "bSymmRestoreCleanupAll"; SyncWaitTarget logs the wait's error.
    OMSYMAPIERROR ReserveTarget(_OMSYMAPICreateCopyParamsList& request);
    OMSYMAPIERROR CreateCopy(_OMSYMAPICreateCopyParamsList& request);
    OMSYMAPIERROR SplitCopy(_OMSYMAPISplitCopyParamsList& request);
    OMSYMAPIERROR DeleteCopy(_OMSYMAPIDeleteCopyParamsList& request);
    // The list form with a list of this one element.
    OMSYMAPIERROR DeleteCopy(_OMSYMAPIDeleteCopyParams element);
    // Reads a clone, snap or VP snap pair's state as a guarded deletion
    // element judges it (OMSYMAPIGuardedEnd), ending nothing. Read only
    // here: an engine working through a proxy host or the SRDF link, or of
    // the mirror type, gives OMSYMAPI_GUARDED_UNREAD with code 0 in the
    // element's nReserveField2 (a failed read leaves the library's code there).
    OMSYMAPIGuardedEnd ReadGuardedPair(_OMSYMAPIDeleteCopyParams& pair);
    OMSYMAPIERROR RestoreCopy(_OMSYMAPIRestoreCopyParamsList request);
    OMSYMAPIERROR RestoreCleanup(_OMSYMAPIRestoreCleanupParamsList request);
    OMSYMAPIERROR SyncWaitTarget(_OMSYMAPISyncWaitParams pair);

    // ---- reconciliation (OMSYMAPIReconcile.cpp) -------------------------------
    // True when the copy session of the pair is gone: locally, the source has
    // the target as no partner of the context's technology; remotely, the
    // proxy answered exactly 1. False when it exists or cannot be told.
    bool Reconcile(_OMSYMAPIReconParams pair);
    // The same question with the third answer: Unchecked when nothing was
    // learnt about the pair, remotely because the request never came back
    // from the proxy host (or came back unreadable) or the proxy answered
    // with a failure of its own; sWhy then names it. Locally the answer is
    // always Exists or Gone, as Reconcile gives it.
    OMSYMAPIReconAnswer ReconcilePair(_OMSYMAPIReconParams pair, std::string& sWhy);

    // ---- SRDF checks and the SRDF/A checkpoint (OMSYMAPISRDF.cpp) -------------
    // Remotely (RunsRemotely()) the first three travel to the proxy host as
    // request types 12, 14 and 15 and the answer replaces the caller's list
    // (0, or 1 with the failure in the header); the engine context stays.
    //
    // Checks that every source is an R1 device whose link is in the state
    // its mode needs (sync 0x66, async 0x6F), that all links lead to one
    // remote array in one mode, that each source lies in the configured
    // device group and that group is of type RDF1 or ANY, and, for VP snaps
    // over SRDF/A from microcode 5876 on, that device write pacing is on
    // (bSymmSkipCheckDevicePacing waives it). Records mode, remote device
    // and remote array in each element that passes, and the remote array in
    // the engine context. 0; 1 at the first failure (header -1 and the
    // text, or the library's code for an unreadable device); or the code of
    // the array summary read.
    OMSYMAPIERROR ValidateSRDFConfiguration(_OMSYMAPICreateCopyParamsList& request);
    // Records in nR1CycleNumber the SRDF/A cycle number of every element's
    // source, an R1 device in asynchronous mode whose link is synchronised,
    // synchronising or consistent. 0 (also for an empty list); 1 a device
    // unfit; or the code of a failed properties read.
    OMSYMAPIERROR GetSRDFACycleNumber(_OMSYMAPISplitCopyParamsList& request);
    // Waits until the cycle number of every element's source (an R2 device
    // of the local array) has reached the element's nR1CycleNumber:
    // nSymmMountRetryAttempts attempts (600) with nSymmMountRetryWaitSecs
    // milliseconds (500) of host sleep between them, both read again at
    // every attempt. 0; 1 empty list or time-out; or the code of a failed
    // properties read.
    OMSYMAPIERROR RDFACheckpoint(_OMSYMAPISplitCopyParamsList& request);
    // The remote array of an R1 device, written to sRemoteSymmId and to the
    // engine context. 0; 1 when the device cannot be read or is no R1.
    OMSYMAPIERROR FindRemoteSymmIdFromDevRDFInfo(std::string sDevName, std::string& sRemoteSymmId);
    // True when the device's masking records (read with query) no longer
    // hold the removed record's HBA port on its director port; false when
    // they do or cannot be read.
    bool MaskRecordGone(const _OMSYMAPIGetACLInfo& query, const _OMSYMAPIACLRecord& removed);
    // True when the device read back has a path on the director port;
    // false when it has none or cannot be read (the last failed call noted
    // stays the one before the read).
    bool BoundTo(const std::string& sDevName, int nDir, int nPort);

    // ---- members, in declaration order ------------------------------------
    bool m_bInitialized;
    OMSYMAPIOwnedPtr<SYMAPI_FunctionSet_SYMAPI> m_pFunctionSet;
    OMSYMAPIOwnedPtr<OMSYMAPISession> m_pSession;
    OMSO::SnapInfo* m_pSnapInfo;  // not owned
    char m_szErrorText[ERROR_TEXT_SIZE];
    OMSO::OMOSUtil* m_pOSUtil;  // not owned
    int m_nJobId;
    OMJobClient* m_pJobClient;  // not owned
    OMSYMAPIOwnedPtr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> m_pMsgs;
    std::unique_ptr<char[]> m_pConvBuf;  // CONV_BUF_SIZE bytes when allocated
    int m_nLastError;
    int m_nSymAPIErrCode;
    _OMSYMAPIContext m_context;
    _OMSYMAPISnapConfig m_snapConfig;
    bool m_bAutoProvisioning;
    bool m_bServingRemote;
    mutable std::string m_sFailureTrail;
    // Set by a local revert once its restore call went through (or found the
    // pairs restored already): the sources hold the copies' data from then
    // on, whatever fails after. On a client of a proxy host: what the proxy's
    // answer says of its restore.
    bool m_bRestoreDone = false;
};

// The result of a local road, its failure trail put into the request header
// when the road left no reason there.
template <class Record>
OMSYMAPIERROR OMSYMAPIWithFailureReason(const OMSYMAPI& api, Record& record, OMSYMAPIERROR eResult) {
    if (eResult != OMSYMAPI_SUCCESS && record.hdr.sErrorString.empty()) {
        record.hdr.sErrorString = api.FailureTrail();
    }
    return eResult;
}

#endif  // OM_SYMAPI_OMSYMAPI_H
