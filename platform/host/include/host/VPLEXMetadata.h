// The host's VPLEX back-end metadata (snapshot metadata 81) and its parser.
//
// Format of metadata 81 on this host:
//
//   <array id>:<device WWN>
//
//   array id    1 to 32 letters and digits (a Symmetrix id is 12 digits)
//   device WWN  exactly 32 hexadecimal digits
//
//   e.g. "000197800123:60000970000197800123533030304142"
//
// ParseVPLEXBackendMetadata gives the array id as written and the WWN in
// upper case. Anything else (empty, a missing or second ":", a field of the
// wrong length, a non-hexadecimal WWN, blanks, a text over 1023 characters)
// answers false, leaves both outputs untouched and writes one line to the
// host debug log.
#pragma once

#include <string>

bool ParseVPLEXBackendMetadata(const std::string& metadata, std::string& arrayId, std::string& deviceWWN);

// Longest metadata 81 text taken.
constexpr std::size_t kMaxVPLEXMetadataLength = 1023;
