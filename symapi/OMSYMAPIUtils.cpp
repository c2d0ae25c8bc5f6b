// Shared helpers of the SYMAPI access layer (see OMSYMAPIUtils.h).
#include "OMSYMAPIUtils.h"

#include "OMSYMAPILog.h"
#include "OmHostText.h"

#include "host/EvDebug.h"
#include "host/LuUtils.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Root of the section names that GetRegInt builds by hand. GetRegStr does not use it and asks
// OMPlatformInfo for its section name instead.
const char kHostAgentSection[] = "~Hostmod";

// Defines what counts as a separator for all the World Wide Name functions here except
// parseDeviceWWN: a colon or a blank. A hyphen is not skipped. The cast matters because isblank is
// undefined for a negative char.
bool isWWNFiller(char c) { return c == ':' || std::isblank(static_cast<unsigned char>(c)); }

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, including the zero bytes
// that pad a short name in StringToWWN. Callers must test for -1 before shifting or combining
// digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ':' and blanks dropped, letters lower case.
std::string normaliseWWN(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (isWWNFiller(c)) continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Writes the high half of each byte first, so 0xC9 becomes "c9". Digits are lower case and without
// separators, the same form normaliseWWN produces, so the results can be compared with normalised
// texts.
std::string bytesToHex(const unsigned char* p, std::size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0x0F];
    }
    return out;
}

}  // namespace

bool IsSecretName(const std::string& sName) { return omtext::isSecretName(sName); }

// ---------------------------------------------------------------------------
// Host-agent configuration values
// ---------------------------------------------------------------------------

bool GetRegInt(const char* szSubSection, const char* szName, int* pnValue) {
    static const char kTag[] = "OMSYMAPIUtils::GetRegInt";
    if (szName == nullptr || pnValue == nullptr) return false;
    std::string sSection = kHostAgentSection;
    // A null or empty subsection selects the root section itself. A subsection "Log" would give
    // "~Hostmod/Log".
    if (szSubSection != nullptr && szSubSection[0] != '\0') {
        sSection += "/";
        sSection += szSubSection;
    }
    OMPlatformInfo info;
    const bool bFound = info.getRegInt(sSection.c_str(), szName, pnValue);
    // The value is read for the log only after a successful lookup, since the caller's integer may
    // be uninitialised otherwise.
    if (bFound) {
        OMSYMAPIDebugLog(kTag, 2, "Registry key found [%s/%s] = [%d]", sSection.c_str(), szName,
                         *pnValue);
    } else {
        OMSYMAPIDebugLog(kTag, 4, "Registry key not found [%s/%s]", sSection.c_str(), szName);
    }
    return bFound;
}

// Looks up a text value in the section that OMPlatformInfo names for the subsection. Unlike
// GetRegInt it has to watch what it logs, because a text setting may hold a password or the like.
bool GetRegStr(const char* szSubSection, const char* szName, std::string& sValue) {
    static const char kTag[] = "OMSYMAPIUtils::GetRegStr";
    if (szName == nullptr) return false;
    OMPlatformInfo info;
    const std::string sSection = info.getSectionName("Hostmod", szSubSection);
    const bool bFound = info.getString(sSection.c_str(), szName, sValue) != 0;
    if (!bFound) {
        OMSYMAPIDebugLog(kTag, 4, "Registry key not found [%s/%s]", sSection.c_str(), szName);
    } else if (IsSecretName(szName)) {
        OMSYMAPIDebugLog(kTag, 2, "Registry key found [%s/%s]", sSection.c_str(), szName);
    } else {
        OMSYMAPIDebugLog(kTag, 2, "Registry key found [%s/%s] = [%s]", sSection.c_str(), szName,
                         sValue.c_str());
    }
    return bFound;
}

// ---------------------------------------------------------------------------
// JSON-like texts
// ---------------------------------------------------------------------------

