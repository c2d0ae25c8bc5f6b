// Follows the job that an SMI-S extrinsic method starts when it cannot
// finish at once (return value 4096 and an output parameter "Job" holding a
// reference to a concrete job instance).
//
// OmSmisJob finds that reference, reads the job's state, names it, writes a
// one-line summary and watches the job by polling with a fixed pause until
// it is finished or the tries are spent. It keeps nothing between calls:
// every test and every summary reads the job from the provider again,
// through the connection's questions (GetInstanceWith, under the retry
// policy; a failure is kept on the connection as its cause).
//
// A job is finished in the states 7, 8, 9 and 10 (Completed, Terminated,
// Killed, Exception) and when the provider no longer knows it (CIM status 6
// on the read): providers delete finished jobs, so a job that is gone
// counts as Completed (7). Every other failure of a job read is traced
// (label SMISSnapUtil/Job) and passed on to the caller.
//
// WatchJob returns the state its final summary read when the job ended
// (7 to 10). When the tries are spent on a job that has not ended (any other
// state: New to Shutting Down, Service, 0, a vendor's number) the watch gave
// up: a failure of its own, kJobNotEnded, with words naming the job, its
// last state and how long it was watched; never the state's number, which
// a caller would read as a result (0 as success). A job whose JobState is
// missing or no number ends the watch at that read as a failed job (10,
// Exception), with a line.
//
// A read that finds the job gone ends the watch: the job is not read again.
// A job that vanished proves nothing of its outcome: the provider may have
// dropped it undone. A caller that can read the outcome (the relation after
// an attach, the relation's state after a synchronization change, the
// volume after a creation) gives WatchJob the read-back: a vanished job
// counts as Completed only when the read-back finds the outcome there, else
// as failed (10), with a line; where no read-back can show it, the failure
// says the outcome is unknown (OutcomeUnknown).
//
// Every job read is a question of the connection (its retry policy, its
// failed-question rule).
#pragma once

#include "OmCimConnection.h"
#include "OmCimUtil.h"

#include <cim/Pegasus.h>

#include <functional>
#include <string>
#include <vector>

class OmSmisJob : public virtual OmCimUtil {
public:
    OmSmisJob();
    // Copied as a whole; a move copies too (no move assignment of its own:
    // a defaulted one would move the virtual base once per path to it).
    OmSmisJob(const OmSmisJob&) = default;
    OmSmisJob& operator=(const OmSmisJob&) = default;

    // Source label of the messages about caught exceptions.
    static constexpr const char* kSourceLabel = "SMISSnapUtil/Job";

    // The properties read from a job instance.
    static const char* const kJobProperties[8];

    // A job's status as the provider shows it: the fields it carries.
    struct JobStatus {
        bool hasState = false;       // JobState shown
        bool stateReadable = false;  // ... and a number
        int state = 0;
        std::vector<Pegasus::Uint16> operationalStatus;  // empty: none shown
        int errorCode = 0;                               // 0: none shown
        std::string errorDescription;
        std::string statusDescriptions;
    };
    enum class JobVerdict { Running, Done, Failed, Unknown };
    // The one judgement of a job's end, from every field the job carries
    // (the generic engine's watch and the array interface's poll):
    // - nothing readable (no JobState and no OperationalStatus, or a
    //   JobState that is no number): Unknown;
    // - not ended (JobState not 7 to 10; without a JobState, no Completed
    //   (17) in the OperationalStatus): Running;
    // - ended: Done only when JobState (if shown) is 7, the OperationalStatus
    //   (if shown) holds nothing but Completed (17) and OK (2), and ErrorCode
    //   is 0; a job showing only its OperationalStatus must show both 17 and
    //   2 (17 alone: Unknown). Anything else is Failed.
    // doneText (may be null): a failure whose OperationalStatus holds Error
    // (6) and whose ErrorDescription contains it counts as done (the
    // provider saying there was nothing left to do).
    static JobVerdict JudgeJobEnd(const JobStatus& status, const char* doneText = nullptr);
    // The status fields of a job instance.
    static JobStatus ReadJobStatus(const Pegasus::CIMInstance& job);
    // The provider's words for a failed job: its ErrorDescription (else its
    // StatusDescriptions) and "(error code <n>)" when ErrorCode is not 0.
    static std::string JobFailureWords(const JobStatus& status);
    // "17,6" (the OperationalStatus values in the provider's order).
    static std::string OperationalStatusText(const JobStatus& status);

