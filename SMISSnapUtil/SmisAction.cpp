/*
 * Sends SMI-S method calls to a provider and turns answers, jobs and failures into a result code
 * plus a text of what went wrong. SmisInParams collects the arguments, InvokeMethod sends them,
 * and WatchMethodJob follows a job the answer started. InvokeCreation wraps InvokeMethod for new
 * objects: it reads the volumes of the same name first and keeps a record before sending, so that
 * a repeated run does not make a second volume. The cause text travels in m_JobFailure, while
 * failed questions are kept on the connection. The hardware-ID collection commands at the end are
 * built from these same steps.
 */
#include "SmisAction.h"

#include <set>
#include <algorithm>

using namespace Pegasus;

// ---------------------------------------------------------------------------
// In-parameters

void SmisInParams::Add(const char* name, const CIMValue& value) { m_Params.append(CIMParamValue(name, value, true)); }

void SmisInParams::AddString(const char* name, const std::string& value) { Add(name, CIMValue(String(value))); }

void SmisInParams::AddUint16(const char* name, Uint16 value) { Add(name, CIMValue(value)); }

void SmisInParams::AddBoolean(const char* name, bool value) { Add(name, CIMValue(Boolean(value))); }

void SmisInParams::AddReference(const char* name, const CIMObjectPath& path) { Add(name, CIMValue(path)); }

void SmisInParams::AddStrings(const char* name, const Array<String>& values) { Add(name, CIMValue(values)); }

void SmisInParams::AddReferences(const char* name, const Array<CIMObjectPath>& paths) { Add(name, CIMValue(paths)); }

// The parameter is sent with a null value that still carries its CIM type and whether it is an
// array, instead of being left out of the call.
void SmisInParams::AddNull(const char* name, CIMType type, bool array) {
    Add(name, OmCimUtil().MakeCimNullVal(type, array));
}

// ---------------------------------------------------------------------------
// The command object and its conventions

SmisAction::SmisAction() : m_OpType(0) {}

// The lock is a function-local static, so one lock serves all SmisAction objects in the process,
// and it is built on first use. A lock held per object would not keep two commands apart.
OmCriticalSection& SmisAction::m_Lock() {
    static OmCriticalSection lock;
    return lock;
}

// The word is looked for anywhere in the text and with its case: "null" and "x-null" count as
// null, while "NULL" and an empty text do not.
bool SmisAction::IsNullArg(const std::string& text) { return text.find("null") != std::string::npos; }

// The position is tested first, so args[pos] is not read past the end. With two arguments,
// position 2 is absent without looking at a text.
bool SmisAction::IsAbsentArg(const std::vector<std::string>& args, std::size_t pos) {
    return pos >= args.size() || IsNullArg(args[pos]);
}

// The result is handed back so that a command can print its usage and leave in one return
// statement.
int SmisAction::Usage(const char* tag, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) DEBUG_TRACE(tag, "%s", line.c_str());
    return OM_SMIS_ERR_INSUFFICIENT_ARGS;
}

// These results claim that something is absent. Such a claim holds only if the provider really
// answered, which is why FailedQuestionResult treats them like a success.
bool SmisAction::IsNothingThereResult(int result) {
    return result == OM_SMIS_ERR_VOLUME_IN_VIEW || result == OM_SMIS_ERR_NOT_MAPPED ||
           result == OM_SMIS_ERR_VOLUME_NOT_FOUND || result == OM_SMIS_ERR_OBJECT_NOT_FOUND;
}

// Overrules a result that rests on a question without an answer. Success and the "nothing there"
// results become OM_SMIS_RC_FAILED when the connection's error flag is up, since an unanswered
// question looks the same as an empty answer. Another failure code passes unchanged because it
// already reports a failure. For example, OM_SMIS_ERR_NOT_MAPPED with the flag up gives
// OM_SMIS_RC_FAILED, and without the flag it stays as it is.
int SmisAction::FailedQuestionResult(OmCimConnection& conn, const char* tag, int result) {
    if (!conn.GetErrorFlag() || (result != OM_SMIS_RC_OK && !IsNothingThereResult(result))) return result;
    const int code = conn.GetErrorCode();
    const std::string why = conn.GetErrorText();
    if (code == OM_SMIS_ERR_UNAUTHORIZED)
        DEBUG_TRACE(tag, "The provider refused the login (HTTP 401): result %d is a failure", result);
    else
        DEBUG_TRACE(tag, "A question to the provider failed (%s): result %d is a failure", why.c_str(), result);
    // Code 0 means that no cause was kept beside the flag, so there is nothing to hand to the
    // host.
    if (code != 0) DEBUG_SET_ERROR(code, why.c_str());
    return OM_SMIS_RC_FAILED;
}

// True tells the caller to stop: what it read so far may be incomplete and must not be turned into
// an answer.
bool SmisAction::FailedQuestion(OmCimConnection& conn, const char* tag) {
    if (!conn.HasFailedQuestion()) return false;
    DEBUG_TRACE(tag, "A question to the provider failed (%s): no answer is given from it", conn.GetErrorText().c_str());
    return true;
}

// The vendors whose method calls InvokeMethod sends one at a time under the shared lock, provided
// the caller asked for serialising.
bool SmisAction::IsSerialisedVendor(int vendor) {
    return vendor == OM_VENDOR_LSI || vendor == OM_VENDOR_DCIM || vendor == OM_VENDOR_NETAPP;
}

