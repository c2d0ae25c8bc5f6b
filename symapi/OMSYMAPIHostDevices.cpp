// Host device presentation on the host side: identification of host devices
// by SCSI inquiry, the array information the host keeps, and the discovery of
// initiators and devices through the host's operating-system utility.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "OMSYMAPIDevNameIndex.h"
#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"
#include "OmHostText.h"
#include "host/EvDebug.h"
#include "host/OMPlatformInfo.h"
#include "host/OmProcess.h"
#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"

namespace {

const char kInquiryTag[] = "OMSYMAPIUtils::getDeviceInfoBySCSIInquiry";

// The match is case-sensitive and may sit anywhere in the product text, so padding or a prefix
// around the word does no harm. An empty product gives false.
bool isSymmetrixProduct(const std::string& sProduct) {
    return sProduct.find("SYMMETRIX") != std::string::npos;
}

bool containsId(const std::vector<std::string>& v, const std::string& id) {
    return std::find(v.begin(), v.end(), id) != v.end();
}

// A null-terminated array of C strings over a list (the list must outlive it).
std::vector<const char*> cArray(const std::vector<std::string>& v) {
    // The array holds bare pointers into the strings of the list, so changing or destroying any of
    // those strings while the array is in use leaves dangling pointers. An empty list still gives
    // one element, the closing null, so data() is a valid array to pass on.
    std::vector<const char*> a;
    a.reserve(v.size() + 1);
    for (const auto& s : v) a.push_back(s.c_str());
    a.push_back(nullptr);
    return a;
}

// Reads an ESX description through this layer's JSON functions, so their
// lines carry its tags.
class UtilsTextReader : public InquiryTextReader {
public:
    bool readText(const std::string& sJSON, const std::string& sName, std::string& sValue) override {
        return parseJSONString(sJSON, sName, sValue);
    }
    int readBytes(const std::string& sJSON, const std::string& sName, unsigned char* buf,
                  std::size_t nSize) override {
        return parseJSONString(sJSON, sName, buf, nSize);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Identification by SCSI inquiry

bool getDeviceInfoBySCSIInquiry(std::string sDevice, std::string& sVendor, std::string& sProduct,
                                std::vector<std::string>& vSymmIds, std::string& sDevName) {
    // All four outputs are emptied before the device is touched, so every failure return below
    // leaves them empty and no value from an earlier device can be mistaken for this one's.
    sVendor.clear();
    sProduct.clear();
    vSymmIds.clear();
    sDevName.clear();
    EvEvent dbg;
    UtilsTextReader reader;
    InquiryResult r = decodeDeviceInquiry(sDevice, reader);
    // Each failure kind gets its own log line and ends the call; only None falls out of the switch
    // to the code that fills the outputs. A new failure kind needs its own case here, because
    // without one it would run on as if the inquiry had succeeded.
    switch (r.failure) {
        case InquiryFailure::None:
            break;
        case InquiryFailure::NoDevice:
        case InquiryFailure::TreeException:
            // The message goes in as an argument of "%s" and not as the format itself, because
            // text taken from an exception may contain percent signs.
            dbg.DebugLvl(kInquiryTag, -1, "%s", ("OmDeviceTree::getDevice exception caught :" + r.message).c_str());
            return false;
        case InquiryFailure::NotScsi:
            dbg.DebugLvl(kInquiryTag, -1, "'%s' is not SCSI device", sDevice.c_str());
            return false;
        case InquiryFailure::StandardFailed:
            dbg.DebugLvl(kInquiryTag, -1, "Fail to send scsi inquiry cdb, caught exception:%s", r.message.c_str());
            return false;
        case InquiryFailure::IdentifyFailed:
            dbg.DebugLvl(kInquiryTag, -1, "%s", ("Fail to send scsi inquiry cdb, caught exception:" + r.message).c_str());
            return false;
        case InquiryFailure::ValueTooLong:
            dbg.DebugLvl(kInquiryTag, -1, "Value of [%s] is longer than %zu characters, inquiry refused",
                         r.message.c_str(), OMSYMAPI_INQUIRY_BUFFER - 1);
            return false;
    }
    dbg.DebugLvl(kInquiryTag, 4, "SCSI Inquiry data (Basic) HEX (first 1024 bytes only)");
    // The raw dumps and the line with the separate IDs are written only for a device that is not
    // flagged as vmware; the summary further down is written for both kinds.
    if (!r.vmware) {
        for (const auto& line : inquiryDumpLines(r.dump)) dbg.DebugLvl(kInquiryTag, 4, "%s", line.c_str());
        dbg.DebugLvl(kInquiryTag, 4, "SYMM3 [%s] SYMM4 [%s] Microcode [%s]", r.symm3.c_str(), r.symm4.c_str(),
                     r.microcode.c_str());
        dbg.DebugLvl(kInquiryTag, 4, "SCSI Inquiry data (Page 80) HEX (first 1024 bytes only)");
        for (const auto& line : inquiryDumpLines(r.identifyDump)) dbg.DebugLvl(kInquiryTag, 4, "%s", line.c_str());
    }
    std::string sCorrective;
    // The correction changes the result in place, so it has to come before the summary line and
    // before inquiryCandidates below; applied later, the log and the returned IDs would still show
    // the uncorrected values. Without the registry value the result stays as the inquiry gave it.
    if (GetRegStr(nullptr, "sSymmCorrectiveArrayID", sCorrective)) applyCorrectiveArrayID(r, sCorrective);
    sVendor = r.vendor;
    sProduct = r.product;
    sDevName = StdDevName(r.rawDeviceName);
    // The ID taken from the LUN UUID is logged only when there is one, which keeps the line free
    // of an empty field for the other devices.
    if (r.lunUuidId.empty()) {
        dbg.DebugLvl(kInquiryTag, 3,
                     "SCSI Inquiry on physical path [%s] - SymDev[%s] SYMM4[%s] SYMM3[%s] Product[%s] Vendor[%s]",
                     sDevice.c_str(), sDevName.c_str(), r.symm4.c_str(), r.symm3.c_str(), sProduct.c_str(),
                     sVendor.c_str());
    } else {
        dbg.DebugLvl(kInquiryTag, 3,
                     "SCSI Inquiry on physical path [%s] - SymDev[%s] SYMM4[%s] SYMM3[%s] ARRAY-ID-FROM-LUN-UUID[%s] "
                     "Product[%s] Vendor[%s]",
                     sDevice.c_str(), sDevName.c_str(), r.symm4.c_str(), r.symm3.c_str(), r.lunUuidId.c_str(),
                     sProduct.c_str(), sVendor.c_str());
    }
    // The caller gets a list of possible array IDs, not one settled ID. Callers here either look
    // for the expected ID anywhere in the list or try the entries in turn.
    vSymmIds = inquiryCandidates(r);
    return true;
}

// Runs the inquiry on the path and accepts the device only if vendor and product both mark it as
// Symmetrix. When the device is refused for its vendor or product, sDevName and vSymmIds still
// hold what the inquiry found, so the return value must be checked before they are used.
bool getDeviceInfo(OMSO::SnapInfo* pSnapInfo, std::string sPath, std::string& sDevName,
                   std::vector<std::string>& vSymmIds) {
    static const char kTag[] = "OMSYMAPIUtils::getDeviceInfo";
    pSnapInfo->log(0, kTag, "Getting device information for mount point [%s]", sPath.c_str());
    std::string sVendor, sProduct;
    if (!getDeviceInfoBySCSIInquiry(sPath, sVendor, sProduct, vSymmIds, sDevName)) {
        pSnapInfo->log(2, kTag, "Failed to get array information from device path [%s]", sPath.c_str());
        return false;
    }
    // Only the first three characters of the vendor are compared, so a vendor padded with blanks
    // such as "EMC     " passes. A shorter or empty vendor compares unequal and is refused,
    // without an exception, since position 0 is valid even in an empty string.
    if (sVendor.compare(0, 3, "EMC") != 0 || !isSymmetrixProduct(sProduct)) {
        pSnapInfo->log(2, kTag, "Device [%s] does not belong to Symmetrix, found Vendor [%s], Product [%s]",
                       sPath.c_str(), sVendor.c_str(), sProduct.c_str());
        return false;
    }
    pSnapInfo->log(0, kTag,
                   "Device [%s] belongs to Symmetrix - Vendor [%s] Product[%s] Possible Array IDs [%s] "
                   "Symmetrix-Device[%s]",
                   sPath.c_str(), sVendor.c_str(), sProduct.c_str(), concatStrings(vSymmIds, ", ").c_str(),
                   sDevName.c_str());
    return true;
}

// Confirms that the path leads to the expected device through four checks in order: the inquiry
// works, the product is Symmetrix, the expected array ID is among the candidates, and the device
// names agree. The first check that fails is logged and ends the call. Unlike getDeviceInfo, it
// does not test the vendor; the vendor is only logged.
bool verifyDeviceBySCSIInquiry(OMSO::SnapInfo* pSnapInfo, const std::string& sPath, const std::string& sSymmId,
                               const std::string& sDevName) {
    static const char kTag[] = "OMSYMAPIUtils::verifyDeviceBySCSIInquiry";
    std::string sVendor, sProduct, sFoundDev;
    std::vector<std::string> vIds;
    if (!getDeviceInfoBySCSIInquiry(sPath, sVendor, sProduct, vIds, sFoundDev)) {
        pSnapInfo->log(2, kTag, "Failed to verify device at path [%s] - SCSI Inquiry failed", sPath.c_str());
        return false;
    }
    if (!isSymmetrixProduct(sProduct)) {
        pSnapInfo->log(2, kTag, "Failed to verify device at path [%s] - Found Product Name [%s]", sPath.c_str(),
                       sProduct.c_str());
        return false;
    }
    // The expected ID may be any of the candidates, not just the first. The log line names only
    // the first one, and the test for an empty list there keeps vIds[0] from being read when the
    // inquiry gave no ID.
    if (!containsId(vIds, sSymmId)) {
        pSnapInfo->log(2, kTag, "Failed to verify device at path [%s] - Found SymmId [%s]", sPath.c_str(),
                       vIds.empty() ? "" : vIds[0].c_str());
        return false;
    }
    // The names go through compareDevs and not a plain string comparison, so the decision whether
    // two names mean the same device stays in one place.
    if (!compareDevs(sDevName, sFoundDev)) {
        pSnapInfo->log(2, kTag, "SCSI Inquiry revealed different device at path [%s] - Expected [%s] Found [%s, %s, %s]",
                       sPath.c_str(), sDevName.c_str(), sVendor.c_str(), sProduct.c_str(), sFoundDev.c_str());
        return false;
    }
    pSnapInfo->log(1, kTag, "SCSI Inquiry verified device at path [%s] is [%s]", sPath.c_str(), sDevName.c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Array information

bool getArrayInfoFromDB(OMSO::SnapInfo* pSnapInfo, std::vector<std::string>& vSymmIds, std::string& sFoundSymmId,
                        char* szBuffer, short nBufferLength, bool bSkipCache) {
    static const char kTag[] = "OMSYMAPIUtils::getArrayInfoFromDB";
    // An empty list is refused here, which is what makes the reads of vSymmIds[0] below valid.
    if (vSymmIds.empty()) {
        pSnapInfo->log(2, kTag, "No Array ID passed");
        return false;
    }
    const std::string sJoined = concatStrings(vSymmIds, ", ");
    pSnapInfo->log(0, kTag, "Getting array information for array ID [%s]", sJoined.c_str());
    if (!bSkipCache && !vSymmIds[0].empty()) {
        if (pSnapInfo->checkArrayInfoCache(vSymmIds[0].c_str()) == 0) {
            pSnapInfo->log(1, kTag, "Array information found in cache for array ID [%s]", vSymmIds[0].c_str());
            if (szBuffer != nullptr && szBuffer[0] != '\0') return true;
        } else {
            pSnapInfo->log(2, kTag, "Failed to get array info from cache for array ID [%s]. Looking up in DB now.",
                           vSymmIds[0].c_str());
        }
    }
    pSnapInfo->log(0, kTag, "Array ID not found in cachce, looking up array ID in DB");
    bool bSelected = false;
    // The IDs are tried in list order and the first one that selectArray accepts, by returning 0,
    // wins. With the list "", "A", "B", where "A" is refused and "B" accepted, the blank is
    // skipped and sFoundSymmId becomes "B". If none is accepted, this loop leaves sFoundSymmId as
    // it was.
    for (const auto& id : vSymmIds) {
        if (id.empty()) continue;
        if (pSnapInfo->selectArray(id.c_str()) == 0) {
            sFoundSymmId = id;
            bSelected = true;
            break;
        }
    }
    if (!bSelected) {
        pSnapInfo->log(2, kTag, "Failed to set array information for array IDs [%s]", sJoined.c_str());
        return false;
    }
    // This test must precede the memset: a negative length converted to size_t would become a huge
    // count. By this point the array has already been selected and sFoundSymmId set, so a false
    // return from here on does not mean that no array was found.
    if (szBuffer == nullptr || nBufferLength <= 0) {
        pSnapInfo->log(2, kTag, "Failed to get array information for array ID [%s]", sFoundSymmId.c_str());
        return false;
    }
    std::memset(szBuffer, 0, static_cast<std::size_t>(nBufferLength));
    // The length is passed by address, so a copy is handed over and the caller's buffer size stays
    // intact.
    short nLength = nBufferLength;
    if (pSnapInfo->getArrayInfoText(szBuffer, &nLength) != 0) {
        pSnapInfo->log(2, kTag, "Failed to get array information for array ID [%s]", sFoundSymmId.c_str());
        return false;
    }
    pSnapInfo->log(0, kTag, "Array information received from DB for array ID [%s]", sFoundSymmId.c_str());
    return true;
}

bool getArrayInfoFromDB(OMSO::SnapInfo* pSnapInfo, std::string& sSymmId, char* szBuffer, short nBufferLength,
                        bool bSkipCache) {
    // The ID is copied into a list of its own, so sSymmId can serve as the output of the other
    // overload without being changed while that overload walks the list. A successful lookup
    // writes the same ID back.
    std::vector<std::string> v{sSymmId};
    return getArrayInfoFromDB(pSnapInfo, v, sSymmId, szBuffer, nBufferLength, bSkipCache);
}

// Picks single fields out of the array text. Host, user and password are overwritten only when
// their field is found, so values the caller set beforehand survive as defaults, whereas
// nEngineType is always written and becomes 0 when the field is absent. Missing fields are not an
// error: the result is true in every case.
bool parseArrayInfo(const char* szInfo, int& nEngineType, std::string& sHostName, std::string& sUserName,
                    std::string& sPassword) {
    // A null pointer is turned into empty text first, because constructing a std::string from null
    // is undefined.
    const std::string sInfo = szInfo ? szInfo : "";
    std::string sValue;
    // The leading number of the value, clamped to the range of int.
    nEngineType = parseJSONString(sInfo, "engineId", sValue) ? omtext::leadingInt(sValue) : 0;
    if (parseJSONString(sInfo, "hostName", sValue)) sHostName = sValue;
    if (parseJSONString(sInfo, "hostUserName", sValue)) sUserName = sValue;
    if (parseJSONString(sInfo, "hostPassword", sValue)) sPassword = sValue;
    return true;
}

namespace {

// Shared body of both getArrayInfo overloads: it fetches the array text into a local buffer and
// has parseArrayInfo split it. The overloads differ only in how they hold the IDs and in the
// wording of the failure line, which they build beforehand and pass in.
bool getArrayInfoFrom(OMSO::SnapInfo* pSnapInfo, std::vector<std::string>& vSymmIds, std::string& sFound,
                      const std::string& sFailLine, int& nEngineType, std::string& sHostName, std::string& sUserName,
                      std::string& sPassword, bool bSkipCache) {
    static const char kTag[] = "OMSYMAPIUtils::getArrayInfo";
    // The size is repeated as a literal in the call below, and the length parameter there is a
    // short; both places must change together and stay within 32767.
    std::vector<char> buf(4096, '\0');
    if (!getArrayInfoFromDB(pSnapInfo, vSymmIds, sFound, buf.data(), 4096, bSkipCache)) {
        pSnapInfo->log(2, kTag, "%s", sFailLine.c_str());
        return false;
    }
    // Overwrites the last byte with a terminator, so that parsing stops inside the buffer even if
    // the text filled all 4096 bytes.
    buf.back() = '\0';
    return parseArrayInfo(buf.data(), nEngineType, sHostName, sUserName, sPassword);
}

}  // namespace

// Looks up the first usable array of the list and returns its engine type and host access data,
// with the chosen ID in sFoundSymmId.
bool getArrayInfo(OMSO::SnapInfo* pSnapInfo, std::vector<std::string>& vSymmIds, std::string& sFoundSymmId,
                  int& nEngineType, std::string& sHostName, std::string& sUserName, std::string& sPassword,
                  bool bSkipCache) {
    const std::string line = "Failed to get array information for array IDs [" + concatStrings(vSymmIds, ", ") + "]";
    return getArrayInfoFrom(pSnapInfo, vSymmIds, sFoundSymmId, line, nEngineType, sHostName, sUserName, sPassword,
                            bSkipCache);
}

bool getArrayInfo(OMSO::SnapInfo* pSnapInfo, std::string& sSymmId, int& nEngineType, std::string& sHostName,
                  std::string& sUserName, std::string& sPassword, bool bSkipCache) {
    // The list is a copy, so sSymmId can be both the ID to look up and the place for the ID found.
    std::vector<std::string> v{sSymmId};
    const std::string line = "Failed to get array information for array ID [" + sSymmId + "]";
    return getArrayInfoFrom(pSnapInfo, v, sSymmId, line, nEngineType, sHostName, sUserName, sPassword, bSkipCache);
}

// ---------------------------------------------------------------------------
// Discovery

void splitDeviceList(const std::string& sText, std::vector<std::string>& vDevices) {
    const std::string sDelim = sText.find("vmware") != std::string::npos ? "|{hmdtype:vmware" : "|";
    // Walked by position: the text is never shifted, whatever its length.
    std::size_t nPos = 0;
    while (nPos < sText.size()) {
        const std::size_t p = sText.find(sDelim, nPos);
        if (p == std::string::npos) {
            vDevices.push_back(sText.substr(nPos));
            break;
        }
        vDevices.push_back(sText.substr(nPos, p - nPos));
        // Only the bar is skipped, not the whole delimiter, so the next VMware entry keeps its
        // opening "{hmdtype:vmware". The search cannot find the same delimiter again, since the
        // position is already past its bar.
        nPos = p + 1;
    }
}

// Asks the utility for the list and repeats with a larger buffer while the answer is positive, a
// positive answer being the size to try next. Zero means the list is in the buffer, a negative
// value is an error. An empty list is logged but still counts as success, so callers must be ready
// for an empty vDevices.
bool getDeviceList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                   std::vector<std::string>& vDevices) {
    static const char kTag[] = "OMSYMAPIUtils::getDeviceList";
    int nSize = 4096;
    std::unique_ptr<char[]> buf;
    int nAnswer = 0;
    int nRequests = 0;
    for (;;) {
        vDevices.clear();
        // One byte more than the utility is told about is allocated, and the trailing parentheses
        // set the whole buffer to zero. Each round gets a fresh buffer, so nothing of a partial
        // answer is carried over.
        buf.reset(new char[static_cast<std::size_t>(nSize) + 1]());
        pSnapInfo->log(0, kTag, "Trying to get device list with buffer size [%d]", nSize);
        // The vendor filter is passed only when a host is named; for this host both arguments are
        // null.
        nAnswer = pOSUtil->getDeviceList(szHost, szHost ? "EMC" : nullptr, '|', nSize, buf.get());
        ++nRequests;
        if (nAnswer <= 0) break;
        // The utility keeps asking for more: bounded in requests and size.
        if (nRequests >= OMSYMAPI_DEVICE_LIST_MAX_REQUESTS || nAnswer > OMSYMAPI_DEVICE_LIST_MAX_SIZE) {
            nAnswer = -1;
            break;
        }
        nSize = nAnswer;
    }
    if (nAnswer < 0) {
        pSnapInfo->log(2, kTag, "Error retrieving device list");
        return false;
    }
    buf[static_cast<std::size_t>(nSize)] = '\0';  // the extra byte keeps the text terminated
    const std::string sText(buf.get());
    splitDeviceList(sText, vDevices);
    if (vDevices.empty()) {
        pSnapInfo->log(2, kTag, "Device list is empty");
    } else {
        pSnapInfo->log(0, kTag, "Device list received for %s [%s]", szHost ? "ESX" : "this host", sText.c_str());
    }
    return true;
}

// Calls the utility twice: first without buffers to learn the sizes, then with buffers to get the
// names, separated by commas, and one type byte for each. Names are appended to vInitiators only
// after both calls have succeeded, so a failed call leaves the caller's list as it was.
bool detectHBAList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                   const std::string& sSymmId, std::vector<std::string>& vInitiators) {
    static const char kTag[] = "OMSYMAPIUtils::detectHBAList";
    short nNamesSize = 0, nTypesSize = 0, nFlag = 0;
    if (!pOSUtil->detectInitiators(szHost, sSymmId.c_str(), nullptr, &nNamesSize, nullptr, &nTypesSize, &nFlag) ||
        nNamesSize <= 0) {
        pSnapInfo->log(2, kTag, "Error detecting initiators");
        return false;
    }
    pSnapInfo->log(2, kTag, "Required buffer size HBA [%d] iSCSI [%d]", nNamesSize, nTypesSize);
    if (nTypesSize < 0) nTypesSize = 0;
    // One extra zero byte behind each buffer: the names stay terminated and
    // a zero-sized type buffer still has an address.
    std::vector<char> names(static_cast<std::size_t>(nNamesSize) + 1, '\0');
    std::vector<char> types(static_cast<std::size_t>(nTypesSize) + 1, '\0');
    // The second call may overwrite nTypesSize, so the size really allocated is kept here to limit
    // the answer.
    const short nTypesCap = nTypesSize;
    nFlag = 0;
    if (!pOSUtil->detectInitiators(szHost, sSymmId.c_str(), names.data(), &nNamesSize, types.data(), &nTypesSize,
                                   &nFlag) ||
        nNamesSize <= 0) {
        pSnapInfo->log(2, kTag, "Error detecting initiators");
        return false;
    }
    // The sizes reported now may not exceed the buffers given.
    const std::size_t nTypes = static_cast<std::size_t>(std::max<short>(0, std::min(nTypesSize, nTypesCap)));
    names.back() = '\0';
    const std::string sNames(names.data());
    // Built with an explicit length because zero is a valid type value; construction from the
    // pointer alone would end at the first zero byte.
    const std::string sTypes(types.data(), nTypes);
    pSnapInfo->log(0, kTag, "HBA list [%s]", sNames.c_str());
    pSnapInfo->log(0, kTag, "iSCSI list [%.*s]", static_cast<int>(nTypes), types.data());

    std::vector<std::string> vNames;
    std::size_t start = 0;
    // The bound is inclusive so that a comma at the end, which leaves start equal to the size, is
    // handled by an ordinary last round: the piece is empty, is dropped, and the loop ends. substr
    // accepts a start equal to the size.
    while (start <= sNames.size()) {
        std::size_t comma = sNames.find(',', start);
        std::string piece = sNames.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Names are stored in lower case, so code that compares them with names from another
        // source must bring those to lower case too.
        if (!piece.empty()) vNames.push_back(ToLower(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A name without a type byte is of no known kind: never taken.
    const bool bFibreChannelFirst = nTypes > 0 && sTypes[0] == 0;
    for (std::size_t i = 0; i < vNames.size() && i < nTypes; ++i) {
        if (bFibreChannelFirst) {
            if (sTypes[i] == 0) {
                vInitiators.push_back(vNames[i]);
                pSnapInfo->log(0, kTag, "FC initiator: [%s]", vNames[i].c_str());
            }
        } else if (sTypes[i] == 1) {
            pSnapInfo->log(0, kTag, "iSCSI initiator: [%s]", vNames[i].c_str());
        }
    }
    return true;
}

bool detectHBAVMWare(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szEsxHostId,
                     const std::string& sSymmId, std::string& sInitiator) {
    static const char kTag[] = "OMSYMAPIUtils::detectHBAVMWare";
    char buf[1025];
    std::memset(buf, 0, sizeof buf);
    // The utility is told one byte less than the array holds, which keeps the last byte free for
    // the terminator.
    short nLength = 1024;
    bool bFlag = false;
    // An empty answer counts as a failure even when the call itself reports success, so sInitiator
    // is written only with a real name.
    if (!pOSUtil->detectEsxInitiator(szEsxHostId, sSymmId.c_str(), buf, &nLength, &bFlag) || buf[0] == '\0') {
        pSnapInfo->log(2, kTag, "Error detecting ESX initiator");
        return false;
    }
    buf[1024] = '\0';
    pSnapInfo->log(1, kTag, "ESX initiator received [%s]", buf);
    sInitiator = buf;
    return true;
}

bool getHBAAndDeviceList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId, bool& bDone,
                         std::vector<std::string>& vInitiators, std::vector<std::string>& vDevices) {
    static const char kTag[] = "OMSYMAPIUtils::getHBAAndDeviceList";
    // The flag belongs to the caller and lets several calls share one discovery. It also matters
    // for the list itself: detectHBAList appends, so running it again on the same vInitiators
    // would enter every initiator twice.
    if (bDone) return true;
    if (!detectHBAList(pSnapInfo, pOSUtil, nullptr, sSymmId, vInitiators)) {
        pSnapInfo->log(2, kTag, "Failed to detect host initiators");
        pSnapInfo->setSnapStatus(0);
        pSnapInfo->setSnapError(62003, "Failed to detect host initiators");
        return false;
    }
    bDone = true;
    vDevices.clear();
    if (!getDeviceList(pSnapInfo, pOSUtil, nullptr, vDevices)) {
        pSnapInfo->log(2, kTag, "Failed to receive host device list");
        pSnapInfo->setSnapStatus(0);
        pSnapInfo->setSnapError(62006, "Failed to receive host device list");
        return false;
    }
    return true;
}

// Collects the ESX server's initiator and devices, then this host's own initiators, each part
// guarded by its own flag. The two parts differ in weight: a failure on the ESX side sets the snap
// status and error and returns false, while a failure to find local initiators is only logged.
bool getHBAAndDeviceListVMWare(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                               bool& bLocalDone, bool& bEsxDone, const char* szEsxHostId, std::string& sEsxInitiator,
                               std::vector<std::string>& vLocalInitiators, std::vector<std::string>& vEsxDevices) {
    static const char kTag[] = "OMSYMAPIUtils::getHBAAndDeviceListVMWare";
    if (!bEsxDone) {
        if (!detectHBAVMWare(pSnapInfo, pOSUtil, szEsxHostId, sSymmId, sEsxInitiator)) {
            pSnapInfo->log(2, kTag, "Failed to detect ESX initiator");
            pSnapInfo->setSnapStatus(0);
            pSnapInfo->setSnapError(62003, "Failed to detect ESX initiator");
            return false;
        }
        bEsxDone = true;
        vEsxDevices.clear();
        if (!getDeviceList(pSnapInfo, pOSUtil, szEsxHostId, vEsxDevices)) {
            pSnapInfo->log(2, kTag, "Failed to receive ESX device list");
            pSnapInfo->setSnapStatus(0);
            pSnapInfo->setSnapError(62006, "Failed to receive ESX device list");
            return false;
        }
    }
    if (!bLocalDone) {
        // The flag is set only on success, so after a failure the next call tries again. That
        // retry adds no duplicates, because a failed detection appends nothing.
        if (detectHBAList(pSnapInfo, pOSUtil, nullptr, sSymmId, vLocalInitiators)) bLocalDone = true;
        else pSnapInfo->log(2, kTag, "Failed to detect host initiators");
    }
    return true;
}

bool refreshBus(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                const std::vector<std::string>& vHBAs, const std::vector<std::string>& vRemoveDevices) {
    static const char kTag[] = "OMSYMAPIUtils::refreshBus";
    if (vHBAs.empty()) {
        pSnapInfo->log(1, kTag, "Refreshing all HBA adapters on host");
    } else {
        pSnapInfo->log(1, kTag, "Refreshing HBA adapters:");
        for (const auto& h : vHBAs) pSnapInfo->log(1, kTag, "[%s]", h.c_str());
    }
    if (!vRemoveDevices.empty()) {
        pSnapInfo->log(1, kTag, "Removing devices:");
        for (const auto& d : vRemoveDevices) pSnapInfo->log(1, kTag, "[%s]", d.c_str());
    }
    // Both arrays borrow their strings from the parameters, which live until this function
    // returns, so they stay valid for the rescan. With an empty list the utility receives an array
    // holding just the closing null, not a null pointer.
    std::vector<const char*> hbas = cArray(vHBAs);
    std::vector<const char*> removed = cArray(vRemoveDevices);
    bool bOk = pOSUtil->rescanBus(szHost, hbas.data(), removed.data());
    if (!bOk) pSnapInfo->log(-1, kTag, "Error refreshing HBA adapters");
    return bOk;
}

// Returns the entries of vAfter that are not in vBefore, in the order of vAfter. Entries are
// compared as whole strings: "a", "b" before and "b", "c" after gives "c", and a device whose text
// changed in any character counts as new.
std::vector<std::string> getNewDevices(std::vector<std::string> vBefore, std::vector<std::string> vAfter) {
    static const char kTag[] = "OMSYMAPIUtils::getNewDevices";
    EvEvent dbg;
    const std::unordered_set<std::string> before(vBefore.begin(), vBefore.end());
    std::vector<std::string> vNew;
    for (const auto& d : vAfter) {
        if (before.count(d) != 0) continue;
        vNew.push_back(d);
        dbg.DebugLvl(kTag, 2, "Found new device after refresh [%s]", d.c_str());
    }
    if (vNew.empty()) dbg.DebugLvl(kTag, 2, "No new device found after refresh");
    return vNew;
}

// Finds the host path of each mapped record by sending an inquiry to the host devices and matching
// device number and array ID. ppSnapInfo and vMapped run in parallel, so ppSnapInfo must hold a
// valid descriptor for every record. Nothing is returned: a descriptor that got its path has
// status 12, and the others keep the status they came with.
void discoverMappedDevices(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::vector<std::string>& vDevices,
                           const std::vector<_SymMappedDevices>& vMapped, bool bEsx) {
    static const char kTag[] = "OMSYMAPIUtils::discoverMappedDevices";
    (void)pOSUtil;
    (void)bEsx;  // the matching is the same for an ESX server's devices
    if (!ppSnapInfo || !ppSnapInfo[0]) return;
    OMSO::SnapInfo* pLog = ppSnapInfo[0];
    const std::size_t n = vMapped.size();
    // Only this walk maps descriptors: the count is kept as it marks them.
    std::size_t nDone = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (ppSnapInfo[i]->getSnapStatus() == 12) ++nDone;
    // The records by target device number (as compareDevs reads it), in
    // record order, so that each host device finds its records at once.
    std::unordered_map<long long, std::vector<std::size_t>> byTarget;
    for (std::size_t i = 0; i < n; ++i) {
        const long long nDev = OMSYMAPIDevNameIndex::DeviceNumber(vMapped[i].sTargetDevName);
        // A number of 0 is treated as no usable device number. Such records stay out of the index,
        // and since they still count in n, the walk then goes through all devices unless their
        // descriptors were already at status 12.
        if (nDev != 0) byTarget[nDev].push_back(i);
    }
    for (const auto& sDevice : vDevices) {
        // Stops as soon as every record has its path, which saves an inquiry for each remaining
        // device. With no records at all, both counts are 0 and no device is queried.
        if (nDone == n) {
            pLog->log(0, kTag, "Found device paths for all mapped devices");
            return;
        }
        std::string sVendor, sProduct, sDevName;
        std::vector<std::string> vIds;
        // A device that cannot be read is skipped and does not end the walk, as the paths being
        // looked for may belong to later devices.
        if (!getDeviceInfoBySCSIInquiry(sDevice, sVendor, sProduct, vIds, sDevName)) {
            pLog->log(2, kTag, "SCSI Inquiry failed for host device [%s]", sDevice.c_str());
            continue;
        }
        if (!isSymmetrixProduct(sProduct)) {
            pLog->log(0, kTag, "Host device [%s] does not belong to Symmetrix", sDevice.c_str());
            continue;
        }
        const long long nDev = OMSYMAPIDevNameIndex::DeviceNumber(sDevName);
        const auto found = nDev != 0 ? byTarget.find(nDev) : byTarget.end();
        if (found == byTarget.end()) continue;
        for (const std::size_t i : found->second) {
            if (ppSnapInfo[i]->getSnapStatus() == 12) continue;
            // Device numbers are unique only within one array, so the array ID must match as well;
            // otherwise a device with the same number on another array would be taken.
            if (!containsId(vIds, vMapped[i].sSymmId)) continue;
            pLog->log(1, kTag, "Physical path found for device [%s -> %s]", vMapped[i].sTargetDevName.c_str(),
                      sDevice.c_str());
            ppSnapInfo[i]->setMappedPath(sDevice.c_str());
            ppSnapInfo[i]->setSnapStatus(12);
            ppSnapInfo[i]->setSnapError(0, "");
            ++nDone;
            // One host device serves at most one record. If two records name the same target on
            // the same array, the first path goes to the first record; the second path then finds
            // that one at status 12 and goes to the next.
            break;
        }
    }
}

namespace {

// "<POWERPATH_INSTALL_DIR>/powermt", or "powermt" from PATH when the value is
// absent or empty. The directory is one argument, never split.
std::string powermtProgram() {
    char szDir[1025];
    std::memset(szDir, 0, sizeof szDir);
    // One less than the array size, so the zeroed last byte remains as terminator.
    int nLength = 1024;
    OMPlatformInfo info;
    if (info.getString("EventManager", "POWERPATH_INSTALL_DIR", szDir, &nLength) && szDir[0] != '\0')
        return std::string(szDir) + "/powermt";
    return "powermt";
}

void runPowermt(const std::vector<std::string>& vArgs) {
    // The joined command is only for the log line; the program is started from the separate
    // arguments, so a directory containing blanks still works.
    std::string sOutput, sError, sCommand = concatStrings(vArgs, " ");
    int rc = OmProcess::run(vArgs, sOutput, sError);
    // A failure is logged and not passed on, so the caller goes on to its next command regardless.
    if (rc != 0) {
        EvDebug(nullptr).Debug("OMSYMAPIUtils::CleanupDeadDevices", "Command: '%s' failed with error: '%d:%s'",
                               sCommand.c_str(), rc, sError.c_str());
    }
}

}  // namespace

// The order matters: the check removes dead Symmetrix paths, with force so that it does not stop
// to ask, and the save then stores the configuration that results. Saved first, the stored
// configuration would still contain the dead paths.
void cleanupDeadDevices() {
    const std::string sProgram = powermtProgram();
    runPowermt({sProgram, "check", "force", "class=symm"});
    runPowermt({sProgram, "save"});
}
