// OMSYMAPI: reconciliation — whether the copy session behind one recorded
// snapshot still exists on the array, asked here or on the proxy host.
#include <string>
#include <utility>

#include "OMSYMAPIRemote.h"
#include "OMSYMAPIUtils.h"

namespace {

const char* const kReconTag = "OMSYMAPI::Reconcile";

// Snap state flags of a snap-family partner.
const std::uint32_t kSnapSessionFlag = 0x10;
const std::uint32_t kVPSnapSessionFlag = 0x100;

// The header code with which the proxy answers a reconciliation that found
// the session gone. Every other answer leaves the snapshot recorded.
const int kRemoteGone = 1;

}  // namespace

bool OMSYMAPI::Reconcile(_OMSYMAPIReconParams pair) {
    std::string sWhy;
    return ReconcilePair(std::move(pair), sWhy) == OMSYMAPIReconAnswer::Gone;
}

OMSYMAPIReconAnswer OMSYMAPI::ReconcilePair(_OMSYMAPIReconParams pair, std::string& sWhy) {
    sWhy.clear();
    const std::string sSource = pair.sSourceDevName;
    const std::string sTarget = pair.sTargetDevName;

    if (RunsRemotely()) {
        const std::string sPair = "[" + sSource + "->" + sTarget + "]";
        const std::string sProxy = "[" + m_snapConfig.sSymmRemoteMA + "]";
        OMSYMAPIRemoteRequest(*this, "Reconcile", kReconTag, pair, OMSYMAPI_REQ_TYPE_RECON);
        // Only the proxy's own verdict removes a snapshot's record: a request
        // that came back unserved (-1), a proxy-side failure of any other
        // code, or a transfer that failed leaves the copy recorded, and
        // unchecked.
        if (m_nLastError != 0) {
            // The request did not travel or its answer did not read: the
            // object's error text holds the step that failed.
            sWhy = "Failed to reconcile pair " + sPair + " through proxy host " + sProxy + ": " +
                   std::string(m_szErrorText) + ". Error [" + std::to_string(m_nLastError) + "]";
        } else if (pair.hdr.nErrorCode == kRemoteGone) {
            return OMSYMAPIReconAnswer::Gone;
        } else if (pair.hdr.nErrorCode == 0) {
            return OMSYMAPIReconAnswer::Exists;
        } else {
            sWhy = "Proxy host " + sProxy + " could not reconcile pair " + sPair + ". Error [" +
                   std::to_string(pair.hdr.nErrorCode) + ": " + pair.hdr.sErrorString + "]";
        }
        Log(2, kReconTag, "Could not reconcile pair [%s->%s] on the remote host (error [%d]), keeping it",
            sSource.c_str(), sTarget.c_str(), m_nLastError != 0 ? m_nLastError : pair.hdr.nErrorCode);
        return OMSYMAPIReconAnswer::Unchecked;
    }

    _OMSYMAPIDevInfo devInfo;
    if (GetDevPropsFromDevName(sSource.c_str(), devInfo, false) != OMSYMAPI_SUCCESS) {
        Log(2, kReconTag, "Failed to get device properties for device [%s]", sSource.c_str());
        return OMSYMAPIReconAnswer::Exists;
    }

    const int nType = static_cast<int>(m_context.eSnapshotType);
    bool bFound = false;
    switch (nType) {
        case OMSYMAPI_SNAPTYPE_MIRROR:
            for (const std::string& sPartner : devInfo.spouseDevicesBCV) {
                if (compareDevs(sPartner, sTarget)) {
                    Log(0, kReconTag, "BCV pair exists between [%s->%s]", sSource.c_str(), sTarget.c_str());
                    bFound = true;
                    break;
                }
            }
            break;
        case OMSYMAPI_SNAPTYPE_SNAP:
        case OMSYMAPI_SNAPTYPE_CLONE:
        case OMSYMAPI_SNAPTYPE_VPSNAP: {
            const std::size_t nPartners = devInfo.spouseDevicesSnap.size();
            for (std::size_t i = 0; i < nPartners && !bFound; ++i) {
                if (!compareDevs(devInfo.spouseDevicesSnap[i], sTarget)) {
                    continue;
                }
                // A partner without its flags cannot be told apart: it is no
                // snap and no VP snap.
                const std::uint32_t uiFlags = i < devInfo.spouseDeviceStateFlagsSnap.size()
                                                  ? static_cast<std::uint32_t>(devInfo.spouseDeviceStateFlagsSnap[i])
                                                  : 0u;
                if (nType == OMSYMAPI_SNAPTYPE_SNAP && (uiFlags & kSnapSessionFlag) != 0) {
                    Log(0, kReconTag, "Snap pair exists between [%s->%s]", sSource.c_str(), sTarget.c_str());
                    bFound = true;
                } else if (nType == OMSYMAPI_SNAPTYPE_VPSNAP && (uiFlags & kVPSnapSessionFlag) != 0) {
                    Log(0, kReconTag, "VP Snap pair exists between [%s->%s]", sSource.c_str(), sTarget.c_str());
                    bFound = true;
                } else if (nType == OMSYMAPI_SNAPTYPE_CLONE) {
                    Log(0, kReconTag, "Clone pair exists between [%s->%s]", sSource.c_str(), sTarget.c_str());
                    bFound = true;
                }
            }
            break;
        }
        default:
            Log(2, kReconTag, "Invalid engine type [%d] passed to snap reconciliation.", nType);
            return OMSYMAPIReconAnswer::Exists;
    }
    if (bFound) {
        return OMSYMAPIReconAnswer::Exists;
    }
    Log(2, kReconTag, "No session of engine type [%d] found between [%s->%s], marking as externally deleted", nType,
        sSource.c_str(), sTarget.c_str());
    return OMSYMAPIReconAnswer::Gone;
}
