// The copy pairs a prepare is about to make, recorded in the host's
// catalogue before the array is asked to make them (through the snap
// service, active-snapshot operations 4 and 5), per job and array.
//
// A prepare records its pairs before its creation, marks them made
// (kMadeMark) when the creation returned, and drops at once the pairs a
// failed creation is read back not to have made; what stays is kept
// recorded whatever the outcome: until the host has catalogued the
// snapshots that name them nothing else holds them, and a host that dies
// between the plug-in's return and its catalogue leaves them to the record
// alone. The job's next prepare (and its delete, for the arrays it works
// on) reads the record before it chooses targets: a pair whose target a
// snapshot of the catalogue (of any control host, this job's too) or
// another job holds leaves the record, the pair being theirs; a snap or VP
// snap session marked made (whose Created state, and activated one, target
// selection never takes up) still in the state its creation leaves is ended
// through the copy deletion of the engine object, local or through the
// proxy (an SRDF remote prepare's through a session to the replica), which
// reads each pair's state right before (a guarded element,
// OMSYMAPIGuardedEnd): one activated since is left alone and stays recorded
// until a delete ends it (the prepare refuses a descriptor whose identifier
// names it: its host snapped it without cataloguing it), one the array no
// longer holds is forgotten; a clone or mirror pair marked made stays
// recorded as a session this host left (kLeftMark) for target selection to
// take up, one without the mark stays recorded as it is and is taken up by
// nothing until the user claims it (or forgets it). Only the pairs the
// record names are ever touched, and only those this job is shown to have
// made are ended.
//
// With the environment variable SNAPTEST_LOCAL_MODE set nothing is recorded
// or read, as no reservation is made.
#pragma once

#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OMSYMAPI.h"
#include "host/SnapCatalog.h"
#include "host/SnapInfo.h"
#include "records/OMSYMAPIRecords.h"

// A pair as the creation call names it (the source on the batch array, also
// for a copy on the replica array), with its snapshot id and engine type.
struct PendingPair {
    std::string sSource, sTarget;
    int nSnapId = 0;
    int nEngineType = 0;
    bool bMade = false;  // this job's creation call returned having made it
    bool bLeft = false;  // a session this host left for the next prepare of its source
    bool bEndSent = false;  // this job sent (or was about to send) its end and did not see it through
    bool bEnded = false;    // this job's delete saw its end through; its host has not recorded the delete yet
};

// The flag of a recorded creation pair that this job's own creation call
// made: written when that call returned, in the same record. A pair without
// it was recorded before a call whose outcome is unknown (the run died
// between the call and its mark): another host or job may have made the
// same pair since, so it is never ended on the record's word alone.
constexpr int kMadeMark = OMSO::kPendingMadeMark;

// The flag of a recorded pair whose session this host left on the array for
// the next prepare of its source to take up: a clone session or split mirror
// pair the job's delete left (the delete does not end those), or a clone or
// mirror pair the job's own creation call made (marked) that no snapshot
// holds. Target selection takes up an existing session (a spouse) only where
// a row of this host names it: the array keeps no maker of a session, and
// another host's or job's prepared or snapped copy looks the same as one
// this host left. The row stays in the job's record until the job takes the
// pair up again, a snapshot of the catalogue holds its target, or a delete
// ends it.
constexpr int kLeftMark = OMSO::kPendingLeftRow;

// The flag of a recorded creation pair whose end (a terminate: the settle's,
// the delete's) this job is about to send, written in its own record write
// before the call and gone with the row once the end's outcome is known. A
// run that died after the call leaves it: the pair may be gone, and another
// host or job may have made the same pair on the freed target since, so the
// mark no longer counts. Such a pair is read, never ended on the record's
// word: gone, it leaves the record (a delete of its snapshot is done);
// shown, it is left alone and named with the claim and forget commands, as
// a pair without the mark is.
constexpr int kEndSentMark = OMSO::kPendingEndSent;

// The flag of a recorded pair whose end this job's delete saw through,
// written in place of its rows right after the end (RecordPairsEnded). Its
// host drops the row once it has recorded the delete (its state file, its
// catalogue entry removed); until then a delete of the job run again (its
// host died in between) counts the snapshot naming that pair deleted and
// sends nothing, whatever pair is at that place now. The row names no
// session: the settle keeps it as it is, never ends it, and a prepare of the
// job that makes the same pair again replaces it.
constexpr int kEndedMark = OMSO::kPendingEnded;