    // The first output parameter of reference type named exactly "Job", as
    // a path; the empty path when there is none.
    Pegasus::CIMObjectPath GetJobHandle(Pegasus::Array<Pegasus::CIMParamValue>& outParams);

    // The job's instance with the six job properties; an uninitialised
    // instance when the provider no longer knows the job.
    Pegasus::CIMInstance GetJobInstance(Pegasus::CIMObjectPath& job, OmCimConnection& conn);

    // "Completed", "Running", ...; any other state "<n>: Unknown state".
    std::string GetjobStateString(int state);

    bool IsJobDone(int state);
    bool IsJobDone(Pegasus::CIMInstance jobInstance);
    bool IsJobDone(Pegasus::CIMObjectPath job, OmCimConnection& conn);

    // Reads and traces the job's state; 7 when the job is gone (percent
    // then untouched).
    int PrintJobSummary(Pegasus::CIMObjectPath& job, OmCimConnection& conn, int& percentComplete);

    // Pauses the calling thread for the milliseconds rounded up to whole
    // seconds, through the host sleep; nothing for 0 or less.
    void GotoSleep(int milliseconds);

    // The result of a watch that gave up on a job that had not ended.
    static constexpr int kJobNotEnded = 650013;
    // How a watch ended, from the state of its final summary: a job ends
    // only Completed (7), or failed (Terminated, Killed, Exception: 8 to
    // 10); gone when it vanished; any other state is a job the watch gave up
    // on (its tries spent).
    enum class WatchEnd { Completed, Failed, Vanished, GaveUp };
    static WatchEnd JudgeWatchEnd(int state, bool vanished);
    // The words of a watch that gave up: "did not end within its watch
    // (state 4, Running): watched 60 times, 10 s apart (600 s), given up".
    static std::string GaveUpText(int state, int tries, int pauseSeconds);

