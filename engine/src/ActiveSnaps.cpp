// Target reservation through the host snap service.
#include "engine/ActiveSnaps.h"

#include <cstdlib>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "OMSYMAPIUtils.h"
#include "engine/SnapIdentifiers.h"
#include "host/SnapService.h"

namespace {

// The snap service's number for the snap client.
constexpr int kSnapService = 2;
// Metadata and reference types of a unique snapshot identifier in the
// snapshot database.
constexpr int kMetaDataTypeUniqueId = 0;
constexpr int kRefTypeSnapshot = 2;

// Only the presence of the variable counts: set to "0" or to nothing, it still switches local mode
// on. In that mode the functions below contact neither the snapshot database nor the target
// registry.
bool LocalMode() { return std::getenv("SNAPTEST_LOCAL_MODE") != nullptr; }

// Device names in the normalised form; an empty name stays empty (it names no
// device, and must not turn into device 0).
std::string Normalised(const std::string& sName) { return sName.empty() ? sName : StdDevName(sName); }

// The fields come out as snapshot id, array, source, target, status, flags, so an entry of
// snapshot 7 with status 1 and no flags ends in ":1-0]".
void LogEntry(OMSO::SnapInfo* first, const char* tag, const SMActiveSnapInfo& e) {
    first->log(0, tag, "    [%d:%s-%s-%s:%d-%d]", static_cast<int>(e.getSMSnapId()), e.getArrayName().c_str(),
               e.getSourceDevice().c_str(), e.getTargetDevice().c_str(), static_cast<int>(e.getStatus()),
               static_cast<int>(e.getFlags()));
}

// True when the registry entry is the current job's, for a snapshot id and
// source of the batch.
bool OwnEntry(const SMActiveSnapInfo& e, long long llJobId, const _OMSYMAPICreateCopyParamsList* pBatch,
              bool bRemote) {
    // The registry keeps the owner as text, so the job id is compared in its decimal form. Without
    // a batch no entry counts as the job's own, and every registered target is then reported as in
    // use.
    if (pBatch == nullptr || e.getOwner() != std::to_string(llJobId)) return false;
    const std::string sSource = Normalised(e.getSourceDevice());
    for (const auto& element : pBatch->paramsList) {
        // Must pick the same field that SetActiveSnaps registers as the source for this value of
        // bRemote; otherwise a job would not recognise its own reservations and would treat their
        // targets as taken.
        const std::string& sOwn = bRemote ? element.sRemoteSymDevName : element.sSourceDevName;
        // The check for an empty source keeps an entry without a source from matching an element
        // whose own name is empty too.
        if (element.SMSnapId == e.getSMSnapId() && !sSource.empty() && Normalised(sOwn) == sSource) return true;
    }
    return false;
}

}  // namespace

// Appends to identifiers without clearing it. Returning true with nothing added means an empty
// catalogue or local mode; false means the database could not be read, and callers must not take
// that for "nothing in use".
bool CataloguedIdentifiers(OMSO::SnapInfo* first, short nEngineId, std::vector<std::string>& identifiers,
                           bool bEveryControlHost) {
    static const char kTag[] = "OMSYMAPIUtils::GetActiveSnaps";
    if (LocalMode()) return true;
    OMMMSnapAPI api(kSnapService);
    SMVolSnapInfo query;
    query.setSnapShotEngineId(nEngineId);
    query.setRetrieveValidFlags(OMSO_SNAPDB_RETRIEVE_FLAGS);
    // The query covers all control hosts unless it is narrowed here to the one of the first
    // descriptor.
    if (!bEveryControlHost) {
        SMControlHostInfo controlHost;
        controlHost.setControlHostId(first->getControlHostId());
        query.addControlHost(controlHost);
    }
    // The service reports an empty result as a failure with its own error code. That case is only
    // logged and falls through to the loop; any other code ends the call with false.
    if (!api.getVolumeSnaps(query)) {
        if (query.getErrorCode() != SM_ERR_NO_SNAPSHOTS) {
            first->log(2, kTag, "Unable to fetch snapshot information for engine [%d] from database",
                       static_cast<int>(nEngineId));
            return false;
        }
        first->log(1, kTag, "No active snaps found for Engine ID [%d]", static_cast<int>(nEngineId));
    }
    for (auto it = query.metaDataListBegin(); it != query.metaDataListEnd(); ++it) {
        // Keeps only metadata 0 attached to a snapshot, which is the unique identifier; other rows
        // of the reply are passed over.
        if (it->getMetaDataType() != kMetaDataTypeUniqueId || it->getRefType() != kRefTypeSnapshot) continue;
        const std::string sText = it->getMetaData();
        if (!sText.empty()) identifiers.push_back(sText);
    }
    return true;
}