// Sends one method and returns its value and out-parameters without judging them: a non-zero
// retVal is left to the caller. retValFormat is a printf format that receives the label, the value
// twice (for a decimal and a hexadecimal form) and the number of out-parameters. A format may stop
// early, as "%s: Method, retVal = %u (0x%x)" does, because printf ignores surplus arguments, but
// it must keep this order. A null format writes no line.
SmisMethodAnswer SmisAction::InvokeMethod(OmCimConnection& conn, const CIMObjectPath& service, const char* method,
                                          const SmisInParams& in, const char* tag, const char* label,
                                          const char* retValFormat, bool serialise) {
    SmisMethodAnswer answer;
    const CIMNamespaceName nameSpace(String(conn.m_Cimom.GetNameSpace()));
    {
        // Left on every way out of this scope, so that no handler runs
        // with the lock held.
        OmCriticalSectionLock hold(serialise && IsSerialisedVendor(OMProviderVendor::GetVendorId(service)) ? &m_Lock()
                                                                                                      : nullptr);
        // A failure is kept on the connection by SendMethod: the provider's
        // CIM error, a refused login, or a lost answer.
        const CIMValue value = conn.SendMethod(nameSpace, service, CIMName(method), in.Get(), answer.out);
        answer.retVal = GetRetVal(value);
        if (retValFormat != nullptr) DEBUG_TRACE(tag, retValFormat, label, answer.retVal, answer.retVal, answer.out.size());
    }
    return answer;
}

// Follows the job named in a method's out-parameters and returns OM_SMIS_RC_OK once it has
// completed. Without a job it returns OM_SMIS_RC_FAILED, and for another end it returns the state
// from WatchJob unchanged. On both failing ways m_JobFailure names the method, the object and the
// reason. The outcome callback is passed on to WatchJob to settle a job that has vanished.
int SmisAction::WatchMethodJob(OmCimConnection& conn, const char* tag, const char* method, const CIMObjectPath& object,
                               const Array<CIMParamValue>& out, int tries, int seconds, const char* what,
                               const JobOutcome& outcome, bool startedLine) {
    // Cleared first, so that a job which completes does not leave the text of an earlier failure
    // behind.
    m_JobFailure.clear();
    const std::string on = std::string(method) + " on " + GetObjectPathString(object);
    Array<CIMParamValue> params = out;
    CIMObjectPath job = GetJobHandle(params);
    if (job.getClassName().isNull()) {
        // Nothing to watch, and nothing is asked: the provider may carry the
        // work out or not.
        m_JobFailure = on + ": " + kNoJobNamed;
        DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
        conn.UnknownOutcome(m_JobFailure);
        return OM_SMIS_RC_FAILED;
    }
    if (startedLine) DEBUG_TRACE_NORMAL(tag, "%s: Job started", method);
    const int state = WatchJob(job, conn, tries, seconds, what, outcome);
    if (state == OM_SMIS_JOB_COMPLETED) return OM_SMIS_RC_OK;
    m_JobFailure = on + ": its job " + GetObjectPathString(job) + " " + JobEndText();
    DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
    return state;
}

// Words a plain refusal for m_JobFailure, replacing what was there: a return value of 4 ends the
// text with "answered 4".
void SmisAction::MethodAnswered(const char* method, const CIMObjectPath& object, Uint32 retVal) {
    m_JobFailure = std::string(method) + " on " + GetObjectPathString(object) + " answered " + std::to_string(retVal);
}

// The common end for a method that neither succeeded nor started a job. The provider's own return
// value becomes the command's result, so the caller must have dealt with 0 and the job-started
// value before; otherwise they would come back from here as if they were refusals.
int SmisAction::MethodRefused(const char* tag, const char* label, const char* method, const CIMObjectPath& object,
                              int vendor, SmisMethodAnswer& answer) {
    DEBUG_TRACE(tag, "%s: Method failed, retVal = %u (0x%x)", label, answer.retVal, answer.retVal);
    MethodAnswered(method, object, answer.retVal);
    ReportVendorError(tag, vendor, answer.retVal);
    PrintParamSet(answer.out, true);
    return static_cast<int>(answer.retVal);
}

// Adds what was left on the array to the failure text instead of replacing it. "A" followed by "B"
// gives "A; B", and the first text gets no separator.
void SmisAction::NameLeft(const std::string& left) {
    if (left.empty()) return;
    m_JobFailure += (m_JobFailure.empty() ? "" : "; ") + left;
}

namespace {

// Whether two paths name one view: the same class and every key the same
// (in any order). A view of another system with the same DeviceID differs
// in its system's key.
bool SameView(const CIMObjectPath& a, const CIMObjectPath& b) {
    if (!String::equalNoCase(a.getClassName().getString(), b.getClassName().getString())) return false;
    const Array<CIMKeyBinding> x = a.getKeyBindings();
    const Array<CIMKeyBinding> y = b.getKeyBindings();
    // Paths without keys are not taken as equal, because the class alone does not identify a view.
    if (x.size() == 0 || x.size() != y.size()) return false;
    // Looking in one direction is enough: the counts are equal, so when each key of a has its
    // match in b, and key names do not repeat within a path, b has no key left over.
    for (const CIMKeyBinding& k : x) {
        bool found = false;
        for (const CIMKeyBinding& l : y)
            found = found || (k.getName().equal(l.getName()) && k.getValue() == l.getValue());
        if (!found) return false;
    }
    return true;
}

}  // namespace

