// OMSYMAPI: the masking records of a device and whether any host can see it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

const char* const kACLTag = "OMSYMAPI::GetAccessControlList";
const char* const kMaskedTag = "OMSYMAPI::IsDeviceMasked";
// Director and port numbers that ask for every director port.
const std::uint32_t kAllDirPorts = 0xFFFFFFFFu;
// The library's lists are chains; a bound keeps a damaged chain from looping.
const std::size_t kMaxChainEntries = 65536;
// Room for an ID of up to 63 characters plus its terminating zero.
const std::size_t kArrayIdBufferSize = 64;

// Reads the masking records of the device (query.sDevName, whose number is
// uiDevNum) on sArrayId; the no-records code is an empty success.
OMSYMAPIERROR ReadMaskRecords(OMSYMAPI& api, const std::string& sArrayId, const _OMSYMAPIGetACLInfo& query,
                              std::uint32_t uiDevNum, std::vector<_OMSYMAPIACLRecord>& aclList) {
    // The signed copies serve the log lines only, while the call itself gets the unsigned values.
    // With both numbers at 0xFFFFFFFF the text reads "[-1--1]" on the usual two's complement
    // platforms.
    const int nDir = static_cast<int>(query.uiDirNo);
    const int nPort = static_cast<int>(query.uiPortNo);
    api.Log(1, kACLTag, "Fetch masking records for device [%s] and director port [%d-%d]", query.sDevName.c_str(),
            nDir, nPort);
    char szId[kArrayIdBufferSize];
    std::memset(szId, 0, sizeof(szId));
    // The test is >= because the terminator needs a byte: 63 characters fit and 64 are refused.
    // Refusing is better than cutting, since a shortened ID would name another array or none.
    if (sArrayId.size() >= sizeof(szId)) {
        api.Log(2, kACLTag, "Symmetrix ID [%.64s...] is too long (%zu characters)", sArrayId.c_str(),
                sArrayId.size());
        return OMSYMAPI_FAILURE;
    }
    // No terminator is copied. The memset above supplies it, and the length test guarantees that
    // at least one zero byte is left.
    std::memcpy(szId, sArrayId.data(), sArrayId.size());

    symapi_dev_entry_t device;
    // Fields not set below must reach the library as zero and not as stack garbage.
    std::memset(&device, 0, sizeof(device));
    device.dev_num = uiDevNum;
    device.count = 1;
    symapi_mask_list_t* pList = nullptr;
    api.LogSymapiStart(kACLTag, "SymDevMaskAccessGet");
    const int nCode = api.m_pFunctionSet->SymDevMaskAccessGet(api.GetSessionHandle(), 0, szId, nullptr, 0, nullptr,
                                                               query.uiDirNo, query.uiPortNo, 1, &device, 0, 1,
                                                               nullptr, &pList, nullptr);
    api.LogSymapiEnd(kACLTag, "SymDevMaskAccessGet");
    // The raw library code is kept before the branches, so a caller that gets
    // OMSYMAPI_SYMAPI_FAILURE can still look up the cause.
    api.m_nSymAPIErrCode = nCode;
    if (nCode == SYMAPI_C_NO_MASK_RECORDS) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        api.Log(1, kACLTag, "No masking records found for device [%s] and director port [%d-%d]",
                query.sDevName.c_str(), nDir, nPort);
        // Having no records is a valid answer, so the code stored above is reset. Otherwise a
        // successful return would leave an error code behind.
        api.m_nSymAPIErrCode = 0;
        return OMSYMAPI_SUCCESS;
    }
    if (nCode != 0) {
        api.LogSymapiFailure(kACLTag, "SymDevMaskAccessGet", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::string sText;
    // A null list or a zero count falls through to the success return with nothing appended.
    if (pList != nullptr && pList->count > 0) {
        const std::size_t nCount =
            std::min<std::size_t>(static_cast<std::size_t>(pList->count), kMaxChainEntries);
        std::size_t n = 0;
        // The walk ends at whichever comes first: the end of the chain, the reported count, or
        // kMaxChainEntries. A count of 3 on a chain of 2 therefore gives 2 records, and the null
        // test has to come before p is read.
        for (const symapi_mask_rec_t* p = pList->first; p != nullptr && n < nCount; p = p->next, ++n) {
            _OMSYMAPIACLRecord rec;
            rec.sDevName = query.sDevName;
            rec.sHBAWWN = WWNToString(p->wwn);
            rec.uiDirNo = static_cast<std::uint32_t>(p->director);
            rec.uiPortNo = static_cast<std::uint32_t>(p->port);
            sText += rec.sHBAWWN + " ";
            // Records are appended and the list is never cleared, so whatever the caller already
            // had in it stays in front.
            aclList.push_back(rec);
        }
    }
    api.Log(1, kACLTag, "ACL records for device [%s] and director port [%d-%d] are [%s]", query.sDevName.c_str(),
            nDir, nPort, sText.c_str());
    return OMSYMAPI_SUCCESS;
}

}  // namespace

