// Admin interface of the simulated SMI-S provider: fault knobs, request log
// and counters as JSON. Served over HTTP by SimServer (when enabled) and
// driven by `smis-sim ctl`.
//
//   GET    /admin/log        {"requests":[{sequence, connection, operation, extrinsic,
//                             namespace, object, params:[{name,type,isArray,isNull,value}],
//                             httpStatus, cimStatus, fault}]}   fault: "drop", "lost", "kill", "kill-before",
//                             "http=503", "cim=6"
//                             when an injected fault failed the request, else ""
//   DELETE /admin/log        clear the log
//   GET    /admin/counters   {"connections":N,"requests":N,"cimRequests":N}
//   DELETE /admin/counters   reset the counters
//   GET    /admin/faults     the current fault state
//   POST   /admin/faults     one or more of
//                              {"httpError":{"status":503,"count":2}}
//                              {"unauthorized":{"count":1}}
//                              {"delay":{"ms":3000,"count":1}}      count -1: every request
//                              {"drop":{"count":1}}
//                              {"cimError":{"code":6,"description":"...","operation":"GetInstance",
//                                           "class":"CIM_StorageVolume","path":"...","count":1}}
//                              {"refuseConnections":true}
//   DELETE /admin/faults     clear every fault and listen again
//                              {"faultAt":{"at":3,"kind":"drop"|"lost"|"kill"|"kill-before"|"http=503"|"cim=6",
//                                          "operation":"...",
//                                          "class":"...","path":"..."}}  the at-th matching request from now
//                                  fails once
//   POST   /admin/checkpoint the provider's whole state kept in memory (body {"name": NAME}, optional:
//                            one of a few named checkpoints; with a state directory the
//                            simulated SAN's arrays and host too)
//   POST   /admin/rollback   that state back; armed faults and the request log cleared (409 without
//                            a checkpoint)
//   POST   /admin/changes    {"namespace":NS,"name":NAME} (name optional: the default checkpoint) what
//                            changed in NS since that checkpoint, as text (Provider::changesSince): "- "
//                            and "+ " before the dump lines of instances gone, made or changed, "- show "
//                            and "+ show " before the `show` lines lost and gained (409 without that
//                            checkpoint)
//   POST   /admin/fixtures   one more fixture document (the format of Fixtures.h); answers what it added,
//                            {"loaded": [{"namespace", "classes", "instances"}, ...]}
//   GET    /admin/options    {"assocUnknownClassError":5,"assocMissingObjectError":0,"jobPolls":0,
//                             "hardwareIdCollectionName":"","copyPolls":2,"fujitsuGenericRelations":0,
//                             "lowerCaseNames":0}
//   POST   /admin/options    change any of them (association errors 0: an empty answer;
//                            jobPolls: polls of the jobs SAN-changing methods start, 0: none)
//   POST   /admin/replication one of
//                              {"show":"root/tpd","text":true}  volumes (ids, pool, content, views) and
//                                  relations (ends, class, types, state): JSON, or a line each
//                              {"write":{"namespace":NS,"volume":V,"content":TEXT}}  a volume's content
//                              {"syncState":{"namespace":NS,"source":V,"target":V,"state":N,"copyRate":R}}
//                            volumes by path text, DeviceID, Name or ElementName
//   POST   /admin/twin       {"namespace":NS,"system":NAME,"twin":NAME} (twin optional: NAME + "9")
//                            copies the system's instances under the twin (Twin.h), answers
//                            {"twin":NAME,"lines":["<original path> -> <twin path>", ...]}
//   GET    /admin/results    {"results":[...]} the scripted method results still queued
//   POST   /admin/results    queue one result or a list (the format of Jobs.h), answers the queue
//   DELETE /admin/results    drop every queued result
#pragma once

#include <smissim/RequestLog.h>

#include <nlohmann/json.hpp>

#include <string>

namespace smissim {

class SimServer;

struct AdminReply {
    int status = 200;
    std::string body;
};

AdminReply runAdmin(SimServer& server, const std::string& method, const std::string& path,
                    const std::string& body);

nlohmann::json toJson(const LoggedRequest& entry);
nlohmann::json toJson(const Counters& counters);

}  // namespace smissim
