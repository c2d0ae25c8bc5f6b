/*
 * Answers device lookups by path with simulated devices that serve prepared SCSI inquiry data.
 * getDevice() looks for a fault set for the path, then a canned device, then asks the installed
 * source or, where none is installed, the simulated SAN. The device it returns holds its own copy
 * of the inquiry, so later changes to the tree do not reach it. Its SCSI interface answers two
 * kinds of INQUIRY and plays back the failures that the data asks for. Lookups and setters share
 * one locked state; the build methods only make inquiry data.
 */
#include "host/OmDeviceTree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "host/OmException.h"
#include "host/SanHost.h"

namespace {

using OMSO::DeviceInquiry;
using OMSO::DeviceLookupFault;

const char kUnit[] = "host/OmDeviceTree";

struct TreeState {
    std::mutex mutex;
    std::map<std::string, DeviceInquiry> canned;
    std::map<std::string, DeviceLookupFault> faults;
    OMSO::DeviceSource source;
};

TreeState& state() {
    static TreeState* s = new TreeState;  // never destroyed: used from static destructors
    return *s;
}

class ScsiIface : public OmDeviceScsiIface {
public:
    ScsiIface(std::string path, DeviceInquiry data) : path_(std::move(path)), data_(std::move(data)) {}

    // Returns the number of bytes copied, or -1 with error set; error is left alone on success.
    // The order of the checks decides which failure shows: a requested exception comes before a
    // dead device, and that before a requested I/O error.
    int send(const unsigned char* cdb, int cdbLength, unsigned char* buffer, int bufferLength, int reserved1,
             int direction, int reserved2, int reserved3, int timeout, CLuError& error) override {
        (void)timeout;
        if (!cdb || cdbLength != 6 || !buffer || bufferLength <= 0 || reserved1 != 0 || reserved2 != 0 ||
            reserved3 != 0 || direction != 1) {
            error = CLuError(CLuError::kErrNo, 22, "Invalid SCSI pass-through arguments for '" + path_ + "'");
            return -1;
        }
        // 0x12 is the INQUIRY command. Bit 0 of byte 1 asks for a vital product data page, whose
        // number is in byte 2; 0x83 is Device Identification.
        const bool standard = cdb[0] == 0x12 && cdb[1] == 0x00 && cdb[2] == 0x00;
        const bool vpd83 = cdb[0] == 0x12 && cdb[1] == 0x01 && cdb[2] == 0x83;
        if (!standard && !vpd83) {
            error = CLuError(CLuError::kErrNo, 22, "Unsupported CDB sent to '" + path_ + "'");
            return -1;
        }
        if ((standard && data_.throwStandard) || (vpd83 && data_.throwVpd))
            throw OmException("OmDeviceScsiIface::send", "SCSI pass-through failed on '" + path_ + "'", kUnit,
                              __LINE__, -1);
        if (data_.dead) {
            error = CLuError(CLuError::kErrNo, 6, "No such device or address: '" + path_ + "'");
            return -1;
        }
        if ((standard && data_.failStandard) || (vpd83 && data_.failVpd)) {
            error = CLuError(CLuError::kErrNo, 5, "Input/output error on '" + path_ + "'");
            return -1;
        }
        const std::vector<unsigned char>& src = standard ? data_.standard : data_.vpd83;
        // The allocation length of the CDB bounds the answer as on a real target.
        std::size_t alloc = (static_cast<std::size_t>(cdb[3]) << 8) | cdb[4];
        // The smallest of data, allocation length and buffer counts: 136 bytes of data, a length
        // of 0x00 0x60 in the CDB and a buffer of 255 give 96.
        std::size_t n = std::min({src.size(), alloc, static_cast<std::size_t>(bufferLength)});
        if (n) std::memcpy(buffer, src.data(), n);
        return static_cast<int>(n);
    }

private:
    std::string path_;
    DeviceInquiry data_;
};

class Device : public OmDevice {
public:
    // scsiPresent_ must be read from data before data is moved into scsi_. Members are built in
    // the order of their declaration, so scsi_ has to stay last.
    Device(std::string path, DeviceInquiry data)
        : path_(std::move(path)), scsiPresent_(data.scsi), scsi_(path_, std::move(data)) {}
    const std::string& getPath() const override { return path_; }
    // The pointer refers to a member of the device and is valid only while the device lives.
    OmDeviceIface* getInterface(const char* name) override {
        if (name && scsiPresent_ && std::strcmp(name, "OmDeviceScsiIface") == 0) return &scsi_;
        return nullptr;
    }

private:
    std::string path_;
    bool scsiPresent_;
    ScsiIface scsi_;
};

void putText(std::vector<unsigned char>& v, std::size_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) v[at + i] = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
}