// The pairs of the copy list, for the engine type. With bRemote the pairs
// are made on the SRDF partner and named as that array holds them: its
// device (the R2 side) as the source.
std::vector<PendingPair> PendingPairsOf(const _OMSYMAPICreateCopyParamsList& list, int nEngineType,
                                        bool bRemote = false);

// Replaces the current job's record on array sSymmId with the pairs (none
// clears it). False, logged through the first descriptor, when the service
// did not take it; then *pWhy (when given) says what the service answered,
// with its code.
bool RecordPendingPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        const std::vector<PendingPair>& pairs, std::string* pWhy = nullptr);

// Reads the current job's record on sSymmId and settles it as described
// above, before target selection. kept receives the pairs that stay
// recorded (other engine types, pairs whose state could not be read, pairs
// naming a device the array does not know, which fail nothing, pairs whose
// end the array refused, pairs activated since and pairs whose maker is not
// shown). The pairs are ended through api, or
// through the engine pEnder gives when set (built on demand, on the array
// the record is on; null when it cannot be built). *pActivated (when given)
// receives the pairs read in another state than their creation leaves
// (activated since). False with the failure's text when
// the record could not be read or written (with the snap service's code and
// text), a pair's state could not be read, the array refused to end a pair,
// or a pair whose maker is not shown is left (the pairs are named).
//
// Only a pair marked made (kMadeMark) is ended. A snap or VP snap pair
// without the mark is read (ending nothing): one the array no longer holds
// leaves the record; one it holds, or whose state cannot be read here
// (through a proxy host or the SRDF link), is left alone and stays
// recorded, and the settle fails naming it and the host commands that end
// it once the user has checked whose it is (`snaphost catalog claim` marks
// it this job's, `snaphost catalog forget` drops it from the record). A
// marked pair read activated since stays recorded (a snapshot of this job
// that its host did not catalogue: the delete that ends it drops it).
// A pair whose end an earlier run sent without seeing it through
// (kEndSentMark) is read the same way, whatever holds its target, and never
// ended; a pair whose end an earlier delete saw through (kEndedMark) stays
// recorded as it is, neither read nor ended; the ends this settle sends are recorded first (RecordEndsSent), and
// when no record of that can be written nothing is ended.
// *pEnded (when given) receives the pairs the settle ended.
bool SettlePendingPairs(OMSYMAPI& api, OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil,
                        const std::string& sSymmId, int nEngineType, std::vector<PendingPair>& kept,
                        std::string& sFailure, const std::function<OMSYMAPI*()>& pEnder = nullptr,
                        std::vector<PendingPair>* pActivated = nullptr, std::vector<PendingPair>* pEnded = nullptr);

// Removes the pairs (device names compared as numbers) from the current
// job's record on sSymmId, keeping everything else it holds. False, logged,
// when the record could not be read or written.
bool DropRecordedPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                       const std::vector<PendingPair>& pairs);

// Records, in one record write before their end is sent, that this job is
// about to end the pairs on sSymmId (kEndSentMark): each pair's creation rows
// are replaced by one row with the mark (nEngineType), the other rows kept.
// before receives the creation rows of those pairs as they were, for
// RecordEndsRefused. False, with *pWhy, when the record could not be read or
// written: then the end must not be sent.
bool RecordEndsSent(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                    const std::vector<PendingPair>& pairs, int nEngineType, std::vector<PendingPair>& before,
                    std::string* pWhy = nullptr);

// After the array refused the ends of the pairs (nothing ended): their marked
// rows go and their rows of before come back. False, logged, when the record
// could not be read or written.
bool RecordEndsRefused(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                       const std::vector<PendingPair>& pairs, const std::vector<PendingPair>& before);

// Replaces, in one record write, the rows of the pairs on sSymmId whose end
// this job's delete just saw through by one row each with kEndedMark
// (nEngineType), the other rows kept. False, logged, when the record could
// not be read or written.
bool RecordPairsEnded(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      const std::vector<PendingPair>& pairs, int nEngineType);

// The pairs of the current job's record on sSymmId whose end an earlier run
// sent without seeing it through (kEndSentMark), and those whose end an
// earlier delete saw through before its host recorded the delete
// (kEndedMark, bEnded set). False, logged, when the record could not be
// read.
bool ReadEndsSent(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                  std::vector<PendingPair>& endsSent);

// Records, in the current job's record on sSymmId, the pairs as sessions
// this host left for the next prepare of their sources (kLeftMark): a delete
// that left them on the array (a clone session, a split mirror pair). Their
// creation rows go. A pair a row of another job's record on this host names
// (that job took the session up, or recorded it) gets no such row: the
// session is that job's. False, logged, when a record could not be read or
// written.
bool LeaveRecordedPairs(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                        const std::vector<PendingPair>& pairs, int nEngineType);

