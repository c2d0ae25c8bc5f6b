// Shared helpers of the SYMAPI access layer: host-agent configuration values,
// flat JSON-like texts, World Wide Names, Symmetrix device names, comma-separated
// lists, list logging and time-stamped files in the host's log directory.
//
// The helpers hold no state. Lines without a snapshot descriptor go to the host
// debug log; values whose names mark them as secrets are never logged.
#ifndef OM_SYMAPI_OMSYMAPIUTILS_H
#define OM_SYMAPI_OMSYMAPIUTILS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OmHostText.h"

namespace OMSO {
class SnapInfo;
class OMOSUtil;
}
struct _OMSYMAPISnapConfig;
struct _SymMappedDevices;

// ---------------------------------------------------------------------------
// Host-agent configuration values (section "~Hostmod")
// ---------------------------------------------------------------------------

// Reads an integer value of "~Hostmod" (or "~Hostmod/<szSubSection>").
// Returns whether the value exists; *pnValue is written only then, so callers
// preset their default.
bool GetRegInt(const char* szSubSection, const char* szName, int* pnValue);

// Reads a text value of the host-agent section. Returns whether it exists.
bool GetRegStr(const char* szSubSection, const char* szName, std::string& sValue);

// ---------------------------------------------------------------------------
// Flat JSON-like texts ("name:value" items ending with ',' or '}')
// ---------------------------------------------------------------------------

// Largest value the text form returns (its working buffer holds 1024 bytes).
constexpr std::size_t OMSYMAPI_JSON_MAX_VALUE = 1023;

// Finds the first occurrence of sName anywhere in sJSON and returns the raw
// text after the next ':' up to the item's end. A value longer than
// OMSYMAPI_JSON_MAX_VALUE is refused. Returns whether a value was found.
bool parseJSONString(const std::string& sJSON, const std::string& sName, std::string& sValue);

// As above, copying the value's bytes into pDest, which holds nDestSize bytes.
// The value must leave room for the terminating zero, which is always written;
// a longer value is refused. Returns the number of value bytes copied (without
// the terminator), or -1 when nothing was copied.
int parseJSONString(const std::string& sJSON, const std::string& sName, unsigned char* pDest,
                    std::size_t nDestSize);

template <std::size_t N>
int parseJSONString(const std::string& sJSON, const std::string& sName, unsigned char (&dest)[N]) {
    return parseJSONString(sJSON, sName, dest, N);
}

// The length of the value the byte form would copy for sName (whatever the
// destination's size), or -1 when the text holds no value for it. Logs nothing.
long JSONValueLength(const std::string& sJSON, const std::string& sName);

// True when a name denotes a secret (password and the like) whose value must
// never be written to a log.
bool IsSecretName(const std::string& sName);

// ---------------------------------------------------------------------------
// World Wide Names
// ---------------------------------------------------------------------------

// 16 raw bytes as 32 lower-case hexadecimal digits; null gives "".
std::string DeviceWWNToString(const unsigned char* pWWN);
// 8 raw bytes as 16 lower-case hexadecimal digits; null gives "".
std::string WWNToString(const unsigned char* pWWN);
// A WWN text (':' and blanks ignored, either case) as a string of 8 raw bytes;
// "" when the text holds no digit position at all. Bad digits count as 0.
std::string StringToWWN(const std::string& sWWN);
// Equality of two WWN texts, ignoring ':', blanks and letter case.
bool compareWWNs(const std::string& sWWN1, const std::string& sWWN2);

// ---------------------------------------------------------------------------
// Text and Symmetrix device names
// ---------------------------------------------------------------------------

std::string ToLower(const std::string& s);
// A device name read as a hexadecimal number and written back upper-case
// without leading zeros: "00a1" gives "A1", "0000" gives "0".
std::string StdDevName(const std::string& sDevName);
// Equality of two device names as hexadecimal numbers. Device 0, a name
// without digits and a value out of range never compare equal.
bool compareDevs(const std::string& sDev1, const std::string& sDev2);
// The most characters a device name has: the library's name fields hold it
// with its terminating zero.
constexpr std::size_t kMaxDevNameDigits = 7;
// The device as the number the library's device entries and ranges carry. A
// name reads when it is 1 to kMaxDevNameDigits hexadecimal digits, either
// case, and nothing else ("0ABC" gives 2748); "", "ZZZ", "G0ABC", "12 4" and
// "100000AC1" do not, and leave uiNumber alone. Every caller that hands a
// device to the library by number goes through here.
bool DevNameToNumber(const std::string& sDevName, std::uint32_t& uiNumber);
// A WWN text the library can take: exactly 16 hexadecimal digits, ':' and
// blanks between them ignored (as compareWWNs ignores them).
bool IsWWNText(const std::string& sWWN);

// Splits a comma-separated text ('"' groups, '\\' escapes) into *pList.
// An empty text returns true and leaves the list alone; a text that yields no
// item returns false with the list emptied.
bool TokenizeCSVString(const std::string& sText, std::vector<std::string>* pList);

// The items joined with szSeparator between two items.
std::string concatStrings(const std::vector<std::string>& vItems, const char* szSeparator);

// Logs "<title> [a, b, ]" through the descriptor at level 1; an empty list
// logs nothing.
void PrintStringList(OMSO::SnapInfo* pSnapInfo, const std::string& sTitle,
                     const std::vector<std::string>& vItems);

// ---------------------------------------------------------------------------
// Time and files
// ---------------------------------------------------------------------------

// Local time as "%Y.%m.%d-%H.%M.%S" into sTime, which is also returned.
std::string& GetCurrTime(std::string& sTime);

