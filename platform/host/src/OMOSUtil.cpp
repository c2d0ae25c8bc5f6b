/*
 * Answers rescan, device list and initiator queries for a host, and passes operations for a proxy
 * host to a runner function. The queries go to SanHost when SanHost::configuredDir() gives a
 * directory, and otherwise use values held in the object. Fault switches from [OMSOHost] are
 * tested before SanHost is asked and make the call fail. Configured faults and SanHost exceptions
 * leave their reason in lastFailure_, but several argument and size failures return without
 * setting it. Remote operations read their request from the descriptor first_ and write the answer
 * back there.
 */
#include <climits>
#include <cstring>
#include <mutex>

#include "host/EvDebug.h"
#include "host/OMPlatformInfo.h"
#include "host/SanHost.h"
#include "host/SnapInfo.h"

namespace OMSO {

namespace {

// Guards g_defaultRunner, which all HostOSUtil objects in the process share.
std::mutex g_runnerMutex;
RemoteRunner g_defaultRunner;

// Reads a metadata text of the descriptor through the size query.
bool readMetadata(SnapInfo* s, int id, std::string& out) {
    // The first call, with no buffer, asks for the size; the second fills the buffer and reports
    // the length to keep. The spare byte keeps the buffer non-empty for a size of 0. out changes
    // only on success.
    unsigned int size = 0;
    if (s->getMetadataBlob(id, nullptr, &size) != 0) return false;
    std::string buf(static_cast<std::size_t>(size) + 1, '\0');
    unsigned int len = size;
    if (s->getMetadataBlob(id, &buf[0], &len) != 0) return false;
    buf.resize(len);
    out.swap(buf);
    return true;
}

const char* kTag = "HostOSUtil";

// A fault switch of [OMSOHost] (tests): on when the value is 1.
bool faultOn(const char* name) {
    int v = 0;
    return OMPlatformInfo().getRegInt("OMSOHost", name, &v) && v == 1;
}

}  // namespace

// Sets the fallback for objects without a runner_ of their own. An operation that has already
// copied the previous runner finishes with it.
void HostOSUtil::setDefaultRemoteRunner(RemoteRunner runner) {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_defaultRunner = std::move(runner);
}

// The call is recorded and removed devices leave the stored list before the outcome is known, so a
// rescan that fails still has both effects. An empty host name stands for this host.
bool HostOSUtil::rescanBus(const char* host, const char* const* hbaNames, const char* const* devicesToRemove) {
    RescanCall call;
    call.host = host ? host : "";
    // The arrays are null-terminated; a bound keeps a missing terminator
    // from running away.
    const std::size_t kMaxEntries = 100000;
    for (std::size_t i = 0; hbaNames && hbaNames[i] && i < kMaxEntries; ++i) call.hbas.emplace_back(hbaNames[i]);
    for (std::size_t i = 0; devicesToRemove && devicesToRemove[i] && i < kMaxEntries; ++i)
        call.removed.emplace_back(devicesToRemove[i]);
    // Removed devices leave the device list of that host.
    auto it = deviceLists_.find(call.host);
    if (it != deviceLists_.end()) {
        for (const auto& r : call.removed) {
            auto& v = it->second;
            // erase returns the iterator after the erased entry, so the loop advances only when it
            // keeps one. Duplicates of a device all go.
            for (auto d = v.begin(); d != v.end();) d = (*d == r) ? v.erase(d) : d + 1;
        }
    }
    rescanCalls_.push_back(call);
    if (faultOn("FailRescan")) {
        lastFailure_ = "[OMSOHost] FailRescan is set";
        EvDebug(nullptr).DebugLvl(kTag, -1, "Rescan of [%s] fails: [OMSOHost] FailRescan is set",
                                  call.host.empty() ? "this host" : call.host.c_str());
        return false;
    }
    const std::string dir = SanHost::configuredDir();
    if (!dir.empty()) {
        EvDebug dbg(nullptr);
        // An exception from SanHost turns into a false result. Devices that are not presented are
        // only logged and do not fail the rescan.
        try {
            SanHost::RescanReport r = SanHost(dir).rescan(call.host, call.hbas, call.removed);
            for (const auto& n : r.removed) dbg.DebugLvl(kTag, 3, "Rescan removed device node [%s]", n.c_str());
            for (const auto& n : r.added) dbg.DebugLvl(kTag, 3, "Rescan found device node [%s]", n.c_str());
            for (const auto& n : r.notPresented) dbg.DebugLvl(kTag, 1, "Rescan does not present %s", n.c_str());
        } catch (const std::exception& e) {
            lastFailure_ = e.what();
            dbg.DebugLvl(kTag, -1, "Rescan of [%s] failed: %s", call.host.empty() ? "this host" : call.host.c_str(),
                         e.what());
            return false;
        }
        if (rescanHook_) rescanHook_(call.host);
        return true;
    }
    // Without a SAN directory the hook runs whatever the preset result is, even when false is
    // returned.
    if (rescanHook_) rescanHook_(call.host);
    if (!rescanResult_) lastFailure_ = "the rescan is set to fail";
    return rescanResult_;
}

void HostOSUtil::setDeviceList(const std::string& host, const std::vector<std::string>& devices) {
    deviceLists_[host] = devices;
}

// Returns 0 after copying, -1 on failure, or the bytes needed when the buffer is null or too
// small. Devices sda and sdb with a comma make sda,sdb and need 8 with the NUL: a bufferSize of 7
// returns 8 and leaves the buffer untouched. A host without a stored list yields an empty text
// that needs 1 byte. The vendor filter applies only to the SanHost source.
int HostOSUtil::getDeviceList(const char* host, const char* vendorFilter, char separator, int bufferSize,
                              char* buffer) {
    if (deviceListFails_) {
        lastFailure_ = "the device list is set to fail";
        return -1;
    }
    if (faultOn("FailDeviceList")) {
        lastFailure_ = "[OMSOHost] FailDeviceList is set";
        EvDebug(nullptr).DebugLvl(kTag, -1, "Device list fails: [OMSOHost] FailDeviceList is set");
        return -1;
    }
    const std::vector<std::string>* list = nullptr;
    // Declared outside the try block because list points at it until the text is built.
    std::vector<std::string> san;
    const std::string dir = SanHost::configuredDir();
    if (!dir.empty()) {
        try {
            san = SanHost(dir).deviceList(host ? host : "", vendorFilter ? vendorFilter : "");
        } catch (const std::exception& e) {
            lastFailure_ = e.what();
            EvDebug(nullptr).DebugLvl(kTag, -1, "Device list of [%s] failed: %s", host && *host ? host : "this host",
                                      e.what());
            return -1;
        }
        list = &san;
    } else {
        auto it = deviceLists_.find(host ? host : "");
        if (it != deviceLists_.end()) list = &it->second;
    }
    std::string text;
    if (list) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i) text += separator;
            text += (*list)[i];
        }
    }
    if (text.size() + 1 > static_cast<std::size_t>(INT_MAX)) return -1;
    int need = static_cast<int>(text.size() + 1);
    if (!buffer || bufferSize < need) return need;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// Names are joined with commas and end in a NUL; types hold one byte per initiator and no NUL.
