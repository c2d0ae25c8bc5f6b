// Unique snapshot identifiers, primary device identifiers and replication
// metadata: composing and parsing.
#include "engine/SnapIdentifiers.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/DescriptorText.h"
#include "engine/SnapEngineTypes.h"
#include "host/EvDebug.h"

namespace {

const char kSeparator = '-';

// Splits at the first separator and the next one after it; false when either
// is missing.
bool SplitTwice(const std::string& s, std::string& a, std::string& b, std::string& rest) {
    // Only the first two separators count, and later ones stay in the rest: "000123-0A1-0B2-7"
    // gives "000123", "0A1" and "0B2-7". Fields may come out empty. The outputs are written only
    // once both separators are found.
    const std::size_t first = s.find(kSeparator);
    if (first == std::string::npos) return false;
    const std::size_t second = s.find(kSeparator, first + 1);
    if (second == std::string::npos) return false;
    a = s.substr(0, first);
    b = s.substr(first + 1, second - first - 1);
    rest = s.substr(second + 1);
    return true;
}

// strtol-like conversion of the cycle field, refusing values outside what
// 32 bits hold (signed or unsigned).
bool ParseCycle(const std::string& s, unsigned int& uiCycle) {
    // Blanks, one sign and then digits are taken, and reading stops at the first other character.
    // "12x" therefore reads as 12, and a text without digits reads as 0 and still succeeds.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool bNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        bNegative = s[i] == '-';
        ++i;
    }
    std::int64_t nValue = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        nValue = nValue * 10 + (s[i] - '0');
        // Checked after every digit, so the 64-bit value never grows past about ten times the
        // 32-bit limit and cannot overflow, however long the text is.
        if (nValue > static_cast<std::int64_t>(UINT32_MAX)) return false;
    }
    if (bNegative) {
        // INT32_MIN is widened before it is negated, because 2147483648 does not fit in 32 bits.
        // That magnitude is still accepted and one more is refused.
        if (nValue > -static_cast<std::int64_t>(INT32_MIN)) return false;
        // A negative number wraps to its unsigned 32-bit form: -5 becomes 4294967291. This undoes
        // the cast to int made before composing, so cycle numbers above 2147483647 survive the
        // round trip through the metadata.
        uiCycle = static_cast<unsigned int>(-nValue);
    } else {
        uiCycle = static_cast<unsigned int>(nValue);
    }
    return true;
}

}  // namespace

// Reverses composeUniqueIdentifier. On false the three outputs keep their old values, so a caller
// must not read them as the result of this call.
bool parseUniqueIdentifier(const char* szId, std::string& sSymmId, std::string& sSrcDev, std::string& sTgtDev) {
    static const char kTag[] = "OMSYMAPIUtils::parseUniqueIdentifier";
    EvEvent dbg;
    if (szId == nullptr) {
        dbg.DebugLvl(kTag, -1, "Device identifier is NULL");
        return false;
    }
    std::string a, b, c;
    if (!SplitTwice(szId, a, b, c)) {
        dbg.DebugLvl(kTag, -1, "Invalid device identifier [%s]", szId);
        return false;
    }
    sSymmId = a;
    sSrcDev = b;
    sTgtDev = c;
    dbg.DebugLvl(kTag, 0,
                 "Parsed unique snapshot identifier [%s] - Symmetrix ID [%s] Source device [%s] Target device [%s]",
                 szId, sSymmId.c_str(), sSrcDev.c_str(), sTgtDev.c_str());
    return true;
}

// Splits once only, so the device name keeps any further separator: "000123-0A-1" gives the array
// "000123" and the device "0A-1".
bool parsePrimaryDeviceIdentifier(const char* szId, std::string& sSymmId, std::string& sDevName) {
    static const char kTag[] = "OMSYMAPIUtils::parsePrimaryDeviceIdentifier";
    EvEvent dbg;
    if (szId == nullptr) {
        dbg.DebugLvl(kTag, -1, "Device identifier is NULL");
        return false;
    }
    const std::string s = szId;
    const std::size_t sep = s.find(kSeparator);
    if (sep == std::string::npos) {
        dbg.DebugLvl(kTag, -1, "Invalid primary device identifier [%s]", szId);
        return false;
    }
    sSymmId = s.substr(0, sep);
    sDevName = s.substr(sep + 1);
    dbg.DebugLvl(kTag, 0, "Primary Device identifier [%s] - Symmetrix ID [%s] Source device [%s] ", szId,
                 sSymmId.c_str(), sDevName.c_str());
    return true;
}