// Gives one entry for each volume found, Made when a view that holds it is the given one and
// Absent when none is, then one Unread for each name left without a volume. For three different
// names of which two are found and one of those is in the view, the result is one Made, one Absent
// and one Unread.
std::vector<OmSmisJob::Shown> SmisAction::VolumesShownInView(OmCimConnection& conn, const CIMObjectPath& system,
                                                             const Array<String>& volumes, const CIMObjectPath& view) {
    // The look-up works on copies, so the caller's system path and texts stay as they were for the
    // count below.
    CIMObjectPath sys = system;
    Array<String> texts = volumes;
    const Array<CIMObjectPath> found = VolumesOfTexts(conn, sys, texts);
    std::vector<Shown> each;
    for (CIMObjectPath volume : found) {
        bool in = false;
        for (const CIMObjectPath& holder : GetVolCtlrPaths(conn, volume)) in = in || SameView(holder, view);
        each.push_back(in ? Shown::Made : Shown::Absent);
    }
    // A volume named and not found shows nothing of the request.
    std::set<std::string> named;
    // The set drops repeated texts. Naming one volume twice and finding it once gives a count of 1
    // against 1, so no Unread is added for the repetition.
    for (const String& text : volumes) named.insert(text.str());
    for (std::size_t i = found.size(); i < named.size(); ++i) each.push_back(Shown::Unread);
    return each;
}

// Sums up the entries into one word. Two Made give All, two Absent give None, and one Absent with
// one Unread gives Mixed, because 1 is not the full size of 2. Entries that are all Unread give
// NoVolumes.
SmisAction::ViewMembership SmisAction::MembershipOf(const std::vector<Shown>& each) {
    std::size_t in = 0, out = 0;
    for (Shown shown : each) {
        in += shown == Shown::Made ? 1 : 0;
        out += shown == Shown::Absent ? 1 : 0;
    }
    // Must be tested before the comparisons with the size: for an empty list 0 equals 0, and the
    // answer would be All.
    if (in == 0 && out == 0) return ViewMembership::NoVolumes;
    return in == each.size() ? ViewMembership::All : out == each.size() ? ViewMembership::None : ViewMembership::Mixed;
}

SmisAction::ViewMembership SmisAction::VolumesInView(OmCimConnection& conn, const CIMObjectPath& system,
                                                    const Array<String>& volumes, const CIMObjectPath& view) {
    return MembershipOf(VolumesShownInView(conn, system, volumes, view));
}

// Builds the check that decides a mapping job which has vanished. It must be called before the
// change is sent, because it reads the state the volumes are in now. The returned function reads
// them again later and compares. It holds this object by pointer and the connection by reference,
// so both must outlive it; the paths and texts are captured by value.
OmSmisJob::JobOutcome SmisAction::ViewMembershipOutcome(OmCimConnection& conn, const CIMObjectPath& system,
                                                        const Array<String>& volumes, const CIMObjectPath& view,
                                                        bool present, const char* method) {
    const std::string request = method != nullptr ? method : "the mapping change";
    // Each volume on its own: in the view (a mapping), out of it (an
    // unmapping); another volume's membership proves nothing of it.
    auto judged = [this, &conn, system, volumes, view, present]() {
        // The first argument is the inverse of present: for an unmapping, the state looked for is
        // that the volumes are absent.
        return JudgeEachObject(!present, VolumesShownInView(conn, system, volumes, view));
    };
    // Read before the change is sent; a failed read leaves the proof to the
    // read after.
    bool alreadyThere = false;
    try {
        // The guard lives as long as this try block, so the later read inside the returned
        // function is not covered by it.
        OmCimConnection::Tolerated read(conn);
        alreadyThere = judged() == ReadBack::Done;
    } catch (const Exception&) {
        alreadyThere = false;
    }
    // True is returned only for a change seen to happen. A volume out of the view before and in it
    // after a mapping gives true. Still out gives false. In the view both times throws
    // OutcomeUnknown, since the request can not be shown to have done it, and volumes that can not
    // be read throw as well.
    return [this, judged, view, present, request, alreadyThere]() -> bool {
        switch (judged()) {
        case ReadBack::NotDone: return false;
        case ReadBack::Unknown:
            throw OutcomeUnknown(request + " on " + GetObjectPathString(view) +
                                 ": its job vanished and its volumes can not all be found: outcome unknown");
        case ReadBack::Done: break;
        }
        if (alreadyThere)
            throw OutcomeUnknown(request + " on " + GetObjectPathString(view) + ": its job vanished and its volumes " +
                                 (present ? "were in the view" : "were out of the view") +
                                 " already before the request: outcome unknown");
        return true;
    };
}

// Decides whether a creation may be sent from the number of namesakes. The read flag is tested
// before the count, because 0 found means nothing when the read failed: (true, false, 0) gives
// Unread, (true, true, 0) gives Send and (true, true, 2) gives Refuse. Without a name there is
// nothing to compare, so the creation is sent.
SmisNamesakeVerdict JudgeNamesakes(bool nameSent, bool read, std::size_t shown) {
    if (!nameSent) return SmisNamesakeVerdict::Send;
    if (!read) return SmisNamesakeVerdict::Unread;
    return shown == 0 ? SmisNamesakeVerdict::Send : SmisNamesakeVerdict::Refuse;
}

// Gives the volumes that appeared since an earlier request for the same system and name. With A
// recorded before that request and A and B shown now, B alone is returned. A record that is not
// held, or that belongs to another system or name, counts nothing. The paths are compared as exact
// texts, so both sides must be written by the same function.
std::vector<std::string> UnrecordedNamesakes(const SmisCreationRecord& earlier, const std::string& system,
                                             const std::string& name, const std::vector<std::string>& shown) {
    std::vector<std::string> counted;
    if (!earlier.Held() || earlier.system != system || earlier.name != name) return counted;
    for (const std::string& path : shown)
        if (std::find(earlier.before.begin(), earlier.before.end(), path) == earlier.before.end())
            counted.push_back(path);
    return counted;
}

