/*
 * Reads host settings, picks values out of JSON-like texts, reads texts from the snapshot
 * descriptor and finds the storage array behind a mount point. The last task ties the others
 * together: getArrayAndDeviceInformation runs the SCSI inquiry, takes the array ids it yields,
 * selects the matching array on the descriptor and then reads that array's text. The inquiry uses
 * the JSON functions through a small adapter and the settings for a corrective id. The descriptor
 * holds the selected array between calls, so selection must come before the read. Failures are
 * reported by return value and log line.
 */
#include "OmSnapUtils.h"

#include <cstring>
#include <vector>

#include "OMSYMAPIInquiry.h"
#include "OmHostText.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

namespace {

const char kHostAgentSection[] = "~Hostmod";
const char kTagRegInt[] = "OmSnapUtils::getRegInt";
const char kTagRegStr[] = "OmSnapUtils::getRegStr";
const char kTagJSON[] = "OmSnapUtils::parseJSONString";
const char kTagMetadata[] = "OmSnapUtils::getMetadata";
const char kTagInquiry[] = "OmSnapUtils::getDeviceInfoBySCSIInquiry";
const char kTagArrayInfo[] = "OmSnapUtils::getArrayAndDeviceInformation";

// Reads an ESX description through the utilities' own JSON functions, so
// that their lines are this side's.
class UtilsTextReader : public InquiryTextReader {
public:
    explicit UtilsTextReader(OmSnapUtils& utils) : utils_(utils) {}
    bool readText(const std::string& json, const std::string& name, std::string& value) override {
        return utils_.parseJSONString(json, name, value);
    }
    int readBytes(const std::string& json, const std::string& name, unsigned char* buf, std::size_t size) override {
        return utils_.parseJSONString(json, name, buf, size);
    }

private:
    // Not owned. The one reader built here is a local of getDeviceInfoBySCSIInquiry, so it ends
    // before the utilities object it refers to.
    OmSnapUtils& utils_;
};

// The text a descriptor operation wrote into a buffer of `size` bytes, up to
// its first zero byte and never beyond the buffer.
std::string bufferText(const char* buf, std::size_t size) { return std::string(buf, strnlen(buf, size)); }

}  // namespace

OmSnapUtils::OmSnapUtils(OmSnapLogger& logger) : m_pLogger(&logger) {}

// ---------------------------------------------------------------------------
// Host-agent settings

bool OmSnapUtils::getRegInt(const char* subSection, const char* name, int* value) {
    ScopeLogger scope(*m_pLogger, kTagRegInt);
    // The section is built before the null checks because the "not found" line names it too. A
    // subSection of "A" gives "~Hostmod/A", and a null one gives "~Hostmod".
    std::string section = kHostAgentSection;
    if (subSection != nullptr) {
        section += "/";
        section += subSection;
    }
    if (name == nullptr || value == nullptr) {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagRegInt, "Registry key not found [%s/%s]", section.c_str(),
                              name ? name : "");
        return false;
    }
    OMPlatformInfo info;
    const bool found = info.getRegInt(section.c_str(), name, value);
    if (found)
        m_pLogger->printDebug(kTagRegInt, "Registry key found [%s/%s] = [%d]", section.c_str(), name, *value);
    else
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagRegInt, "Registry key not found [%s/%s]", section.c_str(), name);
    return found;
}

bool OmSnapUtils::getRegStr(const char* subSection, const char* name, std::string& value) {
    ScopeLogger scope(*m_pLogger, kTagRegStr);
    OMPlatformInfo info;
    const std::string section = info.getSectionName("Hostmod", subSection);
    // getString reports success by a non-zero result, whereas the descriptor calls further down
    // report it by 0. The name test comes first so that a null name does not reach getString.
    const bool found = name != nullptr && info.getString(section.c_str(), name, value) != 0;
    if (!found)
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagRegStr, "Registry key not found [%s/%s]", section.c_str(),
                              name ? name : "");
    else if (omtext::isSecretName(name))
        m_pLogger->printDebug(kTagRegStr, "Registry key found [%s/%s]", section.c_str(), name);
    else
        m_pLogger->printDebug(kTagRegStr, "Registry key found [%s/%s] = [%s]", section.c_str(), name, value.c_str());
    return found;
}

