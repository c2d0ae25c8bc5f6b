// Utilities of a snapshot engine on the SMI-S side: host-agent settings,
// values of the host's flat JSON-like texts, texts of a snapshot descriptor,
// the engine type, normalised Symmetrix device names, and the identification
// of a host device by SCSI inquiry with the host's information about its
// array. Every line goes through the given OmSnapLogger.
//
// The JSON scan, the secret rule, device names, leading numbers and the
// inquiry decoder are those of om::inquiry, which the SYMAPI side uses too.
// A JSON text is never written to a log (lines show "<N characters>" in its
// place), and a value whose name is a secret, or that lies in a secret item
// of its text, is never logged whatever name found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OmSnapLogger.h"

namespace OMSO {
class SnapInfo;
}

class OmSnapUtils {
public:
    // Size of the buffers handed to the descriptor's text operations.
    static constexpr std::size_t kDescriptorBuffer = 1024;
    // Size of the buffers of the inquiry values and of the array information.
    static constexpr std::size_t kInquiryBuffer = 4096;
    // Longest value the text form of parseJSONString returns.
    static constexpr std::size_t kMaxJSONValue = 1023;

    // The logger is not owned and must outlive the object.
    explicit OmSnapUtils(OmSnapLogger& logger);

    // Integer setting of "~Hostmod" (null sub-section) or "~Hostmod/<sub>".
    // True when it exists; *value is written only then (callers preset it).
    bool getRegInt(const char* subSection, const char* name, int* value);
    // Text setting of the host-agent section (and sub-section, may be null).
    // True when it exists. The value of a secret name is not logged.
    bool getRegStr(const char* subSection, const char* name, std::string& value);

    // The raw value of the first occurrence of name in the JSON-like text.
    // A value over kMaxJSONValue characters is refused. True when found.
    bool parseJSONString(std::string json, std::string name, std::string& value);
    // The same into buffer (bufferSize bytes): the value and its terminating
    // zero must fit, else nothing is written. The value's length, or -1.
    int parseJSONString(std::string json, std::string name, unsigned char* buffer, std::size_t bufferSize);

    // The device number in upper-case hexadecimal without leading zeros.
    std::string StdDevName(const std::string& devName);

    // The descriptor's source path, and its snapshot name (the text argument
    // is left as it is).
    std::string getSourceDevice(OMSO::SnapInfo* snapInfo);
    std::string getSnapUUID(OMSO::SnapInfo* snapInfo, std::string& text);
    // The descriptor's metadata of the id; empty (with an error line) when it
    // has none. An id beyond 16 bits is never held.
    std::string getMetadata(OMSO::SnapInfo* snapInfo, std::uint32_t id);
    // The leading number of "engineId" in the text, 0 when there is none.
    int getEngineType(const std::string& json);

    // Vendor, product, Symmetrix device name and candidate array ids (SYMM3,
    // SYMM4, and on the VMware road the id in the LUN UUID) of a host device
    // path or an ESX description. Device name, SYMM3 and SYMM4 are cleared
    // first; on the device road the LUN-UUID id is left as given. False when
    // no SCSI device is there, a command failed or a value was refused;
    // never throws the host's exceptions.
    bool getDeviceInfoBySCSIInquiry(std::string source, std::string& devName, std::string& symm3,
                                    std::string& symm4, std::string& lunUuidArrayId, std::string& vendor,
                                    std::string& product);

    // Identifies the device at the mount point (unless skipInquiry), checks
    // that it is a Symmetrix device, finds the array the host knows (its
    // cache first unless skipCache, then its database) and reads the array's
    // information text into arrayInfo. True when the information was read,
    // or when the cache knows arrayId and arrayInfo is already filled.
    bool getArrayAndDeviceInformation(OMSO::SnapInfo* snapInfo, std::string mountPoint, std::string& devName,
                                      std::string& arrayId, std::string& arrayInfo, bool skipCache,
                                      bool skipInquiry);

private:
    OmSnapLogger* m_pLogger;
};
