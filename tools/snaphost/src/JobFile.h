// The job file: a JSON document that describes the batch of snapshots the
// host hands to the plug-in, and the host around it.
//
// {
//   "hostConfig": "host.ini",                    host configuration file (INI),
//                                                 relative to the job file
//   "hostConfigValues": {"~Hostmod": {"nSymmRetry": 3}},   values set on top
//   "stateFile": "job.state",                    default: <job file>.state
//   "jobId": 7,
//   "host": {                                    (not with [OMSOHost] SanStateDir:
//                                                 the simulated SAN gives these)
//     "devices": ["/dev/sda"],                   this host's device list
//     "esxDevices": {"esx1": ["{hmdtype:vmware,...}"]},
//     "initiators": [{"name": "10000000c9aabbcc", "type": 0}],
//     "esxInitiators": {"esx1": "iqn..."}
//   },
//   "proxies": {"proxy1": "proxy1.json"},        proxy host name -> proxy job file,
//                                                 relative to the job file
//   "snapshots": [{
//     "name": "snap1",                           required, unique
//     "sourcePath": "/dev/sdb", "mappedPath": "", "esxHostId": "",
//     "status": 0, "errorCode": 0, "errorText": "", "flags": 0, "flags2": 0,
//     "engineType": 28, "replicationType": 0, "asyncReplication": false,
//     "controlHostId": 1, "smSnapId": 11,
//     "intValues": {"33": 4},                    33 = operation source,
//                                                 default 1 (4: the snapshot
//                                                 test tool, reserves nothing)
//     "snapConfig": {"SMCONFIG_NAME_HOST_DEVICE_GROUP": "dg1", "SMCONFIG_NAME_USE_SMART_CLONE_SYMM": 1},
//     "arrays": {"000197800123": "{arrayId:000197800123,engineId:28}"},
//     "cachedArrays": ["000197800123"],
//     "metadata": {"81": "..."}
//   }]
// }
//
// A proxy job (the job file of "snaphost serve-remote") names instead of
// snapshots the array it serves, with the array information texts and its
// own host configuration and job id:
//
// {
//   "hostConfig": "proxy.ini", "hostConfigValues": {...}, "jobId": 9,
//   "arrays": {"000197800123": "{arrayId:000197800123,engineId:28}"},
//   "serveArray": "000197800123",
//   "snapConfig": {"SMCONFIG_NAME_SMIS_SERVER_PORT": 5988}   optional: the
//                                                 proxy's own snap settings
//   "ignoresDeleteGuard": true   optional, for tests: serves as a proxy host
//                                of an earlier version, which never read the
//                                guard flag of a deletion's elements
// }
//
// A job for "snaphost smis" names SMI-S providers instead of snapshots
// (with the host configuration as for run):
//
// {
//   "hostConfigValues": {...},
//   "smisProviders": {"ibm": {"address": "127.0.0.1", "port": 5989,
//       "namespace": "root/ibm", "user": "admin",
//       "passwordFile": "ibm.pw",               relative to the job file; the
//                                                 password's only source: its
//                                                 first line; a regular file
//                                                 group and others cannot read
//       "ssl": false, "timeoutSecs": 0,          optional; 0 = the default
//       "maxRetries": 0}}                       tries per question, 0..100;
//                                                 optional; 0 = the default
// }
//
// "snaphost smis run" drives one snapshot object of the engine per snapshot
// that carries "smis" (the other fields of a snapshot then are the
// descriptor's: its snapConfig values reach the object as snap settings):
//
//   "snapshots": [{"name": "db", "snapConfig": {...},
//     "smis": {"provider": "ibm",                 required, a "smisProviders" name
//       "systemName": "0000020060C14A2C", "snapName": "db-snap",
//       "snapOp": 4,                              4 snapshot, 5 clone
//       "sourceDev": "6005...", "targetDev": "", "diskGroup": "mdiskgrp0",
//       "strictDiskGroup": false, "targetSettingId": "",
//       "initiatorPorts": "P1,P2",                default: the host's initiators
//       "targetPorts": "", "deviceAccess": 2,
//       the operations' arguments, each optional (the command line may
//       override them):
//       "syncOp": 4, "noWait": false,            SnapSyncOp
//       "snapType": 1,                           IsSupported (1 clone, 2 snapshot)
//       "copyType": "5",                         AttachCloneVolume
//       "label": "",                             GetSyncPathFromSource
//       "objectPath": "...", "property": "...", "value": "..."}}]
//                                                 Get/SetSnapObjectProperty
//
// "snapshots" is required unless "serveArray" or "smisProviders" is given.
// Unknown fields are errors (a misspelt field would otherwise be ignored).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace snaphost {