namespace {

// The targets in use on sSymmId (normalised names, each once, in ascending
// order) with the text of their list; a registry entry for which own() is
// true is the current job's own and in use by nothing. False when the
// service did not answer.
bool CollectInUse(OMSO::SnapInfo* first, long long llJobId, short nEngineId, const std::string& sSymmId,
                  const std::function<bool(const SMActiveSnapInfo&)>& own, std::set<std::string>& inUseSet,
                  std::string& sDevices) {
    static const char kTag[] = "OMSYMAPIUtils::GetActiveSnaps";
    // Every control host's snapshots hold their targets: a job under one
    // control host must neither take nor end another's.
    std::vector<std::string> identifiers;
    if (!CataloguedIdentifiers(first, nEngineId, identifiers, true)) return false;
    for (const std::string& sText : identifiers) {
        std::string sArray, sSource, sTarget;
        // One identifier that does not parse is logged and skipped, so it does not stop the whole
        // reservation; its target is then not counted as in use from this source.
        if (!parseUniqueIdentifier(sText.c_str(), sArray, sSource, sTarget)) {
            first->log(2, kTag, "Failed to get Symmetrix information from unique identifier [%s]", sText.c_str());
            continue;
        }
        // The array is compared as exact text, so sSymmId has to be spelled as it is in the stored
        // identifiers.
        if (sArray != sSymmId || sTarget.empty()) continue;
        // The set holds normalised names so that the same device found in the registry below is
        // recognised as a duplicate. The own() test is not applied here: a catalogued target stays
        // in use even when the current job also holds it in the registry.
        inUseSet.insert(StdDevName(sTarget));
        sDevices += sTarget + " ";
    }

    // Second source of targets in use: reservations may exist for copies that are not catalogued
    // yet, so the registry is asked as well.
    if (!LocalMode()) {
        OMMMSnapAPI api(kSnapService);
        SMActiveSnapInfoMsg msg;
        SMActiveSnapInfo request;
        request.setArrayName(sSymmId);
        request.setStatus(0);
        request.setFlags(0);
        msg.getActiveSnapInfoList().push_back(request);
        // Fails only when the call returns false and the message carries an error code; false with
        // code 0 goes on to read the list.
        if (!api.activeSnapOperation(llJobId, SM_ACTIVE_SNAP_LIST, msg) && msg.getErrCode() != 0) {
            first->log(2, kTag, "Failed to get active snaps for array [%s]", sSymmId.c_str());
            first->log(2, kTag, "Error [%d: %s]", static_cast<int>(msg.getErrCode()), msg.getErrString().c_str());
            return false;
        }
        first->log(0, kTag, "GetActiveSnaps response:");
        for (auto it = msg.getActiveSnapInfoListBegin(); it != msg.getActiveSnapInfoListEnd(); ++it) {
            LogEntry(first, kTag, *it);
            // The request entry itself (no target) names no device.
            const std::string sTarget = it->getTargetDevice();
            if (sTarget.empty()) continue;
            if (own(*it)) {
                first->log(1, kTag, "Target [%s] is reserved by this job [%lld] for SMSnapId [%d]: taken back",
                           sTarget.c_str(), llJobId, static_cast<int>(it->getSMSnapId()));
                continue;
            }
            const std::string sName = StdDevName(sTarget);
            // The text grows only when the name is new to the set, so a target already found in
            // the catalogue is not listed a second time.
            if (inUseSet.insert(sName).second) sDevices += sName + " ";
        }
    }
    return true;
}

}  // namespace

