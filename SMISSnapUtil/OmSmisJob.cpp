#include "OmSmisJob.h"

#include <host/LuUtils.h>

#include <climits>
#include <cstdint>
#include <vector>

using namespace Pegasus;

namespace {

struct JobStateName {
    int state;
    const char* name;
};

const JobStateName kJobStates[] = {
    {2, "New"},        {3, "Starting"},   {4, "Running"}, {5, "Suspended"}, {6, "Shutting Down"},
    {7, "Completed"},  {8, "Terminated"}, {9, "Killed"},  {10, "Exception"}, {11, "Service"},
};

constexpr int kCompleted = 7;
constexpr int kException = 10;

std::string StateName(int state) {
    for (const JobStateName& row : kJobStates)
        if (row.state == state) return row.name;
    return std::to_string(state) + ": Unknown state";
}

}  // namespace

const char* const OmSmisJob::kJobProperties[8] = {"JobStatus",          "JobState",         "PercentComplete",
                                                  "Status",             "StatusDescriptions", "ErrorDescription",
                                                  "ErrorCode",          "OperationalStatus"};

namespace {

constexpr Uint16 kOpOk = 2;
constexpr Uint16 kOpError = 6;
constexpr Uint16 kOpCompleted = 17;

bool Holds(const std::vector<Uint16>& values, Uint16 v) {
    for (Uint16 x : values)
        if (x == v) return true;
    return false;
}

// The values of a property as unsigned numbers: an array of any integer
// type, or a single one; none for anything else.
std::vector<Uint16> Uint16Values(const CIMInstance& instance, const char* name) {
    std::vector<Uint16> values;
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return values;
    const CIMValue v = instance.getProperty(at).getValue();
    if (v.isNull()) return values;
    if (v.getType() == CIMTYPE_UINT16 && v.isArray()) {
        Array<Uint16> a;
        v.get(a);
        for (Uint16 x : a) values.push_back(x);
        return values;
    }
    // Any other form is read from its text, one number per comma.
    const std::string text = v.toString().str();
    std::size_t start = 0;
    while (start <= text.size() && values.size() < 64) {
        const std::size_t end = text.find(',', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::int32_t n = 0;
        if (OmParseLeadingInt32(piece, n) && n >= 0 && n <= 65535) values.push_back(static_cast<Uint16>(n));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

}  // namespace

OmSmisJob::JobVerdict OmSmisJob::JudgeJobEnd(const JobStatus& status, const char* doneText) {
    const std::vector<Uint16>& op = status.operationalStatus;
    if (!status.hasState && op.empty()) return JobVerdict::Unknown;
    if (status.hasState && !status.stateReadable) return JobVerdict::Unknown;
    const bool ended = status.hasState ? (status.state >= 7 && status.state <= 10) : Holds(op, kOpCompleted);
    if (!ended) return JobVerdict::Running;
    bool clean = !status.hasState || status.state == 7;
    for (Uint16 v : op) clean = clean && (v == kOpOk || v == kOpCompleted);
    clean = clean && status.errorCode == 0;
    if (clean && !status.hasState && !Holds(op, kOpOk)) return JobVerdict::Unknown;
    if (clean) return JobVerdict::Done;
    if (doneText != nullptr && *doneText != '\0' && Holds(op, kOpError) &&
        status.errorDescription.find(doneText) != std::string::npos)
        return JobVerdict::Done;
    return JobVerdict::Failed;
}

OmSmisJob::JobStatus OmSmisJob::ReadJobStatus(const CIMInstance& job) {
    JobStatus status;
    OmCimUtil util;
    CIMInstance instance = job;
    status.hasState = instance.findProperty(CIMName("JobState")) != PEG_NOT_FOUND;
    std::int32_t n = 0;
    status.stateReadable = status.hasState && OmParseLeadingInt32(util.GetCIMProp(instance, "JobState"), n);
    status.state = status.stateReadable ? n : 0;
    status.operationalStatus = Uint16Values(job, "OperationalStatus");
    n = 0;
    status.errorCode = OmParseLeadingInt32(util.GetCIMProp(instance, "ErrorCode"), n) ? n : 0;
    status.errorDescription = util.GetCIMProp(instance, "ErrorDescription");
    status.statusDescriptions = util.GetCIMProp(instance, "StatusDescriptions");
    return status;
}

std::string OmSmisJob::JobFailureWords(const JobStatus& status) {
    std::string words = !status.errorDescription.empty() ? status.errorDescription : status.statusDescriptions;
    if (status.errorCode != 0)
        words += (words.empty() ? "" : " ") + std::string("(error code ") + std::to_string(status.errorCode) + ")";
    return words;
}

std::string OmSmisJob::OperationalStatusText(const JobStatus& status) {
    std::string text;
    for (Uint16 v : status.operationalStatus) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

OmSmisJob::OmSmisJob() : OmCimUtil() {}

CIMObjectPath OmSmisJob::GetJobHandle(Array<CIMParamValue>& outParams) {
    for (const CIMParamValue& p : outParams) {
        if (p.getValue().getType() != CIMTYPE_REFERENCE) continue;
        if (String::equalNoCase(p.getParameterName(), "Job")) return CIMObjectPath(p.getValue().toString());
    }
    return CIMObjectPath();
}

CIMInstance OmSmisJob::GetJobInstance(CIMObjectPath& job, OmCimConnection& conn) {
    const char* tag = "SMIS::GetJobInstance";
    try {
        Array<CIMName> names;
        for (const char* name : kJobProperties) names.append(CIMName(name));
        // A question like any other: under the retry policy, its failure
        // kept on the connection.
        CIMInstance instance = conn.GetInstanceWith(job, false, false, false, CIMPropertyList(names));
        // Only a refused login answers nothing: the job's state is unknown.
        if (instance.isUninitialized())
            throw Exception(String("the provider refused the login: the state of job " + job.toString().str() +
                                   " can not be read"));
        return instance;
    } catch (const CIMException& e) {
        // A job the provider no longer knows has finished and been removed
        // (or was dropped: WatchJob's read-back tells).
        if (e.getCode() == CIM_ERR_NOT_FOUND) {
            m_JobVanished = true;
            return CIMInstance();
        }
        DEBUG_TRACE(tag, "%s: %d: Caught CIMException: %s: %s\n", kSourceLabel, __LINE__,
                    cimStatusCodeToString(e.getCode()).c_str(), e.getMessage().c_str());
        throw;
    } catch (const Exception& e) {
        DEBUG_TRACE(tag, "%s: %d: Caught Exception: %s\n", kSourceLabel, __LINE__, e.getMessage().c_str());
        // The job's state is unknown; a failure the question did not keep
        // (no client) is kept here.
        if (!conn.HasFailedQuestion()) conn.NoAnswer(e.getMessage().str());
        throw;
    }
}

std::string OmSmisJob::GetjobStateString(int state) { return StateName(state); }

bool OmSmisJob::IsJobDone(int state) {
    return state == 7 || state == 8 || state == 9 || state == 10;
}

int OmSmisJob::JobNumber(CIMInstance& instance, const char* property) {
    bool readable = false;
    return JobNumber(instance, property, readable);
}

int OmSmisJob::JobNumber(CIMInstance& instance, const char* property, bool& readable) {
    std::int32_t n = 0;
    readable = OmParseLeadingInt32(GetCIMProp(instance, property), n);
    return n;
}

bool OmSmisJob::IsGone(const CIMInstance& instance) {
    return instance.isUninitialized() || instance.getClassName().getString().empty();
}

bool OmSmisJob::IsJobDone(CIMInstance jobInstance) {
    return IsJobDone(JobNumber(jobInstance, "JobState"));
}

bool OmSmisJob::IsJobDone(CIMObjectPath job, OmCimConnection& conn) {
    bool readable = true;
    return IsJobDone(job, conn, readable);
}

bool OmSmisJob::IsJobDone(CIMObjectPath& job, OmCimConnection& conn, bool& readable) {
    CIMInstance instance = GetJobInstance(job, conn);
    readable = true;
    if (IsGone(instance)) return true;
    return IsJobDone(JobNumber(instance, "JobState", readable));
}

int OmSmisJob::PrintJobSummary(CIMObjectPath& job, OmCimConnection& conn, int& percentComplete) {
    bool readable = true;
    return PrintJobSummary(job, conn, percentComplete, readable);
}

int OmSmisJob::PrintJobSummary(CIMObjectPath& job, OmCimConnection& conn, int& percentComplete, bool& readable) {
    const char* tag = "SMIS::PrintJobSummary";
    CIMInstance instance = GetJobInstance(job, conn);
    readable = true;
    if (IsGone(instance)) return kCompleted;

    const int state = JobNumber(instance, "JobState", readable);
    m_LastStatus = ReadJobStatus(instance);
    const std::string status = GetCIMProp(instance, "JobStatus");
    percentComplete = JobNumber(instance, "PercentComplete");
    const std::string name = GetjobStateString(state);
    DEBUG_TRACE_NORMAL(tag, "Job-State %d: %s, %d %%   %s\n", state, name.c_str(), percentComplete, status.c_str());
    if (name == "Terminated" || name == "Killed" || name == "Exception" || name.find("Unknown") != std::string::npos) {
        const std::string description = GetCIMProp(instance, "ErrorDescription");
        DEBUG_TRACE(tag, "\tStatus = %s, %s, %s\n", GetCIMProp(instance, "Status").c_str(),
                    GetCIMProp(instance, "StatusDescriptions").c_str(), description.c_str());
        m_JobError = JobFailureWords(m_LastStatus);
    } else if (JudgeJobEnd(m_LastStatus) == JobVerdict::Failed) {
        // Completed by its JobState, failed by its other fields.
        DEBUG_TRACE(tag, "\tStatus = %s, %s, %s (OperationalStatus %s)\n", GetCIMProp(instance, "Status").c_str(),
                    GetCIMProp(instance, "StatusDescriptions").c_str(),
                    m_LastStatus.errorDescription.c_str(), OperationalStatusText(m_LastStatus).c_str());
        m_JobError = JobFailureWords(m_LastStatus);
    }
    return state;
}

void OmSmisJob::GotoSleep(int milliseconds) {
    if (milliseconds <= 0) return;
    // Whole seconds, rounded up; INT_MAX ms gives 2147484 s, whose
    // milliseconds still fit the host sleep's unsigned argument.
    const unsigned int seconds = static_cast<unsigned int>(milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0));
    LUSLEEP(seconds * 1000u);
}

int OmSmisJob::WatchJob(CIMObjectPath& job, OmCimConnection& conn, int maxTries, int pauseSeconds, const char* what,
                        const JobOutcome& outcome) {
    const char* tag = "SMIS::WatchJob";
    m_JobVanished = false;
    if (job.getClassName().isNull()) {
        // Nothing can be asked about a job that was not named: the provider
        // may carry the work out or not.
        const std::string why = std::string(what != nullptr && *what != '\0' ? what : "the request") + ": " + kNoJobNamed;
        DEBUG_TRACE(tag, "%s", why.c_str());
        m_JobError.clear();
        m_JobEnd = kNoJobNamed;
        conn.UnknownOutcome(why);
        return kException;
    }
    int state = 0;
    bool there = false;
    try {
        state = WatchJob(job, conn, maxTries, pauseSeconds);
        if (state != kCompleted || !m_JobVanished || !outcome) return state;
        there = outcome();
    } catch (const OutcomeUnknown& e) {
        const std::string why = e.getMessage().str();
        DEBUG_TRACE(tag, "Job %s vanished: %s", job.toString().c_str(), why.c_str());
        m_JobEnd = "vanished: " + why;
        conn.UnknownOutcome(why);
        return kException;
    } catch (const Exception&) {
        // The request was sent and taken: only its job, or what it left,
        // could not be read.
        JobUnreadable(conn, job, what);
        throw;
    }
    if (there) {
        DEBUG_TRACE_NORMAL(tag, "Job %s vanished; %s is there: completed", job.toString().c_str(), what);
        return state;
    }
    DEBUG_TRACE(tag, "Job %s vanished and %s is not there: the job is taken as failed", job.toString().c_str(), what);
    m_JobEnd = std::string("vanished and ") + (what != nullptr && *what != '\0' ? what : "its outcome") +
               " is not there";
    return kException;
}

void OmSmisJob::JobUnreadable(OmCimConnection& conn, const CIMObjectPath& job, const char* what) {
    const int code = conn.GetErrorCode();
    if (!conn.HasFailedQuestion() || code == 0) return;
    const std::string text = "the job " + job.toString().str() + " of " +
                             std::string(what != nullptr && *what != '\0' ? what : "the request") +
                             " can not be read (" + conn.GetErrorText() + "): the provider may have carried it out";
    DEBUG_TRACE("SMIS::WatchJob", "%s", text.c_str());
    DEBUG_SET_ERROR(code, text.c_str());
    conn.SetErrorCause(code, text);
}

namespace {

// The relation's SyncState now: 0 when it shows none, gone true when the
// provider no longer knows it; any other failure is thrown on.
int ReadSyncState(OmCimConnection& conn, const CIMObjectPath& relation, bool& gone, CIMInstance* read = nullptr) {
    gone = false;
    CIMInstance instance;
    try {
        instance = conn.GetInstance(relation);
    } catch (const CIMException& e) {
        if (e.getCode() != CIM_ERR_NOT_FOUND) throw;
        gone = true;
        return 0;
    }
    if (instance.isUninitialized())
        throw Exception("the provider refused the login: the job's outcome can not be read");
    if (read != nullptr) *read = instance;
    std::int32_t state = 0;
    if (!OmParseLeadingInt32(OmCimUtil().GetCIMProp(instance, "SyncState"), state)) return 0;
    return state;
}

// Whether the provider has the object now (see OmSmisJob::ObjectOutcome).
bool ObjectThere(OmCimConnection& conn, const CIMObjectPath& object) {
    if (object.getClassName().isNull()) return false;
    try {
        const CIMInstance instance = conn.GetInstance(object);
        if (!instance.isUninitialized() && !instance.getClassName().isNull()) return true;
    } catch (const CIMException& e) {
        if (e.getCode() == CIM_ERR_NOT_FOUND) return false;
        throw;
    }
    // An empty answer comes only from a refused login: nothing is known.
    throw Exception("the provider refused the login: the job's outcome can not be read");
}

}  // namespace

OmSmisJob::JobOutcome OmSmisJob::ObjectOutcome(OmCimConnection& conn, const CIMObjectPath& object, bool present) {
    return [this, &conn, object, present]() {
        if (ObjectThere(conn, object) != present) return false;
        if (present) ThrowIfStillBeingMade(conn, object);
        return true;
    };
}

OmSmisJob::BeforeChange OmSmisJob::ReadFirst(Change change, Shown shown) {
    // A failed read proves nothing: nothing is sent on it.
    if (shown == Shown::ReadFailed) return BeforeChange::Fail;
    switch (change) {
    case Change::Remove: return shown == Shown::Absent ? BeforeChange::AlreadyDone : BeforeChange::Send;
    case Change::Attach:
        if (shown == Shown::Made) return BeforeChange::AlreadyDone;
        return shown == Shown::UnderWay ? BeforeChange::UnderWay : BeforeChange::Send;
    case Change::Restore:
    case Change::Resync:
    case Change::Images: break;  // what they leave persists: never proof of this request
    }
    return BeforeChange::Send;
}

namespace {

// The path's reference key of that end ("SystemElement", "SyncedElement");
// the empty path when it has none.
CIMObjectPath KeyEnd(const CIMObjectPath& relation, const char* end) {
    for (const CIMKeyBinding& key : relation.getKeyBindings()) {
        if (!(key.getName() == CIMName(end))) continue;
        try {
            return CIMObjectPath(key.getValue());
        } catch (const Exception&) {
            return CIMObjectPath();
        }
    }
    return CIMObjectPath();
}

}  // namespace

OmSmisJob::Shown OmSmisJob::RelationShown(OmCimConnection& conn, const CIMObjectPath& relation, int& state,
                                          CIMInstance* read) {
    state = 0;
    if (relation.getClassName().isNull()) return Shown::Absent;
    bool gone = false;
    state = ReadSyncState(conn, relation, gone, read);
    if (!gone) return ShownAtSyncState(state);
    // "Not found" for this path: gone only when the provider relates the
    // two ends no more, whatever it names the relation.
    const CIMObjectPath system = KeyEnd(relation, "SystemElement");
    const CIMObjectPath synced = KeyEnd(relation, "SyncedElement");
    if (system.getClassName().isNull() || synced.getClassName().isNull()) return Shown::Unread;
    // Every failure of the walk is thrown on; a refused login answers none.
    const Array<CIMObjectPath> walked = conn.GetReferenceNames(synced, String("CIM_StorageSynchronized"), String());
    if (conn.HasFailedQuestion())
        throw Exception("the relations of " + synced.toString().str() + " can not be read");
    for (const CIMObjectPath& other : walked) {
        if (!SameObjectPath(KeyEnd(other, "SystemElement"), system) || !SameObjectPath(KeyEnd(other, "SyncedElement"), synced))
            continue;
        if (SameObjectPath(other, relation)) return Shown::Unread;
        bool otherGone = false;
        state = ReadSyncState(conn, other, otherGone, read);
        return otherGone ? Shown::Unread : ShownAtSyncState(state);
    }
    return Shown::Absent;
}

bool OmSmisJob::AttachShownAsRequested(const AttachKind& requested, const AttachKind& shown, std::string& why) {
    why.clear();
    if (shown.copyType < 0) {
        why = "it shows no CopyType";
        return false;
    }
    if (shown.copyType != requested.copyType) {
        why = "it is of CopyType " + std::to_string(shown.copyType) + ", not " + std::to_string(requested.copyType);
        return false;
    }
    // The sync type and mode the copy type implies (a snapshot 7, a clone 8,
    // or on ETERNUS 6; a mirror 6, asynchronous in mode 3, synchronous in
    // mode 2): one shown otherwise is another kind of pair.
    if (shown.syncType >= 0) {
        bool fits = false;
        switch (requested.copyType) {
        case 2:
        case 3: fits = shown.syncType == 6; break;
        case 4: fits = shown.syncType == 7; break;
        case 5: fits = shown.syncType == 8 || (requested.eternus && shown.syncType == 6); break;
        default: fits = true; break;  // no sync type implied
        }
        if (!fits) {
            why = "it is of SyncType " + std::to_string(shown.syncType) + ", not the CopyType's";
            return false;
        }
    }
    if (shown.mode >= 0 && (requested.copyType == 2 || requested.copyType == 3) &&
        shown.mode != (requested.copyType == 2 ? 3 : 2)) {
        why = "it is in Mode " + std::to_string(shown.mode) + ", not the CopyType's";
        return false;
    }
    // The background copy rate sent (IBM SVC: 0 a snapshot, more a clone).
    if (requested.copyRate >= 0 && shown.copyRate != requested.copyRate) {
        why = "its CopyRate is " + (shown.copyRate < 0 ? std::string("not shown") : std::to_string(shown.copyRate)) +
              ", not " + std::to_string(requested.copyRate);
        return false;
    }
    return true;
}

OmSmisJob::AttachKind OmSmisJob::KindShown(const CIMInstance& relation) {
    AttachKind kind;
    CIMInstance read = relation;
    const auto number = [&](const char* name) {
        std::int32_t value = -1;
        const std::string text = OmCimUtil().GetCIMProp(read, name);
        if (text.empty() || !OmParseLeadingInt32(text, value)) return -1;
        return static_cast<int>(value);
    };
    kind.copyType = number("CopyType");
    kind.syncType = number("SyncType");
    kind.mode = number("Mode");
    kind.copyRate = number("CopyRate");
    return kind;
}

OmSmisJob::Shown OmSmisJob::ShownAtSyncState(int state) {
    switch (state) {
    case 2:
    case 3: return Shown::UnderWay;  // initialized (the making job runs), prepare in progress
    case 4:
    case 5:
    case 6:
    case 15: return Shown::Made;  // prepared, resync in progress, synchronized, copying in the background
    default: return Shown::Other;
    }
}

void OmSmisJob::ThrowIfStillBeingMade(OmCimConnection& conn, const CIMObjectPath& object) {
    Array<CIMObjectPath> relations;
    // A class name in any letter case ("cim_storagesynchronized"): the made
    // object is the relation itself.
    if (object.getClassName().getString().toLower().str().find("synchronized") != std::string::npos)
        relations.append(object);
    else
        relations = conn.GetReferenceNames(object, String("CIM_StorageSynchronized"), String());
    for (const CIMObjectPath& relation : relations) {
        int state = 0;
        if (RelationShown(conn, relation, state) == Shown::UnderWay)
            throw OutcomeUnknown(object.toString().str() + ": its job vanished and its relation " +
                                 relation.toString().str() + " shows SyncState " + std::to_string(state) +
                                 ", still being made: outcome unknown");
    }
}

OmSmisJob::JobOutcome OmSmisJob::ObjectsOutcome(OmCimConnection& conn, const Array<CIMObjectPath>& objects,
                                                bool present) {
    return [&conn, objects, present]() {
        std::vector<Shown> each;
        for (const CIMObjectPath& object : objects) {
            each.push_back(ObjectThere(conn, object) ? Shown::Made : Shown::Absent);
            // One object not as the request leaves it decides: the others
            // are not read.
            if (JudgeEachObject(!present, each) == ReadBack::NotDone) return false;
        }
        return JudgeEachObject(!present, each) == ReadBack::Done;
    };
}

OmSmisJob::ReadBack OmSmisJob::JudgeEachObject(bool removes, const std::vector<Shown>& each) {
    if (each.empty()) return ReadBack::Unknown;
    bool unknown = false;
    for (Shown shown : each) {
        switch (shown) {
        case Shown::Absent:
            if (!removes) return ReadBack::NotDone;
            break;
        case Shown::Made:
            if (removes) return ReadBack::NotDone;
            break;
        case Shown::UnderWay:
            // Still there for a removal; for a making, it may yet fail.
            if (removes) return ReadBack::NotDone;
            unknown = true;
            break;
        case Shown::Other:
            // There in another state: still there for a removal; for a
            // making, not the state it makes.
            if (removes) return ReadBack::NotDone;
            unknown = true;
            break;
        case Shown::Unread:
        case Shown::ReadFailed: unknown = true; break;
        }
    }
    return unknown ? ReadBack::Unknown : ReadBack::Done;
}

namespace {

// The SyncStates a synchronization change leads to: its end state and the
// state of the work under way (the provider carries it out).
struct SyncChangeStates {
    Uint16 operation;
    int done[2];     // the states the operation ends in; 0 ends the list
    int inProgress;  // the state while it is carried out; 0: none
};

const SyncChangeStates kSyncChangeStates[] = {
    {3, {13, 0}, 7}, {4, {6, 0}, 5}, {5, {6, 0}, 10}, {6, {4, 0}, 3},
    {7, {2, 0}, 0},  {8, {11, 9}, 8}, {32769, {11, 0}, 0},
};

const SyncChangeStates* StatesOf(Uint16 operation) {
    for (const SyncChangeStates& row : kSyncChangeStates)
        if (row.operation == operation) return &row;
    return nullptr;
}

}  // namespace

OmSmisJob::JobOutcome OmSmisJob::UnknownOutcome(const std::string& request, const std::string& object) {
    return [request, object]() -> bool {
        throw OutcomeUnknown(request + " on " + object +
                             ": its job vanished and nothing on the provider shows what it did: outcome unknown");
    };
}

OmSmisJob::ReadBack OmSmisJob::JudgeSyncChange(Uint16 operation, int before, int after, bool afterGone) {
    // A detach leaves the relation gone; it was there when it was sent.
    if (operation == 2) return afterGone ? ReadBack::Done : ReadBack::NotDone;
    const SyncChangeStates* row = StatesOf(operation);
    if (row == nullptr) return ReadBack::Unknown;
    if (afterGone) return ReadBack::NotDone;
    if (after == 0) return ReadBack::Unknown;
    bool reached = false;
    for (int s : row->done) reached = reached || (s != 0 && s == after);
    // A state that was there before the change proves nothing: the
    // provider may have done nothing at all; nor does one after a relation
    // that showed no state before.
    if (reached) return before == after || before == 0 ? ReadBack::Unknown : ReadBack::Done;
    // Still being carried out: the change may yet end either way.
    if (row->inProgress != 0 && after == row->inProgress) return ReadBack::Unknown;
    return ReadBack::NotDone;
}

bool OmSmisJob::ProvesDone(JobEnd end, ReadBack readBack) {
    switch (end) {
    case JobEnd::Completed: return true;
    case JobEnd::Vanished: return readBack == ReadBack::Done;
    case JobEnd::Failed: break;
    }
    return false;
}

OmSmisJob::JobOutcome OmSmisJob::SyncChangeOutcome(OmCimConnection& conn, const Array<CIMObjectPath>& relations,
                                                   Uint16 operation, const char* method) {
    const std::string request = method != nullptr ? method : "the change";
    // The states before the change is sent (0: none shown, or the relation
    // gone). A read that fails is a failed question like any other: it is
    // thrown on and the change is not sent.
    std::vector<int> before;
    if (operation != 2 && StatesOf(operation) != nullptr) {
        for (const CIMObjectPath& relation : relations) {
            bool gone = false;
            before.push_back(ReadSyncState(conn, relation, gone));
        }
    }
    return [this, &conn, relations, operation, request, before]() {
        Uint32 i = 0;
        for (const CIMObjectPath& relation : relations) {
            const std::string named = request + " (operation " + std::to_string(operation) + ") on " +
                                      relation.toString().str() + ": its job vanished";
            if (operation != 2 && StatesOf(operation) == nullptr)
                throw OutcomeUnknown(named + " and the relation can not show what it did: outcome unknown");
            bool gone = false;
            const int after = ReadSyncState(conn, relation, gone);
            const int was = i < before.size() ? before[i] : 0;
            ++i;
            if (!gone && after == 0 && operation != 2)
                throw OutcomeUnknown(named + " and the relation shows no SyncState: outcome unknown");
            switch (JudgeSyncChange(operation, was, after, gone)) {
            case ReadBack::Done: continue;
            case ReadBack::NotDone:
                DEBUG_TRACE("SMIS::WatchJob", "%s on %s: the relation's SyncState is %d", request.c_str(),
                            relation.toString().c_str(), after);
                return false;
            case ReadBack::Unknown: break;
            }
            const SyncChangeStates* row = StatesOf(operation);
            if (was == after && (row == nullptr || after != row->inProgress))
                throw OutcomeUnknown(named + " and the relation shows SyncState " + std::to_string(after) +
                                     ", as it did before the request: outcome unknown");
            if (was == 0 && (row == nullptr || after != row->inProgress))
                throw OutcomeUnknown(named + " and the relation shows SyncState " + std::to_string(after) +
                                     ", but showed none before the request: outcome unknown");
            throw OutcomeUnknown(named + " and the relation shows SyncState " + std::to_string(after) +
                                 ", the change still in progress: outcome unknown");
        }
        return relations.size() > 0;
    };
}

int OmSmisJob::WatchJob(CIMObjectPath& job, OmCimConnection& conn, int maxTries, int pauseSeconds) {
    const char* tag = "SMIS::WatchJob";
    const int tries = maxTries < 0 ? 0 : maxTries;
    // The pause in milliseconds, computed in 64 bits and kept within what
    // GotoSleep takes; a negative pause sleeps nothing.
    std::int64_t pauseMs = static_cast<std::int64_t>(pauseSeconds) * 1000;
    if (pauseMs < 0) pauseMs = 0;
    if (pauseMs > INT_MAX) pauseMs = INT_MAX;

    // A job whose state cannot be read may have done nothing: the watch
    // ends there and the job counts as failed (Exception), never as done.
    bool readable = true;
    auto unreadable = [&]() {
        DEBUG_TRACE(tag, "Job-State unreadable (JobState missing or no number): the job is taken as failed");
        m_JobEnd = "ended without a JobState (missing or no number): taken as failed";
        if (!m_JobError.empty()) m_JobEnd += ": " + m_JobError;
        return kException;
    };

    // A read that found the job gone ends the watch there: the job is not
    // read again (a later read that finds it proves nothing of what the
    // provider did), and what it did is the caller's read-back.
    m_JobVanished = false;
    m_JobError.clear();
    m_JobEnd.clear();
    m_LastStatus = JobStatus();
    if (job.getClassName().isNull()) {
        // An empty path is never asked about.
        DEBUG_TRACE(tag, "%s", kNoJobNamed);
        m_JobEnd = kNoJobNamed;
        return kException;
    }
    int t = 0;
    int result = 0;
    int percent = 0;
    while (t < tries && !IsJobDone(job, conn, readable)) {
        if (!readable) return unreadable();
        DEBUG_TRACE_NORMAL(tag, "Try %u", static_cast<unsigned>(t));
        ++t;
        GotoSleep(static_cast<int>(pauseMs));
        result = PrintJobSummary(job, conn, percent, readable);
        if (!readable) return unreadable();
        if (m_JobVanished) break;
    }
    if (m_JobVanished) {
        result = kCompleted;
    } else {
        result = PrintJobSummary(job, conn, percent, readable);
        if (!readable) return unreadable();
    }
    DEBUG_TRACE(tag, "ret %u", static_cast<unsigned>(result));
    if (t >= tries && !m_JobVanished) {
        // Spent tries prove nothing: a job still running is not reported
        // as completed.
        DEBUG_TRACE(tag, "Max tries exceeded if its Running assuming, it will complete");
    }
    if (!m_JobVanished && JudgeWatchEnd(result, false) == WatchEnd::GaveUp) {
        // The watch gave up on a job that had not ended: its last state is
        // no result (0 would read as success, 4096 as a job started, any
        // number as the provider's answer).
        m_JobEnd = GaveUpText(result, t, static_cast<int>(pauseMs / 1000));
        if (!m_JobError.empty()) m_JobEnd += ": " + m_JobError;
        DEBUG_TRACE(tag, "Job %s %s", job.toString().c_str(), m_JobEnd.c_str());
        return kJobNotEnded;
    }
    if (result == kCompleted && !m_JobVanished && JudgeJobEnd(m_LastStatus) == JobVerdict::Failed) {
        // Completed by its JobState only: its other fields name a failure.
        m_JobEnd = "ended Completed (state 7) with an error status (OperationalStatus " +
                   OperationalStatusText(m_LastStatus) + ", ErrorCode " + std::to_string(m_LastStatus.errorCode) + ")";
        if (!m_JobError.empty()) m_JobEnd += ": " + m_JobError;
        DEBUG_TRACE(tag, "Job %s", m_JobEnd.c_str());
        return kException;
    }
    if (result != kCompleted) {
        m_JobEnd = "ended " + GetjobStateString(result) + " (state " + std::to_string(result) + ")";
        if (!m_JobError.empty()) m_JobEnd += ": " + m_JobError;
    }
    return result;
}

OmSmisJob::WatchEnd OmSmisJob::JudgeWatchEnd(int state, bool vanished) {
    if (vanished) return WatchEnd::Vanished;
    // Only the ends CIM_ConcreteJob defines end a job; every other state
    // (New to Shutting Down, Service, 0, 1, a vendor's or a reserved
    // number) is a job still under way.
    switch (state) {
    case 7: return WatchEnd::Completed;
    case 8:
    case 9:
    case 10: return WatchEnd::Failed;
    default: break;
    }
    return WatchEnd::GaveUp;
}

std::string OmSmisJob::GaveUpText(int state, int tries, int pauseSeconds) {
    const long long seconds = static_cast<long long>(tries) * (pauseSeconds < 0 ? 0 : pauseSeconds);
    return "did not end within its watch (state " + std::to_string(state) + ", " + StateName(state) + "): watched " +
           std::to_string(tries) + (tries == 1 ? " time" : " times") + ", " +
           std::to_string(pauseSeconds < 0 ? 0 : pauseSeconds) + " s apart (" + std::to_string(seconds) +
           " s), given up";
}