// Names w1 and w2 need 6 and 2 bytes. If names or types is null, the call only reports the sizes
// and returns true; if a buffer is too small, it reports them and returns false, so the caller can
// retry.
bool HostOSUtil::detectInitiators(const char* host, const char* arrayId, char* names, short* namesSize, char* types,
                                  short* typesSize, short* flag) {
    (void)arrayId;
    if (flag) *flag = 0;
    if (!namesSize || !typesSize) return false;
    if (faultOn("FailInitiators")) {
        lastFailure_ = "[OMSOHost] FailInitiators is set";
        EvDebug(nullptr).DebugLvl(kTag, -1, "Initiators fail: [OMSOHost] FailInitiators is set");
        return false;
    }
    const std::vector<std::pair<std::string, int>>* list = &initiators_;
    std::vector<std::pair<std::string, int>> san;
    const std::string dir = SanHost::configuredDir();
    if (!dir.empty()) {
        try {
            san = SanHost(dir).initiators(host ? host : "");
        } catch (const std::exception& e) {
            lastFailure_ = e.what();
            EvDebug(nullptr).DebugLvl(kTag, -1, "Initiators of [%s] failed: %s", host && *host ? host : "this host",
                                      e.what());
            return false;
        }
        list = &san;
    }
    const auto& initiators = *list;
    std::string joined;
    std::string typeBytes;
    for (std::size_t i = 0; i < initiators.size(); ++i) {
        if (i) joined += ',';
        joined += initiators[i].first;
        // Byte i of the types belongs to name i, so both must be built in the same order.
        typeBytes += static_cast<char>(initiators[i].second);
    }
    // Sizes travel as short. This one check covers the types too: n names have n - 1 commas
    // between them, so the joined text with its NUL is at least n bytes long.
    if (joined.size() + 1 > static_cast<std::size_t>(SHRT_MAX)) return false;
    short needNames = static_cast<short>(joined.size() + 1);
    short needTypes = static_cast<short>(typeBytes.size());
    if (!names || !types) {
        *namesSize = initiators.empty() ? 0 : needNames;
        *typesSize = needTypes;
        return true;
    }
    if (*namesSize < needNames || *typesSize < needTypes) {
        *namesSize = needNames;
        *typesSize = needTypes;
        return false;
    }
    std::memcpy(names, joined.c_str(), joined.size() + 1);
    std::memcpy(types, typeBytes.data(), typeBytes.size());
    *namesSize = needNames;
    *typesSize = needTypes;
    return true;
}

