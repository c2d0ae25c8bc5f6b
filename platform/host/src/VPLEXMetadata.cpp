/*
 * Splits a text of the form array id, colon, device WWN into its two parts and checks each
 * strictly. Each failed check goes through refuse, which logs the reason with a shortened,
 * printable copy of the text and returns false for the parser to pass on.
 */
#include "host/VPLEXMetadata.h"

#include <cctype>

#include "host/EvDebug.h"

namespace {

const char* kTag = "ParseVPLEXBackendMetadata";
constexpr std::size_t kMaxArrayIdLength = 32;
constexpr std::size_t kWWNLength = 32;

bool refuse(const std::string& text, const char* why) {
    // The text is shown cut, so that a huge value cannot flood the log.
    std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    // The cast matters because isprint is undefined for negative char values.
    for (char& c : shown)
        if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
    EvDebug(nullptr).DebugLvl(kTag, 1, "Malformed VPLEX back-end metadata [%s]: %s", shown.c_str(), why);
    return false;
}

}  // namespace

bool ParseVPLEXBackendMetadata(const std::string& metadata, std::string& arrayId, std::string& deviceWWN) {
    if (metadata.empty()) return refuse(metadata, "empty");
    if (metadata.size() > kMaxVPLEXMetadataLength) return refuse(metadata, "longer than 1023 characters");
    auto colon = metadata.find(':');
    if (colon == std::string::npos) return refuse(metadata, "expected <array id>:<device WWN>");
    // A second colon is refused here, so the WWN part cannot contain one.
    if (metadata.find(':', colon + 1) != std::string::npos) return refuse(metadata, "more than two fields");
    std::string array = metadata.substr(0, colon);
    std::string wwn = metadata.substr(colon + 1);
    if (array.empty() || array.size() > kMaxArrayIdLength)
        return refuse(metadata, "the array id must have 1 to 32 characters");
    for (char c : array)
        if (!std::isalnum(static_cast<unsigned char>(c))) return refuse(metadata, "the array id must be letters and digits");
    if (wwn.size() != kWWNLength) return refuse(metadata, "the device WWN must have 32 hexadecimal digits");
    for (char& c : wwn) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return refuse(metadata, "the device WWN must have 32 hexadecimal digits");
        // Upper case gives one spelling per WWN, so "ab" and "AB" compare equal later.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The outputs are set only after all checks, so a refusal leaves the caller's values
    // untouched.
    arrayId = array;
    deviceWWN = wwn;
    return true;
}