    // Polls the job (at most maxTries pauses of pauseSeconds each) until it
    // is finished; the state of the final summary, or kJobNotEnded when it
    // did not end.
    int WatchJob(Pegasus::CIMObjectPath& job, OmCimConnection& conn, int maxTries, int pauseSeconds);
    // Whether what the job was to leave is there (read from the provider).
    using JobOutcome = std::function<bool()>;
    // WatchJob whose job, when it vanished, is read back: 7 only when the
    // outcome is there, else 10 with a line naming the job and what is
    // missing (what). When a read of the job fails (no answer, a refused
    // login), the connection's cause keeps its code and its text says what
    // (the request and its object) may have been carried out, the job, and
    // why it can not be read; the failure is thrown on.
    int WatchJob(Pegasus::CIMObjectPath& job, OmCimConnection& conn, int maxTries, int pauseSeconds,
                 const char* what, const JobOutcome& outcome);
    // The read-backs of the commands: the object on the provider now
    // (present), or gone from it (present false), read with one GetInstance
    // when the outcome is asked for; only "not found" (CIM status 6) reads as
    // gone, any other failure (a refused login included) is thrown on. An
    // empty path is never there.
    JobOutcome ObjectOutcome(OmCimConnection& conn, const Pegasus::CIMObjectPath& object, bool present = true);
    // After a made object is found: its replication relation (or the object
    // itself when it is one) still being made (SyncState 2 or 3) throws an
    // OutcomeUnknown naming them: the making may yet fail.
    void ThrowIfStillBeingMade(OmCimConnection& conn, const Pegasus::CIMObjectPath& object);
    // A change reads first the object it removes or makes, and sends
    // nothing when what the provider shows proves the change done. Only a
    // state no earlier request can leave in place of this one's effect
    // proves it: an object gone (read gone by the name the provider gives
    // it) for a removal, a pair shown healthy and attached as the kind of
    // pair asked for (AttachShownAsRequested) for an attach. A
    // restore, a resync and the making of point-in-time images are always
    // sent: the states and names they leave (CopyState Restored, a pair
    // synchronized, aspects of the names given) persist from earlier
    // requests and say nothing of the content now.
    enum class Change { Remove, Attach, Restore, Resync, Images };
    // What the provider shows of that object: gone (a read it answered);
    // there and healthy (a relation at a state of a healthy attached pair,
    // or an object that has no state); there in another state (a relation
    // fractured, idle, broken, restoring, ...); still being made (a
    // relation at SyncState 2 or 3); there but not read (a path the
    // provider walks but cannot read, the object found by its ends); or the
    // read failed.
    enum class Shown { Absent, Made, Other, UnderWay, Unread, ReadFailed };
    // Send; done already (nothing sent, success); an earlier request's job
    // still makes it (nothing sent, the job's running state); fail (nothing
    // sent, the failed read named).
    enum class BeforeChange { Send, AlreadyDone, UnderWay, Fail };
    // The one rule over every change and every state shown.
    static BeforeChange ReadFirst(Change change, Shown shown);
    // The relation on the provider now (one GetInstance), by its SyncState
    // (ShownAtSyncState; the state in state, 0 when none). A read answered
    // "not found" is Absent only when the provider shows no relation between
    // the path's two ends (its SystemElement and SyncedElement keys) either:
    // a provider may walk a relation under a name it cannot read. A relation
    // found by its ends under another path is read by that one; under the
    // same path, or with no ends in the path, it is Unread. Any other
    // failure is thrown on.
    // read (when given) gets the relation's instance as read.
    Shown RelationShown(OmCimConnection& conn, const Pegasus::CIMObjectPath& relation, int& state,
                        Pegasus::CIMInstance* read = nullptr);
    // The kind of pair an attach asks for, or a relation shows (-1: not
    // sent, or not shown): CopyType, SyncType, Mode and the background
    // CopyRate (IBM SVC); eternus: the ETERNUS clone's sync type (6).
    struct AttachKind {
        int copyType = -1;
        int syncType = -1;
        int mode = -1;
        int copyRate = -1;
        bool eternus = false;
    };
    static AttachKind KindShown(const Pegasus::CIMInstance& relation);
    // Whether a healthy relation is the whole attach asked for: the CopyType
    // sent, a SyncType and Mode that copy type implies (where shown), the
    // background CopyRate sent (where sent); false with why. A relation of
    // another kind is not "already attached": the attach is sent (the
    // provider converts it or refuses).
    static bool AttachShownAsRequested(const AttachKind& requested, const AttachKind& shown, std::string& why);
    // A relation the provider shows, by its SyncState: UnderWay at 2 or 3
    // (initialized, prepare in progress), Made at the states of a healthy
    // attached pair (4 prepared, 5 resync in progress, 6 synchronized, 15
    // copy in progress), Other at every other state (none shown included).
    static Shown ShownAtSyncState(int state);
    // The same for every object of a list (none: nothing to read, false).
    JobOutcome ObjectsOutcome(OmCimConnection& conn, const Pegasus::Array<Pegasus::CIMObjectPath>& objects,
                              bool present = true);
    // A synchronization change's (ModifySynchronization and the replication
    // service's list and replica forms, by their operation numbers): a
    // detach (2) leaves every relation gone; any other operation leaves
    // every relation there in a state it leads to (SyncState: a fracture 13
    // or 7, a resync 6 or 5, a restore 6 or 10, a prepare 4 or 3, an
    // unprepare 2, a stop 11, or 9 or 8 for operation 8, a forced stop 11).
    // For another operation the relation cannot show the outcome: the
    // read-back throws an OutcomeUnknown naming the method and its relation.
    //
    // A read-back proves only a move: the relations' SyncStates are read
    // when the read-back is made (before the change is sent; a failed read
    // is thrown on, and the change is not to be sent); a relation already in
    // the state the change leads to, or that showed none, proves nothing,
    // and the read-back throws an OutcomeUnknown naming the method, the
    // relation and the state.
    JobOutcome SyncChangeOutcome(OmCimConnection& conn, const Pegasus::Array<Pegasus::CIMObjectPath>& relations,
                                 Pegasus::Uint16 operation, const char* method);