// Reports the targets a new copy on sSymmId must avoid, leaving out those this job already
// reserved for the same snapshot id and source, so that a repeated attempt can use them again.
// Names are appended to inUse, whose earlier content stays; on false it is unchanged.
bool GetActiveSnaps(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, short nEngineId, std::string sSymmId,
                    std::list<std::string>& inUse, bool bRemote, const _OMSYMAPICreateCopyParamsList* pBatch) {
    static const char kTag[] = "OMSYMAPIUtils::GetActiveSnaps";
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    OMSO::SnapInfo* first = ppSnapInfo[0];
    const long long llJobId = pOSUtil->getJobId();
    std::set<std::string> inUseSet;
    std::string sDevices;
    const auto own = [&](const SMActiveSnapInfo& e) { return OwnEntry(e, llJobId, pBatch, bRemote); };
    if (!CollectInUse(first, llJobId, nEngineId, sSymmId, own, inUseSet, sDevices)) return false;

    if (sDevices.empty()) {
        first->log(2, kTag, "No snapshots are currently active for Symmetrix array [%s]", sSymmId.c_str());
    } else {
        first->log(2, kTag, "Snapshots currently active on Symmetrix array [%s] are [%s]", sSymmId.c_str(),
                   sDevices.c_str());
        inUse.insert(inUse.end(), inUseSet.begin(), inUseSet.end());
    }
    return true;
}

// Unlike GetActiveSnaps, this leaves out every registry entry owned by the job, whatever its
// snapshot or source. The set is filled directly, so after false it may already contain the
// catalogued targets and must not be used as a complete answer.
bool HeldTargets(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, short nEngineId, const std::string& sSymmId,
                 std::set<std::string>& held) {
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    const long long llJobId = pOSUtil->getJobId();
    const std::string sJob = std::to_string(llJobId);
    std::string sDevices;
    return CollectInUse(ppSnapInfo[0], llJobId, nEngineId, sSymmId,
                        [&](const SMActiveSnapInfo& e) { return e.getOwner() == sJob; }, held, sDevices);
}

