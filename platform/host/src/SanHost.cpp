/*
 * Answers what a host sees of a simulated SAN: its device paths, its initiators, the inquiry data
 * behind one path, and the outcome of a rescan. The state lives in a directory. Device queries
 * read the node table, then weigh its nodes against the array state inside Store::view and copy
 * the results out before the callback ends. Only a rescan saves anything, and that is the node
 * table, under its lock. Where a host name is taken, an empty one means the local host and any
 * other an ESX server.
 */
#include "host/SanHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "host/OMPlatformInfo.h"
#include "simarray/cputime.h"
#include "simarray/hostnodes.h"
#include "simarray/presentation.h"
#include "simarray/store.h"

namespace OMSO {

namespace {

using simarray::HostNode;
using simarray::State;

// Two zero-padded digits per byte, so {0x0A, 0xFF} gives "0AFF".
std::string upperHex(const std::vector<unsigned char>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// The filter is a prefix and ignores case: "em" accepts "EMC", while "EMCX" is longer than that
// vendor and is refused. An empty filter accepts any vendor.
bool vendorMatches(const std::string& vendor, const std::string& filter) {
    if (filter.empty()) return true;
    if (vendor.size() < filter.size()) return false;
    for (std::size_t i = 0; i < filter.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(vendor[i])) != std::toupper(static_cast<unsigned char>(filter[i])))
            return false;
    return true;
}

// Null when the array or the device is gone. The result belongs to the state, so use it only
// inside the view callback that supplied s.
const simarray::Device* deviceOf(const State& s, const HostNode& n) {
    const simarray::Array* a = s.findArray(n.array);
    return a ? simarray::findDevice(*a, n.device) : nullptr;
}

// The inquiry data of a node whose path the host sees; a dead node when the
// device cannot be described (gone, or not presentable).
DeviceInquiry nodeInquiry(const State& s, const HostNode& n, bool alive) {
    DeviceInquiry d;
    const simarray::Array* a = s.findArray(n.array);
    // The array pointer is tested before it is dereferenced, and the build, which fills d, comes
    // last.
    if (!alive || !a || !simarray::findDevice(*a, n.device) ||
        !OmDeviceTree::buildSymmetrixInquiry(n.array, n.device, a->microcode, d)) {
        // Drops whatever a failed build may have left in d, so that a dead node carries no
        // half-filled inquiry.
        d = DeviceInquiry();
        d.dead = true;
    }
    return d;
}

// The initiators a rescan of `hbas` on `host` uses (all of the host's when
// none are named).
std::vector<std::string> rescanInitiators(const State& s, const std::string& host,
                                          const std::vector<std::string>& hbas) {
    std::vector<std::string> all = simarray::hostInitiators(s, host);
    if (hbas.empty()) return all;
    std::vector<std::string> out;
    // Naming both an adapter and one of its ports must not list that port twice.
    auto add = [&](const std::string& w) {
        if (!w.empty() && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    };
    for (const auto& name : hbas) {
        const std::string w = simarray::normalizeWwn(name);
        bool known = false;
        if (host.empty()) {
            // An adapter's own WWN stands for all its ports: with ports P1 and P2, naming the
            // adapter adds both, while naming P1 adds P1 alone. An adapter without ports is its
            // own initiator.
            for (const auto& hba : s.host.hbas) {
                if (!w.empty() && simarray::normalizeWwn(hba.wwn) == w) {
                    known = true;
                    if (hba.ports.empty()) add(w);
                    for (const auto& p : hba.ports) add(simarray::normalizeWwn(p));
                }
                for (const auto& p : hba.ports)
                    if (!w.empty() && simarray::normalizeWwn(p) == w) {
                        known = true;
                        add(w);
                    }
            }
            // An iSCSI adapter: rescanned, but it sees nothing on this SAN.
            known = known || std::find(s.host.iscsiNames.begin(), s.host.iscsiNames.end(), name) !=
                                 s.host.iscsiNames.end();
        } else if (!w.empty() && std::find(all.begin(), all.end(), w) != all.end()) {
            // For an ESX server only the initiators themselves are accepted; there is no expansion
            // from adapter to ports.
            known = true;
            add(w);
        }
        // One unknown name refuses the whole rescan, even if the names before it were good.
        if (!known)
            throw std::runtime_error("[" + name + "] is not an adapter of " +
                                     (host.empty() ? std::string("this host") : "ESX server " + host));
    }
    // Can be empty although hbas was not, when only iSCSI adapters were named. That means no
    // initiators, not all of them.
    return out;
}

std::vector<std::string> deviceListOf(const simarray::NodeTable& table, const State& s, const std::string& host,
                                      const std::string& vendorFilter) {
    std::vector<std::string> out;
    if (host.empty()) {
        // Local nodes are listed whether or not they are still alive; device() tells which are
        // dead.
        for (const auto& n : simarray::hostNodes(table, s, host))
            if (vendorMatches("EMC", vendorFilter)) out.push_back(n.name);
        for (const auto& o : s.host.otherDevices)
            if (vendorMatches(o.vendor, vendorFilter)) out.push_back(o.pdev);
        return out;
    }
    // The rows are computed once and reused for each node's visibility test below.
    const auto rows = simarray::visibleRows(s, simarray::hostInitiators(s, host));
    if (!vendorMatches("EMC", vendorFilter)) return out;
    for (const auto& n : simarray::hostNodes(table, s, host)) {
        if (!simarray::nodeAlive(s, n, rows, host)) continue;
        DeviceInquiry d = nodeInquiry(s, n, true);
        const simarray::Device* dev = deviceOf(s, n);
        // An ESX entry is built from the inquiry and the device's WWN, so a node lacking either
        // cannot be listed.
        if (d.dead || !dev) continue;
        out.push_back("{hmdtype:vmware,standardinqury:" + upperHex(d.standard) + ",lunuuid:0200000000" + dev->wwn +
                      "53594d4d4554}");
    }
    return out;
}

std::atomic<unsigned long long> g_ownCpuNs{0};
// Nesting depth per thread, so that threads working at the same time do not disturb each other's
// count.
thread_local int t_ownCpuDepth = 0;

}  // namespace

// Every member's work is the simulated SAN's: its thread CPU time is counted
// (ownCpuNs).
#define SAN_HOST_OWN_CPU() simarray::CpuScope sanHostOwnCpu_(g_ownCpuNs, t_ownCpuDepth)

unsigned long long SanHost::ownCpuNs() {
    // Relaxed order is enough: the total is read on its own and no other data depends on it.
    return g_ownCpuNs.load(std::memory_order_relaxed);
}

// The string stays empty unless the setting fills it, and the constructor refuses an empty
// directory.
std::string SanHost::configuredDir() {
    std::string dir;
    OMPlatformInfo().getString("OMSOHost", "SanStateDir", dir);
    return dir;
}

SanHost::SanHost(std::string stateDir) : dir_(std::move(stateDir)) {
    SAN_HOST_OWN_CPU();
    if (dir_.empty()) throw std::runtime_error("no SAN state directory");
    // A missing directory is a configuration error, not an empty SAN.
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("SAN state directory '" + dir_ + "' does not exist");
}

std::vector<std::string> SanHost::deviceList(const std::string& host, const std::string& vendorFilter) const {
    SAN_HOST_OWN_CPU();
    const simarray::NodeTable table = simarray::readNodeTable(dir_);
    std::vector<std::string> out;
    // The state is only at hand during the callback, so the result is built as plain strings in
    // out.
    simarray::Store(dir_).view([&](const State& s, uint64_t) { out = deviceListOf(table, s, host, vendorFilter); });
    return out;
}

// The number in each pair tells the kind: 0 for a WWN initiator, 1 for an iSCSI name. iSCSI names
// are reported for the local host only.
std::vector<std::pair<std::string, int>> SanHost::initiators(const std::string& host) const {
    SAN_HOST_OWN_CPU();
    std::vector<std::pair<std::string, int>> out;
    simarray::Store(dir_).view([&](const State& s, uint64_t) {
        for (const auto& w : simarray::hostInitiators(s, host)) out.emplace_back(w, 0);
        if (host.empty())
            for (const auto& n : s.host.iscsiNames) out.emplace_back(n, 1);
    });
    return out;
}

SanHost::RescanReport SanHost::rescan(const std::string& host, const std::vector<std::string>& hbas,
                                      const std::vector<std::string>& remove) const {
    SAN_HOST_OWN_CPU();
    // The node table's lock first, the store's (inside view) after it.
    simarray::NodeTableLock lock(dir_);
    simarray::NodeTable table = lock.load();
    simarray::RescanOutcome outcome;
    simarray::Store(dir_).view([&](const State& s, uint64_t) {
        const std::vector<std::string> initiators = rescanInitiators(s, host, hbas);
        outcome = simarray::rescanHost(table, s, host, initiators, remove);
    });
    // Reached only if the view ended without an exception, so an unknown adapter name leaves the
    // saved table as it was.
    lock.save(table);
    RescanReport r;
    for (const auto& n : outcome.added) r.added.push_back(n.name);
    r.removed = std::move(outcome.removed);
    r.notPresented = std::move(outcome.notPresented);
    return r;
}

// Looks among the local nodes first, then among the host's other devices. An empty result means
// the path is unknown, whereas a known path that cannot be reached gives an inquiry marked dead.
std::optional<DeviceInquiry> SanHost::device(const std::string& path) const {
    SAN_HOST_OWN_CPU();
    const simarray::NodeTable table = simarray::readNodeTable(dir_);
    // Only the node asked for: its path's visibility, not every device's.
    std::optional<DeviceInquiry> out;
    simarray::Store(dir_).view([&](const State& s, uint64_t) {
        if (const auto n = simarray::localNodeNamed(table, s, path)) {
            out = nodeInquiry(
                s, *n, simarray::nodeAlive(s, *n, simarray::localInitiators(s.host), simarray::localHostKey()));
            return;
        }
        for (const auto& o : s.host.otherDevices) {
            if (o.pdev != path) continue;
            DeviceInquiry d = OmDeviceTree::buildOtherInquiry(o.vendor, o.product);
            // Unlike a dead node, such a device keeps its vendor and product data.
            if (o.inquiryStatus != 0) d.dead = true;
            out = d;
            return;
        }
    });
    return out;
}

}  // namespace OMSO