// Saves sText into a new file of the host's log directory, named after the
// current time; sPath receives the file's path. The file is created afresh
// (never through a symbolic link) with mode 0600; a name already taken gets a
// numbered suffix. Returns whether the whole text was written.
bool WriteToFile(const std::string& sText, std::string& sPath);

// operator+(const std::string&, const char*) lives beside the host-text
// readers (OmHostText.h), which the SMI-S side links too.

// ---------------------------------------------------------------------------
// Services of the snap engine that the access layer uses
// ---------------------------------------------------------------------------

// Fills a freshly reset snap configuration from the descriptor's snap-engine
// settings ("SMCONFIG_NAME_..."). The defaults of settings the descriptor
// does not have (device-group moves off, SMI-S port 5988 or 5989) are applied
// whatever happens, also without a descriptor. False when a WWPN or
// masking-view restriction was written but yields no item (for example ","):
// the list is left empty, which would allow everything, so the caller must
// not go on with it; every other setting is still read.
bool readSnapConfigs(OMSO::SnapInfo* pSnapInfo, _OMSYMAPISnapConfig& config);

// Decodes a 32-character Symmetrix device WWN into the array identifier
// (characters 8 to 19) and the 5-character device name (characters 22 to 31,
// one hexadecimal pair per character). False leaves both outputs untouched;
// every false is logged (without a descriptor, on the host debug log).
bool parseDeviceWWN(OMSO::SnapInfo* pSnapInfo, const std::string& sWWN, std::string& sSymmId,
                    std::string& sDevName);

// ---------------------------------------------------------------------------
// Host device identification by SCSI inquiry
// ---------------------------------------------------------------------------

// Vendor, product, candidate array ids (SYMM4, SYMM3, then the id from the LUN
// UUID when there is one) and the normalised Symmetrix device name of a host
// device path or an ESX device description. Logs on the host debug log; never
// throws. False: no SCSI device there, a command failed or a value was
// refused (the outputs are then not to be used).
bool getDeviceInfoBySCSIInquiry(std::string sDevice, std::string& sVendor, std::string& sProduct,
                                std::vector<std::string>& vSymmIds, std::string& sDevName);
// True when the device at the path is a Symmetrix device.
bool getDeviceInfo(OMSO::SnapInfo* pSnapInfo, std::string sPath, std::string& sDevName,
                   std::vector<std::string>& vSymmIds);
// True when the path shows the expected device of the expected array.
bool verifyDeviceBySCSIInquiry(OMSO::SnapInfo* pSnapInfo, const std::string& sPath, const std::string& sSymmId,
                               const std::string& sDevName);

// ---------------------------------------------------------------------------
// Array information for a host device
// ---------------------------------------------------------------------------

bool getArrayInfo(OMSO::SnapInfo* pSnapInfo, std::vector<std::string>& vSymmIds, std::string& sFoundSymmId,
                  int& nEngineType, std::string& sHostName, std::string& sUserName, std::string& sPassword,
                  bool bSkipCache);
bool getArrayInfo(OMSO::SnapInfo* pSnapInfo, std::string& sSymmId, int& nEngineType, std::string& sHostName,
                  std::string& sUserName, std::string& sPassword, bool bSkipCache);
bool getArrayInfoFromDB(OMSO::SnapInfo* pSnapInfo, std::vector<std::string>& vSymmIds, std::string& sFoundSymmId,
                        char* szBuffer, short nBufferLength, bool bSkipCache);
bool getArrayInfoFromDB(OMSO::SnapInfo* pSnapInfo, std::string& sSymmId, char* szBuffer, short nBufferLength,
                        bool bSkipCache);
bool parseArrayInfo(const char* szInfo, int& nEngineType, std::string& sHostName, std::string& sUserName,
                    std::string& sPassword);

// ---------------------------------------------------------------------------
// Host HBA and device discovery
// ---------------------------------------------------------------------------

// Bounds of the device-list requests: at most this many requests, and no
// buffer larger than this many bytes.
constexpr int OMSYMAPI_DEVICE_LIST_MAX_REQUESTS = 8;
constexpr int OMSYMAPI_DEVICE_LIST_MAX_SIZE = 16 * 1024 * 1024;

bool getDeviceList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                   std::vector<std::string>& vDevices);
// Splits the device-list text the host utility answers into its entries
// (appended to vDevices): separated by '|', or by "|{hmdtype:vmware" when the
// text names vmware devices (each such entry then keeps the text after the '|').
void splitDeviceList(const std::string& sText, std::vector<std::string>& vDevices);
bool detectHBAList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                   const std::string& sSymmId, std::vector<std::string>& vInitiators);
bool detectHBAVMWare(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szEsxHostId,
                     const std::string& sSymmId, std::string& sInitiator);
bool getHBAAndDeviceList(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId, bool& bDone,
                         std::vector<std::string>& vInitiators, std::vector<std::string>& vDevices);
bool getHBAAndDeviceListVMWare(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                               bool& bLocalDone, bool& bEsxDone, const char* szEsxHostId, std::string& sEsxInitiator,
                               std::vector<std::string>& vLocalInitiators, std::vector<std::string>& vEsxDevices);
bool refreshBus(OMSO::SnapInfo* pSnapInfo, OMSO::OMOSUtil* pOSUtil, const char* szHost,
                const std::vector<std::string>& vHBAs, const std::vector<std::string>& vRemoveDevices);
std::vector<std::string> getNewDevices(std::vector<std::string> vBefore, std::vector<std::string> vAfter);
void discoverMappedDevices(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::vector<std::string>& vDevices,
                           const std::vector<_SymMappedDevices>& vMapped, bool bEsx);
// Asks the multipath tool to drop dead paths and save its configuration.
void cleanupDeadDevices();

#endif  // OM_SYMAPI_OMSYMAPIUTILS_H