// True lets the creation go out. False means it must not be sent, and m_JobFailure then says why.
// The argument what is put into the sentence as it stands, so it carries its own article, as in "a
// volume".
bool SmisAction::NamesakesAllowCreation(const char* tag, const char* method, const std::string& what,
                                        const std::string& elementName, bool read, const Array<CIMObjectPath>& shown) {
    const SmisNamesakeVerdict verdict = JudgeNamesakes(!elementName.empty(), read, shown.size());
    if (verdict == SmisNamesakeVerdict::Send) return true;
    if (verdict == SmisNamesakeVerdict::Refuse)
        m_JobFailure = std::string(method) + " not sent: the system already shows " + what + " named '" + elementName +
                       "': " + PathsText(shown) +
                       " (made by an earlier run whose outcome was unknown, or there for another reason); nothing "
                       "made: use it by that path, or remove it or send another name";
    else
        m_JobFailure = std::string(method) + " not sent: whether the system already shows " + what + " named '" +
                       elementName + "' can not be read";
    DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
    return false;
}

// Catches an answer that names a volume which was there before the request as the new one. It
// relies on m_VolumesBefore as filled by InvokeCreation, so it belongs after that call and before
// the next creation. If no volumes were read then, the list is empty and nothing is refused.
bool SmisAction::EarlierVolumeRefused(const char* tag, const char* method, const std::string& answered) {
    if (answered.empty()) return false;
    CIMObjectPath made;
    try {
        made = CIMObjectPath(String(answered));
    } catch (const Exception&) {
        // A text that can not be parsed as an object path can not be compared, so it is not
        // refused here.
        return false;
    }
    bool earlier = false;
    // The list holds volumes of other names too, since the provider may answer with a volume that
    // does not bear the requested name.
    for (const CIMObjectPath& shown : m_VolumesBefore) earlier = earlier || SameObjectPath(shown, made);
    if (!earlier) return false;
    m_JobFailure = std::string(method) + " named " + answered +
                   " as the volume it made, but the provider showed it before the request: no new volume, that "
                   "volume is left as it is";
    DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
    return true;
}

// A check for before the request: a true result means that source and replica are one volume and
// that nothing was sent.
bool SmisAction::OwnReplicaRefused(const char* tag, const char* method, const CIMObjectPath& source,
                                   const CIMObjectPath& replica) {
    if (!SameObjectPath(source, replica)) return false;
    m_JobFailure = std::string(method) + " not sent: the source " + GetObjectPathString(source) +
                   " is named as its own replica";
    DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
    return true;
}

// Sends a creation unless the volumes of the same name speak against it. Two checks can be
// switched on. With m_ReadNamesakes a single namesake refuses. With m_RecordCreations only a
// namesake missing from the earlier run's record refuses, after which a new record is kept. Both
// concern volumes that have a name; otherwise the call goes straight to InvokeMethod. A creation
// that was held back returns an answer with refused set, so the caller must look at that before it
// uses retVal.
SmisMethodAnswer SmisAction::InvokeCreation(OmCimConnection& conn, const CIMObjectPath& service, const char* method,
                                            const SmisInParams& in, const char* tag, const char* label,
                                            const char* retValFormat, bool serialise, const std::string& systemName,
                                            const std::string& elementName, bool makesVolume) {
    SmisMethodAnswer refused;
    refused.refused = true;
    // The volumes of the name, read once for both judgements.
    const bool named = makesVolume && !elementName.empty();
    // Emptied even when nothing is read below, so that EarlierVolumeRefused does not compare with
    // the volumes of an earlier creation.
    m_VolumesBefore.clear();
    bool read = false;
    Array<CIMObjectPath> shown;
    if (named && (m_ReadNamesakes || m_RecordCreations))
        shown = VolumesNamedStrict(conn, service, systemName, elementName, read, &m_VolumesBefore);
    if (named && m_ReadNamesakes && !NamesakesAllowCreation(tag, method, "a volume", elementName, read, shown))
        return refused;
    // The record names the volumes seen just before the request. If the earlier run recorded A and
    // the system now shows A and B, B may be that run's work and nothing is sent. If it still
    // shows A alone, the creation goes out again. With no record held, nothing is counted and a
    // successful read is enough.
    if (named && m_RecordCreations) {
        std::vector<std::string> paths;
        for (const CIMObjectPath& path : shown) paths.push_back(GetObjectPathString(path));
        // A creation sent on the service alone is recorded under the
        // service's system.
        CIMObjectPath servicePath = service;
        const std::string system = systemName.empty() ? GetPropByObjPath(servicePath, "SystemName") : systemName;
        const std::vector<std::string> counted = UnrecordedNamesakes(m_CreationRecord, system, elementName, paths);
        // The name is known to be non-empty here, hence the fixed true. An unreadable list still
        // refuses, because the new record would otherwise claim that no volume was there.
        const SmisNamesakeVerdict verdict = JudgeNamesakes(true, read, counted.size());
        if (verdict != SmisNamesakeVerdict::Send) {
            if (verdict == SmisNamesakeVerdict::Refuse) {
                std::string named;
                for (const std::string& p : counted) named += (named.empty() ? "" : ", ") + p;
                m_JobFailure = std::string(method) + " not sent: the system now shows a volume named '" +
                               elementName + "' that it did not show before the request of an earlier run of this "
                               "creation, which did not succeed: " + named +
                               " (that run may have made it: its outcome was unknown, it failed after the "
                               "provider acted or its process ended before it knew; or another made it since); "
                               "nothing made now, and the record of that run is kept: while that volume is there "
                               "no run makes this creation; if it is this creation's, use it by that path or "
                               "remove it; if it is not, the host drops the record and a run then makes a new one";
            } else {
                m_JobFailure = std::string(method) + " not sent: the system's volumes named '" + elementName +
                               "' can not be read (a creation is recorded only with them)";
            }
            DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
            return refused;
        }
        // The old record is moved aside rather than dropped, because it has to come back if the
        // new one can not be kept.
        SmisCreationRecord earlier = std::move(m_CreationRecord);
        m_CreationRecord = SmisCreationRecord{system, elementName, paths};
        m_CreationRecordSent = true;
        // Kept before it is sent: a host process that dies while the
        // provider acts leaves the record to the next run.
        if (m_CreationKeeper && !m_CreationKeeper()) {
            // Nothing was sent, so the earlier run's record is still the one that counts for the
            // next attempt.
            m_CreationRecord = std::move(earlier);
            m_CreationRecordSent = false;
            m_JobFailure = std::string(method) + " not sent: the record of this creation (a volume named '" +
                           elementName + "') could not be kept; nothing made: make the host's state file " +
                           "writable and run again";
            DEBUG_TRACE(tag, "%s", m_JobFailure.c_str());
            return refused;
        }
    }
    try {
        return InvokeMethod(conn, service, method, in, tag, label, retValFormat, serialise);
    } catch (const Exception&) {
        // Done only when the change may have reached the provider and its answer was lost. The
        // look-up must come before the rethrow, while the connection still holds the cause, and
        // the bare throw passes on the original exception with its type. The creation record is
        // not taken back on this way out.
        if (conn.ChangeLost()) NameLostCreation(conn, tag, service, systemName, elementName);
        throw;
    }
}

