// The one decoder of a host device's SCSI inquiry data.
//
// A device text is either a host device path, read through the host's device
// tree (standard INQUIRY, then the Device Identification VPD page 0x83), or an
// ESX server's description "{hmdtype:vmware,standardinqury:<hex>,lunuuid:<text>}"
// whose inquiry data comes as text. The decoder neither logs nor throws; the
// callers (the host presentation functions and the SMI-S side's utilities)
// wrap it with their own lines, and read the description's values through
// their own JSON readers (InquiryTextReader) so that those lines carry their
// tags. A device is opened only for a device path and released before the
// decoder returns, on every path.
#ifndef OM_INQUIRY_OMSYMAPIINQUIRY_H
#define OM_INQUIRY_OMSYMAPIINQUIRY_H

#include <cstddef>
#include <string>
#include <vector>

// Size of the data buffer of each command, and of the buffer the VMware
// values are read into (a value takes at most one byte less).
constexpr std::size_t OMSYMAPI_INQUIRY_BUFFER = 4096;

enum class InquiryFailure {
    None,
    NoDevice,          // the device tree found nothing (message: the error record's text)
    TreeException,     // the device tree threw (message: the exception's text)
    NotScsi,           // no "OmDeviceScsiIface" interface
    StandardFailed,    // the standard INQUIRY answered -1 or threw
    IdentifyFailed,    // the Device Identification page answered -1 or threw
    ValueTooLong,      // a VMware value longer than the buffer takes (message: the name)
};

struct InquiryResult {
    bool vmware = false;         // the device text was of the VMware form
    std::string vendor;          // "%.8s" from byte 8
    std::string product;         // "%.16s" from byte 16
    std::string rawDeviceName;   // bytes 132-135 as characters (not normalised)
    std::string symm3;           // 12 hex digits
    std::string symm4;           // 12 hex digits
    std::string lunUuidId;       // characters 18-29 of "lunuuid" (VMware form only)
    std::string microcode;       // bytes 56-59 as 8 hex digits
    std::string dump;            // standard INQUIRY data as hex (two digits per byte)
    std::string identifyDump;    // Device Identification page data as hex (device path form)
    InquiryFailure failure = InquiryFailure::None;
    std::string message;         // failure text

    bool ok() const { return failure == InquiryFailure::None; }
};

// How the decoder reads the values of an ESX description ("hmdtype" in the
// text form; "standardinqury" and "lunuuid" in the byte form, into a zeroed
// buffer of OMSYMAPI_INQUIRY_BUFFER bytes). A value longer than the buffer
// takes is refused by the decoder before the byte form is asked.
class InquiryTextReader {
public:
    virtual ~InquiryTextReader() = default;
    // True with the value when the text holds one for the name.
    virtual bool readText(const std::string& sJSON, const std::string& sName, std::string& sValue) = 0;
    // The value's length with its bytes in buf, or -1.
    virtual int readBytes(const std::string& sJSON, const std::string& sName, unsigned char* buf,
                          std::size_t nSize) = 0;
};

// Decodes the device text, reading an ESX description through the reader.
// On failure the identity fields are not to be used, except that vendor,
// product and rawDeviceName are already read when the Device Identification
// page fails.
InquiryResult decodeDeviceInquiry(const std::string& sDevice, InquiryTextReader& reader);
// The same with a reader that logs nothing.
InquiryResult decodeDeviceInquiry(const std::string& sDevice);

// Applies a corrective setting "<reported id>:<id to use>" to the result: the
// first of SYMM4, SYMM3 and the LUN UUID id that equals the reported id is
// replaced (at most one). An empty setting or one without ':' changes
// nothing. Returns whether an id changed.
bool applyCorrectiveArrayID(InquiryResult& result, const std::string& sCorrective);

// The candidate array ids: SYMM4, SYMM3, then the LUN UUID id when not empty.
std::vector<std::string> inquiryCandidates(const InquiryResult& result);

// The hex dump in lines of 128 characters, at most the first 1024 characters.
std::vector<std::string> inquiryDumpLines(const std::string& sDump);

#endif  // OM_INQUIRY_OMSYMAPIINQUIRY_H