bool parseJSONString(const std::string& sJSON, const std::string& sName, std::string& sValue) {
    static const char kTag[] = "OMSYMAPIUtils::parseJSONString";
    using omtext::JsonFind;
    omtext::JsonSpan span;
    switch (omtext::findJSONValue(sJSON, sName, span)) {
        case JsonFind::Empty:
            OMSYMAPIDebugLog(kTag, 4, "JSON text or name to look for is empty");
            return false;
        case JsonFind::NameMissing:
            OMSYMAPIDebugLog(kTag, 4, "Name [%s] not found in JSON text", sName.c_str());
            return false;
        case JsonFind::NoSeparator:
            OMSYMAPIDebugLog(kTag, 4, "Name-value separator character not found");
            return false;
        case JsonFind::NoItemEnd:
            OMSYMAPIDebugLog(kTag, 4, "Item separator charactor not found");
            return false;
        case JsonFind::NoValue:
            OMSYMAPIDebugLog(kTag, 4, "No value found for name [%s]", sName.c_str());
            return false;
        case JsonFind::Found:
            break;
    }
    const std::size_t nLen = span.length();
    // A value of exactly OMSYMAPI_JSON_MAX_VALUE characters is still accepted; one more is refused
    // as a whole rather than cut short.
    if (nLen > OMSYMAPI_JSON_MAX_VALUE) {
        OMSYMAPIDebugLog(kTag, -1, "Value of name [%s] is too long (%zu characters, at most %zu)",
                         sName.c_str(), nLen, OMSYMAPI_JSON_MAX_VALUE);
        return false;
    }
    sValue.assign(sJSON, span.begin, nLen);
    // The log line is conditional because it prints the value. The result is the same whether or
    // not the value may be logged.
    if (omtext::isLoggableJSONValue(sJSON, sName, span)) {
        OMSYMAPIDebugLog(kTag, 2, "JSON value found [%s = %s]", sName.c_str(), sValue.c_str());
    }
    return true;
}

long JSONValueLength(const std::string& sJSON, const std::string& sName) {
    return omtext::jsonValueLength(sJSON, sName);
}

// Variant for a caller-owned buffer. Returns the number of bytes copied, not counting the closing
// zero, or -1 on failure. The buffer is written only after every check has passed, so a failed
// call leaves it untouched.
int parseJSONString(const std::string& sJSON, const std::string& sName, unsigned char* pDest,
                    std::size_t nDestSize) {
    static const char kTag[] = "OMSYMAPIUtils::parseJSONString";
    if (pDest == nullptr || nDestSize == 0 || sJSON.empty() || sName.empty()) {
        OMSYMAPIDebugLog(kTag, 4, "Invalid parameters: JSON text, name or destination missing");
        return -1;
    }
    using omtext::JsonFind;
    omtext::JsonSpan span;
    switch (omtext::findJSONValue(sJSON, sName, span)) {
        // Shares the branch below so that the switch still covers each result of the search.
        case JsonFind::Empty:  // handled above
        case JsonFind::NameMissing:
            OMSYMAPIDebugLog(kTag, 4, "Name [%s] not found in JSON text", sName.c_str());
            return -1;
        case JsonFind::NoSeparator:
            OMSYMAPIDebugLog(kTag, 4, "Name-value separator character not found");
            return -1;
        case JsonFind::NoItemEnd:
            OMSYMAPIDebugLog(kTag, 4, "Item separator charactor is not found");
            return -1;
        case JsonFind::NoValue:
            OMSYMAPIDebugLog(kTag, 4, "No value found for name [%s]", sName.c_str());
            return -1;
        case JsonFind::Found:
            break;
    }
    const std::size_t nLen = span.length();
    // Equality is refused too, because one byte is needed for the closing zero: a 16-byte buffer
    // takes a value of up to 15 bytes.
    if (nLen >= nDestSize) {
        OMSYMAPIDebugLog(kTag, -1,
                         "Value of name [%s] does not fit the destination (%zu bytes, room for %zu)",
                         sName.c_str(), nLen, nDestSize - 1);
        return -1;
    }
    std::memcpy(pDest, sJSON.data() + span.begin, nLen);
    // The terminator is also needed by the log call below, which prints the buffer as a C string.
    pDest[nLen] = 0;
    if (omtext::isLoggableJSONValue(sJSON, sName, span)) {
        OMSYMAPIDebugLog(kTag, 2, "JSON value found [%s = %s]", sName.c_str(),
                         reinterpret_cast<const char*>(pDest));
    }
    return static_cast<int>(nLen);
}