// Finds the system's volumes of exactly this name, letter case included. The result counts only
// when read comes back true: an empty array with read false means unknown, not none. If all is
// given, it receives the path of every volume in the answer, before the name and the system are
// looked at. Exceptions pass to the caller; VolumesNamed is the form that catches them.
Array<CIMObjectPath> SmisAction::VolumesNamedStrict(OmCimConnection& conn, const CIMObjectPath& service,
                                                     const std::string& systemName, const std::string& elementName,
                                                     bool& read, Array<CIMObjectPath>* all) {
    Array<CIMObjectPath> found;
    read = false;
    if (elementName.empty()) return found;
    Array<CIMName> names;
    // Only the name is requested, as the comparison below needs no other property.
    names.append(CIMName("ElementName"));
    const Array<CIMInstance> volumes = conn.GetInstances("CIM_StorageVolume", CIMPropertyList(names));
    // Leaves before all is filled, so the caller does not take a partial list for the volumes that
    // were there.
    if (conn.HasFailedQuestion()) return found;
    if (all != nullptr)
        for (const CIMInstance& volume : volumes) all->append(volume.getPath());
    const OmSystemScope scope = ScopeOfService(conn, service, systemName);
    for (const CIMInstance& volume : volumes) {
        CIMInstance v = volume;
        // The name is compared before the scope, so that InScope runs for the namesakes alone.
        if (GetCIMProp(v, "ElementName") != elementName) continue;
        CIMObjectPath path = volume.getPath();
        path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
        if (!InScope(conn, scope, path)) continue;
        found.append(path);
    }
    // The system's scope and ownership are read too.
    read = !conn.HasFailedQuestion();
    return found;
}

// The tolerant form of the look-up, for use while another failure is being reported. A provider
// exception ends as a trace line with read set to false, so that it does not replace the failure
// the caller is dealing with.
Array<CIMObjectPath> SmisAction::VolumesNamed(OmCimConnection& conn, const char* tag, const CIMObjectPath& service,
                                               const std::string& systemName, const std::string& elementName,
                                               bool& read) {
    Array<CIMObjectPath> found;
    read = false;
    if (elementName.empty()) return found;
    // The look-up's own failure leaves the caller's cause as it was.
    OmCimConnection::Tolerated lookup(conn);
    try {
        found = VolumesNamedStrict(conn, service, systemName, elementName, read);
    } catch (const Exception& e) {
        read = false;
        DEBUG_TRACE(tag, "The volumes named '%s' can not be read: %s", elementName.c_str(), e.getMessage().c_str());
    }
    return found;
}

// Gives an empty text for no paths, which NameLostCreation uses as its sign that nothing was
// found.
std::string SmisAction::PathsText(const Array<CIMObjectPath>& paths) {
    std::string text;
    for (const CIMObjectPath& path : paths) text += (text.empty() ? "" : ", ") + GetObjectPathString(path);
    return text;
}

// Extends the text of a lost creation by what the array shows now, so that a user can find a
// volume made without an answer. There are four endings: sent without a name, found with its
// paths, surely not there, or not readable. Nothing is deleted, since a volume of that name need
// not come from this request.
void SmisAction::NameLostCreation(OmCimConnection& conn, const char* tag, const CIMObjectPath& service,
                                  const std::string& systemName, const std::string& elementName) {
    // The code and the text are taken before the look-up, which puts new questions to the same
    // connection.
    const int code = conn.GetErrorCode();
    const std::string lost = conn.GetErrorText();
    bool read = false;
    const std::string found = PathsText(VolumesNamed(conn, tag, service, systemName, elementName, read));
    std::string text = lost;
    if (elementName.empty()) text += "; the volume was sent without a name: none can be looked up";
    else if (!found.empty())
        text += "; a volume named '" + elementName + "' is on the array now, left there (never deleted on a guess): " +
                found;
    else if (read) text += "; no volume named '" + elementName + "' is on the array";
    else text += "; whether a volume named '" + elementName + "' was made can not be read";
    DEBUG_TRACE(tag, "%s", text.c_str());
    DEBUG_SET_ERROR(code, text.c_str());
    // The longer text replaces the cause on the connection under the same code, so a later
    // FailedQuestionResult reports it too.
    conn.SetErrorCause(code, text);
}

