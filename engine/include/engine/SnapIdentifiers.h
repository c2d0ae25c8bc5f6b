// The texts the snap engine keeps in the host descriptors' metadata between
// calls, and their readers and writers:
//   metadata 0   unique snapshot identifier "<array>-<source>-<target>" (or
//                "DUMMY" for a test clone), at most 1023 characters;
//   metadata 89  primary device identifier "<array>-<device>", at most 1023;
//   metadata 90  replication metadata "<array>-<R1 device>-<cycle>", at most
//                63 characters, the cycle in signed decimal.
// The array and source fields hold no "-"; the target is everything after
// the second "-".
#pragma once

#include <cstddef>
#include <string>

#include "host/SnapInfo.h"

constexpr int OMSO_METADATA_UNIQUE_ID = 0;
constexpr int OMSO_METADATA_PRIMARY_DEVICE_ID = 89;
constexpr int OMSO_METADATA_REPLICATION = 90;

// Buffer sizes the readers use (texts are one byte shorter).
constexpr std::size_t OMSO_UNIQUE_ID_BUFFER = 1024;
constexpr std::size_t OMSO_PRIMARY_DEVICE_ID_BUFFER = 1024;
constexpr std::size_t OMSO_REPLICATION_METADATA_BUFFER = 64;

// Placeholder identifier of a test clone without a copy on the array.
constexpr const char OMSO_DUMMY_UNIQUE_ID[] = "DUMMY";

// Parsers: true with every output set; false leaves the outputs untouched.
// They log on the host debug log and write no descriptor.
bool parseUniqueIdentifier(const char* szId, std::string& sSymmId, std::string& sSrcDev, std::string& sTgtDev);
bool parsePrimaryDeviceIdentifier(const char* szId, std::string& sSymmId, std::string& sDevName);
// The cycle is a base-10 integer (leading blanks and a sign allowed, stops at
// the first non-digit, no digits give 0); a value that does not fit 32 bits
// is refused.
bool parseReplicationMetadata(const char* szMetadata, std::string& sSymmId, std::string& sR1Dev,
                              unsigned int& uiCycle);

// Reads metadata 0 of the descriptor and parses it. On failure marks that
// descriptor with eFailStatus and error 62033 and returns false.
bool getSnapMetadata(OMSO::SnapInfo* pSnapInfo, OMSO::SnapStatus eFailStatus, std::string& sSymmId,
                     std::string& sSrcDev, std::string& sTgtDev);

// Composers: true with the text in sOut. A text longer than its format allows
// is refused, never cut, and so is an array or source field holding "-"
// (it would not parse back into the same fields); sOut is then untouched.
bool composeUniqueIdentifier(const std::string& sSymmId, const std::string& sSrcDev, const std::string& sTgtDev,
                             std::string& sOut);
bool composePrimaryDeviceIdentifier(const std::string& sSymmId, const std::string& sDevName, std::string& sOut);
bool composeReplicationMetadata(const std::string& sSymmId, const std::string& sR1Dev, int nCycle,
                                std::string& sOut);
