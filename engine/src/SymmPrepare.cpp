// The prepare workflow (symm_prepareDevices, symm_prepareRemoteSnaps).
#include "engine/SymmPrepare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIUtils.h"
#include "PrepareCopyCalls.h"
#include "RetryWait.h"
#include "engine/ActiveSnaps.h"
#include "engine/DescriptorText.h"
#include "engine/EngineConstruction.h"
#include "engine/FailureText.h"
#include "engine/PendingPairs.h"
#include "engine/SnapIdentifiers.h"
#include "host/LuUtils.h"
#include "host/SnapCatalog.h"
#include "host/VPLEXMetadata.h"

namespace {

constexpr std::size_t kTextBuffer = 1024;

// What the batch works with: the array of the first descriptor identified
// and the values its array information gave.
struct BatchArray {
    bool bKnown = false;
    std::string sSymmId;
    int nEngineType = 0;
    std::string sHostName, sUserName, sPassword;  // the password is never logged
};

// A text composed from host data, at most 1023 characters.
std::string Compose(const char* fmt, const std::string& a, const std::string& b = "", const std::string& c = "") {
    char sz[kTextBuffer];
    std::snprintf(sz, sizeof sz, fmt, a.c_str(), b.c_str(), c.c_str());
    return sz;
}

// What an unreadable metadata text was: one too long for the buffer.
std::string TooLongText(int nId) {
    return "metadata " + std::to_string(nId) + " is longer than " + std::to_string(kTextBuffer - 1) + " characters";
}

void Fail(OMSO::SnapInfo* snap, int nCode, const std::string& sText) {
    snap->setSnapStatus(OMSO::SNAP_STATUS_PREPARE_FAILED);
    snap->setSnapError(nCode, sText.c_str());
}

void ErrorAll(SymmWorkerCall& call, int nCode, const std::string& sText) {
    for (short i = 0; i < call.count; ++i) call.snaps[i]->setSnapError(nCode, sText.c_str());
}

// A target selection that failed stops at the first source device it found
// no target for, and its text names that device: the snapshot of that
// source gets the text as it is; every other snapshot of the batch is told
// that the selection stopped at another snapshot's source, naming its own.
// A text that names no source of the batch is every snapshot's as it is.
void ErrorAllSelection(SymmWorkerCall& call, const _OMSYMAPICreateCopyParamsList& copyList, bool bRemote, int nCode,
                       const std::string& sText) {
    const auto sourceOf = [&](const _OMSYMAPICreateCopyParams& e) -> const std::string& {
        return bRemote && !e.sRemoteSymDevName.empty() ? e.sRemoteSymDevName : e.sSourceDevName;
    };
    // A bracketed word is a device name when it is hexadecimal digits alone;
    // one device by the registry's rule (0100 and 00100 are one).
    const auto sameDevice = [](const std::string& sWord, const std::string& sDev) {
        if (sWord.empty() || sWord.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        return OMSO::normaliseDeviceName(sWord) == OMSO::normaliseDeviceName(sDev);
    };
    const auto named = [&](const std::string& sDev) {
        if (sDev.empty()) return false;
        for (std::size_t at = sText.find('['); at != std::string::npos; at = sText.find('[', at + 1)) {
            const std::size_t end = sText.find(']', at);
            if (end == std::string::npos) break;
            if (sameDevice(sText.substr(at + 1, end - at - 1), sDev)) return true;
        }
        return false;
    };
    std::string sStopped;
    for (const auto& e : copyList.paramsList)
        if (named(sourceOf(e))) {
            sStopped = sourceOf(e);
            break;
        }
    for (short i = 0; i < call.count; ++i) {
        std::string sOwn;
        bool bNamed = sStopped.empty();
        for (const auto& e : copyList.paramsList) {
            if (e.nSnapInfoIndex != i) continue;
            if (sOwn.empty()) sOwn = sourceOf(e);
            bNamed = bNamed || named(sourceOf(e));
        }
        if (bNamed || sOwn.empty()) {
            call.snaps[i]->setSnapError(nCode, sText.c_str());
            continue;
        }
        const std::string sMine = "Target selection for the batch stopped at source device [" + sStopped +
                                  "] of another snapshot: no target was chosen for this snapshot's source device [" +
                                  sOwn + "] either. " + sText;
        call.snaps[i]->setSnapError(nCode, sMine.c_str());
    }
}

// Reads a descriptor text; a failed read keeps what the host wrote.
template <class Reader>
int ReadText(Reader reader, std::string& sOut) {
    return ReadDescriptorText<kTextBuffer>(reader, sOut, FailedRead::KeepText);
}

// "~Hostmod" value of the reservation attempts: the previous value when
// absent, at least 1.
int ReadAtLeastOne(const char* szName, int nPrevious) {
    int nValue = nPrevious;
    GetRegInt(nullptr, szName, &nValue);
    return nValue < 1 ? 1 : nValue;
}

// Identifies descriptor i: its source device and the array candidates.
// False when the descriptor has been marked failed.
bool IdentifySource(SymmWorkerCall& call, short i, const std::string& sPath, std::string& sSource,
                    std::vector<std::string>& vCandidates, bool& bTestClone) {
    OMSO::SnapInfo* snap = call.snaps[i];
    const char* tag = call.spec.tag;

    std::string sVplex;
    const int nVplex = ReadText([&](char* b, short* l) { return snap->getMetadata(OMSO_METADATA_VPLEX_BACKEND, b, l); },
                                sVplex);
    // Metadata 81 too long for the buffer is there but cannot be read: it is
    // refused like an unparseable one rather than ignored (the source would
    // otherwise be taken from the front-end path).
    if ((nVplex == 0 && !sVplex.empty()) || nVplex == OMSO::kTooSmall) {
        if (nVplex != 0) {
            const std::string sText = Compose("Failed to parse backend device identifier: %s", TooLongText(81));
            snap->log(2, tag, "%s", sText.c_str());
            Fail(snap, OMSO_ERR_ARRAY_INFO, sText);
            return false;
        }
        snap->log(0, tag, "Found metadata [%d: %s]", OMSO_METADATA_VPLEX_BACKEND, sVplex.c_str());
        std::string sArray, sWWN;
        if (!ParseVPLEXBackendMetadata(sVplex, sArray, sWWN)) {
            const std::string sText = Compose("Failed to parse backend device identifier [%s]", sVplex);
            snap->log(2, tag, "%s", sText.c_str());
            Fail(snap, OMSO_ERR_ARRAY_INFO, sText);
            return false;
        }
        snap->log(1, tag, "Backend Array ID [%s] Device WWN [%s]", sArray.c_str(), sWWN.c_str());
        sSource = sWWN;
        vCandidates.assign(1, sArray);
        return true;
    }

    const int nFlags = snap->getSnapFlags();
    if (nFlags & OMSO_SNAPFLAG_SOURCE_IS_WWN) {
        std::string sArray, sDevice;
        if (!parseDeviceWWN(snap, sPath, sArray, sDevice)) {
            snap->log(2, tag, "Failed to get Symmetrix information from unique identifier [%s]", sPath.c_str());
            Fail(snap, OMSO_ERR_UNIQUE_ID, "Failed to parse device identifier to get snap/mirror info");
            return false;
        }
        snap->log(1, tag, "Creating snap of device [%s] of array [%s]", sDevice.c_str(), sArray.c_str());
        sSource = sDevice;
        vCandidates.assign(1, sArray);
        return true;
    }

    if (nFlags & OMSO_SNAPFLAG_TEST_CLONE) {
        std::string sOldId;
        const int nOld =
            ReadText([&](char* b, short* l) { return snap->getMetadata(OMSO_METADATA_UNIQUE_ID, b, l); }, sOldId);
        // An identifier too long for the buffer names an existing copy that
        // cannot be read: refused, never taken as a request for a fresh copy
        // of the source path.
        if ((nOld == 0 && !sOldId.empty()) || nOld == OMSO::kTooSmall) {
            snap->log(0, tag, "Resetting unique snapshot identifier metadata to [%s]", OMSO_DUMMY_UNIQUE_ID);
            snap->setMetadata(OMSO_METADATA_UNIQUE_ID, OMSO_DUMMY_UNIQUE_ID);
            if (snap->getSnapFlags2() & OMSO_SNAPFLAG2_SOURCE_IS_REPLICA) {
                snap->log(2, tag, "Test Clone form Replica is not supported");
                Fail(snap, OMSO_ERR_PREPARE_FAILED, "Test Clone form Replica is not supported");
                return false;
            }
            if (nOld != 0) {
                const std::string sText =
                    Compose("Failed to parse device identifier to get snap/mirror info: %s", TooLongText(0));
                snap->log(2, tag, "%s", sText.c_str());
                Fail(snap, OMSO_ERR_UNIQUE_ID, sText);
                return false;
            }
            std::string sArray, sOldSource, sOldTarget;
            if (!parseUniqueIdentifier(sOldId.c_str(), sArray, sOldSource, sOldTarget)) {
                snap->log(2, tag, "Failed to get Symmetrix information from unique identifier [%s]", sOldId.c_str());
                Fail(snap, OMSO_ERR_UNIQUE_ID, "Failed to parse device identifier to get snap/mirror info");
                return false;
            }
            // The test clone is made from the existing copy.
            bTestClone = true;
            snap->log(1, tag, "Creating test clone from existing target device [%s]", sOldTarget.c_str());
            sSource = sOldTarget;
            vCandidates.assign(1, sArray);
            return true;
        }
    }

    std::string sDevice;
    vCandidates.clear();
    if (!getDeviceInfo(snap, sPath, sDevice, vCandidates)) {
        snap->log(2, tag, "Failed to get device information for device [%s]", sPath.c_str());
        Fail(snap, OMSO_ERR_ARRAY_INFO, "Failed to get device info");
        return false;
    }
    sSource = sDevice;
    return true;
}

// A descriptor whose identifier (metadata 0) names a snapshot on the array
// that the catalogue still holds was prepared before and never deleted: a
// new prepare would choose other targets and leave that snapshot's session
// and entry behind. It is refused, naming the snapshot, and its copy
// element dropped; the identifier stays for the delete. A descriptor that
// came in deleted (vDeleted, by descriptor index) is not: its delete ended
// that snapshot, and an entry of the identifier now is another job's that
// took the sessions up since. False when the catalogue could not be read
// (every descriptor failed).
bool RefuseCataloguedSnapshots(SymmWorkerCall& call, _OMSYMAPICreateCopyParamsList& list, const std::string& sArray,
                               int nEngineType, const std::vector<bool>& vDeleted) {
    const char* tag = call.spec.tag;
    // Only descriptors that carry an identifier on the array ask the catalogue.
    auto earlierId = [&](const _OMSYMAPICreateCopyParams& record, std::string& sId) {
        const std::size_t nIndex = static_cast<std::size_t>(record.nSnapInfoIndex);
        if (nIndex < vDeleted.size() && vDeleted[nIndex]) return false;
        std::string sIdArray, sSource, sTarget;
        ReadText([&](char* b, short* l) { return call.snaps[record.nSnapInfoIndex]->getMetadata(OMSO_METADATA_UNIQUE_ID, b, l); },
                 sId);
        return !sId.empty() && parseUniqueIdentifier(sId.c_str(), sIdArray, sSource, sTarget) && sIdArray == sArray;
    };
    std::string sAny;
    if (std::none_of(list.paramsList.begin(), list.paramsList.end(),
                     [&](const _OMSYMAPICreateCopyParams& r) { return earlierId(r, sAny); }))
        return true;
    // Every control host's entries: one the job's snapshot was catalogued
    // under before its controlHostId was edited is as much its own.
    std::vector<std::string> identifiers;
    if (!CataloguedIdentifiers(call.first(), static_cast<short>(nEngineType), identifiers, true)) {
        ErrorAll(call, OMSO_ERR_PREPARE_FAILED, "Failed to fetch snapshot information from database");
        return false;
    }
    const std::set<std::string> held(identifiers.begin(), identifiers.end());
    auto& records = list.paramsList;
    for (auto it = records.begin(); it != records.end();) {
        OMSO::SnapInfo* snap = call.snaps[it->nSnapInfoIndex];
        std::string sId;
        if (!earlierId(*it, sId) || !held.count(sId)) {
            ++it;
            continue;
        }
        const std::string sText = Compose(
            "Snapshot [%s] prepared earlier is still in the snapshot catalogue: delete it before preparing again", sId);
        snap->log(2, tag, "%s", sText.c_str());
        Fail(snap, OMSO_ERR_PREPARE_FAILED, sText);
        it = records.erase(it);
    }
    return !records.empty();
}

// A descriptor whose earlier identifier names a pair this job recorded and
// the settle read activated is this job's snapshot, which its host never
// catalogued (it died before): preparing over it would leave its session to
// nothing. It is refused as a catalogued one is. False when no record is
// left.
bool RefuseActivatedSnapshots(SymmWorkerCall& call, _OMSYMAPICreateCopyParamsList& list, const std::string& sArray,
                              const std::vector<PendingPair>& activated, std::vector<PendingPair>& refused) {
    if (activated.empty()) return true;
    auto& records = list.paramsList;
    for (auto it = records.begin(); it != records.end();) {
        OMSO::SnapInfo* snap = call.snaps[it->nSnapInfoIndex];
        std::string sId, sIdArray, sSource, sTarget;
        ReadText([&](char* b, short* l) { return snap->getMetadata(OMSO_METADATA_UNIQUE_ID, b, l); }, sId);
        const auto named =
            !sId.empty() && parseUniqueIdentifier(sId.c_str(), sIdArray, sSource, sTarget) && sIdArray == sArray
                ? std::find_if(activated.begin(), activated.end(),
                               [&](const PendingPair& p) {
                                   return StdDevName(p.sSource) == StdDevName(sSource) &&
                                          StdDevName(p.sTarget) == StdDevName(sTarget);
                               })
                : activated.end();
        if (named == activated.end()) {
            ++it;
            continue;
        }
        const std::string sText = Compose(
            "Snapshot [%s] prepared earlier was activated but is not in the snapshot catalogue: delete it before "
            "preparing again",
            sId);
        snap->log(2, call.spec.tag, "%s", sText.c_str());
        Fail(snap, OMSO_ERR_PREPARE_FAILED, sText);
        refused.push_back(*named);
        it = records.erase(it);
    }
    return !records.empty();
}

// An engine of the SRDF partner sArray itself (not through the link), with
// the array information the first descriptor has for it; null when there is
// none or its session cannot be opened (logged).
std::unique_ptr<OMSYMAPI> PartnerEngine(SymmWorkerCall& call, const std::string& sArray) {
    OMSO::SnapInfo* first = call.first();
    _OMSOSymAPIInitParams params;
    if (!ArraySessionParams(first, call.os, sArray, OMSYMAPI_REPL_NONE, OMSYMAPI_REPL_MODE_SYNC, params)) {
        first->log(2, call.spec.tag, "Failed to get array information for array ID [%s]", sArray.c_str());
        return nullptr;
    }
    std::unique_ptr<OMSYMAPI> engine = initOMSYMAPI(params, call.os, first, nullptr);
    if (!engine) first->log(2, call.spec.tag, "Failed to initialize SYMAPI for array [%s]", sArray.c_str());
    return engine;
}

// After a failed creation, what it says of each pair of the call (making):
// a pair it left no session of leaves the job's record at once (one made
// there since is someone else's); one it made and left is marked this job's
// own; the others (not known: a proxy host of an earlier version, or no
// answer) stay recorded without the mark.
void RecordCreationOutcome(SymmWorkerCall& call, const std::string& sArray, const _OMSYMAPICreateCopyParamsList& list,
                           const std::vector<PendingPair>& making, std::vector<PendingPair>& recorded) {
    std::vector<PendingPair> unmade, made;
    for (const _OMSYMAPICreateCopyParams& e : list.paramsList)
        for (const PendingPair& p : making)
            if (StdDevName(p.sTarget) == StdDevName(e.sTargetDevName)) {
                if (e.nReserveField1 == OMSYMAPI_GUARDED_NO_SESSION) unmade.push_back(p);
                if (e.nReserveField1 == OMSYMAPI_GUARDED_CREATED) made.push_back(p);
            }
    if (unmade.empty() && made.empty()) return;
    const auto named = [](const std::vector<PendingPair>& pairs, const PendingPair& r) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const PendingPair& p) {
            return StdDevName(r.sSource) == StdDevName(p.sSource) && StdDevName(r.sTarget) == StdDevName(p.sTarget);
        });
    };
    recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                  [&](const PendingPair& r) { return named(unmade, r); }),
                   recorded.end());
    for (PendingPair& r : recorded)
        if (named(made, r)) r.bMade = true;
    std::string sWhy;
    if (RecordPendingPairs(call.snaps, call.os, sArray, recorded, &sWhy))
        call.first()->log(1, call.spec.tag, "The failed creation left no copy pair of [%s] (they leave the record) "
                          "and made [%s] (recorded as this job's)", PendingPairsText(unmade).c_str(),
                          PendingPairsText(made).c_str());
    else
        call.first()->log(2, call.spec.tag, "Failed to record what the failed creation left of the copy pairs [%s]: "
                          "%s", PendingPairsText(making).c_str(), sWhy.c_str());
}

}  // namespace