// Translates a return value into a message for IBM SVC alone. 0 and the job-started value are not
// errors and are left out, so callers may pass a return value on before they have judged it.
void SmisAction::ReportVendorError(const char* tag, int vendor, Uint32 value) {
    if (vendor != OM_VENDOR_IBM_SVC || value == 0 || value == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) return;
    const std::string text = GetErrorMessage(value, "default");
    DEBUG_TRACE(tag, "Error: %s", text.c_str());
    DEBUG_SET_ERROR(static_cast<int>(value), text.c_str());
}

namespace {

// The wording of one form: the three formats and whether each starts with
// the label.
struct CatchLines {
    // Each flag must agree with its format. A labelled CIM format takes five values (label, source
    // label, line, status, message) and an unlabelled one takes four. A wrong flag would shift
    // them, and printf would read the line number as a string pointer.
    const char* cim;
    bool cimLabel;
    const char* other;
    bool otherLabel;
    const char* unknown;
    bool unknownLabel;
};

// The tables are static, so the returned reference stays valid after the call.
const CatchLines& LinesOf(SmisCatchForm form) {
    static const CatchLines kLabelledSpaced = {"%s: %s: %d: Caught CIMException: %s: %s", true,
                                               "%s: %s: %d: Caught Exception: %s",          true,
                                               "%s : Caught unknown exception",             true};
    static const CatchLines kLabelled = {"%s: %s: %d: Caught CIMException: %s: %s", true,
                                         "%s: %s: %d: Caught Exception: %s",          true,
                                         "%s: Caught unknown Exception",              true};
    static const CatchLines kLabelledCimOnly = {"%s %s: %d: Caught CIMException: %s: %s", true,
                                                "%s: %d: Caught Exception: %s",           false,
                                                "%s: Caught unknown Exception",           true};
    static const CatchLines kPlain = {"%s: %d: Caught CIMException: %s: %s", false,
                                      "%s: %d: Caught Exception: %s",        false,
                                      "Caught unknown Exception",            false};
    static const CatchLines kPlainLabelledUnknown = {"%s: %d: Caught CIMException: %s: %s", false,
                                                     "%s: %d: Caught Exception: %s",        false,
                                                     "%s: Caught unknown Exception",        true};
    static const CatchLines kLabelledTight = {"%s:%s:%d: Caught CIMException: %s: %s", true,
                                              "%s:%s:%d: Caught Exception: %s",          true,
                                              "%s: Caught unknown Exception",            true};
    switch (form) {
    case SmisCatchForm::LabelledTight: return kLabelledTight;
    case SmisCatchForm::LabelledSpacedUnknown: return kLabelledSpaced;
    case SmisCatchForm::Labelled: return kLabelled;
    case SmisCatchForm::LabelledCimOnly: return kLabelledCimOnly;
    case SmisCatchForm::Plain: return kPlain;
    // Leaves the switch for the return at the end, which also gives a value outside the
    // enumerators a usable form.
    case SmisCatchForm::PlainLabelledUnknown: break;
    }
    return kPlainLabelledUnknown;
}

}  // namespace

void SmisAction::TraceCommandCimException(const char* tag, const char* label, SmisCatchForm form, int line,
                                          const CIMException& e) {
    const CatchLines& l = LinesOf(form);
    const std::string status = cimStatusCodeToString(e.getCode()).str();
    const std::string message = e.getMessage().str();
    // The label is passed only where the format has a place for it, and the same choice is made
    // for the other two kinds below.
    if (l.cimLabel) DEBUG_TRACE(tag, l.cim, label, kSourceLabel, line, status.c_str(), message.c_str());
    else DEBUG_TRACE(tag, l.cim, kSourceLabel, line, status.c_str(), message.c_str());
}

void SmisAction::TraceCommandException(const char* tag, const char* label, SmisCatchForm form, int line,
                                       const Exception& e) {
    const CatchLines& l = LinesOf(form);
    const std::string message = e.getMessage().str();
    if (l.otherLabel) DEBUG_TRACE(tag, l.other, label, kSourceLabel, line, message.c_str());
    else DEBUG_TRACE(tag, l.other, kSourceLabel, line, message.c_str());
}

void SmisAction::TraceCommandUnknown(const char* tag, const char* label, SmisCatchForm form) {
    const CatchLines& l = LinesOf(form);
    // The unlabelled wording has no conversions, so it is handed on as data under "%s".
    if (l.unknownLabel) DEBUG_TRACE(tag, l.unknown, label);
    else DEBUG_TRACE(tag, "%s", l.unknown);
}

// ---------------------------------------------------------------------------
// Hardware-ID collections