// Validates the name, opens a read session and leaves the query to ReadMaskRecords, always against
// the local array m_context.sSymmId. On failure the caller's list is left as it was. Director and
// port numbers pass through unchecked.
OMSYMAPIERROR OMSYMAPI::GetAccessControlList(_OMSYMAPIGetACLInfo aclInfo, std::vector<_OMSYMAPIACLRecord>& aclList) {
    std::uint32_t uiDevNum = 0;
    if (!ReadDevNumber(kACLTag, aclInfo.sDevName, "looked up", uiDevNum)) {
        return OMSYMAPI_FAILURE;
    }
    // The guard is a local object, so it lives until the return and covers the library call in
    // ReadMaskRecords, which opens no session itself.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kACLTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    return ReadMaskRecords(*this, m_context.sSymmId, aclInfo, uiDevNum, aclList);
}

// Looks for evidence of masking in steps and stops at the first hit: a physical path on this host,
// then either a storage group with a masking view (auto-provisioning) or a masking record on any
// director port. Only when all applicable steps succeed and find nothing is the device reported as
// not masked.
OMSYMAPIERROR OMSYMAPI::IsDeviceMasked(const char* szDevName, bool& bMasked) {
    // Set before any return, so bMasked is also false when the check fails. The caller must test
    // the return code first, because false means "not masked" only together with OMSYMAPI_SUCCESS.
    bMasked = false;
    // Constructing a std::string from a null pointer is undefined, so null becomes an empty name.
    const std::string sDevName = szDevName != nullptr ? szDevName : "";
    std::uint32_t uiDevNum = 0;
    if (!ReadDevNumber(kMaskedTag, sDevName, "checked", uiDevNum)) {
        return OMSYMAPI_FAILURE;
    }
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMaskedTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    if (!m_bAutoProvisioning) {
        Log(1, kMaskedTag, "WARNING: Only checking if device [%s] is masked to this host", sDevName.c_str());
    } else {
        Log(0, kMaskedTag, "Checking if device [%s] is masked to any host", sDevName.c_str());
    }
    _OMSYMAPIDevInfo devInfo;
    // m_context.bUseSRDF selects the array on which the name is looked up. The record query
    // further down makes the same choice, and the two must stay in step, since one device number
    // can exist on both arrays.
    OMSYMAPIERROR eResult = GetDevPropsFromDevName(sDevName.c_str(), devInfo, m_context.bUseSRDF);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, kMaskedTag, "Failed to get device properties for device [%s]", sDevName.c_str());
        return eResult;
    }
    for (const _OMSYMAPIPath& path : devInfo.paths) {
        // A path entry without a physical name is no evidence that this host sees the device, so
        // it is passed over.
        if (!path.sPhysicalName.empty()) {
            Log(0, kMaskedTag, "Device [%s] is masked - Physical device path [%s]", sDevName.c_str(),
                path.sPhysicalName.c_str());
            bMasked = true;
            return OMSYMAPI_SUCCESS;
        }
    }
    if (m_bAutoProvisioning) {
        Log(0, kMaskedTag, "Getting storage group info by device name [%s]", sDevName.c_str());
        std::vector<_OMSYMAPIStorGrpInfo> groups;
        eResult = StorageGroupInfoByDevice(sDevName, groups);
        if (eResult != OMSYMAPI_SUCCESS) {
            Log(2, kMaskedTag, "Failed to get storage group info by device [%s]", sDevName.c_str());
            // A failed lookup is returned as an error and not taken as an empty list, which would
            // pass for an unmasked device.
            return eResult;
        }
        for (const _OMSYMAPIStorGrpInfo& sg : groups) {
            // Belonging to a storage group is not enough: a group gives hosts access only through
            // a masking view. One view in any of the groups settles it, and the first is named in
            // the log.
            if (!sg.maskViewList.empty()) {
                Log(0, kMaskedTag, "Device [%s] is masked - SG [%s] MV [%s]", sDevName.c_str(), sg.sSGName.c_str(),
                    sg.maskViewList.front().c_str());
                bMasked = true;
                return OMSYMAPI_SUCCESS;
            }
        }
    } else {
        // The local paths show only this host. A masking record for any other
        // host's initiator on any director port of the array the properties
        // came from makes the device just as unsafe to overwrite.
        _OMSYMAPIGetACLInfo query;
        query.sDevName = sDevName;
        query.uiDirNo = kAllDirPorts;
        query.uiPortNo = kAllDirPorts;
        std::vector<_OMSYMAPIACLRecord> records;
        eResult = ReadMaskRecords(*this, m_context.bUseSRDF ? m_context.sRemoteSymmId : m_context.sSymmId, query,
                                  uiDevNum, records);
        if (eResult != OMSYMAPI_SUCCESS) {
            Log(2, kMaskedTag, "Could not fetch ACL records for device [%s]", sDevName.c_str());
            return eResult;
        }
        // One record is sufficient, whichever initiator it belongs to, so only the first is
        // logged.
        if (!records.empty()) {
            Log(0, kMaskedTag, "Device [%s] is masked - HBA [%s] director port [%d-%d]", sDevName.c_str(),
                records.front().sHBAWWN.c_str(), static_cast<int>(records.front().uiDirNo),
                static_cast<int>(records.front().uiPortNo));
            bMasked = true;
            return OMSYMAPI_SUCCESS;
        }
    }
    Log(0, kMaskedTag, "Device [%s] is not masked", sDevName.c_str());
    return OMSYMAPI_SUCCESS;
}