// ---------------------------------------------------------------------------
// World Wide Names
// ---------------------------------------------------------------------------

std::string DeviceWWNToString(const unsigned char* pWWN) {
    return pWWN == nullptr ? std::string() : bytesToHex(pWWN, 16);
}

// Same as DeviceWWNToString but for 8 bytes, giving 16 digits, the count IsWWNText requires.
std::string WWNToString(const unsigned char* pWWN) {
    return pWWN == nullptr ? std::string() : bytesToHex(pWWN, 8);
}

// Packs the first 16 characters that are not separators into 8 raw bytes, so
// "10:00:00:00:c9:12:34:56" gives 10 00 00 00 c9 12 34 56. The result may contain zero bytes, so
// use its size and not a C string length. An empty text, or one of separators only, gives an empty
// result.
std::string StringToWWN(const std::string& sWWN) {
    // Separators are skipped exactly as compareWWNs ignores them, so two texts
    // that compare equal give the same bytes.
    char digits[16] = {};
    std::size_t n = 0;
    for (std::size_t i = 0; i < sWWN.size() && n < sizeof(digits); ++i) {
        if (isWWNFiller(sWWN[i])) continue;
        digits[n++] = sWWN[i];
    }
    if (n == 0) return std::string();
    std::string out(8, '\0');
    for (std::size_t k = 0; k < 8; ++k) {
        const int hi = hexValue(digits[2 * k]);
        const int lo = hexValue(digits[2 * k + 1]);
        // A character that is not a hex digit counts as 0 but keeps its place, and so do the
        // missing digits of a short text: "5" gives a first byte of 0x50 and seven zero bytes.
        // Callers that need a strict check can use IsWWNText first.
        out[k] = static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
    }
    return out;
}

