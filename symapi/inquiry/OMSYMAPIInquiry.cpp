/*
 * Turns one device text into array ids, vendor and product names and hex dumps. A text whose
 * hmdtype is vmware supplies its inquiry data as text; anything else is opened through the device
 * tree and sent two SCSI commands. Both ways fill one 4096-byte buffer that the second read zeroes
 * and refills, so whatever the first read yields has to be copied into the result before then. A
 * failure is recorded in the result and ends the decoding at that point. The functions after the
 * decoder work only on strings it has already produced.
 */
#include "OMSYMAPIInquiry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "OmHostText.h"
#include "host/OmDeviceTree.h"
#include "host/OmException.h"

namespace {

// In an INQUIRY command the low bit of byte 1 asks for a vital product data page and byte 2 names
// that page, so this one gets the standard data and the next gets page 0x83. Bytes 3 and 4 allow
// 0x00FF, that is 255, bytes of answer.
const unsigned char kStandardCdb[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
const unsigned char kIdentifyCdb[6] = {0x12, 0x01, 0x83, 0x00, 0xFF, 0x00};

void appendHex(std::string& out, unsigned char b) {
    static const char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
}

// Both ends are included, so 115 to 120 covers six bytes and gives 12 digits. The caller must keep
// `to` inside the buffer.
std::string hexRange(const unsigned char* buf, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i <= to; ++i) appendHex(s, buf[i]);
    return s;
}

// "%.Ns" of the buffer from byte `at`.
std::string fixedText(const unsigned char* buf, std::size_t at, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(buf + at);
    // Stops at a zero byte or at the width, whichever comes first. Blanks that pad the field are
    // kept.
    std::size_t n = 0;
    while (n < width && p[n] != '\0') ++n;
    return std::string(p, n);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pair (or a last lone character) as a base-16 number: its leading hex
// digits, 0 when there are none.
unsigned char pairValue(const char* p, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int d = hexValue(p[i]);
        // Digits before the bad character still count: "1G" gives 1 and "G1" gives 0.
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<unsigned char>(v);
}

// Reads a VMware value into the zeroed buffer; the result is its length, or
// -1 when absent. A value the buffer cannot take is refused.
long readVmwareValue(const std::string& sDevice, const char* szName, unsigned char* buf, InquiryResult& r,
                     InquiryTextReader& reader) {
    // Bytes beyond a short value must read as zero, because the decoder picks fixed offsets
    // without asking how long the value was.
    std::memset(buf, 0, OMSYMAPI_INQUIRY_BUFFER);
    // Measured before the reader is asked, so that a value too long is reported as a failure and
    // not taken for an absent one. An absent value measures -1, passes the test and is left to the
    // reader.
    long len = omtext::jsonValueLength(sDevice, szName);
    if (len >= static_cast<long>(OMSYMAPI_INQUIRY_BUFFER)) {
        r.failure = InquiryFailure::ValueTooLong;
        r.message = szName;
        return -1;
    }
    int n = reader.readBytes(sDevice, szName, buf, OMSYMAPI_INQUIRY_BUFFER);
    // Whatever the reader answers, nothing beyond the buffer is read.
    return n < 0 ? -1 : std::min<long>(n, static_cast<long>(OMSYMAPI_INQUIRY_BUFFER) - 1);
}

// Reads through the shared scan and logs nothing.
class SilentReader : public InquiryTextReader {
public:
    bool readText(const std::string& sJSON, const std::string& sName, std::string& sValue) override {
        omtext::JsonSpan span;
        if (omtext::findJSONValue(sJSON, sName, span) != omtext::JsonFind::Found) return false;
        sValue.assign(sJSON, span.begin, span.length());
        return true;
    }
    int readBytes(const std::string& sJSON, const std::string& sName, unsigned char* buf,
                  std::size_t nSize) override {
        omtext::JsonSpan span;
        // A length equal to nSize is refused too, since the closing zero needs a byte: with 4096
        // the longest value taken is 4095.
        if (omtext::findJSONValue(sJSON, sName, span) != omtext::JsonFind::Found || span.length() >= nSize)
            return -1;
        std::memcpy(buf, sJSON.data() + span.begin, span.length());
        buf[span.length()] = 0;
        return static_cast<int>(span.length());
    }
};

int sendCommand(OmDeviceScsiIface* scsi, const unsigned char* cdb, unsigned char* buf, std::string& message) {
    // Cleared for each command, so that a short second answer is not followed by bytes left over
    // from the first.
    std::memset(buf, 0, OMSYMAPI_INQUIRY_BUFFER);
    CLuError err = CLuError::Success();
    try {
        int rc = scsi->send(cdb, 6, buf, static_cast<int>(OMSYMAPI_INQUIRY_BUFFER), 0, 1, 0, 0, 10, err);
        // Only -1 counts as failure; other return codes are passed on, and the callers test for -1
        // alone. Exceptions are turned into the same -1 with their text in message, which keeps
        // them from leaving the decoder.
        if (rc == -1) {
            message = err.AsString();
            return -1;
        }
        return rc;
    } catch (const OmException& e) {
        message = e.getMessage();
    } catch (const std::exception& e) {
        message = e.what();
    }
    return -1;
}

}  // namespace

InquiryResult decodeDeviceInquiry(const std::string& sDevice) {
    SilentReader reader;
    return decodeDeviceInquiry(sDevice, reader);
}

InquiryResult decodeDeviceInquiry(const std::string& sDevice, InquiryTextReader& reader) {
    InquiryResult r;
    std::string sType;
    // The comparison is exact, so a text with no hmdtype, or with a different value for it, is
    // treated as a device path.
    r.vmware = reader.readText(sDevice, "hmdtype", sType) && sType == "vmware";

    unsigned char buf[OMSYMAPI_INQUIRY_BUFFER];
    std::memset(buf, 0, sizeof buf);
    std::size_t nDataLength = 0;
    // Declared out here because scsi is a plain pointer obtained from this device and is used
    // again for the second command, after the block that opens it has ended.
    SP<OmDevice> device;
    OmDeviceScsiIface* scsi = nullptr;

    if (r.vmware) {
        long n = readVmwareValue(sDevice, "standardinqury", buf, r, reader);
        if (!r.ok()) return r;
        // An absent or empty value is not a failure. nDataLength then stays 0 and the dump is
        // empty, while the ids below are still taken from the zeroed buffer.
        if (n > 0) {
            // The hex text is read from a copy; the bytes go from byte 0 on.
            std::string hex(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            std::memset(buf, 0, sizeof buf);
            for (std::size_t i = 0, o = 0; i < hex.size(); i += 2, ++o)
                buf[o] = pairValue(hex.data() + i, std::min<std::size_t>(2, hex.size() - i));
            nDataLength = static_cast<std::size_t>(n);
        }
    } else {
        CLuError err = CLuError::Success();
        try {
            device = OmDeviceTree::getDevice(sDevice, &err);
        } catch (const OmException& e) {
            r.failure = InquiryFailure::TreeException;
            r.message = e.getMessage();
            return r;
        } catch (const std::exception& e) {
            r.failure = InquiryFailure::TreeException;
            r.message = e.what();
            return r;
        }
        if (!device) {
            r.failure = InquiryFailure::NoDevice;
            r.message = err.AsString();
            return r;
        }
        // The interface named "OmDeviceScsiIface" is the SCSI pass-through.
        scsi = static_cast<OmDeviceScsiIface*>(device->getInterface("OmDeviceScsiIface"));
        if (!scsi) {
            r.failure = InquiryFailure::NotScsi;
            return r;
        }
        if (sendCommand(scsi, kStandardCdb, buf, r.message) == -1) {
            r.failure = InquiryFailure::StandardFailed;
            return r;
        }
        nDataLength = OMSYMAPI_INQUIRY_BUFFER;
    }

    r.vendor = fixedText(buf, 8, 8);
    r.product = fixedText(buf, 16, 16);
    // Bytes 41 42 00 43 at 132 to 135 give "AB": the flag stays set, so the 43 after the zero is
    // not added.
    bool nameEnded = false;
    for (std::size_t i = 0; i < nDataLength; ++i) {
        appendHex(r.dump, buf[i]);
        if (i >= 56 && i <= 59) appendHex(r.microcode, buf[i]);
        if (i >= 132 && i <= 135) {
            // Taken as a C string: a zero byte ends the name.
            if (buf[i] == 0) nameEnded = true;
            if (!nameEnded) r.rawDeviceName += static_cast<char>(buf[i]);
        }
    }

    if (r.vmware) {
        // Offsets count decoded bytes, so byte 115 comes from characters 230 and 231 of the hex
        // text. Both ids must be taken before the next read clears the buffer.
        r.symm3 = hexRange(buf, 115, 120);
        r.symm4 = hexRange(buf, 123, 128);
        long n = readVmwareValue(sDevice, "lunuuid", buf, r, reader);
        if (!r.ok()) return r;
        // The value is read as text: a zero byte in it ends it.
        const std::size_t len = n > 0 ? strnlen(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)) : 0;
        // A value of 20 characters gives the two from position 18 on; one of 18 or fewer leaves
        // the id empty, and inquiryCandidates then leaves it out.
        if (len > 18) r.lunUuidId.assign(reinterpret_cast<const char*>(buf) + 18, std::min<std::size_t>(12, len - 18));
    } else {
        if (sendCommand(scsi, kIdentifyCdb, buf, r.message) == -1) {
            r.failure = InquiryFailure::IdentifyFailed;
            return r;
        }
        for (std::size_t i = 0; i < OMSYMAPI_INQUIRY_BUFFER; ++i) appendHex(r.identifyDump, buf[i]);
        // The two ranges overlap: bytes 12 and 13 end the first id and also begin the second.
        r.symm3 = hexRange(buf, 8, 13);
        r.symm4 = hexRange(buf, 12, 17);
    }
    return r;
}

bool applyCorrectiveArrayID(InquiryResult& result, const std::string& sCorrective) {
    // Only the first ':' separates; a later one belongs to the replacement.
    std::size_t colon = sCorrective.find(':');
    if (sCorrective.empty() || colon == std::string::npos) return false;
    const std::string wrong = sCorrective.substr(0, colon);
    const std::string right = sCorrective.substr(colon + 1);
    // The order decides when two ids are equal: SYMM4 is replaced and SYMM3 keeps the reported
    // value. The comparison is case-sensitive and the decoder writes its hex digits in lower case,
    // so a setting with upper-case digits does not match SYMM4 or SYMM3.
    for (std::string* id : {&result.symm4, &result.symm3, &result.lunUuidId}) {
        if (*id == wrong) {
            *id = right;
            return true;
        }
    }
    return false;
}

std::vector<std::string> inquiryCandidates(const InquiryResult& result) {
    // These two go in untested, so a result whose decoding failed early gives two empty strings.
    std::vector<std::string> v{result.symm4, result.symm3};
    if (!result.lunUuidId.empty()) v.push_back(result.lunUuidId);
    return v;
}

std::vector<std::string> inquiryDumpLines(const std::string& sDump) {
    std::vector<std::string> lines;
    // The limit of 1024 characters stands for the first 512 bytes and at most eight lines. A dump
    // of 300 characters gives lines of 128, 128 and 44.
    const std::size_t limit = std::min<std::size_t>(sDump.size(), 1024);
    for (std::size_t at = 0; at < limit; at += 128) lines.push_back(sDump.substr(at, std::min<std::size_t>(128, limit - at)));
    return lines;
}