// The sessions this host left on sSymmId for reuse: the left rows of every
// job's record in the host's catalogue, as (source, target) in the
// normalised form. False, logged, when the record could not be read (then
// nothing is proven left).
bool ReadLeftSessions(OMSO::SnapInfo* first, const std::string& sSymmId,
                      std::set<std::pair<std::string, std::string>>& left, std::string* pWhy = nullptr);

// The one rule of who may take up an existing session: target selection
// chose, for the element, a device already paired with its source (its copy
// state was written: a clone, VP snap or mirror spouse), and left names no
// session this host left for that pair. The prepare passes such a choice
// over (the target restricted, selection asked again), unless no pair may
// be made at all (nDisableConfigChange: only the spouses the administrator
// paired can serve) or nothing is recorded on this host
// (SNAPTEST_LOCAL_MODE).
bool TakesUpUnprovenSession(const _OMSYMAPICreateCopyParams& element, bool bRemote,
                            const std::set<std::pair<std::string, std::string>>& left);

// After target selection: every element that takes up a session this host
// did not leave (TakesUpUnprovenSession, the host's left rows read only
// when one took up a spouse) is logged, its pair added to passedOver and its
// choice cleared, for selection to be asked again with the targets of
// passedOver restricted. Nothing is passed over when pairs may not be made
// (bPairsMayBeMade false) or nothing is recorded. False with sWhy when the
// host's record could not be read.
bool PassOverUnprovenSessions(OMSO::SnapInfo* first, long long llJobId, const std::string& sSymmId, bool bRemote,
                              bool bPairsMayBeMade, _OMSYMAPICreateCopyParamsList& list,
                              std::vector<PendingPair>& passedOver, std::string& sWhy);

// Whether an earlier run of this job recorded the pair (source and target
// normalised) before a creation call whose end it did not see: a creation
// row of earlier, without the mark and not left.
bool RecordedUnmarked(const std::vector<PendingPair>& earlier, const PendingPair& pair);

// What a failed selection adds about the sessions it passed over: their
// pairs and the command that makes them this host's to take up: the claim of
// the job's pairs it recorded without the mark (recorded: the job's record),
// the adoption of each other one, with the forget that first drops it from
// the record of another host whose delete left it ("" when none was passed
// over).
std::string PassedOverText(long long llJobId, const std::string& sSymmId, const std::vector<PendingPair>& passedOver,
                           const std::vector<PendingPair>& recorded);

// The host command that records a session as this host's to take up, for a
// failure text.
std::string AdoptText(long long llJobId, const std::string& sSymmId, const std::string& sSource,
                      const std::string& sTarget);

// The pairs' text as the settle's lines give it: "src->tgt " each.
std::string PendingPairsText(const std::vector<PendingPair>& pairs);

// The copy pairs a snap step is about to activate, recorded in the same
// table (their flags carry kActivationRecord, their snapshot id column the
// time of the record in seconds since the epoch) before the array is asked
// to activate them, and cleared once the step's outcome is known and nothing
// activated is left unreported. A run that died, or lost the proxy's answer,
// after asking leaves them: only a record naming exactly the pairs of a snap
// lets that snap take up copies that read back activated. The job's next
// prepare and delete drop the record with the creation record they settle.
constexpr int kActivationRecord = OMSO::kPendingActivationRow;

struct ActivationRecord {
    bool bNamesPairs = false;  // an earlier record names exactly the pairs
    long long nRecordedAt = 0; // when that earlier record was written
};

// Whether a and b name the same pairs (device names compared as numbers).
bool SamePairs(const std::vector<PendingPair>& a, const std::vector<PendingPair>& b);

// The time of a record as "YYYY-MM-DD hh:mm:ss UTC".
std::string RecordTimeText(long long nRecordedAt);

// Records the pairs about to be activated on sSymmId for the current job
// (keeping the creation record's pairs). An earlier activation record naming
// exactly these pairs is kept as it is, with its time, and reported in
// earlier. False, logged, when the record could not be read or written.
bool RecordActivation(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId,
                      const std::vector<PendingPair>& pairs, ActivationRecord& earlier);

// Clears the current job's activation record on sSymmId.
bool ClearActivation(OMSO::SnapInfo** ppSnapInfo, OMSO::OMOSUtil* pOSUtil, const std::string& sSymmId);