// On entry *length is the buffer size; on success it is the text length without the NUL, whereas
// detectInitiators counts the NUL. An initiator w1 needs a buffer of 3 and reports 2.
bool HostOSUtil::detectEsxInitiator(const char* esxHostId, const char* arrayId, char* buffer, short* length,
                                    bool* flag) {
    (void)arrayId;
    if (flag) *flag = false;
    if (!esxHostId || !buffer || !length || *length <= 0) return false;
    if (faultOn("FailInitiators")) {
        lastFailure_ = "[OMSOHost] FailInitiators is set";
        EvDebug(nullptr).DebugLvl(kTag, -1, "Initiators fail: [OMSOHost] FailInitiators is set");
        return false;
    }
    std::string initiator;
    const std::string dir = SanHost::configuredDir();
    if (!dir.empty()) {
        try {
            // An empty name would mean this host to the other queries, so it is refused here.
            if (!*esxHostId) return false;
            auto list = SanHost(dir).initiators(esxHostId);
            if (list.empty()) {
                lastFailure_ = std::string("ESX server ") + esxHostId + " has no initiator";
                return false;
            }
            // Only the first initiator is reported, even if the server has more.
            initiator = list.front().first;
        } catch (const std::exception& e) {
            lastFailure_ = e.what();
            EvDebug(nullptr).DebugLvl(kTag, -1, "Initiator of ESX server [%s] failed: %s", esxHostId, e.what());
            return false;
        }
    } else {
        auto it = esxInitiators_.find(esxHostId);
        if (it == esxInitiators_.end()) {
            lastFailure_ = std::string("no initiator is set for ESX server ") + esxHostId;
            return false;
        }
        initiator = it->second;
    }
    // *length stays as it was, so the caller learns of the failure but not of the size needed.
    if (initiator.size() + 1 > static_cast<std::size_t>(*length)) return false;
    std::memcpy(buffer, initiator.c_str(), initiator.size() + 1);
    *length = static_cast<short>(initiator.size());
    return true;
}

// Needs a host name, a descriptor in first_ and all three metadata texts before a runner is
// called. Each failure is logged and returns false with the descriptor's metadata unwritten.
bool HostOSUtil::runRemoteOperation(const char* host) {
    EvDebug dbg(nullptr);
    if (!host || !*host) {
        dbg.DebugLvl(kTag, -1, "Remote operation without a proxy host name");
        return false;
    }
    if (!first_) {
        dbg.DebugLvl(kTag, -1, "Remote operation for [%s] without a descriptor batch", host);
        return false;
    }
    RemoteRequest req;
    req.host = host;
    if (!readMetadata(first_, 91, req.context) || !readMetadata(first_, 61, req.type) ||
        !readMetadata(first_, 60, req.request)) {
        dbg.DebugLvl(kTag, -1, "Remote operation for [%s]: request metadata 91, 61 or 60 is missing", host);
        return false;
    }
    // Kept before a runner is looked up, so requests that find no runner or fail are in the list
    // as well.
    remoteRequests_.push_back(req);
    // The object's own runner comes first. The shared one is copied under the lock and called
    // after its release, so a slow runner does not block setDefaultRemoteRunner().
    RemoteRunner runner = runner_;
    if (!runner) {
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        runner = g_defaultRunner;
    }
    if (!runner) {
        dbg.DebugLvl(kTag, -1, "No remote runner configured for proxy host [%s]", host);
        return false;
    }
    std::string answer;
    bool ok = false;
    try {
        ok = runner(req, answer);
    } catch (const std::exception& e) {
        dbg.DebugLvl(kTag, -1, "Remote runner for [%s] failed: %s", host, e.what());
        return false;
    }
    if (!ok) {
        dbg.DebugLvl(kTag, -1, "Remote operation on [%s] failed", host);
        return false;
    }
    if (answer.size() > kMaxAnswerSize) {
        dbg.DebugLvl(kTag, -1, "Remote answer from [%s] of %zu bytes refused", host, answer.size());
        return false;
    }
    // The answer goes into slot 60, which the request was read from, so a caller that still needs
    // the request text must keep its own copy.
    first_->setMetadataBlob(60, answer.c_str());
    return true;
}

}  // namespace OMSO