bool parseReplicationMetadata(const char* szMetadata, std::string& sSymmId, std::string& sR1Dev,
                              unsigned int& uiCycle) {
    static const char kTag[] = "OMSYMAPIUtils::parseReplicationMetadata";
    EvEvent dbg;
    if (szMetadata == nullptr) {
        dbg.DebugLvl(kTag, -1, "Metadata is NULL");
        return false;
    }
    // The split can succeed and the cycle number still be refused. Parsing into locals keeps the
    // caller's values from being half replaced in that case.
    std::string a, b, c;
    unsigned int uiValue = 0;
    if (!SplitTwice(szMetadata, a, b, c) || !ParseCycle(c, uiValue)) {
        dbg.DebugLvl(kTag, -1, "Invalid device identifier [%s]", szMetadata);
        return false;
    }
    sSymmId = a;
    sR1Dev = b;
    uiCycle = uiValue;
    // The cycle is logged as a signed number, as composeReplicationMetadata writes it, so one
    // above 2147483647 shows as negative here too.
    dbg.DebugLvl(kTag, 0,
                 "Parsed replication metadata [%s] - Primary Symmetrix ID [%s] R1 device [%s] R1 Cycle Number [%d]",
                 szMetadata, sSymmId.c_str(), sR1Dev.c_str(), static_cast<int>(uiCycle));
    return true;
}

// A failure is already recorded on the snapshot when this returns false: eFailStatus,
// OMSO_ERR_UNIQUE_ID and a text telling a failed read from a failed parse. The caller chooses the
// status that fits its step and only has to leave the snapshot out. Success changes neither status
// nor error.
bool getSnapMetadata(OMSO::SnapInfo* pSnapInfo, OMSO::SnapStatus eFailStatus, std::string& sSymmId,
                     std::string& sSrcDev, std::string& sTgtDev) {
    static const char kTag[] = "OMSYMAPIUtils::getSnapMetadata";
    std::string sId;
    const int nRead =
        ReadMetadataText<OMSO_UNIQUE_ID_BUFFER>(pSnapInfo, OMSO_METADATA_UNIQUE_ID, sId, FailedRead::KeepText);
    const char* szId = sId.c_str();
    if (nRead != 0) {
        pSnapInfo->log(2, kTag, "Failed to get unique identifier from metadata");
        pSnapInfo->setSnapStatus(eFailStatus);
        pSnapInfo->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to get unique identifier metadata");
        return false;
    }
    // An empty text is turned away before the parser, so it gets the snapshot's error but not the
    // parser's debug line.
    if (szId[0] == '\0' || !parseUniqueIdentifier(szId, sSymmId, sSrcDev, sTgtDev)) {
        pSnapInfo->log(2, kTag, "Failed to get Symmetrix information from unique identifier [%s]", szId);
        pSnapInfo->setSnapStatus(eFailStatus);
        pSnapInfo->setSnapError(OMSO_ERR_UNIQUE_ID, "Failed to parse device identifier to get snap/mirror info");
        return false;
    }
    return true;
}

bool composeUniqueIdentifier(const std::string& sSymmId, const std::string& sSrcDev, const std::string& sTgtDev,
                             std::string& sOut) {
    // A separator in either of the first two fields would shift the split on reading: array "00-1"
    // with source "0A1" would come back as array "00" and source "1". The target needs no such
    // check, because the parser gives it everything after the second separator.
    if (sSymmId.find(kSeparator) != std::string::npos || sSrcDev.find(kSeparator) != std::string::npos) return false;
    std::string s = sSymmId + kSeparator + sSrcDev + kSeparator + sTgtDev;
    // One byte of the buffer is kept for the terminator. An embedded zero byte is refused because
    // a reader of the C string would stop there and see a shorter identifier. sOut stays as it was
    // on any refusal.
    if (s.size() > OMSO_UNIQUE_ID_BUFFER - 1 || s.find('\0') != std::string::npos) return false;
    sOut = std::move(s);
    return true;
}

bool composePrimaryDeviceIdentifier(const std::string& sSymmId, const std::string& sDevName, std::string& sOut) {
    // Only the array is checked, since the parser splits at the first separator and the device
    // name may hold more.
    if (sSymmId.find(kSeparator) != std::string::npos) return false;
    std::string s = sSymmId + kSeparator + sDevName;
    if (s.size() > OMSO_PRIMARY_DEVICE_ID_BUFFER - 1 || s.find('\0') != std::string::npos) return false;
    sOut = std::move(s);
    return true;
}

bool composeReplicationMetadata(const std::string& sSymmId, const std::string& sR1Dev, int nCycle,
                                std::string& sOut) {
    // The cycle may be negative without harm: "000123-0A1--5" splits at its first two separators
    // and leaves "-5" for the number.
    if (sSymmId.find(kSeparator) != std::string::npos || sR1Dev.find(kSeparator) != std::string::npos) return false;
    std::string s = sSymmId + kSeparator + sR1Dev + kSeparator + std::to_string(nCycle);
    // The number stands last, so cutting a long text would drop its final digits and still parse,
    // 12345 perhaps reading as 123. The whole text is refused instead, and SaveCycleNumbers then
    // fails that snapshot.
    if (s.size() > OMSO_REPLICATION_METADATA_BUFFER - 1 || s.find('\0') != std::string::npos) return false;
    sOut = std::move(s);
    return true;
}