// Asks the registry for the targets chosen in list and records each grant in bReserved. True means
// every element has a reserved, named target; an empty list also gives true once the operation
// source has been read. After false some elements may still be reserved, and their marks are kept.
bool SetActiveSnaps(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, std::string sSymmId,
                    _OMSYMAPICreateCopyParamsList& list, bool bRemote, bool bTestClone) {
    static const char kTag[] = "OMSYMAPIUtils::SetActiveSnaps";
    if (ppSnapInfo == nullptr || ppSnapInfo[0] == nullptr || pOSUtil == nullptr) return false;
    OMSO::SnapInfo* first = ppSnapInfo[0];

    int nSource = 0;
    if (first->getIntValue(OMSO_INT_KEY_OPERATION_SOURCE, &nSource) != 0) {
        first->log(2, kTag, "Could not retrieve snap operation source");
        return false;
    }
    first->log(0, kTag, "Snap operation source [%d]", nSource);
    if (bTestClone || nSource == OMSO_OPERATION_SOURCE_SNAPTEST) {
        // Both cases mark every element as reserved without contacting the registry, and leave the
        // device names as the caller wrote them.
        first->log(1, kTag, "Skipping device reservation for %s", bTestClone ? "Test Clone" : "SnapTest tool");
        for (auto& e : list.paramsList) e.bReserved = true;
        return true;
    }

    first->log(0, kTag, "SetActiveSnaps request:");
    SMActiveSnapInfoMsg::List request;
    std::string sPairs;
    for (auto& e : list.paramsList) {
        // The names are normalised in the caller's list itself, before anything is skipped,
        // because the grants are later matched against these very strings.
        e.sSourceDevName = Normalised(e.sSourceDevName);
        e.sRemoteSymDevName = Normalised(e.sRemoteSymDevName);
        e.sTargetDevName = Normalised(e.sTargetDevName);
        // Elements granted by an earlier call are not requested again; a repeated call asks only
        // for what is still open.
        if (e.bReserved) continue;
        SMActiveSnapInfo entry;
        entry.setSMSnapId(e.SMSnapId);
        entry.setArrayName(sSymmId);
        entry.setSourceDevice(bRemote ? e.sRemoteSymDevName : e.sSourceDevName);
        entry.setTargetDevice(e.sTargetDevName);
        entry.setStatus(0);
        entry.setFlags(0);
        request.push_back(entry);
        sPairs += e.sSourceDevName + "-" + e.sTargetDevName + " ";
        LogEntry(first, kTag, entry);
    }
    first->log(1, kTag, "Attempting to reserve target devices [%s]", sPairs.c_str());

    const long long llJobId = pOSUtil->getJobId();
    SMActiveSnapInfoMsg msg;
    msg.setActiveSnapInfoList(request);
    msg.setJobId(llJobId);
    msg.setOpType(SM_ACTIVE_SNAP_LIST);
    // In local mode the message still holds the request, whose entries have status 0, so the loop
    // below finds no grant in it.
    if (!LocalMode()) {
        OMMMSnapAPI api(kSnapService);
        // The registration is operation 3, while the message keeps its own
        // operation type 1.
        if (!api.activeSnapOperation(llJobId, SM_ACTIVE_SNAP_REGISTER, msg) && msg.getErrCode() != 0) {
            first->log(2, kTag, "Failed to reserve target devices [%s]", sPairs.c_str());
            first->log(2, kTag, "Error [%d: %s]", static_cast<int>(msg.getErrCode()), msg.getErrString().c_str());
            return false;
        }
    }

    // The elements by target, so that each grant finds its own at once.
    std::unordered_multimap<std::string, _OMSYMAPICreateCopyParams*> byTarget;
    // Several elements may share a target, hence the multimap. It points into paramsList, which
    // must not gain or lose elements until the grants are applied.
    for (auto& e : list.paramsList) {
        if (!e.sTargetDevName.empty()) byTarget.emplace(e.sTargetDevName, &e);
    }
    first->log(0, kTag, "SetActiveSnaps response:");
    for (auto it = msg.getActiveSnapInfoListBegin(); it != msg.getActiveSnapInfoListEnd(); ++it) {
        LogEntry(first, kTag, *it);
        // Status 1 marks a grant; the request was sent with 0, so an entry that comes back
        // unchanged reserves nothing.
        if (it->getStatus() != 1) continue;
        // A grant holds one target: it marks the elements of its snapshot id
        // that carry that target, never an element whose own target the
        // registry did not grant (snapshot ids need not be unique).
        const std::string sGranted = Normalised(it->getTargetDevice());
        if (sGranted.empty()) continue;
        const auto range = byTarget.equal_range(sGranted);
        for (auto e = range.first; e != range.second; ++e) {
            if (e->second->SMSnapId == it->getSMSnapId()) e->second->bReserved = true;
        }
    }

    // Counts over the whole list, including elements reserved by earlier calls. With three
    // elements and two granted, nDone is 2 and the result is false; the next call then requests
    // only the third, and its grant brings the count to 3.
    std::size_t nDone = 0;
    for (const auto& e : list.paramsList) {
        if (e.bReserved && !e.sTargetDevName.empty()) ++nDone;
    }
    if (nDone == list.paramsList.size()) {
        first->log(0, kTag, "Successfully reserved all target devices [%s]", sPairs.c_str());
        return true;
    }
    first->log(0, kTag, "Failed to reserve one or more target devices [%s]", sPairs.c_str());
    return false;
}