    // What a relation read before and after a vanished synchronization
    // change proves (before and after are SyncStates, 0 when none was read;
    // a relation gone after is afterGone).
    enum class ReadBack { Done, NotDone, Unknown };
    static ReadBack JudgeSyncChange(Pegasus::Uint16 operation, int before, int after, bool afterGone);
    // A vanished job's read-back over the objects the request named (each
    // volume, view membership, relation), each as the provider shows it
    // now: Done only when every one of them shows the request's effect
    // (gone for a removal, there for a making); one showing otherwise is
    // NotDone, whatever the others show; else one not read (or, for a
    // making, still being made) leaves it Unknown. No object proves
    // nothing: Unknown. Each object is proven on its own: another object's
    // state, or one already so before the request, proves nothing of it.
    static ReadBack JudgeEachObject(bool removes, const std::vector<Shown>& each);
    // How a watched job ended, for the proof: completed as read, gone
    // (vanished: the read-back judges), or ended otherwise.
    enum class JobEnd { Completed, Vanished, Failed };
    // Whether the job's end with the read-back proves the change done.
    static bool ProvesDone(JobEnd end, ReadBack readBack);
    // The read-back of a change that nothing on the provider shows: always
    // OutcomeUnknown naming the request and its object.
    static JobOutcome UnknownOutcome(const std::string& request, const std::string& object);
    // Thrown by a read-back that cannot show what a vanished job did.
    // WatchJob keeps its text as the connection's cause (code 3: the outcome
    // is unknown, nothing more is sent) and answers the job as failed (10).
    // The job's end in words, set by each watch: "ended Exception (state
    // 10): <ErrorDescription> (error code <n>)", "did not end within its
    // watch (state 4, Running): watched ...", "ended without a JobState",
    // "vanished: ...";
    // empty when it completed.
    const std::string& JobEndText() const { return m_JobEnd; }
    // The text of a job that was started but not named (4096 without a Job
    // reference): nothing is asked about it.
    static constexpr const char* kNoJobNamed = "the provider started a job and named none: outcome unknown";

    class OutcomeUnknown : public Pegasus::Exception {
    public:
        explicit OutcomeUnknown(const std::string& text) : Pegasus::Exception(Pegasus::String(text)) {}
    };

private:
    // The leading number of a job property's text; 0 when missing or no number.
    int JobNumber(Pegasus::CIMInstance& instance, const char* property);
    // The same; readable false when the property is missing or no number.
    int JobNumber(Pegasus::CIMInstance& instance, const char* property, bool& readable);
    static bool IsGone(const Pegasus::CIMInstance& instance);
    // IsJobDone and PrintJobSummary that also say whether the job's state
    // could be read (true when the job is gone).
    bool IsJobDone(Pegasus::CIMObjectPath& job, OmCimConnection& conn, bool& readable);
    int PrintJobSummary(Pegasus::CIMObjectPath& job, OmCimConnection& conn, int& percentComplete, bool& readable);

    // The job's failed read, named in the connection's cause (see WatchJob).
    void JobUnreadable(OmCimConnection& conn, const Pegasus::CIMObjectPath& job, const char* what);
    // Set when a job read found the job gone (cleared by each watch).
    bool m_JobVanished = false;
    // What the provider said of a job that ended Terminated, Exception or in
    // an unknown state (its ErrorDescription, else its StatusDescriptions),
    // from the last summary that read one; cleared by each watch.
    std::string m_JobError;
    // See JobEndText(); cleared by each watch.
    std::string m_JobEnd;
    // The status the last summary read (cleared by each watch).
    JobStatus m_LastStatus;
    // Why a vanished job's read-back could not tell; cleared by each watch.
    std::string m_VanishedWhy;

public:
    const std::string& JobErrorText() const { return m_JobError; }
};
