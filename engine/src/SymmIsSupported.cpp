// symm_isSupported: whether a host device belongs to a Symmetrix array, by
// SCSI inquiry. Logs on the host debug log (no descriptor is at hand).
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"
#include "engine/SymmEntryPoints.h"
#include "host/EvDebug.h"

namespace {

// Answers whether a host device is a Symmetrix one with 0 for yes and 1 for no or for a failure.
// The exported entry point opens a debug log, hands the request to the inner check and turns
// exceptions into an error text. The inner check tests its pointers, lets a registry setting force
// the answer, and otherwise compares the vendor and product that a SCSI inquiry reports. Since 1
// covers both refusal and failure, only the error text tells them apart.
const char kTag[] = "omso_isSupported_symm";
constexpr std::size_t kTextSize = 1024;  // texts of at most 1023 characters

// Formats into a bounded text (cut at 1023 characters).
std::string Bounded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Bounded(const char* fmt, ...) {
    char szText[kTextSize] = {};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(szText, sizeof szText, fmt, args);
    va_end(args);
    return szText;
}

// The context is only tested for null here; nothing is read from it.
int IsSupported(EvDebug& dbg, const char* szDevice, void* pContext, char* szErrorText, short nLength) {
    if (szDevice == nullptr || pContext == nullptr || szErrorText == nullptr) {
        const std::string sText = Bounded("%s Invalid parameters received", kTag);
        dbg.DebugLvl(kTag, -1, "%s", sText.c_str());
        setErrorMessage(sText.c_str(), szErrorText, nLength);
        return 1;
    }

    // Starts at 0, so the real inquiry runs unless the setting is 1 (forced yes) or 2 (forced no);
    // another value, such as 3, also goes on to the inquiry.
    int nPassThrough = 0;
    GetRegInt(nullptr, "nSymmDebugPassThroughIsSupported", &nPassThrough);
    if (nPassThrough == 1 || nPassThrough == 2) {
        dbg.DebugLvl(kTag, 0, "<<< SYMMETRIX PASS THROUGH TEST >>>");
        if (nPassThrough == 2) {
            const std::string sText = Bounded("Physical device [%s] does not belong to Symmetrix", szDevice);
            // The text goes in as an argument, not as the format: a percent sign in the device
            // name would otherwise be read as a conversion.
            dbg.DebugLvl(kTag, -1, "%s", sText.c_str());
            setErrorMessage(sText.c_str(), szErrorText, nLength);
            return 1;
        }
        dbg.DebugLvl(kTag, 0, "Physical device [%s] belongs to Symmetrix", szDevice);
        return 0;
    }

    std::string sVendor, sProduct, sDevName;
    std::vector<std::string> vSymmIds;
    if (!getDeviceInfoBySCSIInquiry(szDevice, sVendor, sProduct, vSymmIds, sDevName)) {
        const std::string sText = Bounded("Failed to get the array info from device name [%s]", szDevice);
        setErrorMessage(sText.c_str(), szErrorText, nLength);
        return 1;
    }
    // Prefix tests: a product that only contains SYMMETRIX further on is
    // another device.
    if (sVendor.compare(0, 3, "EMC") != 0 || sProduct.compare(0, 9, "SYMMETRIX") != 0) {
        // An empty vendor or product also ends here: comparing from position 0 is valid on an
        // empty string and finds it unequal.
        const std::string sText =
            Bounded("%s Device [%s] does not belong to Symmetrix - found Vendor [%s] Product [%s]", kTag, szDevice,
                    sVendor.c_str(), sProduct.c_str());
        dbg.DebugLvl(kTag, -1, "%s", sText.c_str());
        setErrorMessage(sText.c_str(), szErrorText, nLength);
        return 1;
    }
    dbg.DebugLvl(kTag, 0,
                 "Device [%s] belongs to Symmetrix - Vendor [%s] Product[%s] Possible Array IDs [%s] "
                 "Symmetrix-Device[%s]",
                 szDevice, sVendor.c_str(), sProduct.c_str(), concatStrings(vSymmIds, ", ").c_str(),
                 sDevName.c_str());
    return 0;
}

}  // namespace

extern "C" OMSO_SYMM_EXPORT int symm_isSupported(const char* device, int snapType, void* context, char* errorText,
                                                 short length) {
    // No exception may cross the C boundary into the caller, so even the log is constructed inside
    // the try.
    try {
        EvDebug dbg(nullptr);
        dbg.DebugLvl(kTag, 0, "%s Beginning %s", kTag, kTag);
        // A null device is replaced for the log because this line runs before the inner check
        // refuses it.
        dbg.DebugLvl(kTag, 2, "%s Device [%s] Snap type [%d]", kTag, device ? device : "NULL", snapType);
        const int nResult = IsSupported(dbg, device, context, errorText, length);
        dbg.DebugLvl(kTag, 0, "%s Ending %s", kTag, kTag);
        return nResult;
    } catch (const std::exception& e) {
        // The log object is out of scope in the handlers, so the failure is reported through the
        // error text alone.
        setErrorMessage(Bounded("Unexpected exception: %s", e.what()).c_str(), errorText, length);
    } catch (...) {
        setErrorMessage("Unexpected exception: unknown exception", errorText, length);
    }
    return 1;
}