namespace {
const char kHwIdService[] = "CIM_StorageHardwareIDManagementService";
const char kAddMethod[] = "AddHardwareIDsToCollection";
const char kCreateMethod[] = "CreateHardwareIDCollection";
// A collection method's job: watched 60 times, 10 seconds apart.
constexpr int kCollectionJobTries = 60;
// Together with the 60 tries this allows a job about 600 seconds, or ten minutes.
constexpr int kCollectionJobSeconds = 10;

// The hardware-ID collection of the name (ElementName, letter case aside)
// that the system hosts (CIM_HostedCollection); the empty path when that
// system hosts none of the name: a namesake of another system behind the
// same provider is never taken.
CIMObjectPath HostedHardwareIdCollection(SmisAction& action, OmCimConnection& conn, const char* tag,
                                         CIMObjectPath& system, const std::string& systemName,
                                         const std::string& collectionName) {
    // The first look-up goes by name alone and may hit another system's collection. If even that
    // finds nothing, there is no namesake at all, and the empty path is returned without asking
    // for the hosted ones.
    CIMObjectPath first = action.GetHardwareIdCollectionPath(conn, collectionName);
    if (first.getClassName().getString().empty()) return first;
    // Asked once and kept, as both the first hit and each later namesake are compared with this
    // list.
    const Array<CIMObjectPath> hosted =
        conn.GetAssociatorNames(system, "CIM_HostedCollection", "CIM_SystemSpecificCollection", "", "");
    auto isHosted = [&](const CIMObjectPath& collection) {
        for (const CIMObjectPath& own : hosted)
            if (OmCimUtil::SameObjectPath(own, collection)) return true;
        return false;
    };
    if (isHosted(first)) return first;
    // A namesake of another system came first: this system's own, if any.
    Array<CIMName> names;
    names.append(CIMName("ElementName"));
    const Array<CIMInstance> all = conn.GetInstances("CIM_SystemSpecificCollection", CIMPropertyList(names));
    for (const CIMInstance& collection : all) {
        const Uint32 at = collection.findProperty(CIMName("ElementName"));
        if (at == PEG_NOT_FOUND) continue;
        const CIMValue value = collection.getProperty(at).getValue();
        // CIMValue::get throws when the type does not match, so a null, an array or a value that
        // is no string is skipped before the name is read.
        if (value.isNull() || value.isArray() || value.getType() != CIMTYPE_STRING) continue;
        String name;
        value.get(name);
        if (!String::equalNoCase(name, String(collectionName)) || !isHosted(collection.getPath())) continue;
        CIMObjectPath path = collection.getPath();
        path.setNameSpace(CIMNamespaceName(conn.m_Cimom.GetNameSpace()));
        return path;
    }
    action.DEBUG_TRACE(tag, " HardwareIdCollection (%s) of system %s not found", collectionName.c_str(),
                       systemName.c_str());
    return CIMObjectPath();
}
}  // namespace

// Takes the system name, the collection name and the ports as one comma-separated text, in that
// order. The collection is made first if the system hosts none of the name. Arguments are checked
// before the provider is asked anything here, and the result is OM_SMIS_RC_OK, an error code, a
// job's end state or the provider's own return value.
int SmisAction::AddPortsToHardwareIDCollection(OmCimConnection& conn, std::vector<std::string>& args) {
    static const char kTag[] = "SMIS::AddPortsToHardwareIDCollection";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 3) {
            DEBUG_TRACE(kTag, "Invalid parameter count (%d)...Method failed", static_cast<int>(args.size()));
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        const std::string& systemName = args[0];
        const std::string& collectionName = args[1];
        DEBUG_TRACE_NORMAL(kTag, "[Collection - %s] [ ports - %s]", collectionName.c_str(), args[2].c_str());
        const Array<String> ports = InputToStringArray(args[2], ',');
        if (ports.size() == 0) {
            DEBUG_TRACE(kTag, "initPortList count (0)...Nothing todo");
            return OM_SMIS_ERR_INSUFFICIENT_ARGS;
        }
        return RunGuardedCommand(kTag, kAddMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED, [&]() -> int {
            // The collection is the named system's: a system that is not
            // found has none (no other system's collection stands in).
            CIMObjectPath system = GetSystemObjPathByNameProp(conn, systemName);
            if (GetObjectPathString(system).empty()) {
                DEBUG_TRACE(kTag, "SystemName <%s> not found", systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            CIMObjectPath collection = HostedHardwareIdCollection(*this, conn, kTag, system, systemName, collectionName);
            if (collection.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, " GetHardwareIdCollection object (%s) not found Creating new one...",
                            collectionName.c_str());
                // The nested command watches its own job to the end, so 0 here means that the
                // creation is finished and not merely started.
                if (CreateStorageHardwareIDCollection(conn, systemName.c_str(), collectionName.c_str()) != 0) {
                    DEBUG_TRACE(kTag, " Create HardwareIdCollection Failed (%s)", collectionName.c_str());
                    return OM_SMIS_RC_FAILED;
                }
                // The creation gives back a result code and no path, so the collection is looked
                // up a second time. Still finding none is a failure, because there would be
                // nothing to add the ports to.
                collection = HostedHardwareIdCollection(*this, conn, kTag, system, systemName, collectionName);
                if (collection.getClassName().getString().empty()) {
                    DEBUG_TRACE(kTag, " Create HardwareIdCollection2 Failed (%s)", collectionName.c_str());
                    return OM_SMIS_RC_FAILED;
                }
            }
            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kHwIdService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kHwIdService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const int vendor = OMProviderVendor::GetVendorId(service);
            DEBUG_TRACE_NORMAL(kTag, "[ Service: %s ] [ object - %s ] [Ports - %d]",
                               GetObjectPathString(service).c_str(), GetObjectPathString(collection).c_str(),
                               static_cast<int>(ports.size()));
            SmisInParams in;
            in.AddReference("Collection", collection);
            in.AddStrings("HardwareIDs", ports);
            SmisMethodAnswer answer =
                InvokeMethod(conn, service, kAddMethod, in, kTag, kAddMethod, "%s: Method, retVal = %u (0x%x)");
            ReportVendorError(kTag, vendor, answer.retVal);
            // The job-started value is tested before 0 and before the failure branch: it is not
            // zero, and would otherwise be returned as a refusal although the work is under way.
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                // The ports' hardware IDs are the provider's to make: a job
                // that vanished leaves the outcome unknown.
                PrintParamSet(answer.out, false);
                return WatchMethodJob(conn, kTag, kAddMethod, collection, answer.out, kCollectionJobTries,
                                      kCollectionJobSeconds, "the ports in the collection",
                                      UnknownOutcome(kAddMethod, GetObjectPathString(collection)));
            }
            if (answer.retVal == 0) {
                PrintParamSet(answer.out, false);
                return OM_SMIS_RC_OK;
            }
            DEBUG_TRACE(kTag, "Method, Failed...");
            PrintParamSet(answer.out, true);
            return static_cast<int>(answer.retVal);
        });
    });
}

