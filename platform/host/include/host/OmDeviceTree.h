// The host's device tree: device objects found by path, their interfaces by
// name, and the SCSI pass-through interface ("OmDeviceScsiIface").
//
//   CLuError err;
//   SP<OmDevice> dev = OmDeviceTree::getDevice("/dev/simsd3", &err);
//   if (!dev) ... err.AsString() ...
//   auto* scsi = static_cast<OmDeviceScsiIface*>(dev->getInterface("OmDeviceScsiIface"));
//   CLuError e = CLuError::Success();
//   int rc = scsi->send(cdb, 6, buf, 4096, 0, 1, 0, 0, 10, e);   // -1 = failure
//
// Where the devices come from:
//   - canned devices set by tests and tools (raw INQUIRY bytes per path);
//   - a device source installed by the host layer (the simulated SAN when
//     "[OMSOHost] SanStateDir" names its state directory);
//   - nothing else: without a source the tree has no devices.
// Only the standard INQUIRY and the Device Identification VPD page (0x83) are
// answered; every other CDB fails. Nothing is ever opened under /dev.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/LuUtils.h"

template <class T>
using SP = std::shared_ptr<T>;

// Base of a device's interfaces.
class OmDeviceIface {
public:
    virtual ~OmDeviceIface() = default;
};

// SCSI pass-through.
class OmDeviceScsiIface : public OmDeviceIface {
public:
    // Sends the CDB of cdbLength bytes; data from the device lands in buffer
    // (bufferLength bytes). reserved1, reserved2 and reserved3 must be 0;
    // direction 1 = data from the device (the only direction answered);
    // timeout in seconds. Returns the number of bytes transferred, or -1 with
    // the reason in error. May throw OmException.
    virtual int send(const unsigned char* cdb, int cdbLength, unsigned char* buffer, int bufferLength, int reserved1,
                     int direction, int reserved2, int reserved3, int timeout, CLuError& error) = 0;
};

// A device node of the tree.
class OmDevice {
public:
    virtual ~OmDevice() = default;
    virtual const std::string& getPath() const = 0;
    // The named interface, or null when the device has none. The pointer
    // lives as long as the device.
    virtual OmDeviceIface* getInterface(const char* name) = 0;
};

namespace OMSO {

// What a device answers: its standard INQUIRY and VPD 0x83 data, and the
// failures it shows (for tests and tools).
struct DeviceInquiry {
    std::vector<unsigned char> standard;  // standard INQUIRY data
    std::vector<unsigned char> vpd83;     // Device Identification page data
    bool scsi = true;                     // false: no "OmDeviceScsiIface"
    // Failing commands: standard INQUIRY (0) and/or the VPD page (1).
    bool failStandard = false, failVpd = false;
    bool throwStandard = false, throwVpd = false;
    // Dead node: every INQUIRY answers -1.
    bool dead = false;
};

// How getDevice behaves for a path (tests).
enum class DeviceLookupFault { None, NoDevice, Throw };

// A source of devices (the simulated SAN). Answers the device at a path, or
// nothing; may throw std::exception (reported as OmException).
using DeviceSource = std::function<std::optional<DeviceInquiry>(const std::string& path)>;

}  // namespace OMSO

class OmDeviceTree {
public:
    // The device at path, or an empty pointer with the reason in *error.
    // Throws OmException when the tree cannot be read.
    static SP<OmDevice> getDevice(const std::string& path, CLuError* error);
    static SP<OmDevice> getDevice(const char* path, CLuError* error) {
        return getDevice(std::string(path ? path : ""), error);
    }

    // ---- set-up (process-wide, thread-safe) ----
    // A canned device at path (it wins over the device source).
    static void setCannedDevice(const std::string& path, const OMSO::DeviceInquiry& device);
    static void removeCannedDevice(const std::string& path);
    static void setLookupFault(const std::string& path, OMSO::DeviceLookupFault fault);
    static void setDeviceSource(OMSO::DeviceSource source);
    // Forgets canned devices, faults and the device source.
    static void reset();

    // The 136 standard INQUIRY bytes and the 18 VPD 0x83 bytes of a
    // Symmetrix device: vendor "EMC", product "SYMMETRIX", the microcode's
    // first four characters at 56, the array id (12 hex digits) as SYMM3 and
    // SYMM4 and the device name's low four hex digits at 132. False when the
    // array id is not 12 hex digits or the device is above FFFF.
    static bool buildSymmetrixInquiry(const std::string& arrayId, const std::string& device,
                                      const std::string& microcode, OMSO::DeviceInquiry& out);
    // Standard INQUIRY bytes of any device: vendor at 8, product at 16.
    static OMSO::DeviceInquiry buildOtherInquiry(const std::string& vendor, const std::string& product);
};
