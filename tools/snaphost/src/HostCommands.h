// The host-device subcommands of snaphost's command line: what a user tries
// first when a mapped device does not show up.
//
//   snaphost host devices    --job FILE [--esx ID]   the device list, each device with its inquiry summary
//   snaphost host rescan     --job FILE [--esx ID]   rescans all adapters
//   snaphost host initiators --job FILE [--esx ID]   the initiators (type FC or iSCSI)
//
// They use the host the job file describes (its host configuration and host
// lists), through the same utility object and device tree the plug-in gets.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "JobFile.h"

namespace CLI {
class App;
}

namespace OMSO {
class OMOSUtil;
class HostOSUtil;
}

namespace snaphost {

struct HostOptions {
    std::string action, job, esx;
};

// Adds "host" to the command line.
void addHostCommands(CLI::App& app, HostOptions& o);
bool isHostCommand(const std::string& name);
// Runs the parsed host command; returns the exit status (0, 1 when the host
// utility failed, or snaphost's usage and job-file codes).
int runHostCommand(const HostOptions& o, std::ostream& out, std::ostream& err);

// The three actions on a utility object (the tests call them directly).
int hostDevices(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err);
int hostRescan(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err);
int hostInitiators(OMSO::HostOSUtil& os, const std::string& esx, std::ostream& out, std::ostream& err);

// Gives the utility object the host the job describes (call after
// applyHostConfig).
void describeHost(const Job& job, OMSO::HostOSUtil& os);

// One device's inquiry summary as `host devices` prints it: vendor, product
// and for a Symmetrix device its array and device name, or why the inquiry
// failed (e.g. "no device: ...").
std::string deviceSummary(const std::string& device);
// This host's initiators as the utility detects them: name and type (0 FC,
// 1 iSCSI, -1 not told); false when the utility fails.
bool detectHostInitiators(OMSO::OMOSUtil& os, std::vector<std::pair<std::string, int>>& initiators);

}  // namespace snaphost