// ---------------------------------------------------------------------------
// JSON-like texts

bool OmSnapUtils::parseJSONString(std::string json, std::string name, std::string& value) {
    ScopeLogger scope(*m_pLogger, kTagJSON);
    using omtext::JsonFind;
    // Log lines show this placeholder in place of the JSON text, which may hold values that do not
    // belong in a log.
    const std::string shown = omtext::jsonTextPlaceholder(json);
    omtext::JsonSpan span;
    // Each failing case returns before value is assigned, so the caller's text stays as it was.
    // getEngineType relies on this with a string that starts empty.
    switch (omtext::findJSONValue(json, name, span)) {
        case JsonFind::Empty:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON,
                                  "Either JSON string or search name is empty. JSON string [%s] Name [%s]",
                                  shown.c_str(), name.c_str());
            return false;
        case JsonFind::NameMissing:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Name [%s] not found in JSON string [%s]",
                                  name.c_str(), shown.c_str());
            return false;
        case JsonFind::NoSeparator:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Name-value separator character not found");
            return false;
        case JsonFind::NoItemEnd:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Item separator charactor not found");
            return false;
        case JsonFind::NoValue:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "No value found for name [%s]", name.c_str());
            return false;
        case JsonFind::Found:
            break;
    }
    // A value of exactly kMaxJSONValue characters is still accepted. The test precedes the
    // assignment, so a refused value leaves the caller's string unchanged.
    if (span.length() > kMaxJSONValue) {
        m_pLogger->printError(kTagJSON, "Value of name [%s] is too long (%zu characters, at most %zu)", name.c_str(),
                              span.length(), kMaxJSONValue);
        return false;
    }
    value.assign(json, span.begin, span.length());
    // This decides only about the log line. A value that may not be logged is still returned with
    // true.
    if (omtext::isLoggableJSONValue(json, name, span))
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "JSON value found [%s = %s]", name.c_str(),
                              value.c_str());
    return true;
}

// Copies the value into the caller's buffer with a closing zero byte and returns its length
// without that byte, or -1 on failure. The buffer size is the only length limit here;
// kMaxJSONValue does not apply.
int OmSnapUtils::parseJSONString(std::string json, std::string name, unsigned char* buffer, std::size_t bufferSize) {
    ScopeLogger scope(*m_pLogger, kTagJSON);
    using omtext::JsonFind;
    const std::string shown = omtext::jsonTextPlaceholder(json);
    // A size of 0 is refused here, which also keeps bufferSize - 1 in the later message from
    // wrapping round to a huge number.
    if (json.empty() || name.empty() || buffer == nullptr || bufferSize == 0) {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Invalid parameters passed - JSON string [%s] Name [%s]",
                              shown.c_str(), name.c_str());
        return -1;
    }
    omtext::JsonSpan span;
    switch (omtext::findJSONValue(json, name, span)) {
        case JsonFind::Empty:  // refused above
        case JsonFind::NameMissing:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Name [%s] not found in JSON string [%s]",
                                  name.c_str(), shown.c_str());
            return -1;
        case JsonFind::NoSeparator:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Name-value separator character not found");
            return -1;
        case JsonFind::NoItemEnd:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "Item separator charactor is not found");
            return -1;
        case JsonFind::NoValue:
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "No value found for name [%s]", name.c_str());
            return -1;
        case JsonFind::Found:
            break;
    }
    const std::size_t length = span.length();
    // Equality is refused as well, to keep one byte for the terminator. A buffer of 16 bytes takes
    // a value of 15; one of 16 is rejected whole rather than cut, and the buffer stays unwritten.
    if (length >= bufferSize) {
        m_pLogger->printError(kTagJSON, "Value of name [%s] does not fit the buffer (%zu bytes, room for %zu)",
                              name.c_str(), length, bufferSize - 1);
        return -1;
    }
    std::memcpy(buffer, json.data() + span.begin, length);
    buffer[length] = 0;
    if (omtext::isLoggableJSONValue(json, name, span)) {
        const std::string copied(reinterpret_cast<const char*>(buffer), length);
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagJSON, "JSON value found [%s = %s]", name.c_str(),
                              copied.c_str());
    }
    return static_cast<int>(length);
}

