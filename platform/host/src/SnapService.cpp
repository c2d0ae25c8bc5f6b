/*
 * Answers snapshot queries and active-snapshot requests from the catalogue whose path
 * SnapCatalog::configuredPath gives. Each call opens its own SnapCatalog, first asks it for a
 * requested fault, and then turns catalogue rows into message entries or entries into rows.
 * Exceptions derived from std::exception that are thrown while the catalogue is in use become
 * error codes. getVolumeSnaps reports through the query alone, whereas activeSnapOperation records
 * its outcome both in the message and in the API object.
 */
#include "host/SnapService.h"

#include <set>

#include "host/EvDebug.h"
#include "host/SnapCatalog.h"

namespace {

const char* kTag = "OMMMSnapAPI";

}  // namespace

SMActiveSnapInfo::SMActiveSnapInfo() { init(); }

// Resets just these three numbers; names, devices and owner of an entry already in use are left as
// they were.
void SMActiveSnapInfo::init() {
    m_iSMSnapId = 0;
    m_iStatus = 0;
    m_iFlags = 0;
}

SMActiveSnapInfoMsg::SMActiveSnapInfoMsg() { init(); }

void SMActiveSnapInfoMsg::init() {
    m_eOpType = static_cast<SMActiveSnapReqOpType>(0);
    m_llJobId = 0;
    m_iErrCode = 0;
}

void SMActiveSnapInfoMsg::setActiveSnapInfoList(const List& list) {
    // Handing the message its own list back changes nothing (emptying first
    // would lose it).
    if (&list == &m_list) return;
    m_list.clear();
    m_list = list;
}

OMMMSnapAPI::OMMMSnapAPI(int service) : OMMMbase(service), m_iLastError(0) {}

bool OMMMSnapAPI::getVolumeSnaps(SMVolSnapInfo& query) {
    // Old results go first, so that a query failing below does not show rows of an earlier one.
    query.clearMetaData();
    std::string path = OMSO::SnapCatalog::configuredPath();
    if (path.empty()) {
        EvDebug(nullptr).DebugLvl(kTag, -1, "No snapshot catalogue configured ([OMSOHost] SnapCatalog)");
        query.setErrorCode(SM_ERR_CATALOG_UNAVAILABLE);
        return false;
    }
    try {
        OMSO::SnapCatalog catalog(path);
        if (auto f = catalog.takeFault("getVolumeSnaps")) {
            EvDebug(nullptr).DebugLvl(kTag, 1, "getVolumeSnaps fails by request with code %d", f->code);
            query.setErrorCode(f->code);
            return false;
        }
        std::set<int> hosts;
        // The set folds repeated host ids into one before the catalogue is asked.
        for (const auto& h : query.getControlHosts()) hosts.insert(h.getControlHostId());
        auto rows = catalog.snapshots(query.getSnapShotEngineId(), hosts);
        // An empty result counts as a failure with its own code, so callers can tell it from an
        // unavailable catalogue.
        if (rows.empty()) {
            query.setErrorCode(SM_ERR_NO_SNAPSHOTS);
            return false;
        }
        for (const auto& r : rows) query.addMetaData(SMMetaDataInfo(0, 2, r.identifier));
        query.setErrorCode(SM_ERR_NONE);
        return true;
    } catch (const std::exception& e) {
        EvDebug(nullptr).DebugLvl(kTag, -1, "getVolumeSnaps failed: %s", e.what());
        query.setErrorCode(SM_ERR_CATALOG_UNAVAILABLE);
        return false;
    }
}

namespace {

// Catalogue rows as the entries of an answer, each with status 1 and its
// job as owner.
SMActiveSnapInfoMsg::List Answer(const std::vector<OMSO::CatalogReservation>& rows) {
    SMActiveSnapInfoMsg::List answer;
    for (const auto& r : rows) {
        SMActiveSnapInfo e;
        e.setSMSnapId(r.snapId);
        e.setArrayName(r.array);
        e.setSourceDevice(r.source);
        e.setTargetDevice(r.target);
        e.setStatus(1);
        e.setFlags(r.flags);
        e.setOwner(std::to_string(r.jobId));
        answer.push_back(e);
    }
    return answer;
}

// An entry of a request as a catalogue row.
OMSO::CatalogReservation Row(const SMActiveSnapInfo& e) {
    OMSO::CatalogReservation r;
    r.array = e.getArrayName();
    r.target = e.getTargetDevice();
    r.source = e.getSourceDevice();
    r.snapId = e.getSMSnapId();
    r.flags = e.getFlags();
    return r;
}

}  // namespace

