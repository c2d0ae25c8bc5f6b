/*
 * Runs the host subcommand, which lists devices, rescans adapters or lists initiators for this
 * host or one ESX server. runHostCommand loads the job, applies its configuration and hands its
 * host description to a fresh OMSO::HostOSUtil before an action queries that utility. Results go
 * to one stream and failures to the other, and the returned number is the exit status.
 */
#include "HostCommands.h"

#include <climits>
#include <cstring>
#include <vector>

#include <CLI/CLI.hpp>

#include "OMSYMAPIInquiry.h"
#include "OMSYMAPIUtils.h"
#include "Shown.h"
#include "SnapHost.h"
#include "host/SnapInfo.h"

namespace snaphost {

namespace {

// These two bound the retries in deviceList: a utility that keeps asking for more room is given up
// on after eight requests, or at once when it asks for over 16 MiB.
constexpr int kMaxListRequests = 8;
constexpr int kMaxListSize = 16 * 1024 * 1024;

// The pointer belongs to the caller's string and is good only while that string lives unchanged.
const char* hostArg(const std::string& esx) { return esx.empty() ? nullptr : esx.c_str(); }

// "this host" or "ESX server <id>", as a message names the host asked.
std::string whose(const std::string& esx) { return esx.empty() ? "this host" : "ESX server " + shown(esx); }

// ": <why>" when the utility told why its last call failed.
std::string why(const OMSO::HostOSUtil& os) { return os.lastFailure().empty() ? "" : ": " + oneLine(os.lastFailure()); }

// The device list as the utility gives it; false when it fails.
bool deviceList(OMSO::OMOSUtil& os, const std::string& esx, std::vector<std::string>& out) {
    int size = 4096;
    std::vector<char> buf;
    for (int attempt = 0;; ++attempt) {
        // One zeroed byte beyond the size told to the utility keeps the text terminated even when
        // the list fills the whole buffer.
        buf.assign(static_cast<std::size_t>(size) + 1, '\0');
        int rc = os.getDeviceList(hostArg(esx), esx.empty() ? nullptr : "EMC", '|', size, buf.data());
        if (rc == 0) break;
        // A positive result is taken as the size needed. If the first request with 4096 returns
        // 9000, the next one offers 9000 in a buffer of 9001 bytes.
        if (rc < 0 || attempt + 1 >= kMaxListRequests || rc > kMaxListSize) return false;
        size = rc;
    }
    splitDeviceList(buf.data(), out);
    return true;
}

// Cuts trailing spaces only, and text made up entirely of spaces becomes empty.
std::string trimmed(const std::string& s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
}

}  // namespace

// Turns a failed inquiry into text instead of an error, so hostDevices prints it on that device's
// line, goes on to the next device and still returns 0.
std::string deviceSummary(const std::string& device) {
    InquiryResult r = decodeDeviceInquiry(device);
    switch (r.failure) {
        case InquiryFailure::None:
            break;
        case InquiryFailure::NoDevice:
        case InquiryFailure::TreeException:
            return "no device: " + r.message;
        case InquiryFailure::NotScsi:
            return "not a SCSI device";
        case InquiryFailure::StandardFailed:
        case InquiryFailure::IdentifyFailed:
            return "inquiry failed: " + r.message;
        case InquiryFailure::ValueTooLong:
            return "inquiry refused: value of " + r.message + " too long";
    }
    std::string s = "vendor=" + trimmed(r.vendor) + " product=" + trimmed(r.product);
    if (r.product.find("SYMMETRIX") != std::string::npos) {
        // The device name as the array writes it: hex digits, no leading zeros.
        std::string dev = r.rawDeviceName;
        while (dev.size() > 1 && dev[0] == '0') dev.erase(0, 1);
        // The loop above leaves at least one digit, so 0012A gives 12A and 0000 gives 0; the
        // fallback here covers a name that was empty from the start.
        s += " array=" + r.symm4 + " device=" + (dev.empty() ? "0" : dev);
        if (!r.lunUuidId.empty()) s += " lunuuid-array=" + r.lunUuidId;
    }
    return s;
}

int hostDevices(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err) {
    std::vector<std::string> devices;
    if (!deviceList(os, esx, devices)) {
        err << "snaphost: the host utility could not give the device list of " << whose(esx) << why(os) << "\n";
        return 1;
    }
    if (devices.empty()) out << "no devices\n";
    for (const auto& d : devices) {
        // An ESX entry is long; show its start.
        const std::string shown = d.size() > 60 ? d.substr(0, 57) + "..." : d;
        // The inquiry takes the full entry, as the shortened text serves only for display. An
        // entry of 61 characters or more is cut to 57 plus three dots, which makes 60.
        out << shown << "  " << deviceSummary(d) << "\n";
    }
    return 0;
}

int hostRescan(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err) {
    const char* none[] = {nullptr};
    if (!os.rescanBus(hostArg(esx), none, none)) {
        err << "snaphost: the rescan of " << whose(esx) << " failed" << why(os) << "\n";
        return 1;
    }
    out << "rescanned all adapters of " << (esx.empty() ? std::string("this host") : esx) << "\n";
    return 0;
}

int hostInitiators(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err) {
    if (!esx.empty()) {
        // The utility is told 1024 of the 1025 zeroed bytes, which leaves the last one as
        // terminator. A call that succeeds but writes no name is reported as a failure too.
        char buf[1025] = {0};
        short len = 1024;
        bool flag = false;
        if (!os.detectEsxInitiator(esx.c_str(), "", buf, &len, &flag) || !buf[0]) {
            err << "snaphost: no initiator for ESX server " << shown(esx) << why(os) << "\n";
            return 1;
        }
        out << buf << "  ESX\n";
        return 0;
    }
    std::vector<std::pair<std::string, int>> initiators;
    if (!detectHostInitiators(os, initiators)) {
        err << "snaphost: the host utility could not give the initiators" << why(os) << "\n";
        return 1;
    }
    if (initiators.empty()) {
        out << "no initiators\n";
        return 0;
    }
    for (const auto& i : initiators)
        out << i.first << "  " << (i.second == 0 ? "FC" : i.second == 1 ? "iSCSI" : "?") << "\n";
    return 0;
}

// Asks twice: first without buffers to learn the sizes, then with buffers of those sizes. Names
// arrive as one comma-separated text and types as one byte per name, matched by position. On
// failure it returns false with the list empty.
bool detectHostInitiators(OMSO::OMOSUtil& os, std::vector<std::pair<std::string, int>>& initiators) {
    initiators.clear();
    short namesSize = 0, typesSize = 0, flag = 0;
    if (!os.detectInitiators(nullptr, "", nullptr, &namesSize, nullptr, &typesSize, &flag) || namesSize < 0 ||
        typesSize < 0)
        return false;
    // Having no initiators is a success with an empty list, which hostInitiators reports with
    // status 0.
    if (namesSize == 0) return true;
    std::vector<char> names(static_cast<std::size_t>(namesSize) + 1, '\0');
    std::vector<char> types(static_cast<std::size_t>(typesSize) + 1, '\0');
    const short typesCap = typesSize;
    if (!os.detectInitiators(nullptr, "", names.data(), &namesSize, types.data(), &typesSize, &flag)) return false;
    // The second call may change typesSize, so it is held between 0 and the size the buffer was
    // made for; otherwise the loop could read past the types.
    const std::size_t nTypes = static_cast<std::size_t>(std::max<short>(0, std::min(typesSize, typesCap)));
    std::string list(names.data());
    std::size_t i = 0, start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) {
            // The index moves only for a non-empty name: "a,,b" with types 0 and 1 gives a type 0
            // and b type 1. A name without a type byte gets -1, which hostInitiators prints as a
            // question mark.
            initiators.emplace_back(name, i < nTypes ? static_cast<int>(types[i]) : -1);
            ++i;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Has to run before the utility is queried, as runHostCommand does. ESX devices and initiators are
// set separately for each server id.
void describeHost(const Job& job, OMSO::HostOSUtil& os) {
    os.setJobId(job.jobId);
    os.setDeviceList("", job.host.devices);
    for (const auto& kv : job.host.esxDevices) os.setDeviceList(kv.first, kv.second);
    os.setInitiators(job.host.initiators);
    for (const auto& kv : job.host.esxInitiators) os.setEsxInitiator(kv.first, kv.second);
}

// The check on the action lets no other word through, and runHostCommand relies on that when it
// treats whatever is neither devices nor rescan as initiators.
void addHostCommands(CLI::App& app, HostOptions& o) {
    CLI::App* host = app.add_subcommand("host", "the host's devices, rescans and initiators as the plug-in sees them");
    host->add_option("action", o.action, "devices (with each device's inquiry summary), rescan, initiators")
        ->required()
        ->check(CLI::IsMember({"devices", "rescan", "initiators"}));
    host->add_option("--job", o.job, "the job file (JSON) describing the host")->required();
    host->add_option("--esx", o.esx, "an ESX server's id instead of this host");
    host->footer(
        "Exit status: 0 done, 1 the host utility failed (why on standard error), 64 usage, 65 job file.");
}

bool isHostCommand(const std::string& name) { return name == "host"; }

int runHostCommand(const HostOptions& o, std::ostream& out, std::ostream& err) {
    try {
        Job job = loadJob(o.job);
        applyHostConfig(job);
        OMSO::HostOSUtil os;
        describeHost(job, os);
        if (o.action == "devices") return hostDevices(os, o.esx, out, err);
        if (o.action == "rescan") return hostRescan(os, o.esx, out, err);
        return hostInitiators(os, o.esx, out, err);
    } catch (const JobError& e) {
        // A job file error has its own exit status, apart from the 1 that any other exception or a
        // failed utility call gives.
        err << "snaphost: job file error: " << oneLine(e.what()) << "\n";
        return kExitJob;
    } catch (const std::exception& e) {
        err << "snaphost: " << oneLine(e.what()) << "\n";
        return 1;
    }
}

}  // namespace snaphost