struct JobError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The snapshot object's parameters and the operations' arguments of one
// snapshot ("smis"); absent optional numbers are -1 where noted.
struct SmisSnapSpec {
    std::string provider;
    std::string systemName, snapName;
    int snapOp = 99;  // none
    std::string sourceDev, targetDev, diskGroup;
    bool strictDiskGroup = false;
    std::string targetSettingId;
    bool hasInitiatorPorts = false;  // else the host's initiators
    std::string initiatorPorts, targetPorts;
    int deviceAccess = 99;  // none
    // The operations' arguments.
    int syncOp = -1;  // -1: not given
    bool noWait = false;
    int snapType = -1;  // -1: from snapOp
    bool hasCopyType = false;  // else the decimal text of snapOp
    std::string copyType;
    std::string label, objectPath, property, value;
};

// The descriptor's integer value that holds the operation source, and what a
// snapshot without one in its job gets.
constexpr int kOperationSourceKey = 33;
constexpr int kDefaultOperationSource = 1;

struct SnapshotSpec {
    std::string name;
    std::string sourcePath, mappedPath, esxHostId;
    int status = 0, flags = 0, flags2 = 0;
    int errorCode = 0;  // the error the descriptor starts with
    std::string errorText;
    int engineType = 0, replicationType = 0;
    bool asyncReplication = false;
    int controlHostId = 0, smSnapId = 0;
    std::map<int, int> intValues;  // always holds kOperationSourceKey
    std::map<std::string, int> configInts;
    std::map<std::string, std::string> configStrings;
    std::map<std::string, std::string> arrays;
    std::vector<std::string> cachedArrays;
    std::map<int, std::string> metadata;
    bool hasSmis = false;
    SmisSnapSpec smis;
};

struct HostSpec {
    std::vector<std::string> devices;
    std::map<std::string, std::vector<std::string>> esxDevices;
    std::vector<std::pair<std::string, int>> initiators;
    std::map<std::string, std::string> esxInitiators;
};

// One SMI-S provider of "smisProviders". The password is not read here.
struct SmisProviderSpec {
    std::string address;
    int port = 5988;
    std::string nameSpace;
    std::string user;
    std::string passwordFile;  // resolved path
    bool ssl = false;
    int timeoutSecs = 0;
    int maxRetries = 0;
};

struct Job {
    std::string path;        // the job file
    std::string hostConfig;  // resolved path, "" = none
    std::map<std::string, std::map<std::string, std::string>> hostConfigValues;
    std::string stateFile;   // resolved path
    int jobId = 1;
    HostSpec host;
    std::vector<SnapshotSpec> snapshots;
    std::map<std::string, std::string> proxies;  // proxy host name -> resolved proxy job file
    std::map<std::string, std::string> arrays;   // array information texts of a proxy job
    std::string serveArray;                      // the array a proxy job serves
    // The snap-engine settings of the descriptor a proxy job serves with.
    std::map<std::string, int> configInts;
    std::map<std::string, std::string> configStrings;
    // A proxy job that serves deletions without their guard flag.
    bool ignoresDeleteGuard = false;
    // The SMI-S providers of "snaphost smis", by name.
    std::map<std::string, SmisProviderSpec> smisProviders;
};

// Limits on what a job file may hold.
constexpr std::size_t kMaxJobFileSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxSnapshots = 4096;
constexpr std::size_t kMaxTextLength = 32000;  // descriptor texts travel in short-sized buffers
constexpr std::size_t kMaxMetadataLength = 1024 * 1024;
constexpr std::size_t kMaxProxies = 64;
constexpr std::size_t kMaxSmisProviders = 64;

// Why readRegularFile gave no content.
struct RegularFileFault {
    enum Kind { System, NotRegular, TooLarge } kind;
    int error;  // errno, for System
};
// The content of a regular file of at most maxSize bytes, read without ever
// blocking: the path is checked before it is opened (opening a FIFO for
// reading waits for a writer), opened non-blocking and checked again on the
// open file (the path may have been replaced in between). refuse, when
// given, sees both checks and throws for a file the caller will not read.
// Throws RegularFileFault; what was read is overwritten first (the file may
// hold a secret).
std::string readRegularFile(const std::string& path, std::size_t maxSize,
                            const std::function<void(const struct stat&)>& refuse = {});

// Reads and checks a job file; throws JobError with a one-line reason.
Job loadJob(const std::string& path);
// Same, from text (path used for messages and relative paths).
Job parseJob(const std::string& text, const std::string& path);

}  // namespace snaphost
