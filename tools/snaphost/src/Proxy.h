// The proxy host: how snaphost runs a remote operation in another process on
// another host's configuration, and that other process's side.
//
// Caller side (the runner registered on a batch's HostOSUtil): for a proxy
// host name the job file names under "proxies", start
//
//   snaphost serve-remote --job <proxy job> [--plugin P] [--entry NAME]
//
// as an argument vector (no shell), write {"context", "type", "request"}
// (metadata 91, 61, 60) as JSON to its standard input and read
// {"result": bool, "answer": text} from its standard output. The child gets
// the caller's environment without OMSO_HOST_CONFIG, so it runs on the proxy
// job's host configuration only. The call is bounded by
// [OMSOHost] RemoteTimeoutMs (default 600000) and its answer by
// [OMSOHost] RemoteMaxAnswer (bytes; default and upper bound
// HostOSUtil::kMaxAnswerSize); the child's process group is
// killed when the call ends, so nothing it started outlives it. Every
// failure (unknown proxy, time-out, crash, non-zero exit, malformed or
// oversized answer) makes runRemoteOperation false with one host debug line;
// the context text (which carries the SMI-S password) is never logged.
//
// Server side (serveRemote): read the proxy job and the request, bounded and
// checked, before loading anything (malformed: exit 65 with one line); then
// apply the proxy job's host configuration (its catalogue defaulting beside
// its state file), load the plug-in, call the entry
// point (default symm_execSnapEngineOp) with a one-descriptor batch that
// carries metadata 91, 61 and 60, the served array's information text and the
// proxy job's snap settings, and write the answer (metadata 60 afterwards) as
// JSON.
#pragma once

#include <iosfwd>
#include <string>

#include "JobFile.h"
#include "host/SnapInfo.h"

namespace snaphost {

// The default of [OMSOHost] RemoteTimeoutMs.
constexpr long long kDefaultRemoteTimeoutMs = 600000;
// Longest request text (metadata 60) and context (metadata 91) taken.
constexpr std::size_t kMaxRemoteRequest = OMSO::HostSnapInfo::kMaxMetadataSize;
constexpr std::size_t kMaxRemoteContext = 1024 * 1024;
// Longest request document serve-remote reads: the texts plus their escapes.
constexpr std::size_t kMaxRemoteEnvelope = 2 * (kMaxRemoteRequest + kMaxRemoteContext) + 64 * 1024;

struct ProxySettings {
    std::string program;  // the program to start with serve-remote's arguments ("" = this program)
    std::string plugin;   // passed on as --plugin when not empty
    std::string entry;    // passed on as --entry when not empty
};

// The runner that "snaphost run" registers on its batch for the job's proxies.
OMSO::RemoteRunner makeProxyRunner(const Job& job, const ProxySettings& settings);

// This program's own path (/proc/self/exe).
std::string selfProgram();

// "snaphost serve-remote": reads the request from inFd, writes the answer to
// outFd, one-line errors to err; returns the exit status.
int serveRemote(const std::string& proxyJob, const std::string& plugin, const std::string& entry, int inFd,
                int outFd, std::ostream& err);

}  // namespace snaphost
