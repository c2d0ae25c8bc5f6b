// The host as the simulated SAN shows it ("SAN mode"): with
//
//   [OMSOHost]
//   SanStateDir = DIR      the simulated SAN's state directory (its SYMSIM_DIR)
//
// the device tree's devices and HostOSUtil's device lists, initiators and
// rescans come from that state: the local host is the SAN's host document
// (HBAs, iSCSI names, devices of other storage), an ESX server one of its
// "esxServers" ({id, initiator}). Device nodes live in the SAN state's node
// table (simarray/hostnodes.h): a rescan gives each newly visible path a
// node "/dev/simsdN"; nothing is created under the real /dev.
//
// Without SanStateDir the device tree has no devices of its own and
// HostOSUtil answers from the lists it was given.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/OmDeviceTree.h"

namespace OMSO {

class SanHost {
public:
    // The SAN state directory the host configuration names; empty when SAN
    // mode is off.
    static std::string configuredDir();

    // CPU time (nanoseconds) the threads of this process have spent inside
    // SanHost's members: the simulated SAN's share of a host's work, which a
    // program measuring the plug-in's own CPU time subtracts.
    static unsigned long long ownCpuNs();

    explicit SanHost(std::string stateDir);

    // Every member throws std::runtime_error (with the reason) when the
    // state cannot be read, or names an unknown ESX server.

    // The device list of a host ("" = the local host, else an ESX id).
    // Local: the node names (oldest first), then the devices of other
    // storage; with a vendor filter only devices of that vendor (nodes are
    // "EMC"). ESX: one "{hmdtype:vmware,standardinqury:<hex>,lunuuid:<text>}"
    // entry per node whose path the server still sees.
    std::vector<std::string> deviceList(const std::string& host, const std::string& vendorFilter) const;
    // Local initiators: the HBA port WWNs (type 0), then the iSCSI names
    // (type 1). An ESX server: its initiator (type 0).
    std::vector<std::pair<std::string, int>> initiators(const std::string& host) const;

    struct RescanReport {
        std::vector<std::string> added;         // node names made
        std::vector<std::string> removed;       // node names dropped
        std::vector<std::string> notPresented;  // paths left without a node, why
    };
    // Rescans the HBAs named (their WWN, a port WWN or an iSCSI name; none =
    // all) of a host, first dropping the nodes named in `remove`. A name
    // that is no initiator of the host fails the rescan.
    RescanReport rescan(const std::string& host, const std::vector<std::string>& hbas,
                        const std::vector<std::string>& remove) const;

    // What the local host's device at `path` answers: a node (its INQUIRY
    // fails when its path is gone) or a device of other storage; nothing for
    // an unknown path.
    std::optional<DeviceInquiry> device(const std::string& path) const;

private:
    std::string dir_;
};

}  // namespace OMSO