// Reads the whole name as hex, without prefix, sign or blanks. uiNumber is set only on success.
bool DevNameToNumber(const std::string& sDevName, std::uint32_t& uiNumber) {
    if (sDevName.empty() || sDevName.size() > kMaxDevNameDigits) return false;
    std::uint32_t value = 0;
    for (char c : sDevName) {
        const int digit = hexValue(c);
        if (digit < 0) return false;
        // Each digit moves the earlier ones up four bits: "01A3" runs through 0, 1, 26 and 419. A
        // 32-bit value holds eight such digits, so kMaxDevNameDigits must not exceed 8 or the
        // leading ones would be lost.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    uiNumber = value;
    return true;
}

// True for exactly 16 hex digits in either case, with separators allowed anywhere. A 32-digit
// device name is therefore refused.
bool IsWWNText(const std::string& sWWN) {
    std::size_t nDigits = 0;
    for (char c : sWWN) {
        if (isWWNFiller(c)) continue;
        if (hexValue(c) < 0) return false;
        ++nDigits;
    }
    return nDigits == 16;
}

// Compares the normalised texts, so case and separators do not matter. It does not check that they
// are valid names: two empty texts match, and so do two equal texts that are not hex.
bool compareWWNs(const std::string& sWWN1, const std::string& sWWN2) {
    const std::string a = normaliseWWN(sWWN1);
    const std::string b = normaliseWWN(sWWN2);
    const bool bEqual = (a == b);
    OMSYMAPIDebugLog("compareWWNs", 4, "WWNs [%s] and [%s] %smatch", a.c_str(), b.c_str(),
                     bEqual ? "" : "do not ");
    return bEqual;
}

// Splits a device name of 32 characters by fixed positions, counted from 0: 8 to 19 are the array
// ID, taken as text, and 22 to 31 are five pairs of hex digits that encode the device name. Both
// outputs are set only on success.
bool parseDeviceWWN(OMSO::SnapInfo* pSnapInfo, const std::string& sWWN, std::string& sSymmId,
                    std::string& sDevName) {
    static const char kTag[] = "OMSYMAPIUtils::parseDeviceWWN";
    static const std::size_t kWWNLength = 32;
    static const std::size_t kSymmIdStart = 8, kSymmIdLength = 12;
    static const std::size_t kDevStart = 22, kDevLength = 5;
    if (pSnapInfo == nullptr) {
        OMSYMAPIDebugLog(kTag, -1, "No snapshot descriptor to parse Device WWN [%s]", sWWN.c_str());
        return false;
    }

    // The positions below are valid only for this exact length, and it also means that a name
    // written with colons or blanks must have them removed by the caller.
    if (sWWN.size() != kWWNLength) {
        pSnapInfo->log(2, kTag, "Invalid length of requested Device WWN [%s]", sWWN.c_str());
        return false;
    }
    pSnapInfo->log(0, kTag, "Parsing Symmetrix Device WWN [%s]", sWWN.c_str());

    // Collected in a local first, so that a bad pair later in the name leaves the caller's strings
    // unchanged.
    std::string sDev;
    for (std::size_t i = 0; i < kDevLength; ++i) {
        // The digits "3030314133" decode as 0x30, 0x30, 0x31, 0x41, 0x33 and give the device name
        // "001A3".
        const int hi = hexValue(sWWN[kDevStart + 2 * i]);
        const int lo = hexValue(sWWN[kDevStart + 2 * i + 1]);
        const int code = (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
        // Each pair is the code of one printable character of the name.
        if (code < 0 || !std::isgraph(code)) {
            pSnapInfo->log(2, kTag, "Invalid device name in Device WWN [%s]", sWWN.c_str());
            return false;
        }
        sDev += static_cast<char>(code);
    }
    sSymmId = sWWN.substr(kSymmIdStart, kSymmIdLength);
    sDevName = sDev;
    pSnapInfo->log(1, kTag, "Parsed Device WWN to get Array [%s] Device [%s]", sSymmId.c_str(),
                   sDevName.c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Text and device names
// ---------------------------------------------------------------------------

std::string ToLower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string StdDevName(const std::string& sDevName) { return omtext::stdDevName(sDevName); }

// Compares device names by numeric value, so differences in their spelling do not count once both
// read as the same number. False means either different devices or a name that could not be read;
// only the log tells the two apart.
bool compareDevs(const std::string& sDev1, const std::string& sDev2) {
    static const char kTag[] = "OMSYMAPIUtils::compareDevs";
    const long long v1 = omtext::readHexNumber(sDev1);
    // Zero and both limits of long long are taken as a failed conversion. As a result a device
    // number of 0 does not match anything, not even itself.
    if (v1 == 0 || v1 == LLONG_MAX || v1 == LLONG_MIN) {
        OMSYMAPIDebugLog(kTag, -1, "Compare [%s] and [%s] - failure converting first device",
                         sDev1.c_str(), sDev2.c_str());
        return false;
    }
    const long long v2 = omtext::readHexNumber(sDev2);
    if (v2 == 0 || v2 == LLONG_MAX || v2 == LLONG_MIN) {
        OMSYMAPIDebugLog(kTag, -1, "Compare [%s] and [%s] - failure converting second device",
                         sDev1.c_str(), sDev2.c_str());
        return false;
    }
    const bool bEqual = (v1 == v2);
    OMSYMAPIDebugLog(kTag, 4, "Devices [%llX] and [%llX] %smatch", static_cast<unsigned long long>(v1),
                     static_cast<unsigned long long>(v2), bEqual ? "" : "do not ");
    return bEqual;
}

bool TokenizeCSVString(const std::string& sText, std::vector<std::string>* pList) {
    // An empty text succeeds before the list is looked at, so the list may be null here and
    // otherwise keeps its earlier content.
    if (sText.empty()) return true;
    if (pList == nullptr) return false;
    // Cleared before parsing, so after a failed parse the caller has an empty list and not the
    // items of an earlier call.
    pList->clear();
    std::vector<std::string> vTokens;
    CLuString(sText).Tokenize(vTokens, '"', '"', '\\', ',', false);
    if (vTokens.empty()) {
        OMSYMAPIDebugLog("OMSYMAPI::TokenizeCSVString", -1, "Failed to parse CSV string [%s]",
                         sText.c_str());
        return false;
    }
    std::string sItems;
    for (const std::string& sToken : vTokens) {
        pList->push_back(sToken);
        sItems += sToken;
        sItems += ", ";
    }
    OMSYMAPIDebugLog("OMSYMAPI::TokenizeCSVString", 2, "Parsed CSV string [%s]", sItems.c_str());
    return true;
}

// Puts the separator between items only, so "a" and "b" with "," give "a,b". Empty items keep
// their separators, and a null separator joins the items directly.
std::string concatStrings(const std::vector<std::string>& vItems, const char* szSeparator) {
    std::string out;
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        if (i > 0 && szSeparator != nullptr) out += szSeparator;
        out += vItems[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

std::string& GetCurrTime(std::string& sTime) {
    char buf[80] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    // If the conversion fails, the zeroed buffer yields an empty text. localtime_r fills a local
    // structure, whereas localtime would share one between threads.
    if (localtime_r(&now, &tmNow) != nullptr) {
        std::strftime(buf, sizeof(buf), "%Y.%m.%d-%H.%M.%S", &tmNow);
    }
    sTime = buf;
    return sTime;
}

void PrintStringList(OMSO::SnapInfo* pSnapInfo, const std::string& sTitle,
                     const std::vector<std::string>& vItems) {
    if (pSnapInfo == nullptr || vItems.empty()) return;
    std::string sText = sTitle + " [";
    for (const std::string& sItem : vItems) {
        sText += sItem;
        sText += ", ";
    }
    sText += "]";
    // The text goes in as an argument and not as the format, so a percent sign in an item is
    // printed as it is.
    pSnapInfo->log(1, "OMSYMAPIUtils::PrintStringList", "%s", sText.c_str());
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool WriteToFile(const std::string& sText, std::string& sPath) {
    static const char kTag[] = "WriteToFile";
    // Names tried when the time-stamped name is taken (two writes within one
    // second): "<time>-1.log" and so on.
    static const int kMaxNameAttempts = 1000;
    EvDebug dbg(nullptr);

    std::string sDir;
    OMPlatformInfo info;
    if (!info.getDirectory("EventManager", "dEVLOGDIR", sDir)) {
        dbg.Debug(kTag, "Failed to get Pelldra Log File Directory Path");
        return false;
    }
    std::string sTime;
    GetCurrTime(sTime);

    // A fresh file only: O_EXCL refuses an existing name (a symbolic link
    // included), O_NOFOLLOW refuses a link in the last component, and the
    // text is readable by the owner alone.
    const int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    CLuFile file;
    for (int nAttempt = 0; nAttempt < kMaxNameAttempts; ++nAttempt) {
        std::string sName = sTime;
        if (nAttempt > 0) sName += "-" + std::to_string(nAttempt);
        std::string sCandidate = sDir;
        // Adds a slash only where the directory does not already end in one.
        if (sCandidate.empty() || sCandidate.back() != '/') sCandidate += "/";
        sCandidate += sName + ".log";

        sPath = sCandidate;
        CLuError err = file.Open(sCandidate.c_str(), kFlags, 0600);
        if (err.IsSuccess()) {
            dbg.Debug(kTag, "Saving text to file [%s]", sPath.c_str());
            break;
        }
        // Only a name that is already taken leads to another try; other errors, such as a missing
        // directory, would recur under each name. On the last attempt a taken name also counts as
        // failure, so the loop is left only with an open file.
        if (err.GetErrorCode() == EEXIST && nAttempt + 1 < kMaxNameAttempts) continue;
        dbg.Error(kTag, "Failed to open file [%s] Error [%s]", sCandidate.c_str(), err.AsString());
        return false;
    }

    CLuError err = file.Write(sText.data(), sText.size());
    if (err.IsError()) {
        dbg.Error(kTag, "Failed to write to file [%s] Error [%s]", sPath.c_str(), err.AsString());
        // Closed after the error has been logged. The file itself is not removed, so an incomplete
        // one can remain under sPath.
        file.Close();
        return false;
    }
    file.Close();
    return true;
}
