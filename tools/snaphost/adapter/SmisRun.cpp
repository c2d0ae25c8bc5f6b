// "snaphost smis run": one snapshot object of the plug-in's engine per
// snapshot, driven as a C++ host drives it. The object is made from the
// job's parameters and the fields the host kept of it after the last run
// (so a run goes on where that one stopped, as one long-lived object
// would), the host's descriptor is attached to it and to its connection,
// the operations are called in order through the object's virtual table,
// and every field worth keeping goes back to the host.
//
// The operations it knows are the rows of kOperations (the names of
// SNAPHOST_SMIS_OPERATIONS): the results that count as success and what
// each result means.
#include "SmisAdapterApi.h"

#include "OmCimConnection.h"
#include "OmCimom.h"
#include "OmSmisSnapshot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using OM_SMIS_SNAP::Snapshot;
using Fields = std::map<std::string, std::string>;
using Values = std::vector<std::string>;

// What the job and the command line give an operation.
struct Arguments {
    int syncOp = -1;
    bool noWait = false;
    int snapType = -1;
    std::string copyType;
    std::string label, objectPath, property, value;
};

struct Meaning {
    int result;
    const char* text;
};

struct Operation {
    const char* name;
    std::vector<int> success;  // the results that count as success
    std::vector<Meaning> meanings;
    int (*run)(Snapshot& snap, const Arguments& args, Values& values);
    // Success needs besides that no error was reported and no login was
    // refused (an answer of 0 also comes from a failed question).
    bool answerOnlyWithoutError = false;
};

int RunRestore(Snapshot& s, const Arguments&, Values&) {
    // The object restores only as operation 6; the snapshot's own
    // operation is put back afterwards.
    const int op = s.m_SnapOp;
    s.m_SnapOp = OM_SMIS_SNAP::SNAP_OP_RESTORE;
    const int r = s.SnapRestore(0);
    s.m_SnapOp = op;
    return r;
}

int RunIsSupported(Snapshot& s, const Arguments& a, Values&) {
    int type = a.snapType;
    if (type < 0) type = s.m_SnapOp == OM_SMIS_SNAP::SNAP_OP_CLONE ? OMSO::SNAP_TYPE_CLONE : OMSO::SNAP_TYPE_SNAPSHOT;
    return s.IsSupported(static_cast<OMSO::SNAP_TYPE>(type));
}

int RunAttachClone(Snapshot& s, const Arguments& a, Values&) {
    return s.AttachCloneVolume(a.copyType.empty() ? std::to_string(s.m_SnapOp) : a.copyType);
}