// Makes an empty collection on the system. It serves as a command of its own and as a step of
// AddPortsToHardwareIDCollection, which adds the ports afterwards.
int SmisAction::CreateStorageHardwareIDCollection(OmCimConnection& conn, const char* systemName,
                                                  const char* collectionName) {
    static const char kTag[] = "SMIS::CreateStorageHardwareIDCollection";
    // Null names become empty texts, since a std::string can not be built from a null pointer.
    const std::string system = systemName != nullptr ? systemName : "";
    const std::string name = collectionName != nullptr ? collectionName : "";
    return Command(conn, kTag, [&]() -> int {
        return RunGuardedCommand(kTag, kCreateMethod, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath service;
            if (!ValidateSystemName(conn, system, kHwIdService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kHwIdService, system.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "Service: %s", GetObjectPathString(service).c_str());
            const int vendor = OMProviderVendor::GetVendorId(service);
            DEBUG_TRACE_NORMAL(kTag, "CreateStorageHardwareIDCollection Parameters");
            DEBUG_TRACE_NORMAL(kTag, "ElementName   - %s:", name.c_str());
            // A collection of the name the system hosts already (an earlier
            // run's, whose outcome was unknown, or another's) is not made twice.
            if (m_ReadNamesakes && !name.empty()) {
                Array<CIMObjectPath> shown;
                CIMObjectPath hostSystem = GetSystemObjPathByNameProp(conn, system);
                if (!hostSystem.getClassName().isNull()) {
                    const CIMObjectPath hosted = HostedHardwareIdCollection(*this, conn, kTag, hostSystem, system, name);
                    if (!hosted.getClassName().isNull()) shown.append(hosted);
                }
                // A system that was not found counts as not read: with no system to ask, an empty
                // list does not prove that the name is free, so the creation is not sent.
                if (!NamesakesAllowCreation(kTag, kCreateMethod, "a hardware-ID collection", name,
                                            !conn.HasFailedQuestion() && !hostSystem.getClassName().isNull(), shown))
                    return OM_SMIS_RC_FAILED;
            }
            SmisInParams in;
            in.AddString("ElementName", name);
            // The parameter is passed as a typed null array, so the new collection starts without
            // hardware IDs.
            in.AddNull("HardwareIDs", CIMTYPE_STRING, true);
            SmisMethodAnswer answer =
                InvokeMethod(conn, service, kCreateMethod, in, kTag, kCreateMethod, "%s: Method , retVal = %u (0x%x)");
            ReportVendorError(kTag, vendor, answer.retVal);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                // A job that vanished is read back: the collection the
                // answer names is there.
                PrintParamSet(answer.out, false);
                CIMObjectPath made;
                // Looks for the reference to the new collection among the out-parameters. Type,
                // null and array are tested before the value is taken, so another kind of value
                // leaves the path empty instead of throwing.
                for (const CIMParamValue& p : answer.out)
                    if (String::equalNoCase(p.getParameterName(), "Collection") && p.getValue().getType() == CIMTYPE_REFERENCE &&
                        !p.getValue().isNull() && !p.getValue().isArray())
                        p.getValue().get(made);
                // The way a vanished job is judged depends on the answer. With a path for the
                // collection, that object can be looked for; without one there is nothing to look
                // for, and the outcome stays unknown.
                return WatchMethodJob(conn, kTag, kCreateMethod, service, answer.out, kCollectionJobTries,
                                      kCollectionJobSeconds, "the new collection",
                                      made.getClassName().isNull()
                                          ? UnknownOutcome(kCreateMethod, "collection '" + name + "'")
                                          : ObjectOutcome(conn, made));
            }
            if (answer.retVal == 0) {
                PrintParamSet(answer.out, false);
                return OM_SMIS_RC_OK;
            }
            DEBUG_TRACE(kTag, "Method , Failed...");
            PrintParamSet(answer.out, true);
            return static_cast<int>(answer.retVal);
        });
    });
}

// The provider is not contacted, and the result is a failure for whatever names are given; null
// names are printed as empty texts.
int SmisAction::DeleteHardwareIDCollection(OmCimConnection& conn, const char* systemName, const char* collectionName) {
    static const char kTag[] = "SMIS::DeleteHardwareIDCollection";
    (void)conn;
    // Nothing deletes a collection: answering success would tell the caller
    // that a host's collection is gone while it is still on the array.
    DEBUG_TRACE(kTag, "Deleting hardware-ID collection (%s) of system (%s) is not supported",
                collectionName != nullptr ? collectionName : "", systemName != nullptr ? systemName : "");
    return OM_SMIS_RC_FAILED;
}