// Takes pairs of hex digits, '0A1F' giving 0x0A and 0x1F. The digits are checked first because
// stoi() would accept ' 1' or '+1' and throw on text without a number.
bool hexBytes(const std::string& hex, std::vector<unsigned char>& out) {
    out.clear();
    if (hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

}  // namespace

SP<OmDevice> OmDeviceTree::getDevice(const std::string& path, CLuError* error) {
    TreeState& s = state();
    DeviceLookupFault fault = DeviceLookupFault::None;
    std::optional<DeviceInquiry> found;
    OMSO::DeviceSource source;
    {
        // Copies what is needed and releases the lock before the source runs, so a slow source
        // holds up no other lookup and one that calls the tree does not deadlock.
        std::lock_guard<std::mutex> lock(s.mutex);
        auto f = s.faults.find(path);
        if (f != s.faults.end()) fault = f->second;
        auto c = s.canned.find(path);
        if (c != s.canned.end()) found = c->second;
        source = s.source;
    }
    if (fault == DeviceLookupFault::Throw)
        throw OmException("OmDeviceTree::getDevice", "Device tree cannot be read for '" + path + "'", kUnit, __LINE__,
                          -1);
    if (fault == DeviceLookupFault::None && !found && !path.empty() && !source) {
        // SAN mode: the local host's nodes on the simulated SAN.
        const std::string dir = OMSO::SanHost::configuredDir();
        if (!dir.empty()) source = [dir](const std::string& p) { return OMSO::SanHost(dir).device(p); };
    }
    if (fault == DeviceLookupFault::None && !found && source && !path.empty()) {
        try {
            found = source(path);
        } catch (const std::exception& e) {
            throw OmException("OmDeviceTree::getDevice", std::string("Device tree cannot be read: ") + e.what(), kUnit,
                              __LINE__, -1);
        }
    }
    // A NoDevice fault hides a canned device at the same path.
    if (fault == DeviceLookupFault::NoDevice || !found) {
        if (error) *error = CLuError(CLuError::kErrNo, 2, "No device found at path '" + path + "'");
        return SP<OmDevice>();
    }
    if (error) *error = CLuError::Success();
    return std::make_shared<Device>(path, std::move(*found));
}

void OmDeviceTree::setCannedDevice(const std::string& path, const OMSO::DeviceInquiry& device) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().canned[path] = device;
}

void OmDeviceTree::removeCannedDevice(const std::string& path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().canned.erase(path);
}

void OmDeviceTree::setLookupFault(const std::string& path, OMSO::DeviceLookupFault fault) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (fault == DeviceLookupFault::None) state().faults.erase(path);
    else state().faults[path] = fault;
}

void OmDeviceTree::setDeviceSource(OMSO::DeviceSource source) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().source = std::move(source);
}

void OmDeviceTree::reset() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().canned.clear();
    state().faults.clear();
    state().source = nullptr;
}

// Returns false with out untouched unless arrayId is 12 hex digits and device is 1 to 8 hex digits
// with a value up to 0xFFFF. Leading zeros do not matter: '00001234' and '1234' give the same
// device.
bool OmDeviceTree::buildSymmetrixInquiry(const std::string& arrayId, const std::string& device,
                                         const std::string& microcode, OMSO::DeviceInquiry& out) {
    std::vector<unsigned char> id;
    if (arrayId.size() != 12 || !hexBytes(arrayId, id)) return false;
    if (device.empty() || device.size() > 8) return false;
    unsigned long number = 0;
    for (char c : device) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        number = number * 16 + static_cast<unsigned long>(std::stoi(std::string(1, c), nullptr, 16));
    }
    if (number > 0xFFFF) return false;
    char name[5];
    // Four upper-case digits and the NUL fill name exactly; '1a' becomes '001A'.
    std::snprintf(name, sizeof name, "%04lX", number);

    // Device Identification page: bytes 8-11 a fixed identifier prefix, then
    // the array id; the page's SYMM3 (8-13) and SYMM4 (12-17) overlap.
    static const unsigned char kPrefix[4] = {0x60, 0x00, 0x09, 0x70};
    std::vector<unsigned char> vpd(18, 0);
    vpd[1] = 0x83;
    // The page length counts what follows the four-byte header: 18 - 4 = 14.
    vpd[3] = 14;
    std::memcpy(&vpd[8], kPrefix, 4);
    std::memcpy(&vpd[12], id.data(), 6);

    std::vector<unsigned char> inq(136, 0);
    inq[2] = 0x05;  // SPC-3
    inq[3] = 0x02;
    // The additional length counts what follows byte 4: 136 - 5 = 131.
    inq[4] = static_cast<unsigned char>(inq.size() - 5);
    putText(inq, 8, "EMC", 8);
    putText(inq, 16, "SYMMETRIX", 16);
    putText(inq, 32, "5876", 4);
    // A microcode shorter than four characters is filled up with zero bytes, not with blanks as
    // the fields above.
    for (std::size_t i = 0; i < 4; ++i) inq[56 + i] = i < microcode.size() ? static_cast<unsigned char>(microcode[i]) : 0;
    // For the array id 0123456789AB this copies 60 00 09 70 01 23, and the next line copies 01 23
    // 45 67 89 AB.
    std::memcpy(&inq[115], &vpd[8], 6);   // SYMM3
    std::memcpy(&inq[123], &vpd[12], 6);  // SYMM4
    std::memcpy(&inq[132], name, 4);

    out = OMSO::DeviceInquiry();
    out.standard = std::move(inq);
    out.vpd83 = std::move(vpd);
    return true;
}

// Makes an inquiry without the array fields at bytes 115 to 135. Byte 4 is again the size less
// five, 96 - 5 = 91, and longer vendor or product names are cut to their field. The page 0x83 has
// a length of zero, so it lists no identifier.
OMSO::DeviceInquiry OmDeviceTree::buildOtherInquiry(const std::string& vendor, const std::string& product) {
    OMSO::DeviceInquiry d;
    d.standard.assign(96, 0);
    d.standard[4] = 91;
    putText(d.standard, 8, vendor.substr(0, 8), 8);
    putText(d.standard, 16, product.substr(0, 16), 16);
    d.vpd83.assign(8, 0);
    d.vpd83[1] = 0x83;
    return d;
}