SymmBodyResult PrepareDevicesBody(SymmWorkerCall& call, _OMSYMAPIReplicationType eReplicationType) {
    const char* tag = call.spec.tag;
    OMSO::SnapInfo* first = call.first();
    const bool bRemote = eReplicationType == OMSYMAPI_REPL_REMOTE_PREPARE;

    std::string sMountPoints;
    _OMSYMAPICreateCopyParamsList copyList;
    BatchArray batch;
    bool bTestClone = false;
    // The descriptors that came in deleted, read before the status is cleared.
    std::vector<bool> vDeleted(static_cast<std::size_t>(call.count > 0 ? call.count : 0));

    for (short i = 0; i < call.count; ++i) {
        OMSO::SnapInfo* snap = call.snaps[i];
        vDeleted[static_cast<std::size_t>(i)] = snap->getSnapStatus() == OMSO::SNAP_STATUS_DELETED;
        snap->setSnapStatus(OMSO::SNAP_STATUS_CLEARED);
        snap->setSnapError(0, "");
        std::string sPath;
        ReadText([&](char* b, short* l) { return snap->getSourcePath(b, l); }, sPath);
        sMountPoints += sPath + " ";

        std::string sSource;
        std::vector<std::string> vCandidates;
        if (!IdentifySource(call, i, sPath, sSource, vCandidates, bTestClone)) continue;

        BatchArray found;
        found.sSymmId = vCandidates.empty() ? std::string() : vCandidates.front();
        if (!getArrayInfo(snap, vCandidates, found.sSymmId, found.nEngineType, found.sHostName, found.sUserName,
                          found.sPassword, i == 0)) {
            snap->log(2, tag, "Failed to get array information for array ID [%s]", found.sSymmId.c_str());
            Fail(snap, OMSO_ERR_ARRAY_INFO, "Failed to get array info");
            continue;
        }
        // One engine object serves the batch: a source on another array than
        // the first one identified is not copied there, nor one whose array
        // information names another engine type (its copy would be made
        // with the batch's technology).
        if (!batch.bKnown) {
            batch = found;
            batch.bKnown = true;
        } else if (found.sSymmId != batch.sSymmId) {
            const std::string sText = Compose("Source device [%s] is on array [%s], not on the batch array [%s]",
                                              sSource, found.sSymmId, batch.sSymmId);
            snap->log(2, tag, "%s", sText.c_str());
            Fail(snap, OMSO_ERR_ARRAY_INFO, sText);
            continue;
        } else if (found.nEngineType != batch.nEngineType) {
            const std::string sText =
                Compose("Source device [%s] is of engine type [%s], not of the batch engine type [%s]", sSource,
                        std::to_string(found.nEngineType), std::to_string(batch.nEngineType));
            snap->log(2, tag, "%s", sText.c_str());
            Fail(snap, OMSO_ERR_ARRAY_INFO, sText);
            continue;
        }

        _OMSYMAPICreateCopyParams record;
        record.nSnapInfoIndex = i;
        record.sSourceDevName = sSource;
        ReadText([&](char* b, short* l) { return snap->getSnapName(b, l); }, record.sSnapshotName);
        record.eCopyDevBCVState = static_cast<OMSYMAPIBCVState>(0);
        record.eCopyDevSnapState = static_cast<OMSYMAPISnapState>(0);
        record.SMSnapId = snap->getSMSnapId();
        record.bReserved = false;
        copyList.paramsList.push_back(record);
    }
    if (copyList.paramsList.empty()) return SymmBodyResult::Count();

    first->log(0, tag, "Attempting to prepare snapshot for mount points [%s]", sMountPoints.c_str());
    _OMSOSymAPIInitParams params;
    params.sSymmId = batch.sSymmId;
    params.nJobId = call.os != nullptr ? call.os->getJobId() : 0;
    params.nEngineId = batch.nEngineType;
    params.eReplicationType = eReplicationType;
    params.eReplicationMode = OMSYMAPI_REPL_MODE_SYNC;
    params.sHostName = batch.sHostName;
    params.sHostUserName = batch.sUserName;
    params.sHostPassword = batch.sPassword;
    call.engine = initOMSYMAPI(params, call.os, first, nullptr);
    if (!call.engine) {
        first->log(2, tag, "Failed to initialize SYMAPI");
        // Nothing was made and nothing can be: every snapshot is left in
        // the prepare's failure status, not cleared as if it had not run.
        for (short i = 0; i < call.count; ++i)
            Fail(call.snaps[i],
                 params.nFailureKind == OMSO_FAILURE_KIND_SESSION ? OMSO_ERR_ENGINE_INIT_KIND2 : OMSO_ERR_ENGINE_INIT,
                 "Failed to initialize SYMAPI");
        return SymmBodyResult::Count();
    }
    OMSYMAPI& api = *call.engine;

    if (first->getReplicationType() != 0 && !bTestClone) {
        if (PrepareValidateSRDF(api, copyList) != 0) {
            const std::string sText = Compose(
                "SRDF configuration check failed for mount points [%s] with error [%s]", sMountPoints,
                RemoteStepFailureText(api, copyList.hdr.sErrorString, "ValidateSRDFConfiguration", 1,
                                      "where the SRDF configuration is only read: no copy was made"));
            first->log(2, tag, "%s", sText.c_str());
            for (short i = 0; i < call.count; ++i) Fail(call.snaps[i], OMSO_ERR_PREPARE_FAILED, sText);
            return SymmBodyResult::Count();
        }
        api.SetRemoteSymmId(copyList.paramsList.front().sRemoteSymmId);
        if (copyList.paramsList.front().eSRDFMode == SYMAPI_RDF_MODE_ASYNC) {
            for (short i = 0; i < call.count; ++i) {
                OMSO::SnapInfo* snap = call.snaps[i];
                snap->addSnapFlags(OMSO_SNAPFLAG_ASYNC);
                snap->addSnapFlags(OMSO_SNAPFLAG_PRESNAP);
                snap->addSnapFlags(OMSO_SNAPFLAG_POSTSNAP);
                first->log(1, tag, "Setting async, presnap and postsnap flag for SnapId [%d]", snap->getSMSnapId());
            }
        }
    }

    const std::string sRemoteSymmId = copyList.paramsList.front().sRemoteSymmId;
    int nEngineType = batch.nEngineType;
    if (bRemote) {
        // The remote array's engine type is the batch's: that of the first
        // descriptor; a copy record whose descriptor names another is dropped.
        bool bRemoteKnown = false;
        for (short i = 0; i < call.count; ++i) {
            std::string sId = sRemoteSymmId, sHost, sUser, sPassword;
            int nRemoteType = 0;
            if (!getArrayInfo(call.snaps[i], sId, nRemoteType, sHost, sUser, sPassword, i == 0)) {
                first->log(2, tag, "Failed to get array information for array ID [%s]", sRemoteSymmId.c_str());
                Fail(call.snaps[i], OMSO_ERR_ARRAY_INFO, "Failed to get array info");
                return SymmBodyResult::Count();
            }
            if (!bRemoteKnown) {
                nEngineType = nRemoteType;
                bRemoteKnown = true;
                continue;
            }
            if (nRemoteType == nEngineType) continue;
            auto& records = copyList.paramsList;
            const auto held = std::find_if(records.begin(), records.end(),
                                           [i](const _OMSYMAPICreateCopyParams& r) { return r.nSnapInfoIndex == i; });
            if (held == records.end()) continue;  // already failed, no copy to refuse
            const std::string sText =
                Compose("Source device [%s] is of engine type [%s], not of the batch engine type [%s]",
                        held->sSourceDevName, std::to_string(nRemoteType), std::to_string(nEngineType));
            first->log(2, tag, "%s", sText.c_str());
            Fail(call.snaps[i], OMSO_ERR_ARRAY_INFO, sText);
            records.erase(held);
        }
        if (copyList.paramsList.empty()) return SymmBodyResult::Count();
    }

    const std::string sServiceArray = bRemote ? sRemoteSymmId : batch.sSymmId;
    if (!RefuseCataloguedSnapshots(call, copyList, sServiceArray, nEngineType, vDeleted)) return SymmBodyResult::Count();
    // What an earlier run of the job recorded and did not see through is
    // settled before any target is chosen; pairs that stay recorded are
    // kept in every record this run writes.
    std::vector<PendingPair> vKept;
    // A remote prepare's pairs are on the SRDF partner, named by its
    // devices: they are ended through a session to that array, opened only
    // when a recorded pair is to be ended or read.
    std::unique_ptr<OMSYMAPI> pPartner;
    const auto partner = [&]() -> OMSYMAPI* {
        if (!bRemote) return &api;
        if (!pPartner) pPartner = PartnerEngine(call, sServiceArray);
        return pPartner.get();
    };
    // What the settle ended, named by every later failure of this prepare.
    std::string sSettled;
    {
        std::string sFailure;
        std::vector<PendingPair> vActivated, vEnded;
        if (!SettlePendingPairs(api, call.snaps, call.os, sServiceArray, nEngineType, vKept, sFailure, partner,
                                &vActivated, &vEnded)) {
            first->log(2, tag, "Failed to prepare snapshot. Error [%s]", sFailure.c_str());
            ErrorAll(call, OMSO_ERR_PREPARE_FAILED, sFailure);
            return SymmBodyResult::Count();
        }
        if (!vEnded.empty())
            sSettled = "; before it, the copy sessions [" + PendingPairsText(vEnded) +
                       "] an earlier run of this job left were ended";
        // A refused snapshot's pair stays recorded (the settle keeps it), so
        // that the prepare again refuses it too until a delete ends it.
        std::vector<PendingPair> vRefused;
        if (!RefuseActivatedSnapshots(call, copyList, sServiceArray, vActivated, vRefused))
            return SymmBodyResult::Count();
    }
    const auto failAll = [&](int nCode, const std::string& sText) { ErrorAll(call, nCode, sText + sSettled); };
    std::vector<PendingPair> vRecorded = vKept;
    // Sessions on the array selection chose to take up that this host did
    // not leave: passed over for the whole prepare, named if it fails.
    std::vector<PendingPair> vPassedOver;
    const long long llJobId = static_cast<long long>(call.os->getJobId());
    // A clone of a source replicated synchronously is snapped on both sides
    // at once, which activates every copy of the source (on the partner the
    // R2 may hold one pair only): a copy made beside a session passed over
    // could never be snapped while that session stays.
    int nSnapshotType = 0;
    const bool bOneCopyPerSource = first->getReplicationType() != 0 && !first->isAsyncReplication() &&
                                   !bTestClone && SnapshotTypeOfEngine(nEngineType, nSnapshotType) &&
                                   nSnapshotType == OMSYMAPI_SNAPTYPE_CLONE;
    // Target selection, asked again while it takes up a session this host
    // did not leave (each round restricts at least one more device). -1
    // with sWhy when the host's record could not be read or selection chose
    // a passed-over device again.
    const auto selectTargets = [&](const std::list<std::string>& inUse, std::string& sWhy) -> int {
        for (;;) {
            auto& restrict = copyList.paramsList.front().restrictActiveSnapDevs;
            restrict.assign(inUse.begin(), inUse.end());
            for (const PendingPair& p : vPassedOver) restrict.push_back(p.sTarget);
            const int nResult = PrepareReserveTargets(api, copyList);
            if (nResult != 0) return nResult;
            for (const auto& e : copyList.paramsList) {
                const bool bAgain = std::any_of(vPassedOver.begin(), vPassedOver.end(), [&](const PendingPair& p) {
                    return !e.sTargetDevName.empty() && StdDevName(e.sTargetDevName) == p.sTarget;
                });
                if (bAgain) {
                    sWhy = "target selection chose the passed-over device [" + e.sTargetDevName + "] again";
                    return -1;
                }
            }
            const std::size_t nBefore = vPassedOver.size();
            if (!PassOverUnprovenSessions(first, llJobId, sServiceArray, bRemote,
                                          !api.m_snapConfig.bDisableConfigChange, copyList, vPassedOver, sWhy)) {
                sWhy = "Failed to read the copy sessions this host left on array [" + sServiceArray + "]: " + sWhy;
                return -1;
            }
            if (vPassedOver.size() == nBefore) return 0;
            if (bOneCopyPerSource) {
                const PendingPair& p = vPassedOver[nBefore];
                sWhy = "a snap of both sides activates every copy of source [" + p.sSource + "], and the copy "
                       "session [" + p.sSource + "->" + p.sTarget + "] on array [" + sServiceArray + "] stays: no "
                       "other copy of it is made (if another host left it, first drop it from that host's record "
                       "with [snaphost catalog forget JOB --array " + sServiceArray + " --target " + p.sTarget +
                       "] there, JOB the job that [snaphost catalog pending] there names with it)";
                return -1;
            }
            // A session of a pair an earlier run of this job recorded before
            // a creation call whose end it did not see is no other target's
            // to replace: another copy beside it would leave it stranded on
            // the array. The prepare refuses until the user claims or
            // forgets the pair.
            for (std::size_t i = nBefore; i < vPassedOver.size(); ++i) {
                const PendingPair& p = vPassedOver[i];
                if (RecordedUnmarked(vKept, p)) {
                    sWhy = "the copy session [" + p.sSource + "->" + p.sTarget + "] on the array is of a pair an "
                           "earlier run of this job recorded and may have made: no other copy of its source is made "
                           "beside it (if the job did not make it, [snaphost catalog forget " + std::to_string(llJobId) +
                           " --array " + sServiceArray + " --target " + p.sTarget + "] drops it from the record)";
                    return -1;
                }
            }
        }
    };
    int nAttempts = OMSO_PREPARE_DEFAULT_ATTEMPTS;
    int nWaitSecs = OMSO_PREPARE_DEFAULT_WAIT_SECS;
    // A create refused because a target turned out to be in use sends its
    // elements back to target selection; the attempts are shared.
    int a = 1;
    for (;;) {
        bool bReserved = false;
        for (; a <= nAttempts; ++a) {
            nAttempts = ReadAtLeastOne("nSymmPrepareRetryAttempts", nAttempts);
            nWaitSecs = ReadAtLeastOne("nSymmPrepareRetryWaitSecs", nWaitSecs);
            if (a > nAttempts) break;
            if (a > 1) LUSLEEP(RetryWaitMs(nWaitSecs));
            first->log(1, tag, "Attempt [%d of %d] to identify target devices for mount points [%s]", a, nAttempts,
                       sMountPoints.c_str());
            std::list<std::string> inUse;
            if (!GetActiveSnaps(call.snaps, call.os, static_cast<short>(nEngineType), sServiceArray, inUse,
                                bRemote, &copyList)) {
                first->log(2, tag, "Failed to fetch snapshot information for engine [%d] from database",
                           nEngineType);
                return SymmBodyResult::Count();
            }
            std::string sSelectWhy;
            const int nSelected = selectTargets(inUse, sSelectWhy);
            if (nSelected < 0) {
                first->log(2, tag, "Failed to prepare snapshot. Error [%s]", sSelectWhy.c_str());
                ErrorAllSelection(call, copyList, bRemote, OMSO_ERR_PREPARE_FAILED,
                                  sSelectWhy + PassedOverText(llJobId, sServiceArray, vPassedOver, vKept) + sSettled);
                return SymmBodyResult::Count();
            }
            if (nSelected != 0) {
                // A choice of targets the proxy host gave no answer to made
                // nothing: the text says so in place of the request's
                // preset header.
                if (api.RunsRemotely() && api.m_nLastError != 0)
                    copyList.hdr.sErrorString =
                        "Failed to select target devices" +
                        NoAnswerClause(api.m_szErrorText, "where targets are only chosen: no copy was made");
                first->log(2, tag, "Failed to prepare snapshot. Error [%s]", copyList.hdr.sErrorString.c_str());
                ErrorAllSelection(call, copyList, bRemote,
                                  copyList.hdr.nErrorCode == 1 ? OMSO_ERR_PREPARE_REPLY_FAILED : OMSO_ERR_PREPARE_FAILED,
                                  copyList.hdr.sErrorString + PassedOverText(llJobId, sServiceArray, vPassedOver, vKept) +
                                      sSettled);
                return SymmBodyResult::Count();
            }
            if (SetActiveSnaps(call.snaps, call.os, sServiceArray, copyList, bRemote, bTestClone)) {
                bReserved = true;
                break;
            }
            first->log(2, tag, "Failed to reserve one or more target devices at attempt [%d of %d]", a, nAttempts);
        }
        if (!bReserved) {
            first->log(2, tag, "Failed to reserve target devices");
            failAll(OMSO_ERR_PREPARE_FAILED, "Failed to reserve target devices");
            return SymmBodyResult::Count();
        }

        // Written ahead: the pairs are recorded before the array is asked to
        // make them, and stay recorded whatever the creation's outcome. A row
        // of the same pair that an earlier delete of the job ended goes: the
        // pair is made anew, and a later delete must end it.
        const std::vector<PendingPair> vAhead = PendingPairsOf(copyList, nEngineType, bRemote);
        vRecorded.erase(std::remove_if(vRecorded.begin(), vRecorded.end(),
                                       [&](const PendingPair& r) {
                                           return r.bEnded &&
                                                  std::any_of(vAhead.begin(), vAhead.end(), [&](const PendingPair& p) {
                                                      return StdDevName(r.sSource) == StdDevName(p.sSource) &&
                                                             StdDevName(r.sTarget) == StdDevName(p.sTarget);
                                                  });
                                       }),
                        vRecorded.end());
        for (const PendingPair& p : vAhead) {
            // A session this job left keeps its row beside the creation's
            // (a creation that fails before changing it leaves it as it
            // was); a snapshot that comes to hold it drops both.
            const bool bKnown = std::any_of(vRecorded.begin(), vRecorded.end(), [&](const PendingPair& r) {
                return !r.bLeft && !r.bEnded && r.sTarget == p.sTarget && r.sSource == p.sSource;
            });
            if (!bKnown) vRecorded.push_back(p);
        }
        std::string sWhy;
        if (!RecordPendingPairs(call.snaps, call.os, sServiceArray, vRecorded, &sWhy)) {
            const std::string sText = "Failed to record the copy pairs about to be made: " + sWhy;
            first->log(2, tag, "%s", sText.c_str());
            failAll(OMSO_ERR_PREPARE_FAILED, sText);
            return SymmBodyResult::Count();
        }
        const std::vector<PendingPair> vMaking = PendingPairsOf(copyList, nEngineType, bRemote);
        // Unknown until the creation answers (a request without an answer
        // keeps what it was sent with).
        for (auto& e : copyList.paramsList) e.nReserveField1 = OMSYMAPI_GUARDED_NOT_JUDGED;
        if (PrepareCreateCopies(api, copyList) != 0) {
            // What the failed creation says it left of each pair is
            // recorded at once.
            RecordCreationOutcome(call, sServiceArray, copyList, vMaking, vRecorded);
            if (a < nAttempts) {
                const std::string sInUse = PrepareReturnTargetsInUse(api, copyList);
                if (!sInUse.empty()) {
                    first->log(1, tag, "Target devices [%s] are in use by other copy sessions, selecting again",
                               sInUse.c_str());
                    copyList.hdr.nErrorCode = 0;
                    copyList.hdr.sErrorString.clear();
                    ++a;
                    continue;
                }
            }
            // A creation the proxy host gave no answer to may have made the
            // pairs there: they stay recorded, and the text says so in place
            // of the request's preset header.
            if (api.RunsRemotely() && api.m_nLastError != 0) {
                std::string sPairs;
                for (const PendingPair& p : PendingPairsOf(copyList, nEngineType, bRemote)) sPairs += p.sSource + "->" + p.sTarget + " ";
                copyList.hdr.sErrorString =
                    "Failed to create copies" +
                    NoAnswerClause(api.m_szErrorText, "the copy pairs [" + sPairs + "] may have been made there: they "
                                                      "stay recorded for the job's next prepare or delete");
            }
            first->log(2, tag, "Failed to prepare snapshot. Error [%s]", copyList.hdr.sErrorString.c_str());
            failAll(copyList.hdr.nErrorCode == 1 ? OMSO_ERR_PREPARE_REPLY_FAILED : OMSO_ERR_PREPARE_FAILED,
                    copyList.hdr.sErrorString);
            return SymmBodyResult::Count();
        }
        // The creation returned: its pairs are marked this job's own, the
        // mark that lets a later settle end them.
        for (PendingPair& r : vRecorded)
            for (const PendingPair& p : vMaking)
                if (StdDevName(r.sSource) == StdDevName(p.sSource) && StdDevName(r.sTarget) == StdDevName(p.sTarget))
                    r.bMade = true;
        if (!RecordPendingPairs(call.snaps, call.os, sServiceArray, vRecorded, &sWhy))
            first->log(2, tag, "Failed to mark the copy pairs [%s] made by this job: they stay recorded without "
                       "the mark, and a later prepare leaves them to be checked. Error [%s]",
                       PendingPairsText(vMaking).c_str(), sWhy.c_str());
        break;
    }
    // The pairs are made and stay recorded: the snapshots' identifiers name
    // them only once the host has catalogued them, and a host that dies
    // before leaves them to the record. The job's next prepare or delete
    // drops from the record the pairs a catalogued snapshot holds.
    for (const auto& record : copyList.paramsList) {
        if (record.nSnapInfoIndex < 0 || record.nSnapInfoIndex >= call.count) continue;
        OMSO::SnapInfo* snap = call.snaps[record.nSnapInfoIndex];
        const std::string& sSource = bRemote ? record.sRemoteSymDevName : record.sSourceDevName;
        std::string sId;
        if (!composeUniqueIdentifier(sServiceArray, sSource, record.sTargetDevName, sId)) {
            first->log(2, tag, "Failed to compose unique snapshot identifier for SMSnapId [%d]", record.SMSnapId);
            Fail(snap, OMSO_ERR_PREPARE_FAILED, "Failed to compose unique snapshot identifier");
            continue;
        }
        snap->setMetadata(OMSO_METADATA_UNIQUE_ID, sId.c_str());
        snap->setSnapStatus(OMSO::SNAP_STATUS_PREPARED);
        snap->setSnapError(0, "");
        snap->addSnapFlags(OMSO_SNAPFLAG_PREPARED);
        first->log(1, tag, "Setting unique snapshot identifier [%s] for SMSnapId [%d]", sId.c_str(), record.SMSnapId);
        if (bRemote) {
            std::string sPrimary;
            if (composePrimaryDeviceIdentifier(batch.sSymmId, record.sSourceDevName, sPrimary)) {
                snap->setMetadata(OMSO_METADATA_PRIMARY_DEVICE_ID, sPrimary.c_str());
                first->log(0, tag, "Replica Primary Device Identifier [%s]", sPrimary.c_str());
            }
        }
    }
    return SymmBodyResult::Count();
}