const Operation kOperations[] = {
    {"PrepareSnap", {1}, {{1, "prepared"}, {2, "preparation failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.PrepareSnap(); }},
    {"SnapCreate", {5}, {{5, "created"}, {6, "creation failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.SnapCreate(); }},
    {"UnprepareSnap", {0}, {{0, "nothing to undo"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.UnprepareSnap(); }},
    {"SnapRestore", {22}, {{22, "restored"}, {23, "restore failed"}}, RunRestore},
    {"MapSnap", {0}, {{0, "mapped"}, {1, "mapping failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.MapSnap(); }},
    {"UnmapSnap", {0}, {{0, "unmapped (or was not mapped)"}, {1, "unmapping failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.UnmapSnap(); }},
    {"SnapDelete", {20}, {{20, "deleted (or already gone)"}, {21, "deletion failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.SnapDelete(); }},
    {"IsSupported", {1}, {{1, "supported"}, {0, "not supported (or the question failed)"}}, RunIsSupported},
    {"IsSnapMapped", {9, 10, 14},
     {{9, "mapped to these ports"}, {10, "mapped to another host"}, {14, "not mapped"}, {0, "no answer"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.IsSnapMapped(); }},
    {"GetSnapStatus", {0, 24}, {{24, "target gone"}, {0, "target not known to be gone"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.GetSnapStatus(); }, true},
    {"SnapSyncOp", {5}, {{5, "done"}, {6, "failed"}, {23, "invalid parameters"}},
     [](Snapshot& s, const Arguments& a, Values&) {
         return s.SnapSyncOp(static_cast<std::uint16_t>(a.syncOp < 0 ? 0 : a.syncOp), a.noWait);
     }},
    {"CreateCloneVolume", {1}, {{1, "volume created"}, {0, "creation failed"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.CreateCloneVolume(); }},
    {"AttachCloneVolume", {1}, {{1, "attached"}, {0, "attach failed"}}, RunAttachClone},
    {"DetachSnap", {20, 0}, {{20, "detached"}, {21, "detach failed"}, {0, "target already gone"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.DetachSnap(); }},
    {"CheckArrayExistence", {0},
     {{0, "system and source exist"}, {2, "source volume missing"}, {1, "system missing (or the question failed)"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.CheckArrayExistence(); }},
    // The lookups: a relation's target per line ("Name=path") of the
    // source's relations whose target's ElementName holds the label.
    {"GetSyncPathFromSource", {0}, {{0, "relations read"}, {-1, "no relation (or the lookup failed)"}},
     [](Snapshot& s, const Arguments& a, Values& values) {
         std::map<std::string, std::string> targets;
         const int r = s.GetSyncPathFromSource(targets, false, a.label);
         for (const auto& kv : targets) values.push_back(kv.first + "=" + kv.second);
         return r;
     }},
    {"GetSyncPathFromTarget", {0},
     {{0, "relation found"}, {1, "no relation"}, {-1, "several relations (or the lookup failed)"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.GetSyncPathFromTarget(); }},
    {"GetSyncPathFromTargetAndSource", {0},
     {{0, "relation found"}, {1, "no relation"}, {-1, "several, another source's (or the lookup failed)"}},
     [](Snapshot& s, const Arguments&, Values&) { return s.GetSyncPathFromTargetAndSource(); }},
    // The property's value is the one value line; an empty one reads as -1.
    {"GetSnapObjectProperty", {0}, {{0, "read"}, {-1, "empty (or the read failed)"}},
     [](Snapshot& s, const Arguments& a, Values& values) {
         const std::string v = s.GetSnapObjectProperty(a.objectPath, a.property);
         if (v.empty()) return -1;
         values.push_back(v);
         return 0;
     }},
    {"SetSnapObjectProperty", {0}, {{0, "updated"}, {-1, "update failed"}},
     [](Snapshot& s, const Arguments& a, Values&) { return s.SetSnapObjectProperty(a.objectPath, a.property, a.value); }},
};

const Operation* FindOperation(const char* name) {
    for (const Operation& op : kOperations)
        if (std::strcmp(op.name, name) == 0) return &op;
    return nullptr;
}

// The first result of the operation's table that is no success.
int FailureOf(const Operation& op) {
    for (const Meaning& m : op.meanings)
        if (std::find(op.success.begin(), op.success.end(), m.result) == op.success.end()) return m.result;
    return -1;
}

const char* MeaningOf(const Operation& op, int result) {
    for (const Meaning& m : op.meanings)
        if (m.result == result) return m.text;
    return "unexpected result";
}

void Say(snaphost_smis_line line, void* context, const std::string& text) {
    if (line != nullptr) line(context, text.c_str());
}

Fields ToMap(int count, const snaphost_smis_field* fields) {
    Fields out;
    for (int i = 0; fields != nullptr && i < count; ++i)
        if (fields[i].name != nullptr) out[fields[i].name] = fields[i].value != nullptr ? fields[i].value : "";
    return out;
}

std::string Get(const Fields& f, const char* name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

// A decimal integer within [low, high]; false when the text is anything else.
bool ParseInt(const std::string& text, long low, long high, long& out) {
    if (text.empty() || text.size() > 20) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Reads a number field that may be absent (fallback); false with the reason.
bool Number(const Fields& f, const char* name, long low, long high, long fallback, long& out, std::string& why) {
    auto it = f.find(name);
    if (it == f.end() || it->second.empty()) {
        out = fallback;
        return true;
    }
    if (ParseInt(it->second, low, high, out)) return true;
    why = std::string("'") + name + "' must be a number within " + std::to_string(low) + ".." + std::to_string(high);
    return false;
}

bool Flag(const Fields& f, const char* name) {
    const std::string v = Get(f, name);
    return v == "1" || v == "true";
}

// The fields the host keeps of an object: every public field an operation
// fills, never a secret.
void KeepFields(const Snapshot& s, snaphost_smis_field_fn kept, void* context) {
    if (kept == nullptr) return;
    auto put = [&](const char* name, const std::string& value) { kept(context, name, value.c_str()); };
    put("status", std::to_string(s.m_Status));
    put("lastError", std::to_string(s.m_LastError));
    put("lastErrorMsg", s.m_LastErrorMsg);
    put("sourceDev", s.m_SourceDev);
    put("targetDev", s.m_TargetDev);
    put("sourceDevPath", s.m_SourceDevPath);
    put("targetDevPath", s.m_TargetDevPath);
    put("servicePath", s.m_ServicePath);
    put("targetSettingPath", s.m_TargetSettingPath);
    put("targetDGPath", s.m_TargetDGPath);
    put("syncPath", s.m_SyncPath);
    put("sourceFriendlyName", s.m_SourceFriendlyName);
    put("targetFriendlyName", s.m_TargetFriendlyName);
    // A creation of a named volume not known to have succeeded (see
    // SmisCreationRecord): kept before it is sent, and after it unless it
    // succeeded.
    const SmisCreationRecord& record = s.CreationRecord();
    if (record.Held()) {
        put("creationSource", s.m_SourceDev);
        put("creationSystem", record.system);
        put("creationName", record.name);
        put("creationBefore", std::to_string(record.before.size()));
        for (std::size_t i = 0; i < record.before.size(); ++i)
            put(("creationBefore." + std::to_string(i)).c_str(), record.before[i]);
    }
    // The last restore sent (see SmisRestoreRecord).
    const SmisRestoreRecord& restore = s.RestoreRecord();
    if (restore.Held()) {
        put("restoreRelation", restore.relation);
        put("restoreAsked", restore.asked);
    }
    put("preparedArgs", std::to_string(s.m_PreparedArgs.size()));
    for (std::size_t i = 0; i < s.m_PreparedArgs.size(); ++i)
        put(("preparedArgs." + std::to_string(i)).c_str(), s.m_PreparedArgs[i]);
}

// Hands every field to keep of the object to the host to keep now (before a
// creation is sent); whether it kept them.
bool KeepNow(const Snapshot& s, snaphost_smis_fields_fn keepNow, void* context) {
    std::vector<std::pair<std::string, std::string>> fields;
    KeepFields(
        s,
        [](void* into, const char* name, const char* value) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(into)->emplace_back(name, value);
        },
        &fields);
    std::vector<snaphost_smis_field> out;
    for (const auto& kv : fields) out.push_back({kv.first.c_str(), kv.second.c_str()});
    return keepNow(context, static_cast<int>(out.size()), out.data()) == 1;
}

// The record of a clone volume's creation whose outcome was unknown, as the
// host kept it (outside input: bounded and checked). One of another source
// is no record of this creation: dropped.
bool ReadCreationRecord(Snapshot& s, const Fields& k, std::string& why) {
    SmisCreationRecord record;
    record.name = Get(k, "creationName");
    long n = 0;
    if (!Number(k, "creationBefore", 0, 256, 0, n, why)) return false;
    if (record.name.empty()) {
        s.RecordCreations(false);
        return true;
    }
    record.system = Get(k, "creationSystem");
    for (long i = 0; i < n; ++i) record.before.push_back(Get(k, ("creationBefore." + std::to_string(i)).c_str()));
    std::size_t size = record.name.size() + record.system.size();
    for (const std::string& p : record.before) size += p.size();
    if (size > 256 * 1024 || record.system.empty()) {
        why = "'creation...' is no record of a creation (no system, or more than 256 KiB)";
        return false;
    }
    if (Get(k, "creationSource") != s.m_SourceDev) record = SmisCreationRecord();
    s.RecordCreations(false, std::move(record));
    return true;
}

// The record of the last restore sent, as the host kept it (outside input:
// bounded and checked). A record an earlier version kept ("restoreCopyState")
// is still read: its relation, no time.
bool ReadRestoreRecord(Snapshot& s, const Fields& k, std::string& why) {
    SmisRestoreRecord record;
    record.relation = Get(k, "restoreRelation");
    record.asked = Get(k, "restoreAsked");
    long copyState = 0;
    if (!Number(k, "restoreCopyState", 0, 65535, 0, copyState, why)) return false;
    if (record.relation.size() > 64 * 1024 || record.asked.size() > 64) {
        why = "'restoreRelation' is no relation (more than 64 KiB), or 'restoreAsked' no time";
        return false;
    }
    s.RecordRestores(false, record.relation.empty() ? SmisRestoreRecord() : record);
    return true;
}

// Puts the kept fields back into a fresh object (after SetSnapInfo and
// SetSnapViewInfo, which the paths already went through).
bool RestoreFields(Snapshot& s, const Fields& k, std::string& why) {
    long n = 0;
    if (!Number(k, "status", INT_MIN, INT_MAX, 0, n, why)) return false;
    s.m_Status = static_cast<int>(n);
    if (!Number(k, "lastError", INT_MIN, INT_MAX, 0, n, why)) return false;
    s.m_LastError = static_cast<int>(n);
    s.m_LastErrorMsg = Get(k, "lastErrorMsg");
    s.m_SyncPath = Get(k, "syncPath");
    s.m_SourceFriendlyName = Get(k, "sourceFriendlyName");
    s.m_TargetFriendlyName = Get(k, "targetFriendlyName");
    if (!Number(k, "preparedArgs", 0, 64, 0, n, why)) return false;
    s.m_PreparedArgs.clear();
    for (long i = 0; i < n; ++i) s.m_PreparedArgs.push_back(Get(k, ("preparedArgs." + std::to_string(i)).c_str()));
    return ReadCreationRecord(s, k, why) && ReadRestoreRecord(s, k, why);
}

// Fills the object from the provider, the job's parameters and the kept
// fields; false with the reason for a parameter that is no valid value.
bool Build(Snapshot& s, const snaphost_smis_provider& provider, const Fields& p, const Fields& k, Arguments& args,
           std::string& why, bool& keptFault) {
    long snapOp = 0, access = 0, syncOp = 0, snapType = 0;
    if (!Number(p, "snapOp", INT_MIN, INT_MAX, OM_SMIS_SNAP::SNAP_OP_NONE, snapOp, why) ||
        !Number(p, "deviceAccess", SHRT_MIN, SHRT_MAX, OM_SMIS_SNAP::DEVICE_ACCESS_NONE, access, why) ||
        !Number(p, "syncOp", -1, 65535, -1, syncOp, why) || !Number(p, "snapType", INT_MIN, INT_MAX, -1, snapType, why))
        return false;

    {
        OM_SMIS_SNAP::OmArrayParams a;
        a.m_Name = provider.address != nullptr ? provider.address : "";
        a.m_Address = a.m_Name;
        a.m_Port = provider.port;
        a.m_NameSpace = provider.nameSpace != nullptr ? provider.nameSpace : "";
        a.m_UserName = provider.user != nullptr ? provider.user : "";
        a.m_Password = provider.password != nullptr ? provider.password : "";
        a.m_UseSSL = provider.ssl != 0;
        if (provider.timeoutSecs > 0)
            a.m_TimeoutSecs = static_cast<short>(provider.timeoutSecs > OM_CIMOM_MAX_TIMEOUT_SECS ? OM_CIMOM_MAX_TIMEOUT_SECS
                                                                                                 : provider.timeoutSecs);
        if (provider.maxRetries > 0)
            a.m_MaxRetries = static_cast<short>(provider.maxRetries > 32767 ? 32767 : provider.maxRetries);
        a.m_SystemName = Get(p, "systemName");
        s.SetArrayInfo(a);
        std::fill(a.m_Password.begin(), a.m_Password.end(), '\0');
    }

    // What an earlier run found wins over the job for the fields it fills.
    auto keptOr = [&](const char* name) {
        const std::string kept = Get(k, name);
        return kept.empty() ? Get(p, name) : kept;
    };
    const std::string targetDev = keptOr("targetDev");
    OM_SMIS_SNAP::OmSnapParams sp;
    sp.systemName = Get(p, "systemName");
    sp.snapName = Get(p, "snapName");
    sp.snapOp = static_cast<int>(snapOp);
    sp.sourceDev = Get(p, "sourceDev").empty() ? Get(k, "sourceDev") : Get(p, "sourceDev");
    sp.targetDev = targetDev;
    sp.diskGroup = Get(p, "diskGroup");
    sp.strictDiskGroup = Flag(p, "strictDiskGroup");
    sp.targetSettingId = Get(p, "targetSettingId");
    sp.servicePath = Get(k, "servicePath");
    sp.sourceDevPath = Get(k, "sourceDevPath");
    sp.targetDevPath = Get(k, "targetDevPath");
    sp.targetDGPath = Get(k, "targetDGPath");
    sp.targetSettingPath = Get(k, "targetSettingPath");
    s.SetSnapInfo(sp);

    OM_SMIS_SNAP::OmSnapViewParams vp;
    vp.targetDev = targetDev;
    vp.targetDevPath = Get(k, "targetDevPath");
    vp.initiatorPorts = Get(p, "initiatorPorts");
    vp.targetPorts = Get(p, "targetPorts");
    vp.deviceAccess = static_cast<std::int16_t>(access);
    s.SetSnapViewInfo(vp);

    if (!RestoreFields(s, k, why)) {
        keptFault = true;
        return false;
    }

    args.syncOp = static_cast<int>(syncOp);
    args.noWait = Flag(p, "noWait");
    args.snapType = static_cast<int>(snapType);
    args.copyType = Get(p, "copyType");
    args.label = Get(p, "label");
    args.objectPath = Get(p, "objectPath");
    args.property = Get(p, "property");
    args.value = Get(p, "value");
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int snaphost_smis_run(
    const snaphost_smis_provider* provider, void* descriptor, int paramCount, const snaphost_smis_field* params,
    int keptCount, const snaphost_smis_field* keptIn, int operationCount, const char* const* operations,
    snaphost_smis_outcome_fn outcome, snaphost_smis_field_fn kept, snaphost_smis_fields_fn keepNow,
    snaphost_smis_line error, void* context) {
    if (provider == nullptr || paramCount < 0 || keptCount < 0 || operationCount < 0 ||
        (paramCount > 0 && params == nullptr) || (keptCount > 0 && keptIn == nullptr) ||
        (operationCount > 0 && operations == nullptr)) {
        Say(error, context, "bad call of the SMI-S adapter");
        return SNAPHOST_SMIS_USAGE;
    }
    std::vector<const Operation*> ops;
    for (int i = 0; i < operationCount; ++i) {
        const Operation* op = operations[i] != nullptr ? FindOperation(operations[i]) : nullptr;
        if (op == nullptr) {
            Say(error, context,
                std::string("unknown snapshot operation '") + (operations[i] != nullptr ? operations[i] : "") + "'");
            return SNAPHOST_SMIS_USAGE;
        }
        ops.push_back(op);
    }
    try {
        Snapshot snap;
        Arguments args;
        std::string why;
        bool keptFault = false;
        if (!Build(snap, *provider, ToMap(paramCount, params), ToMap(keptCount, keptIn), args, why, keptFault)) {
            Say(error, context, (keptFault ? "kept field " : "") + why);
            return keptFault ? SNAPHOST_SMIS_BAD_KEPT : SNAPHOST_SMIS_USAGE;
        }
        auto* host = static_cast<OMSO::SnapInfo*>(descriptor);
        snap.SetSnapInfo(host);
        snap.m_Connection.SetSnapInfo(host);

        // Whether the object holds a volume it made (a target its
        // SnapDelete did not delete, no creation whose outcome is unknown):
        // a creation then would make another and forget it. The host
        // refuses such a run before anything is sent; this holds the line
        // within a run (a SnapDelete that failed before the creation). A
        // target the job names itself is the job's.
        const Fields keptAtStart = ToMap(keptCount, keptIn);
        const std::string keptUuid = Get(keptAtStart, "targetDev");
        const std::string jobTarget = Get(ToMap(paramCount, params), "targetDev");
        bool holds = (!keptUuid.empty() || !Get(keptAtStart, "targetDevPath").empty()) &&
                     keptUuid + "\n" + Get(keptAtStart, "targetDevPath") != Get(keptAtStart, "deletedTarget") &&
                     (jobTarget.empty() || keptUuid != jobTarget) && !snap.CreationRecord().Held();

        int status = SNAPHOST_SMIS_RAN;
        for (const Operation* op : ops) {
            // Each operation's own error, and its own refused login.
            snap.m_LastError = 0;
            snap.m_LastErrorMsg.clear();
            snap.m_Connection.SetErrorFlag(false);
            Values values;
            int result = 0;
            // The creations of a named volume: a clone volume, a snapshot's
            // target.
            const bool recorded =
                std::strcmp(op->name, "CreateCloneVolume") == 0 || std::strcmp(op->name, "SnapCreate") == 0;
            if (recorded) snap.RecordCreations(true, snap.CreationRecord());
            // Each record is kept before its creation is sent.
            if (recorded && keepNow != nullptr)
                snap.KeepCreationRecordsWith([&]() { return KeepNow(snap, keepNow, context); });
            const bool restore = std::strcmp(op->name, "SnapRestore") == 0;
            if (restore) snap.RecordRestores(true, snap.RestoreRecord());
            const bool refused = recorded && holds && !snap.CreationRecord().Held();
            try {
                if (refused) {
                    const std::string& held = snap.m_TargetDevPath.empty() ? snap.m_TargetDev : snap.m_TargetDevPath;
                    snap.setErrorMsg(OM_SMIS_ERR_INSUFFICIENT_ARGS,
                                     (std::string(op->name) + ": the object holds the target " + held +
                                      " (not deleted): another creation would make a volume and forget it; "
                                      "nothing sent")
                                         .c_str());
                    result = FailureOf(*op);
                } else {
                    result = op->run(snap, args, values);
                }
            } catch (const std::exception& e) {
                Say(error, context, std::string(op->name) + " let an exception escape: " + e.what());
                status = SNAPHOST_SMIS_FAILED;
                break;
            } catch (...) {
                Say(error, context, std::string(op->name) + " let an exception escape");
                status = SNAPHOST_SMIS_FAILED;
                break;
            }
            bool success = false;
            for (int r : op->success) success = success || r == result;
            if (op->answerOnlyWithoutError && (snap.m_LastError != 0 || snap.m_Connection.GetErrorFlag()))
                success = false;
            if (recorded) {
                // A creation sent is kept unless it succeeded: whatever the
                // failure, the provider may have made its volume (an answer
                // lost or naming no job, a job failing after it made it); a
                // record of one that made nothing resolves on the next run.
                const SmisCreationRecord left =
                    snap.CreationRecordSent() && success ? SmisCreationRecord() : snap.CreationRecord();
                snap.RecordCreations(false, left);
                snap.KeepCreationRecordsWith(nullptr);
            }
            if (std::strcmp(op->name, "SnapDelete") == 0 && success) holds = false;
            if (recorded && success) holds = true;
            // The record of the last restore sent stays, whatever its outcome
            // (it only names that restore if a later one is refused).
            if (restore) snap.RecordRestores(false, snap.RestoreRecord());
            if (outcome != nullptr) {
                std::vector<const char*> texts;
                for (const std::string& v : values) texts.push_back(v.c_str());
                snaphost_smis_outcome o{};
                o.operation = op->name;
                o.result = result;
                o.success = success ? 1 : 0;
                o.meaning = MeaningOf(*op, result);
                o.lastError = snap.m_LastError;
                o.lastErrorMsg = snap.m_LastErrorMsg.c_str();
                o.targetDev = snap.m_TargetDev.c_str();
                o.targetDevPath = snap.m_TargetDevPath.c_str();
                o.syncPath = snap.m_SyncPath.c_str();
                o.valueCount = static_cast<int>(texts.size());
                o.values = texts.empty() ? nullptr : texts.data();
                outcome(context, &o);
            }
        }
        KeepFields(snap, kept, context);
        snap.SetSnapInfo(static_cast<OMSO::SnapInfo*>(nullptr));
        snap.m_Connection.SetSnapInfo(nullptr);
        return status;
    } catch (const std::exception& e) {
        Say(error, context, std::string("the snapshot object failed: ") + e.what());
    } catch (...) {
        Say(error, context, "the snapshot object failed with an exception");
    }
    return SNAPHOST_SMIS_FAILED;
}

}  // extern "C"