bool OMMMSnapAPI::activeSnapOperation(long long jobId, SMActiveSnapReqOpType op, SMActiveSnapInfoMsg& msg) {
    // Stores the error in both places, logs it and returns false, so each failing branch can end
    // with a single return.
    auto failWith = [&](int32_t code, const std::string& text) {
        m_iLastError = code;
        m_sLastError = text;
        msg.setErrCode(code);
        msg.setErrString(text);
        EvDebug(nullptr).DebugLvl(kTag, -1, "Active snapshot operation %d of job %lld failed: %d %s",
                                  static_cast<int>(op), jobId, code, text.c_str());
        return false;
    };
    std::string path = OMSO::SnapCatalog::configuredPath();
    if (path.empty()) return failWith(SM_ERR_CATALOG_UNAVAILABLE, "No snapshot catalogue configured");
    try {
        OMSO::SnapCatalog catalog(path);
        // The fault name is built from the operation number; for example, operation 3 looks for
        // "op3".
        if (auto f = catalog.takeFault("op" + std::to_string(static_cast<int>(op))))
            return failWith(f->code, f->text);
        // This refers to the list inside the message, so statuses set through it reach the caller.
        auto& entries = msg.getActiveSnapInfoList();
        if (op == SM_ACTIVE_SNAP_LIST) {
            if (entries.empty()) return failWith(SM_ERR_BAD_REQUEST, "No array named in the request");
            // The name is copied because the next statement replaces the list that holds it. Only
            // the first entry decides which array is listed.
            std::string array = entries.front().getArrayName();
            msg.setActiveSnapInfoList(Answer(catalog.reservations(array)));
        } else if (op == SM_ACTIVE_SNAP_REGISTER) {
            std::vector<OMSO::CatalogReservation> wanted;
            for (const auto& e : entries) wanted.push_back(Row(e));
            std::vector<int> statuses = catalog.reserve(jobId, wanted);
            // Statuses are matched to entries by position. The call itself still returns true
            // whatever they say, so the caller must check the status of each entry.
            for (std::size_t i = 0; i < entries.size() && i < statuses.size(); ++i) entries[i].setStatus(statuses[i]);
        } else if (op == SM_ACTIVE_SNAP_RECORD_PENDING || op == SM_ACTIVE_SNAP_LIST_PENDING) {
            // The first entry names the array for both pending operations, even if it carries no
            // devices.
            if (entries.empty() || entries.front().getArrayName().empty())
                return failWith(SM_ERR_BAD_REQUEST, "No array named in the request");
            const std::string array = entries.front().getArrayName();
            if (op == SM_ACTIVE_SNAP_RECORD_PENDING) {
                std::vector<OMSO::CatalogReservation> pairs;
                for (const auto& e : entries) {
                    // An entry without a target only names the array. A request with just such an
                    // entry therefore passes an empty list of pairs to recordPending.
                    if (e.getTargetDevice().empty()) continue;
                    // A pair of another array ends the request before recordPending runs, so no
                    // part of it is recorded.
                    if (e.getArrayName() != array) return failWith(SM_ERR_BAD_REQUEST, "Pairs of two arrays in one record");
                    pairs.push_back(Row(e));
                }
                catalog.recordPending(jobId, array, pairs);
            } else {
                msg.setActiveSnapInfoList(Answer(catalog.pending(jobId, array)));
            }
        } else {
            return failWith(SM_ERR_UNSUPPORTED_OP,
                            "Unsupported active snapshot operation [" + std::to_string(static_cast<int>(op)) + "]");
        }
    } catch (const OMSO::SnapCatalogError& e) {
        return failWith(SM_ERR_CATALOG_UNAVAILABLE, e.what());
    } catch (const std::exception& e) {
        return failWith(SM_ERR_BAD_REQUEST, e.what());
    }
    // Clears the error in the message and in the object, so that a failure of an earlier call does
    // not outlast this success.
    msg.setErrCode(SM_ERR_NONE);
    msg.setErrString("");
    m_iLastError = 0;
    m_sLastError.clear();
    return true;
}