// ---------------------------------------------------------------------------
// Names, descriptor texts, engine type

std::string OmSnapUtils::StdDevName(const std::string& devName) { return omtext::stdDevName(devName); }

// The result of getSourcePath is not looked at. The buffer starts zeroed, so a call that writes
// nothing gives an empty string, and bufferText stops at the buffer's end even if no zero byte was
// written.
std::string OmSnapUtils::getSourceDevice(OMSO::SnapInfo* snapInfo) {
    if (snapInfo == nullptr) return std::string();
    char buf[kDescriptorBuffer] = {};
    // The descriptor calls take the size as a short, so kDescriptorBuffer must not exceed 32767,
    // or the cast would change its value. The same holds for kInquiryBuffer further down.
    short length = static_cast<short>(kDescriptorBuffer);
    snapInfo->getSourcePath(buf, &length);
    return bufferText(buf, sizeof buf);
}

// Works like getSourceDevice: a null descriptor and a call that writes nothing both give an empty
// string, without a log line.
std::string OmSnapUtils::getSnapUUID(OMSO::SnapInfo* snapInfo, std::string& text) {
    (void)text;  // left as the caller gave it
    if (snapInfo == nullptr) return std::string();
    char buf[kDescriptorBuffer] = {};
    short length = static_cast<short>(kDescriptorBuffer);
    snapInfo->getSnapName(buf, &length);
    return bufferText(buf, sizeof buf);
}

std::string OmSnapUtils::getMetadata(OMSO::SnapInfo* snapInfo, std::uint32_t id) {
    ScopeLogger scope(*m_pLogger, kTagMetadata);
    // An id of 65537 cut to 16 bits would become 1 and fetch an unrelated entry, so the range is
    // tested before the cast to int.
    char buf[kDescriptorBuffer] = {};
    short length = static_cast<short>(kDescriptorBuffer);
    // Metadata ids are 16-bit: a larger id is not cut down to another one.
    if (snapInfo != nullptr && id <= 0xFFFFu && snapInfo->getMetadata(static_cast<int>(id), buf, &length) == 0)
        return bufferText(buf, sizeof buf);
    // A null descriptor, an id out of range and a failed lookup all end here. The empty result
    // looks the same as an empty stored text, but the error line also enters the logger's failure
    // trail, which tells them apart.
    m_pLogger->printError(kTagMetadata, "Metadata of type [%u] not found", id);
    return std::string();
}

int OmSnapUtils::getEngineType(const std::string& json) {
    std::string value;
    // The result is ignored on purpose of the flow below: when the search fails, value is still
    // empty and leadingInt decides what that gives, so there is no separate failure result.
    parseJSONString(json, "engineId", value);
    return omtext::leadingInt(value);
}

// ---------------------------------------------------------------------------
// Device identification by SCSI inquiry

bool OmSnapUtils::getDeviceInfoBySCSIInquiry(std::string source, std::string& devName, std::string& symm3,
                                             std::string& symm4, std::string& lunUuidArrayId, std::string& vendor,
                                             std::string& product) {
    ScopeLogger scope(*m_pLogger, kTagInquiry);
    UtilsTextReader reader(*this);
    // The outcome comes back in r, and the rest of the method turns it into log lines and output
    // values. Output parameters are written only after this call, so source may name the same
    // device as an earlier run without mixing results.
    InquiryResult r = decodeDeviceInquiry(source, reader);
    // Cleared before the failure cases, so that a failed run does not leave an earlier device's
    // name or ids behind. lunUuidArrayId keeps the caller's value on every failure, and vendor and
    // product do so except when the identify page fails.
    devName.clear();
    symm3.clear();
    symm4.clear();
    switch (r.failure) {
        case InquiryFailure::None:
            break;
        case InquiryFailure::NoDevice:
        case InquiryFailure::TreeException:
            // The message goes through "%s" because exception text may contain percent signs,
            // which would be read as conversions if it were the format itself.
            m_pLogger->printError(kTagInquiry, "%s", ("OmDeviceTree::getDevice exception caught :" + r.message).c_str());
            return false;
        case InquiryFailure::NotScsi:
            m_pLogger->printError(kTagInquiry, "'%s' is not SCSI device", source.c_str());
            return false;
        case InquiryFailure::StandardFailed:
            m_pLogger->printError(kTagInquiry, "Fail to send scsi inquiry cdb, caught exception:%s", r.message.c_str());
            return false;
        case InquiryFailure::IdentifyFailed:
            // Vendor, product and the name's characters were read before the page failed.
            vendor = r.vendor;
            product = r.product;
            // This is the name as read, without the stdDevName conversion that the successful path
            // applies.
            devName = r.rawDeviceName;
            m_pLogger->printError(kTagInquiry, "%s",
                                  ("Fail to send scsi inquiry cdb, caught exception: " + r.message).c_str());
            return false;
        case InquiryFailure::ValueTooLong:
            // In this case r.message carries the name of the oversized value, not an exception
            // text.
            m_pLogger->printError(kTagInquiry, "Value of [%s] is longer than %zu characters, inquiry refused",
                                  r.message.c_str(), OMSYMAPI_INQUIRY_BUFFER - 1);
            return false;
    }
    vendor = r.vendor;
    product = r.product;
    m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagInquiry, "SCSI Inquiry data (Basic) HEX (first 1024 bytes only)");
    // When r.vmware is set, the dumps are skipped and r.lunUuidId stays as the decoding left it,
    // so it replaces the caller's id below.
    if (!r.vmware) {
        for (const auto& line : inquiryDumpLines(r.dump))
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagInquiry, "%s", line.c_str());
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagInquiry, "SYMM3 [%s] SYMM4 [%s] Microcode [%s]", r.symm3.c_str(),
                              r.symm4.c_str(), r.microcode.c_str());
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagInquiry, "SCSI Inquiry data (Page 80) HEX (first 1024 bytes only)");
        for (const auto& line : inquiryDumpLines(r.identifyDump))
            m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kTagInquiry, "%s", line.c_str());
        // The device road has no LUN UUID: the caller's id takes part in the
        // corrective rule as it is.
        r.lunUuidId = lunUuidArrayId;
    }
    std::string corrective;
    // The setting is optional, and without it r stays as decoded. The correction works on r, so it
    // must run before the ids are copied out; after the copies the caller would get the
    // uncorrected ones.
    if (getRegStr(nullptr, "sSymmCorrectiveArrayID", corrective)) applyCorrectiveArrayID(r, corrective);
    symm3 = r.symm3;
    symm4 = r.symm4;
    lunUuidArrayId = r.lunUuidId;
    devName = omtext::stdDevName(r.rawDeviceName);
    if (lunUuidArrayId.empty()) {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG3, kTagInquiry,
                              "SCSI Inquiry on physical path [%s] - SymDev[%s] SYMM4[%s] SYMM3[%s] Product[%s] "
                              "Vendor[%s]",
                              source.c_str(), devName.c_str(), symm4.c_str(), symm3.c_str(), product.c_str(),
                              vendor.c_str());
    } else {
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG3, kTagInquiry,
                              "SCSI Inquiry on physical path [%s] - SymDev[%s] SYMM4[%s] SYMM3[%s] "
                              "ARRAY-ID-FROM-LUN-UUID[%s] Product[%s] Vendor[%s]",
                              source.c_str(), devName.c_str(), symm4.c_str(), symm3.c_str(), lunUuidArrayId.c_str(),
                              product.c_str(), vendor.c_str());
    }
    return true;
}

bool OmSnapUtils::getArrayAndDeviceInformation(OMSO::SnapInfo* snapInfo, std::string mountPoint,
                                               std::string& devName, std::string& arrayId, std::string& arrayInfo,
                                               bool skipCache, bool skipInquiry) {
    ScopeLogger scope(*m_pLogger, kTagArrayInfo);
    m_pLogger->printDebug(kTagArrayInfo, "Getting array information for mount point [%s]", mountPoint.c_str());
    std::string symm3, symm4, lunUuidId, vendor, product;
    // With skipInquiry set, devName is left as given and the three ids stay empty, so the lookup
    // depends on the arrayId the caller supplies. The product test is skipped as well.
    if (!skipInquiry) {
        if (!getDeviceInfoBySCSIInquiry(mountPoint, devName, symm3, symm4, lunUuidId, vendor, product)) {
            m_pLogger->printError(kTagArrayInfo, "Failed to get array information from device path [%s]",
                                  mountPoint.c_str());
            return false;
        }
        // A case-sensitive substring test: "SYMMETRIX" may stand anywhere in the product name, but
        // "Symmetrix" does not match. devName has already been filled when this refuses the
        // device.
        if (product.find("SYMMETRIX") == std::string::npos) {
            m_pLogger->printError(kTagArrayInfo, "Device [%s] does not belong to Symmetrix, found product name [%s]",
                                  mountPoint.c_str(), product.c_str());
            return false;
        }
    }
    // Tested only after the inquiry, so a caller without a descriptor still gets devName although
    // the result is false.
    if (snapInfo == nullptr) {
        m_pLogger->printError(kTagArrayInfo, "No snapshot descriptor to read array information for mount point [%s]",
                              mountPoint.c_str());
        return false;
    }

    bool found = false;
    if (!skipCache && !arrayId.empty()) {
        // A hit makes the DB selection unnecessary. If the caller already holds a non-empty
        // arrayInfo, it is kept and the method ends; with an empty one, control goes straight to
        // the read at the end.
        if (snapInfo->checkArrayInfoCache(arrayId.c_str()) == 0) {
            m_pLogger->printDebug(kTagArrayInfo, "Array information received from cache for array ID [%s]",
                                  arrayId.c_str());
            found = true;
            if (!arrayInfo.empty()) return true;
        } else {
            // Written at error level, so a cache miss enters the failure trail even when the DB
            // lookup then succeeds.
            m_pLogger->printError(kTagArrayInfo,
                                  "Failed to get array info from cache for array ID [%s]. Looking up in DB now.",
                                  arrayId.c_str());
        }
    }
    if (!found) {
        m_pLogger->printDebug(kTagArrayInfo, "Looking up array ID in DB");
        // The caller's own id is tried first and stays unchanged when it matches. Only if it is
        // empty or unknown do the ids from the inquiry get their turn.
        if (!arrayId.empty() && snapInfo->selectArray(arrayId.c_str()) == 0) {
            found = true;
        } else {
            // SYMM4 and SYMM3 are asked even when empty; the LUN-UUID id only
            // when there is one. The one that answers becomes the array id.
            std::vector<const std::string*> candidates{&symm4, &symm3};
            if (!lunUuidId.empty()) candidates.push_back(&lunUuidId);
            // The first match wins. If SYMM4 is unknown and SYMM3 is known, arrayId becomes the
            // SYMM3 value and the LUN-UUID id is not asked. The pointers refer to locals that
            // outlive the loop.
            for (const std::string* id : candidates) {
                if (snapInfo->selectArray(id->c_str()) == 0) {
                    arrayId = *id;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            m_pLogger->printError(kTagArrayInfo,
                                  "Failed to set array information for array ID SYMM3[%s] SYMM4[%s] "
                                  "ARRAY-ID-FROM-LUN-UUID[%s]",
                                  symm3.c_str(), symm4.c_str(), lunUuidId.c_str());
            return false;
        }
    }

    // Emptied before the read, so a failed read does not leave the text of another array with the
    // caller.
    arrayInfo.clear();
    std::vector<char> buf(kInquiryBuffer, '\0');
    short length = static_cast<short>(kInquiryBuffer);
    // The call takes no array id: it reads from the array the descriptor settled on in the steps
    // above, which is why they must succeed first.
    if (snapInfo->getArrayInfoText(buf.data(), &length) == 0) {
        arrayInfo = bufferText(buf.data(), buf.size());
        m_pLogger->printDebug(kTagArrayInfo, "Array information received from DB for array ID [%s]", arrayId.c_str());
        return true;
    }
    // Even on this failure arrayId may have changed, because a candidate that matched was already
    // stored in it.
    m_pLogger->printError(kTagArrayInfo, "Failed to get array information for array ID [%s]", arrayId.c_str());
    return false;
}
