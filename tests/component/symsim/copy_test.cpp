// Copy sessions through the simulated library as the copy engines drive it:
// pair control in group and device form, pair queries read at the byte
// offsets the engines read, progress per observation, device groups, the
// candidate filter, SRDF pairs and SRDF/A cycles, faults and the journal.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "sim_library.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace copy_test {

using nlohmann::json;
using namespace symsim_test;

namespace {

// These strings are repeated by hand inside the scenario text below, which is a raw literal and
// takes no substitution. If an id or the group name changes here, the symmId, remoteSymmId and
// deviceGroups entries there must change with it.
constexpr const char* kArr = "000197900100";
constexpr const char* kR2 = "000197900200";
constexpr const char* kGroup = "OM_Protection_Group";

// Source 00100; BCVs 00200, 00300; VDEV 00400; thin 00500; a second standard
// device 00150; an SRDF/A R1 00600 whose R2 00600 lies on a second array with
// a BCV 00700, a VDEV 00710 and a thin 00720. All 1000 cylinders but 00800.
const char* kScenario = R"({
  "arrays": [
    {"symmId": "000197900100", "savePools": ["DEFAULT_POOL", "gold"],
     "devices": [
       {"name": "00100", "config": 1, "cylinders": 1000},
       {"name": "00150", "config": 1, "cylinders": 1000},
       {"name": "00200", "config": 12, "cylinders": 1000},
       {"name": "00300", "config": 12, "cylinders": 1000},
       {"name": "00400", "config": 21, "cylinders": 1000},
       {"name": "00500", "config": 36, "cylinders": 1000},
       {"name": "00600", "config": 1, "cylinders": 1000,
        "srdf": {"present": true, "remoteSymmId": "000197900200", "remoteDevice": "00600",
                 "type": 0, "mode": 5, "pairState": 111,
                 "rdfa": {"present": true, "cycle": 100}}},
       {"name": "00800", "config": 21, "cylinders": 2000}],
     "deviceGroups": [{"name": "OM_Protection_Group", "type": 4,
                       "members": [{"device": "00100", "logicalName": "DEV001", "kind": "STD"}]}]},
    {"symmId": "000197900200",
     "devices": [
       {"name": "00600", "config": 1, "cylinders": 1000,
        "srdf": {"present": true, "remoteSymmId": "000197900100", "remoteDevice": "00600",
                 "type": 1, "mode": 5, "pairState": 111,
                 "rdfa": {"present": true, "cycle": 95}}},
       {"name": "00700", "config": 12, "cylinders": 1000},
       {"name": "00710", "config": 21, "cylinders": 1000},
       {"name": "00720", "config": 36, "cylinders": 1000}]}
  ]})";

// Flag words the engines send.
constexpr uint64_t kRemote = 0x40, kSnapFlag = 0x01000000, kCloneCreate = 0x40000080;
// These two travel in the options record's flags2, not in the 64-bit flags argument that carries
// the words above. A value put into the wrong argument still compiles, since both parameters are
// plain integers.
constexpr uint32_t kBothSides = 4, kVpCreate = 0x200;

// The values go unchanged into the action argument of both control calls, so they are part of the
// library's interface and must not be renumbered. Not every action has a name here: one test
// passes 5 and another passes 6 as plain numbers.
enum Action { EST = 1, SPLIT = 2, INC_EST = 3, RESTORE = 4, ATTACH = 7, CREATE = 10,
              ACTIVATE = 11, TERMINATE = 12, SNAP_RESTORE = 13, SNAP_INC_RESTORE = 14,
              RECREATE = 15, SNAP_SPLIT = 21 };

// Copies sizeof(T) bytes out of an untyped block. The memcpy keeps the read valid at any alignment
// and without aliasing trouble, but nothing checks the bounds: the caller must know that the block
// reaches offset + sizeof(T).
template <typename T>
T readAt(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
  return v;
}

// The -1 defaults mark what a query did not fill, because 0 is a real state (a pair that is only
// attached). After a failed query only rc is meaningful, and flags is filled for mirror queries
// (kind 1) alone.
struct Observed {
  int rc = -1;
  int32_t state = -1;
  int32_t percent = -1;
  uint32_t flags = 0;
};

// Fixture for the tests in this namespace: a library seeded with kScenario, the entry points
// looked up by name, and one open session. The helpers dev, group, query and devShowState all work
// through the session in h_, so a test that switches sessions must update that member before using
// them.
class CopyTest : public SimTest {
 protected:
  // The order matters: the base SetUp comes first because lib_ is used right after it, and the
  // seed goes in before the session opens, so the session starts with the scenario's arrays in
  // place.
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(0, lib_->seed(kScenario)) << lib_->last_error();
    bind(ldevControl_, "SymLdevListBcvControl");
    bind(devControl_, "SymDevListBcvControl");
    bind(query_, "SymBcvQuery");
    bind(filter_, "SymDevFilterList");
    bind(dgCreate_, "SymDgCreate");
    bind(ldevAdd_, "SymLdevAdd");
    bind(bcvAssoc_, "SymBcvDgAssociate");
    bind(vdevAssoc_, "SymVdevDgAssociate");
    bind(rbcvAssoc_, "SymRemoteBcvDgAssociate");
    bind(ldevRemove_, "SymLdevRemove");
    bind(bcvDisassoc_, "SymBcvDgDisassociate");
    bind(vdevDisassoc_, "SymVdevDgDisassociate");
    bind(rbcvDisassoc_, "SymRemoteBcvDgDisassociate");
    bind(rename_, "SymLdevRename");
    bind(terminatePair_, "symsim_terminate_pair");
    bind(setPairState_, "symsim_set_pair_state");
    bind(setKnob_, "symsim_set_knob");
    bind(pairs_, "symsim_pairs");
    h_ = open(1);
  }
  // The exit must succeed, so h_ has to hold an open session when a test ends. Tests that close it
  // themselves, such as the fault test and the one that forks, open a new one before they return.
  void TearDown() override {
    EXPECT_EQ(0, lib_->SymExit(h_, 0));
    SimTest::TearDown();
  }
  // T is deduced from the member passed in, so the member's declared type alone decides how the
  // symbol is called. dlsym returns an untyped address, and neither the compiler nor the loader
  // notices a signature that differs from the library's. An absent name is reported by that name.
  template <typename T>
  void bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(::dlsym(lib_->handle, name));
    ASSERT_NE(nullptr, slot) << name;
  }

  // Builds a record the library accepts, which the request test then spoils one field at a time.
  // Value initialisation matters: the reserved fields must be zero, or the call is refused as an
  // invalid argument.
  symapi_bcv_options_t options(uint32_t flags2 = 0, const char* pool = "") {
    symapi_bcv_options_t o{};
    o.version = SYMAPI_REC_VERSION_67;
    // The record is returned by value, so this pointer must not refer to a local. It refers to a
    // fixture member, which outlives every call a test makes.
    o.extra = &zero_;
    // Copying at most one byte less than the field, into a zeroed record, keeps the last byte
    // null. A longer pool name is cut, not left unterminated.
    std::strncpy(o.pool_name, pool, sizeof o.pool_name - 1);
    o.flags2 = flags2;
    return o;
  }

  // Pair control in the device form on one array.
  int dev(const std::vector<std::pair<const char*, const char*>>& pairs, int action,
          uint64_t flags = 0, uint32_t flags2 = 0, const char* symid = kArr) {
    std::vector<const char*> src, tgt;
    for (const auto& p : pairs) {
      src.push_back(p.first);
      tgt.push_back(p.second);
    }
    // The null entry comes on top of the count, which is pairs.size(): two pairs give arrays of
    // three entries and a count of 2. A null within the counted entries is refused.
    src.push_back(nullptr);
    tgt.push_back(nullptr);
    auto o = options(flags2);
    return devControl_(h_, symid, static_cast<int>(pairs.size()), src.data(), tgt.data(), action,
                       flags, &o);
  }
  // Pair control in the group form (list type 3); null targets with `noTargets`.
  int group(const std::vector<std::pair<const char*, const char*>>& pairs, int action,
            uint64_t flags = 0, uint32_t flags2 = 0, bool noTargets = false,
            const char* pool = "") {
    // The second names are collected even when noTargets is set, but then they are not passed on.
    // Callers of that form therefore give an empty string as a placeholder.
    std::vector<const char*> src, tgt;
    for (const auto& p : pairs) {
      src.push_back(p.first);
      tgt.push_back(p.second);
    }
    src.push_back(nullptr);
    tgt.push_back(nullptr);
    auto o = options(flags2, pool);
    return ldevControl_(h_, kGroup, static_cast<int>(pairs.size()), src.data(), action, flags, 3,
                        noTargets ? nullptr : tgt.data(), &o);
  }

  // One query as the engines make it, read at raw offsets.
  Observed query(int kind, const char* source, const char* target, const char* symid = kArr) {
    // One pair needs two entries, since the library looks for a null right after the counted
    // names.
    const char* src[2] = {source, nullptr};
    const char* tgt[2] = {target, nullptr};
    symapi_bcv_query_req_t req{};
    req.version = 0x65;
    req.symid = symid;
    req.num_pairs = 1;
    req.src_names = src;
    req.tgt_names = tgt;
    symapi_bcv_query_result_t* res = nullptr;
    Observed o;
    // Each successful query counts as one observation and can move a running copy, split or
    // restore forward. Calling this helper twice may therefore give two different answers, and an
    // extra call added to a test shifts the later expectations.
    o.rc = query_(h_, kind, 1, &req, nullptr, &res, 0);
    // The answer block is read only after success. On a refused request the library sets the
    // result pointer to null, so reading on would dereference it.
    if (o.rc != 0) return o;
    EXPECT_NE(nullptr, res);
    // Two hops lead to the record: the pointer at byte 24 of the answer leads to a block of list
    // heads, and the head for the queried kind leads to the first record. The heads are 8 bytes
    // apart, which presumes 64-bit pointers.
    const void* lists = readAt<const void*>(res, 24);
    size_t listOffset = kind == 1 ? 96 : kind == 2 ? 104 : 112;
    const void* rec = readAt<const void*>(lists, listOffset);
    EXPECT_NE(nullptr, rec) << "the queried kind's list must have its first record";
    // EXPECT_NE records the failure but lets the function go on, so the null must still be caught
    // here before the raw reads.
    if (!rec) return o;
    // The record layout depends on the kind. Mirror records hold the state at 48, while kinds 2
    // and 3 hold it at 88 and differ from each other in where the percentage lies, 116 against
    // 112.
    if (kind == 1) {
      o.state = readAt<int32_t>(rec, 48);
      o.percent = readAt<int32_t>(rec, 68);
      o.flags = readAt<uint32_t>(rec, 56);
    } else {
      o.state = readAt<int32_t>(rec, 88);
      o.percent = readAt<int32_t>(rec, kind == 2 ? 116 : 112);
    }
    return o;
  }

  // State of the pair as the device record of the target shows it (-1: absent).
  int32_t devShowState(const char* device, const char* other, bool mirror,
                       const char* symid = kArr) {
    // Showing a device is itself an observation, just as a query is, so this helper also moves
    // running work forward. It returns -2 when no device record came back, to tell that apart from
    // a device without the pair.
    symapi_dev_t* d = nullptr;
    EXPECT_EQ(0, lib_->SymDevShow(h_, symid, device, &d));
    if (!d) return -2;
    // Mirror pairs hang off bcv_pairs; clones, snaps and VP snaps share snap_pairs. Either name of
    // a pair may match, so the helper works from the source's record as well as from the target's.
    for (symapi_dev_pair_t* p = mirror ? d->bcv_pairs : d->snap_pairs; p; p = p->next)
      if (std::string(p->dev_name1) == other || std::string(p->dev_name2) == other)
        return p->pair_state;
    return -1;
  }

  // Lists the pairs of an array, or those in which the given device takes part as source or as
  // target. The text belongs to the library, so it is parsed into a json value of its own before
  // free_text hands it back.
  json pairs(const char* symid = kArr, const char* device = nullptr) {
    char* t = pairs_(symid, device);
    EXPECT_NE(nullptr, t) << lib_->last_error();
    json j = t ? json::parse(t) : json();
    lib_->free_text(t);
    return j;
  }

  // Takes the newest entry, whichever function wrote it, so it has to run straight after the call
  // under test. When other calls come in between, search the journal by function name as the
  // refused-pair test does.
  json lastJournal() {
    json j = json::parse(journalText());
    return j.back();
  }

  SymLdevListBcvControl_fn ldevControl_ = nullptr;
  SymDevListBcvControl_fn devControl_ = nullptr;
  SymBcvQuery_fn query_ = nullptr;
  SymDevFilterList_fn filter_ = nullptr;
  SymDgCreate_fn dgCreate_ = nullptr;
  SymLdevAdd_fn ldevAdd_ = nullptr;
  SymBcvDgAssociate_fn bcvAssoc_ = nullptr;
  SymVdevDgAssociate_fn vdevAssoc_ = nullptr;
  SymRemoteBcvDgAssociate_fn rbcvAssoc_ = nullptr;
  SymLdevRemove_fn ldevRemove_ = nullptr;
  SymBcvDgDisassociate_fn bcvDisassoc_ = nullptr;
  SymVdevDgDisassociate_fn vdevDisassoc_ = nullptr;
  SymRemoteBcvDgDisassociate_fn rbcvDisassoc_ = nullptr;
  SymLdevRename_fn rename_ = nullptr;
  // These four take their types from the declarations themselves, so a changed signature in the
  // header reaches them without an edit here.
  decltype(&symsim_terminate_pair) terminatePair_ = nullptr;
  decltype(&symsim_set_pair_state) setPairState_ = nullptr;
  decltype(&symsim_set_knob) setKnob_ = nullptr;
  decltype(&symsim_pairs) pairs_ = nullptr;
  // Every options record points at this member and the library expects a zero there. No test may
  // write to it.
  int32_t zero_ = 0;
  symapi_session_t h_ = 0;
};

// ---------------------------------------------------------------------------
// The engines' call sequences, per technology
// ---------------------------------------------------------------------------

struct Step {
  const char* what;
  int action;
  uint64_t flags;
  uint32_t flags2;
  int rc;         // code of the control call
  int queryRc;    // code of the query after it
  int32_t state;  // state after it (query and device record), when the query answers 0
};

// The life of one pair under one technology. The steps run in order on the same pair and each
// starts from the state the one before left, so inserting, removing or moving a row changes what
// the following rows should expect.
struct Sequence {
  const char* name;
  // Target and device are one device under two names: the group call takes the logical name, while
  // the query and the device record take the device name. The logical name has to agree with what
  // the library generates when the test adds its members.
  const char* target;  // logical name in the group
  const char* device;  // its device name
  int queryKind;
  bool mirror;
  std::vector<Step> steps;
};

// Every sequence runs as a test of its own on a freshly seeded fixture, so one technology leaves
// nothing behind for the next. The name field becomes part of the test name, where googletest
// accepts letters and digits but no spaces or dashes.
class EngineSequences : public CopyTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(EngineSequences, EachStepLeavesThePairInTheReferenceState) {
  const Sequence& seq = GetParam();
  // The engines name devices by their names in the configured group.
  symapi_session_t h = h_;
  // Names are numbered per kind: 00200 becomes BCV001 and 00400 becomes VDEV001. The thin 00500
  // counts as a standard device and becomes DEV002, because the seeded 00100 already holds DEV001.
  ASSERT_EQ(0, bcvAssoc_(h, kArr, kGroup, 2, "00200", 0));
  ASSERT_EQ(0, vdevAssoc_(h, kArr, nullptr, kGroup, 2, "00400", 0, 0, 0));
  ASSERT_EQ(0, ldevAdd_(h, kArr, kGroup, 2, "00500", 0));
  for (const Step& st : seq.steps) {
    SCOPED_TRACE(std::string(seq.name) + ": " + st.what);
    // Codes are compared with EXPECT, so after a mismatch the remaining steps still run. Only the
    // first failure in a trace is then reliable, as later ones may merely follow from it.
    EXPECT_EQ(st.rc, group({{"DEV001", seq.target}}, st.action, st.flags, st.flags2));
    // No poll knob is set here, so work such as an establish already shows its end state at the
    // first look. That is what lets the query and the device record, two separate observations, be
    // held to the same state.
    Observed q = query(seq.queryKind, "00100", seq.device);
    EXPECT_EQ(st.queryRc, q.rc);
    if (q.rc == 0) {
      EXPECT_EQ(st.state, q.state);
      EXPECT_EQ(st.state, devShowState(seq.device, "00100", seq.mirror));
    } else {
      // When the query reports no session, the device record must agree by not listing the pair at
      // all. The state column of such a row is filler and is not compared.
      EXPECT_EQ(-1, devShowState(seq.device, "00100", seq.mirror));
    }
  }
}

// This code stands in both code columns of the tables: terminating a pair that is already gone and
// querying it give the same answer.
const int kNoSnap = SYMAPI_C_NO_SNAP_SESSION;

// Each row reads: description, action, flags, flags2, code of the call, code of the query, state.
// A refused call must leave the pair alone, so its row repeats the state of the row before: the
// second clone restore answers SYMAPI_C_ALREADY_IN_STATE and the pair stays at 8. The first clone
// row is a success followed by a failing query, because the attach makes a mirror pairing and the
// query asks for kind 3.
INSTANTIATE_TEST_SUITE_P(
    Technologies, EngineSequences,
    ::testing::Values(
        Sequence{"clone", "BCV001", "00200", 3, false,
                 {{"attach pairs the BCV, no clone yet", ATTACH, 0, 0, 0, kNoSnap, 0},
                  {"create precopy", CREATE, kCloneCreate, 0, 0, 0, 13},
                  {"activate", ACTIVATE, 0, 0, 0, 0, 2},
                  {"recreate", RECREATE, 0x40000000, 0, 0, 0, 12},
                  {"activate again", ACTIVATE, 0, 0, 0, 0, 2},
                  {"restore", SNAP_RESTORE, 1, 0, 0, 0, 8},
                  {"restore again", SNAP_RESTORE, 1, 0, SYMAPI_C_ALREADY_IN_STATE, 0, 8},
                  {"split after restore", SNAP_SPLIT, 0, 0, 0, 0, 14},
                  {"delete", TERMINATE, 0, 0, 0, kNoSnap, 0},
                  {"delete again", TERMINATE, 0, 0, kNoSnap, kNoSnap, 0},
                  {"prepare again", CREATE, kCloneCreate, 0, 0, 0, 13}}},
        Sequence{"mirror", "BCV001", "00200", 1, true,
                 {{"attach", ATTACH, 0, 0, 0, 0, 0},
                  {"establish", EST, 0, 0, 0, 0, 2},
                  {"full establish of a SYNC pair", EST, 0, 0, SYMAPI_C_ALREADY_SYNCED, 0, 2},
                  {"split", SPLIT, 0x800, 0, 0, 0, 5},
                  {"restore", RESTORE, 0x10001, 0, 0, 0, 8},
                  {"second restore", RESTORE, 0x10001, 0, SYMAPI_C_ALREADY_IN_STATE, 0, 8},
                  {"split after restore", SPLIT, 0x10000, 0, 0, 0, 5},
                  {"incremental establish", INC_EST, 0, 0, 0, 0, 2},
                  {"split again", SPLIT, 0x800, 0, 0, 0, 5},
                  {"attach keeps the pair", ATTACH, 0, 0, 0, 0, 5}}},
        Sequence{"snap", "VDEV001", "00400", 2, false,
                 {{"create", CREATE, kSnapFlag, 0, 0, 0, 6},
                  {"activate", ACTIVATE, kSnapFlag, 0, 0, 0, 3},
                  {"restore", SNAP_RESTORE, 0x1000001, 0, 0, 0, 8},
                  {"terminate the restore", TERMINATE, 0x9000000, 0, 0, 0, 3},
                  {"delete", TERMINATE, kSnapFlag, 0, 0, kNoSnap, 0},
                  {"prepare again", CREATE, kSnapFlag, 0, 0, 0, 6},
                  {"activate", ACTIVATE, kSnapFlag, 0, 0, 0, 3},
                  {"prepare over an active snap replaces it", CREATE, kSnapFlag, 0, 0, 0, 6}}},
        Sequence{"vpsnap", "DEV002", "00500", 3, false,
                 {{"create", CREATE, 0, kVpCreate, 0, 0, 6},
                  {"activate", ACTIVATE, 0, 0, 0, 0, 3},
                  {"full restore is not for VP snaps", SNAP_RESTORE, 1, 0, SYMAPI_C_INVALID_STATE,
                   0, 3},
                  {"restore", SNAP_INC_RESTORE, 1, 0, 0, 0, 8},
                  {"second restore", SNAP_INC_RESTORE, 1, 0, SYMAPI_C_ALREADY_IN_STATE, 0, 8},
                  {"terminate the restore", TERMINATE, 0x8000000, 0, 0, 0, 3},
                  {"terminate the restore when none runs", TERMINATE, 0x8000000, 0,
                   SYMAPI_C_INVALID_STATE, 0, 3},
                  {"delete", TERMINATE, 0, 0, 0, kNoSnap, 0},
                  {"prepare again", CREATE, 0, kVpCreate, 0, 0, 6},
                  {"recreate from created is refused", RECREATE, 0, 0, SYMAPI_C_INVALID_STATE, 0,
                   6}}}),
    [](const ::testing::TestParamInfo<Sequence>& i) { return std::string(i.param.name); });

// The clone sequence's attach leaves a mirror pairing (state 0) and no clone
// session: the query of kind 3 answers 3508 until the clone is created.
TEST_F(CopyTest, CloneAttachPairsTheBcvWithoutAClone) {
  ASSERT_EQ(0, dev({{"00100", "00200"}}, ATTACH));
  EXPECT_EQ(0, query(1, "00100", "00200").state);
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, query(3, "00100", "00200").rc);
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, dev({{"00100", "00400"}}, ATTACH)) << "a VDEV is no BCV";
}

// Knob, create, activate and restore come in this order so that the restore starts with three
// polls ahead of it. Without the knob it would be over at the first query, as in the clone
// sequence.
TEST_F(CopyTest, SmartRevertLeftRestoringCompletesOverLaterPolls) {
  ASSERT_EQ(0, setKnob_(kArr, "restorePolls", 3));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, CREATE, kCloneCreate));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, ACTIVATE));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, SNAP_RESTORE, 1));
  // The restore session cannot be split while it runs; later polls finish it.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, dev({{"00100", "00200"}}, SNAP_SPLIT));
  // The refused split was no observation: this query is still the first of three, so it shows 100
  // / 3 = 33 in whole numbers. The second still finds state 10 and the third finds 8, from which
  // the split is accepted.
  Observed q1 = query(3, "00100", "00200");
  EXPECT_EQ(10, q1.state);
  EXPECT_EQ(33, q1.percent);
  EXPECT_EQ(10, query(3, "00100", "00200").state);
  EXPECT_EQ(8, query(3, "00100", "00200").state);
  EXPECT_EQ(0, dev({{"00100", "00200"}}, SNAP_SPLIT));
  EXPECT_EQ(14, query(3, "00100", "00200").state);
}

// ---------------------------------------------------------------------------
// Progress per observation
// ---------------------------------------------------------------------------

TEST_F(CopyTest, CopyPollsRisePercentUntilTheNthObservation) {
  ASSERT_EQ(0, setKnob_(kArr, "copyPolls", 4));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  // The loop collects the pairs first and compares them as a whole, so a failure shows the full
  // course. With four polls, query number i shows i * 25 percent, and the fourth shows the
  // finished state itself, not one more running step.
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (int i = 0; i < 4; ++i) {
    Observed q = query(1, "00100", "00200");
    seen.emplace_back(q.state, q.percent);
  }
  std::vector<std::pair<int32_t, int32_t>> want = {{1, 25}, {1, 50}, {1, 75}, {2, 100}};
  EXPECT_EQ(want, seen);

  // A device read of either device counts as one observation, as do SymSync and SymDiscover.
  ASSERT_EQ(0, setKnob_(kArr, "copyPolls", 4));
  ASSERT_EQ(0, dev({{"00100", "00300"}}, EST));
  // Reading either end of the pair moves the same counter. Two device reads, one sync and one
  // discover use up the four polls, so the last read finds the copy done.
  EXPECT_EQ(1, devShowState("00300", "00100", true));
  EXPECT_EQ(1, devShowState("00100", "00300", true));
  ASSERT_EQ(0, lib_->SymSync(h_, kArr, 6));
  ASSERT_EQ(0, lib_->SymDiscover(h_, 0));
  EXPECT_EQ(2, devShowState("00300", "00100", true)) << "the fifth observation sees it done";
}

TEST_F(CopyTest, BackgroundSplitFlagClearsAfterItsPolls) {
  ASSERT_EQ(0, setKnob_(kArr, "bgSplitPolls", 2));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, SPLIT, 0x800));
  symapi_dev_t* d = nullptr;
  // The device read and the query below draw on one counter. With two polls the read is the first
  // and still shows bit 2 of the flags; the query is the second and shows it cleared, with the
  // pair in state 5.
  ASSERT_EQ(0, lib_->SymDevShow(h_, kArr, "00100", &d));
  ASSERT_NE(nullptr, d->bcv_pairs);
  EXPECT_EQ(2u, d->bcv_pairs->state_flags & 2u) << "first observation: still splitting";
  Observed q = query(1, "00100", "00200");
  EXPECT_EQ(5, q.state);
  EXPECT_EQ(0u, q.flags & 2u) << "second observation clears the flag";
}

TEST_F(CopyTest, ProgressIsSharedAcrossProcesses) {
  ASSERT_EQ(0, setKnob_(kArr, "copyPolls", 2));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, CREATE, kCloneCreate));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, ACTIVATE));
  // The session is closed before the fork so that parent and child do not share one. The copy
  // itself stays behind in the simulator's stored state, where the child finds it.
  ASSERT_EQ(0, lib_->SymExit(h_, 0));
  // Another process queries the session made here, once.
  pid_t pid = ::fork();
  if (pid == 0) {
    symapi_session_t h = 0;
    // The child leaves through _exit on every path, so it runs no test teardown and does not flush
    // output buffers copied from the parent. Code 10 means that no session could be opened, 11
    // that the observation was wrong.
    if (lib_->SymInitV("", 0, &h, nullptr, "Ombrel", SYMAPI_INTERFACE_VERSION) != 0) ::_exit(10);
    // query() works through the member, so the child must put its own session there. After the
    // fork this changes the child's copy only.
    h_ = h;
    Observed q = query(3, "00100", "00200");
    lib_->SymExit(h, 0);
    ::_exit(q.rc == 0 && q.state == 1 && q.percent == 50 ? 0 : 11);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child used the first of two polls and saw 50 percent. If that poll is stored where other
  // processes see it, the parent's single query below is the second and finds the copy finished.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Also needed for TearDown, which expects a live session to close.
  h_ = open(1);
  EXPECT_EQ(2, query(3, "00100", "00200").state) << "the child's poll counted";
}

// ---------------------------------------------------------------------------
// Raw answer block, codes of pairs gone or taken
// ---------------------------------------------------------------------------

TEST_F(CopyTest, PairsEndedOrRetakenBehindThePluginsBack) {
  // One source carries three sessions of different kinds at once, each with a target of its own.
  // That is why the listing by source gives 3.
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  ASSERT_EQ(0, dev({{"00100", "00400"}}, CREATE, kSnapFlag));
  ASSERT_EQ(0, dev({{"00100", "00300"}}, CREATE, kCloneCreate));
  EXPECT_EQ(3u, pairs(kArr, "00100").size());

  ASSERT_EQ(0, terminatePair_(kArr, "00100", "00200"));
  EXPECT_EQ(SYMAPI_C_NO_MIRROR_PAIR, query(1, "00100", "00200").rc);
  // Device names may be given short: 100 and 400 mean 00100 and 00400. The answer to a later query
  // depends on the kind asked for, a missing mirror pair having another code than a missing snap
  // session.
  ASSERT_EQ(0, terminatePair_(kArr, "100", "400"));
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, query(2, "00100", "00400").rc);
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, dev({{"00100", "00400"}}, TERMINATE, kSnapFlag));
  EXPECT_EQ(-1, terminatePair_(kArr, "00100", "00400")) << "nothing left to end";
  EXPECT_NE(std::string::npos, std::string(lib_->last_error()).find("no session"));

  // Targets re-paired with another source.
  ASSERT_EQ(0, setPairState_(kArr, "00150", "00200", 2, -1, "mirror"));
  // 00200 was freed above and now belongs to 00150, so asking for it with 00100 no longer answers
  // "no pair" but "paired elsewhere". Query and control must agree on that, and targets of the
  // snap family have their own code for the same case.
  EXPECT_EQ(SYMAPI_C_BCV_PAIRED_ELSEWHERE, query(1, "00100", "00200").rc);
  EXPECT_EQ(SYMAPI_C_BCV_PAIRED_ELSEWHERE, dev({{"00100", "00200"}}, EST));
  ASSERT_EQ(0, terminatePair_(kArr, "00100", "00300"));
  ASSERT_EQ(0, setPairState_(kArr, "00150", "00300", 6, -1, "clone"));
  EXPECT_EQ(SYMAPI_C_TARGET_IN_OTHER_SESSION, query(3, "00100", "00300").rc);
  EXPECT_EQ(SYMAPI_C_TARGET_IN_OTHER_SESSION, dev({{"00100", "00300"}}, TERMINATE));
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, query(2, "00100", "00300").rc)
      << "a clone is not of the snap kind";

  // Any 32-bit state, shown as it is.
  ASSERT_EQ(0, setPairState_(kArr, "00150", "00300", 0x7FFF0001, 0x80, nullptr));
  Observed q = query(3, "00150", "00300");
  EXPECT_EQ(0x7FFF0001, q.state);
  // The last change passed a null kind, which leaves the kind alone: the pair is still a clone
  // although its state and flags were replaced.
  json listed = pairs(kArr, "00300");
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ("clone", listed[0]["kind"]);
  EXPECT_EQ(0x7FFF0001, listed[0]["state"]);
  EXPECT_EQ(0x80, listed[0]["flags"]);
}

TEST_F(CopyTest, TheToolEndsAndRetakesSessionsTheLibraryThenReports) {
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  ASSERT_EQ(0, dev({{"00100", "00400"}}, CREATE, kSnapFlag));
  // The tool runs as a separate process on the same state directory while this session stays open,
  // so each following library call has to pick up a change made outside it. The directory is
  // quoted for the shell, the arguments are not. A return of 0 means that the command ran and
  // exited with 0.
  auto tool = [&](const std::string& args) {
    std::string cmd = std::string(SYMSIM_TOOL) + " --dir '" + home_.path() + "/state' " + args +
                      " > /dev/null";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(0, tool(std::string("terminate ") + kArr + " 100 200"));
  ASSERT_EQ(0, tool(std::string("terminate ") + kArr + " 100 400"));
  EXPECT_EQ(SYMAPI_C_NO_MIRROR_PAIR, query(1, "00100", "00200").rc);
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, query(2, "00100", "00400").rc);
  // The arguments are source, target and state, with short device names. The targets were freed
  // just before, so these commands make new pairs under source 00150.
  ASSERT_EQ(0, tool(std::string("set-pair ") + kArr + " 150 200 2 --kind mirror"));
  ASSERT_EQ(0, tool(std::string("set-pair ") + kArr + " 150 400 3 --kind snap"));
  EXPECT_EQ(SYMAPI_C_BCV_PAIRED_ELSEWHERE, query(1, "00100", "00200").rc);
  EXPECT_EQ(SYMAPI_C_TARGET_IN_OTHER_SESSION, query(2, "00100", "00400").rc);
  EXPECT_EQ(3, query(2, "00150", "00400").state);
}

TEST_F(CopyTest, RequestAndOptionRecordsAreCheckedAsTheEnginesFillThem) {
  const char* src[2] = {"00100", nullptr};
  const char* tgt[2] = {"00200", nullptr};
  // Serves twice. As a target array for a count of 1 it is wrong, because its second entry is a
  // name where the library wants a null; with a count of 2 it is well formed.
  const char* two[3] = {"00100", "00150", nullptr};
  // Gives a fresh, acceptable request on each call. Every case below spoils one thing in its own
  // copy, so a refusal can only come from that one change.
  auto good = [&] {
    symapi_bcv_query_req_t r{};
    r.version = 0x65;
    r.symid = kArr;
    r.num_pairs = 1;
    r.src_names = src;
    r.tgt_names = tgt;
    return r;
  };
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  symapi_bcv_query_result_t* res = nullptr;
  auto r = good();
  EXPECT_EQ(0, query_(h_, 1, 1, &r, nullptr, &res, 0));
  // The spoil functions are plain function pointers, which only lambdas without captures convert
  // to. The three-entry array is therefore handed in as an argument instead of being captured.
  struct Bad {
    const char* what;
    void (*spoil)(symapi_bcv_query_req_t&, const char**);
  } bad[] = {
      {"version", [](symapi_bcv_query_req_t& q, const char**) { q.version = 0x66; }},
      {"count", [](symapi_bcv_query_req_t& q, const char**) { q.num_pairs = 2; }},
      {"word 56", [](symapi_bcv_query_req_t& q, const char**) { q.word56 = 1; }},
      {"reserved", [](symapi_bcv_query_req_t& q, const char**) { q.reserved1[3] = 1; }},
      {"null source array", [](symapi_bcv_query_req_t& q, const char**) { q.src_names = nullptr; }},
      {"three-entry array", [](symapi_bcv_query_req_t& q, const char** t) { q.tgt_names = t; }},
  };
  for (const auto& b : bad) {
    auto q = good();
    b.spoil(q, two);
    // A non-null marker, never dereferenced. If the pointer is null afterwards, the library
    // cleared it itself and did not merely leave it untouched.
    res = reinterpret_cast<symapi_bcv_query_result_t*>(1);
    EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, query_(h_, 1, 1, &q, nullptr, &res, 0)) << b.what;
    EXPECT_EQ(nullptr, res) << b.what;
  }
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, query_(h_, 4, 1, &r, nullptr, &res, 0)) << "kind";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, query_(h_, 1, 2, &r, nullptr, &res, 0)) << "requests";

  // Options record: version, the pointer at 8 to a zero, zeros elsewhere,
  // a pool only with SNAP_CREATE; name arrays without a null inside n.
  struct BadOption {
    const char* what;
    void (*spoil)(symapi_bcv_options_t&);
  } badOptions[] = {
      {"version", [](symapi_bcv_options_t& o) { o.version = 0x66; }},
      {"no pointer", [](symapi_bcv_options_t& o) { o.extra = nullptr; }},
      {"reserved", [](symapi_bcv_options_t& o) { o.reserved3[0] = 1; }},
      {"pool not terminated", [](symapi_bcv_options_t& o) { std::memset(o.pool_name, 'p', 32); }},
      {"pool with another action", [](symapi_bcv_options_t& o) { std::strcpy(o.pool_name, "gold"); }},
  };
  for (const auto& b : badOptions) {
    auto o = options();
    b.spoil(o);
    // The pair is synchronised, so a split with a good record would be accepted. That gives the
    // state check at the end its force: had any of these calls gone through, the pair would no
    // longer be in state 2.
    EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, devControl_(h_, kArr, 1, src, tgt, SPLIT, 0, &o)) << b.what;
  }
  auto o = options();
  // A null inside the counted entries, unlike the null that ends the array. The target array is
  // well formed for two pairs, so only the sources can cause the refusal.
  const char* holed[3] = {"00100", nullptr, "00150"};
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, devControl_(h_, kArr, 2, holed, two, SPLIT, 0, &o));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, devControl_(h_, kArr, 0, src, tgt, SPLIT, 0, &o));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, devControl_(h_, kArr, 1, src, nullptr, SPLIT, 0, &o));
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, devControl_(h_, kArr, 1, src, tgt, 6, 0, &o)) << "VERIFY";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, ldevControl_(h_, kGroup, 1, src, SPLIT, 0, 2, tgt, &o))
      << "list type";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, ldevControl_(h_, kGroup, 1, src, SPLIT, 0, 3, nullptr, &o))
      << "null targets without both sides";
  EXPECT_EQ(2, query(1, "00100", "00200").state) << "nothing changed";
}

TEST_F(CopyTest, PoolsOfSnapCreate) {
  // Gives 00400 the logical name VDEV001, which the group calls below need. The device 00200 is
  // left out of the group on purpose of the check that a plain device name does not get past
  // membership.
  ASSERT_EQ(0, vdevAssoc_(h_, kArr, nullptr, kGroup, 2, "00400", 0, 0, 0));
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND,
            group({{"DEV001", "VDEV001"}}, CREATE, kSnapFlag, 0, false, "silver"));
  EXPECT_EQ(SYMAPI_C_OBJECT_NOT_FOUND, group({{"DEV001", "00200"}}, SPLIT))
      << "the group form takes the group's members only";
  ASSERT_EQ(0, group({{"DEV001", "VDEV001"}}, CREATE, kSnapFlag, 0, false, "gold"));
  EXPECT_EQ("gold", pairs(kArr, "00400")[0]["pool"]);
  // This create names no pool and ends up in DEFAULT_POOL. It uses the second VDEV, since 00400
  // now holds a snap.
  ASSERT_EQ(0, dev({{"00100", "00800"}}, CREATE, kSnapFlag));
  EXPECT_EQ("DEFAULT_POOL", pairs(kArr, "00800")[0]["pool"]);
}

// ---------------------------------------------------------------------------
// A call applies every pair or none
// ---------------------------------------------------------------------------

TEST_F(CopyTest, ARefusedPairLeavesEveryOtherPairAsItWasAndIsJournaled) {
  // The two pairs are brought into different states, 5 and 2, so that one restore call holds a
  // pair that qualifies and a pair that does not. The one that qualifies comes first, which would
  // expose a library that applies pairs as it goes.
  ASSERT_EQ(0, dev({{"00100", "00200"}, {"00150", "00300"}}, EST));
  ASSERT_EQ(0, dev({{"00100", "00200"}}, SPLIT));
  // 00100->00200 could be restored, 00150->00300 (SYNC) cannot.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, dev({{"00100", "00200"}, {"00150", "00300"}}, RESTORE));
  EXPECT_EQ(5, query(1, "00100", "00200").state) << "the acceptable pair was not restored";
  EXPECT_EQ(2, query(1, "00150", "00300").state);
  json line = json::parse(journalText());
  json control;
  // The queries above came after the refused call, so the newest entry need not be the right one.
  // The loop keeps the last entry that matches both function and code.
  for (const auto& l : line)
    if (l["fn"] == "SymDevListBcvControl" && l["rc"] == SYMAPI_C_INVALID_STATE) control = l;
  ASSERT_FALSE(control.is_null());
  EXPECT_EQ("00150", control["result"]["refused"]["source"]);
  EXPECT_EQ("00300", control["result"]["refused"]["target"]);
  EXPECT_EQ(2, control["result"]["refused"]["state"]);

  // An accepted call journals every pair's state before and after.
  ASSERT_EQ(0, dev({{"00150", "00300"}}, SPLIT));
  ASSERT_EQ(0, dev({{"00100", "00200"}, {"00150", "00300"}}, EST));
  json ok = json::parse(journalText());
  json last;
  for (const auto& l : ok)
    if (l["fn"] == "SymDevListBcvControl") last = l;
  ASSERT_EQ(2u, last["result"]["pairs"].size());
  // The journal lists pairs in the order of the call, so entry 0 is 00100 with 00200: split at 5
  // before, synchronised at 2 after.
  EXPECT_EQ(5, last["result"]["pairs"][0]["before"]);
  EXPECT_EQ(2, last["result"]["pairs"][0]["after"]);
  EXPECT_EQ(SYMAPI_C_ALREADY_SYNCED, dev({{"00100", "00200"}, {"00150", "00300"}}, EST));
}

TEST_F(CopyTest, OneSourceWithSeveralTargetsInOneCall) {
  ASSERT_EQ(0, dev({{"00100", "00200"}, {"00100", "00300"}}, EST));
  EXPECT_EQ(2, query(1, "00100", "00200").state);
  EXPECT_EQ(2, query(1, "00100", "00300").state);
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, dev({{"00150", "00400"}, {"00100", "00400"}}, CREATE, 0))
      << "a clone target must not be a VDEV";
  // With kVpCreate in flags2 the thin 00500 takes a VP snap and from then on belongs to 00150. The
  // same create from 00100 is refused with the code for a taken target, not with the one for an
  // unsuitable device.
  ASSERT_EQ(0, dev({{"00150", "00500"}}, CREATE, 0, kVpCreate));
  EXPECT_EQ(SYMAPI_C_TARGET_IN_OTHER_SESSION, dev({{"00100", "00500"}}, CREATE, 0, kVpCreate));
}

// A device that is the source of a session (snap family or mirror standard)
// takes no clone or VP snap of another device, and the call changes nothing.
TEST_F(CopyTest, ASessionsSourceIsNoSnapFamilyTarget) {
  // Makes 00500 the source of a clone and 00150 the standard of a mirror. The cases then try to
  // use each of them as a target.
  ASSERT_EQ(0, dev({{"00500", "00200"}}, CREATE, kCloneCreate));
  ASSERT_EQ(0, dev({{"00150", "00300"}}, EST));
  struct Case {
    const char* what;
    const char* source;
    const char* target;
    uint64_t flags;
    uint32_t flags2;
  } cases[] = {
      {"clone onto a clone's source", "00100", "00500", kCloneCreate, 0},
      {"VP snap onto a clone's source", "00100", "00500", 0, kVpCreate},
      {"clone onto a mirror's standard", "00100", "00150", kCloneCreate, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SYMAPI_C_INVALID_STATE, dev({{c.source, c.target}}, CREATE, c.flags, c.flags2)) << c.what;
    // The query must answer "no session" and not "target in other session": the device takes part
    // in a session, but as its source. This also shows that the refused create left nothing
    // behind.
    EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, query(3, c.source, c.target).rc) << c.what;
  }
  EXPECT_EQ(13, query(3, "00500", "00200").state);
}

// ---------------------------------------------------------------------------
// Faults
// ---------------------------------------------------------------------------

TEST_F(CopyTest, AFaultOnAnyNewNameReturnsItsCodeAndChangesNothing) {
  // The session used for this setup is closed again because each case opens its own.
  ASSERT_EQ(0, dev({{"00100", "00200"}}, EST));
  ASSERT_EQ(0, lib_->SymExit(h_, 0));
  struct Case {
    // fn must be the exact name under which the library knows the call, since the fault is set by
    // that string. Some lambdas ignore the session they are given and go through h_, which holds
    // the same session in the loop below.
    const char* fn;
    std::function<int(symapi_session_t)> call;
  };
  std::vector<Case> cases = {
      {"SymDevListBcvControl", [this](symapi_session_t) { return dev({{"00100", "00200"}}, SPLIT); }},
      {"SymLdevListBcvControl", [this](symapi_session_t) { return group({{"DEV001", "00200"}}, SPLIT); }},
      {"SymBcvQuery", [this](symapi_session_t) { return query(1, "00100", "00200").rc; }},
      {"SymDevFilterList", [this](symapi_session_t h) {
         symapi_dev_filter_t f{};
         f.version = 0x65;
         f.other_word = 0x400;
         char** names = nullptr;
         int n = 0;
         return filter_(h, 0, &f, kArr, &names, &n);
       }},
      {"SymDgCreate", [this](symapi_session_t h) { return dgCreate_(h, "new_dg", 0, 0); }},
      {"SymDgShow", [this](symapi_session_t h) {
         symapi_dg_t* g = nullptr;
         return lib_->SymDgShow(h, kGroup, &g);
       }},
      {"SymLdevAdd", [this](symapi_session_t h) { return ldevAdd_(h, kArr, kGroup, 2, "00150", 0); }},
      {"SymBcvDgAssociate", [this](symapi_session_t h) { return bcvAssoc_(h, kArr, kGroup, 2, "00300", 0); }},
      {"SymVdevDgAssociate", [this](symapi_session_t h) { return vdevAssoc_(h, kArr, nullptr, kGroup, 2, "00400", 0, 0, 0); }},
      {"SymRemoteBcvDgAssociate", [this](symapi_session_t h) { return rbcvAssoc_(h, kR2, kGroup, 2, "00700", 0); }},
      {"SymLdevRemove", [this](symapi_session_t h) { return ldevRemove_(h, kGroup, "DEV001", 1); }},
      {"SymBcvDgDisassociate", [this](symapi_session_t h) { return bcvDisassoc_(h, kGroup, 2, "00200", 1); }},
      {"SymVdevDgDisassociate", [this](symapi_session_t h) { return vdevDisassoc_(h, kGroup, 2, "00400", 1, 0); }},
      {"SymRemoteBcvDgDisassociate", [this](symapi_session_t h) { return rbcvDisassoc_(h, kGroup, 2, "00700", 1); }},
      {"SymLdevRename", [this](symapi_session_t h) { return rename_(h, kGroup, "DEV001", "prod"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fn);
    h_ = open(1);
    // Taken after the session opens and before the fault is set, so neither opening nor closing a
    // session can show up as a difference. Only the array kArr is compared.
    char* before = lib_->show(kArr, nullptr);
    ASSERT_EQ(0, lib_->fault(c.fn, 4711, 0, 1, nullptr));
    // The fault has to win over the call's own checks. The group split, for instance, names 00200,
    // which is not a member at this point and would otherwise answer SYMAPI_C_OBJECT_NOT_FOUND.
    EXPECT_EQ(4711, c.call(h_));
    char* after = lib_->show(kArr, nullptr);
    EXPECT_STREQ(before, after);
    lib_->free_text(before);
    lib_->free_text(after);
    ASSERT_EQ(0, lib_->SymExit(h_, 0));
  }
  // A device-limited fault counts any source or target named, logical names included.
  h_ = open(1);
  ASSERT_EQ(0, bcvAssoc_(h_, kArr, kGroup, 2, "00200", 0));
  ASSERT_EQ(0, bcvAssoc_(h_, kArr, kGroup, 2, "00300", 0));
  // The fault names the device 00300, while the calls name members. The split touches BCV001
  // (00200) only and succeeds; the establish also names BCV002, which is 00300, and gets the
  // fault's code.
  ASSERT_EQ(0, lib_->fault("SymLdevListBcvControl", 4712, 0, 1, "00300"));
  EXPECT_EQ(0, group({{"DEV001", "BCV001"}}, SPLIT));
  EXPECT_EQ(4712, group({{"DEV001", "BCV001"}, {"DEV001", "BCV002"}}, EST));
}

// ---------------------------------------------------------------------------
// Device groups
// ---------------------------------------------------------------------------

std::vector<std::string> names(const symapi_name_array_t& a) {
  std::vector<std::string> out;
  // The order is kept, so comparing the result also checks the order in which members were added.
  // An empty array may have a null names pointer, which the loop then never reads.
  for (int i = 0; i < a.count; ++i) out.push_back(a.names[i]);
  return out;
}

TEST_F(CopyTest, GroupsAreCreatedPlacedNamedAndEmptied) {
  symapi_dg_t* g = nullptr;
  // A group is created without naming an array. That is why its symid stays empty until a member
  // is added, and why a name already used by a group on any array is refused.
  EXPECT_EQ(0, dgCreate_(h_, "dg2", 0, 0));
  EXPECT_EQ(SYMAPI_C_DG_ALREADY_EXISTS, dgCreate_(h_, "dg2", 0, 0));
  EXPECT_EQ(SYMAPI_C_DG_ALREADY_EXISTS, dgCreate_(h_, kGroup, 0, 0)) << "names are unique across the SAN";
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, dgCreate_(h_, "dg3", 1, 0));
  EXPECT_EQ(SYMAPI_C_DG_NOT_FOUND, lib_->SymDgShow(h_, "nope", &g));
  EXPECT_EQ(SYMAPI_C_DG_NOT_FOUND, lib_->SymDgShow(h_, "", &g));
  ASSERT_EQ(0, lib_->SymDgShow(h_, "dg2", &g));
  EXPECT_EQ(4, g->type);
  EXPECT_STREQ("", g->symid) << "no array before its first member";

  // The first member places the group on its array; names are generated per kind.
  ASSERT_EQ(0, ldevAdd_(h_, kR2, "dg2", 2, "00600", 0));
  // The group was placed on the second array by its first member, so a standard device from kArr
  // no longer fits.
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, ldevAdd_(h_, kArr, "dg2", 2, "00150", 0)) << "another array";
  ASSERT_EQ(0, bcvAssoc_(h_, kR2, "dg2", 2, "00700", 0));
  ASSERT_EQ(0, vdevAssoc_(h_, kR2, nullptr, "dg2", 2, "00710", 0, 0, 0));
  ASSERT_EQ(0, ldevAdd_(h_, kR2, "dg2", 2, "00720", 0));
  ASSERT_EQ(0, rbcvAssoc_(h_, kArr, "dg2", 2, "00300", 0));
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, rbcvAssoc_(h_, kR2, "dg2", 2, "00700", 0))
      << "a remote BCV comes from another array";
  ASSERT_EQ(0, lib_->SymDgShow(h_, "dg2", &g));
  EXPECT_STREQ("dg2", g->name);
  EXPECT_STREQ(kR2, g->symid);
  // The thin 00720 is listed among the standard devices, in the order of adding, and shares their
  // numbering. It is therefore DEV002, while the first VDEV and the first remote BCV each start at
  // 001.
  EXPECT_EQ((std::vector<std::string>{"00600", "00720"}), names(g->std_devs));
  EXPECT_EQ((std::vector<std::string>{"00700"}), names(g->bcv_devs));
  EXPECT_EQ((std::vector<std::string>{"00710"}), names(g->vdevs));
  EXPECT_EQ((std::vector<std::string>{"00300"}), names(g->remote_bcv_devs));
  EXPECT_EQ(0, g->tgt_devs.count);
  EXPECT_EQ(nullptr, g->tgt_devs.names);
  symapi_dev_t* d = nullptr;
  ASSERT_EQ(0, lib_->SymDevShow(h_, kR2, "00720", &d));
  EXPECT_STREQ("DEV002", d->logical_name);
  EXPECT_STREQ("dg2", d->dg_name);
  ASSERT_EQ(0, lib_->SymDevShow(h_, kR2, "00710", &d));
  EXPECT_STREQ("VDEV001", d->logical_name);
  ASSERT_EQ(0, lib_->SymDevShow(h_, kArr, "00300", &d));
  EXPECT_STREQ("dg2", d->dg_name) << "a remote member shows the group that holds it";
  EXPECT_STREQ("RBCV001", d->logical_name);

  // Refusals: another group, the wrong configuration, a taken name.
  struct Refusal {
    const char* what;
    int rc;
    // Holds the code the call really returned. The calls run while the array is being initialised,
    // in row order, and are only compared in the loop afterwards. In the first row the comma
    // operator creates dg4 before the device is added to it.
    int got;
  } refusals[] = {
      {"device of another group", SYMAPI_C_INVALID_STATE,
       (dgCreate_(h_, "dg4", 0, 0), ldevAdd_(h_, kArr, "dg4", 2, "00100", 0))},
      {"device of the group already", SYMAPI_C_INVALID_STATE, ldevAdd_(h_, kArr, kGroup, 2, "00100", 0)},
      {"VDEV as STD", SYMAPI_C_INVALID_STATE, ldevAdd_(h_, kArr, kGroup, 2, "00400", 0)},
      {"STD as BCV", SYMAPI_C_INVALID_STATE, bcvAssoc_(h_, kArr, kGroup, 2, "00150", 0)},
      {"BCV as VDEV", SYMAPI_C_INVALID_STATE, vdevAssoc_(h_, kArr, nullptr, kGroup, 2, "00200", 0, 0, 0)},
      {"unknown device", SYMAPI_C_DEVICE_NOT_FOUND, ldevAdd_(h_, kArr, kGroup, 2, "0FFFF", 0)},
      {"unknown group", SYMAPI_C_OBJECT_NOT_FOUND, ldevAdd_(h_, kArr, "nope", 2, "00150", 0)},
      {"list type", SYMAPI_C_INVALID_ARGUMENT, ldevAdd_(h_, kArr, kGroup, 3, "00150", 0)},
      {"rename to a taken name", SYMAPI_C_INVALID_STATE, rename_(h_, "dg2", "DEV001", "DEV002")},
      {"BCV removed as STD", SYMAPI_C_INVALID_STATE, ldevRemove_(h_, "dg2", "BCV001", 1)},
      {"unknown member", SYMAPI_C_OBJECT_NOT_FOUND, bcvDisassoc_(h_, "dg2", 2, "BCV009", 1)},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.rc, r.got) << r.what;

  // Renaming, then removal by logical or device name.
  ASSERT_EQ(0, rename_(h_, "dg2", "00720", "snap_of_600"));
  ASSERT_EQ(0, lib_->SymDevShow(h_, kR2, "00720", &d));
  EXPECT_STREQ("snap_of_600", d->logical_name);
  // Members can be named either way: this removal uses the new logical name and the next one the
  // device name. Each kind has its own removal call, and a BCV given to the standard one was
  // refused above.
  EXPECT_EQ(0, ldevRemove_(h_, "dg2", "snap_of_600", 1));
  EXPECT_EQ(0, ldevRemove_(h_, "dg2", "00600", 1));
  EXPECT_EQ(0, bcvDisassoc_(h_, "dg2", 2, "BCV001", 1));
  EXPECT_EQ(0, vdevDisassoc_(h_, "dg2", 2, "00710", 1, 0));
  EXPECT_EQ(0, rbcvDisassoc_(h_, "dg2", 2, "RBCV001", 1));
  ASSERT_EQ(0, lib_->SymDgShow(h_, "dg2", &g));
  EXPECT_EQ(0, g->std_devs.count + g->bcv_devs.count + g->vdevs.count + g->remote_bcv_devs.count);
  // The next member takes the first free number again.
  ASSERT_EQ(0, ldevAdd_(h_, kR2, "dg2", 2, "00720", 0));
  ASSERT_EQ(0, lib_->SymDevShow(h_, kR2, "00720", &d));
  // The same device was DEV002 before. Numbers are not counted onward but taken from the lowest
  // free one, and the group is empty again.
  EXPECT_STREQ("DEV001", d->logical_name);
}

// ---------------------------------------------------------------------------
// Candidate filter
// ---------------------------------------------------------------------------

TEST_F(CopyTest, FilterHonoursSizeAndTheTwoWords) {
  // The last value is the size in cylinders. With 1000 the VDEV 00800, which has 2000, drops out
  // of the first case and returns in the second, which sets no size condition.
  symapi_filter_size_t size{0x65, 1, 4, 1000};
  struct Case {
    bool sized;
    // The same value 0x400 selects opposite sets depending on the word it stands in: the VDEVs in
    // the snap word, all the other devices in the other word. Exactly one of the two may be set.
    uint32_t snapWord, otherWord;
    std::vector<std::string> want;
  } cases[] = {
      {true, 0x400, 0, {"00400"}},
      {false, 0x400, 0, {"00400", "00800"}},
      {true, 0, 0x400, {"00100", "00150", "00200", "00300", "00500", "00600"}},
  };
  for (const auto& c : cases) {
    symapi_dev_filter_t f{};
    f.version = 0x65;
    f.num_size_conds = c.sized ? 1 : 0;
    f.size_cond = c.sized ? &size : nullptr;
    f.snap_word = c.snapWord;
    f.other_word = c.otherWord;
    char** list = nullptr;
    int n = 0;
    ASSERT_EQ(0, filter_(h_, 0, &f, kArr, &list, &n));
    std::vector<std::string> got(list, list + n);
    EXPECT_EQ(c.want, got);
  }
  symapi_dev_filter_t f{};
  f.version = 0x65;
  f.num_size_conds = 1;
  f.size_cond = &size;
  f.snap_word = 0x400;
  char** list = nullptr;
  int n = 0;
  // The filter holds a pointer to this variable, so assigning to it changes the condition of the
  // next call without touching the filter. No VDEV matches 5 cylinders, and the library answers
  // with an error instead of an empty list.
  size.cylinders = 5;
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, filter_(h_, 0, &f, kArr, &list, &n)) << "never an empty success";
  size = {0x65, 1, 3, 1000};
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, filter_(h_, 0, &f, kArr, &list, &n));
  // The size record is put back to the accepted values first, so the refusal that follows can only
  // come from having both words set.
  size = {0x65, 1, 4, 1000};
  f.other_word = 0x400;
  EXPECT_EQ(SYMAPI_C_INVALID_ARGUMENT, filter_(h_, 0, &f, kArr, &list, &n)) << "both words";
}

// ---------------------------------------------------------------------------
// SRDF: remote pairs, both sides, SRDF/A cycles
// ---------------------------------------------------------------------------

TEST_F(CopyTest, RemoteFlagActsOnTheR2PartnerAndBothSidesOnEveryPair) {
  // Becomes DEV002 in the group, after the seeded 00100. It has to be this device, as the only
  // standard device on the array with an SRDF partner.
  ASSERT_EQ(0, ldevAdd_(h_, kArr, kGroup, 2, "00600", 0));
  ASSERT_EQ(0, rbcvAssoc_(h_, kR2, kGroup, 2, "00700", 0));
  // Mirror with the remote flag: the pair is (R2 00600, BCV 00700) on the R2 array.
  ASSERT_EQ(0, group({{"DEV002", "RBCV001"}}, ATTACH, kRemote));
  ASSERT_EQ(0, group({{"DEV002", "RBCV001"}}, EST, kRemote));
  EXPECT_EQ(2, query(1, "00600", "00700", kR2).state);
  // 00600 exists on both arrays but 00700 on the second only. Asked on kArr, the query therefore
  // fails on the device and does not report a missing pair.
  EXPECT_EQ(SYMAPI_C_DEVICE_NOT_FOUND, query(1, "00600", "00700", kArr).rc);
  EXPECT_EQ(SYMAPI_C_INVALID_STATE, group({{"DEV001", "RBCV001"}}, EST, kRemote))
      << "00100 has no SRDF partner";

  // Clones on both sides, activated together through a null target array.
  ASSERT_EQ(0, dev({{"00600", "00200"}}, CREATE, kCloneCreate));
  ASSERT_EQ(0, dev({{"00600", "00720"}}, CREATE, kCloneCreate, 0, kR2));
  // One source is named and no target, yet two pairs are activated: the local 00600 with 00200 and
  // its partner 00600 with 00720 on the other array. A null target array is accepted only together
  // with kBothSides; without it the call is an invalid argument.
  ASSERT_EQ(0, group({{"DEV002", ""}}, ACTIVATE, 0x800000, kBothSides, true));
  json line = lastJournal();
  EXPECT_EQ(2u, line["result"]["pairs"].size());
  EXPECT_EQ(2, query(3, "00600", "00200").state);
  EXPECT_EQ(2, query(3, "00600", "00720", kR2).state);
  // DEV001 is 00100, which has no clone session to activate, so the same call is refused for it.
  EXPECT_EQ(SYMAPI_C_NO_SNAP_SESSION, group({{"DEV001", ""}}, ACTIVATE, 0x800000, kBothSides, true));
}

TEST_F(CopyTest, RemoteRestoreFlagRestoresTheLocalPairOfAnR1) {
  // 0x200 on a mirror restore keeps the pair on the array named (0x40 would
  // move it to the R2's array); the R1's R2 takes the restored data too.
  constexpr uint64_t kRemoteRestore = 0x10201;
  for (const char* standard : {"00600", "00100"}) {
    // Both rounds use the same BCV, first with a standard that has an R2 and then with one that
    // has none. The split and the terminate at the end of the round release it for the other
    // standard.
    ASSERT_EQ(0, dev({{standard, "00200"}}, EST));
    ASSERT_EQ(0, dev({{standard, "00200"}}, SPLIT));
    ASSERT_EQ(0, dev({{standard, "00200"}}, 5, kRemoteRestore));
    // Read before the query, so that the newest journal entry is still the restore's.
    json pair = lastJournal()["result"]["pairs"][0];
    EXPECT_EQ(kArr, pair["symid"]);
    EXPECT_EQ(8, query(1, standard, "00200").state);
    if (std::string(standard) == "00600") {
      EXPECT_EQ("000197900200:00600", pair["remote"]) << pair.dump();
    } else {
      EXPECT_FALSE(pair.contains("remote")) << "no R2: a local restore";
    }
    ASSERT_EQ(0, dev({{standard, "00200"}}, SPLIT));
    ASSERT_EQ(0, terminatePair_(kArr, standard, "00200")) << lib_->last_error();
  }
}

TEST_F(CopyTest, SrdfaCyclesMoveAndStallAsTheKnobsSay) {
  // Each read returns the present cycle and then moves it on, so the sequence of calls below is
  // itself what is tested and an extra read would shift every later number. The result is -1 if
  // the device record has no SRDF/A part.
  auto cycle = [&](const char* symid) {
    symapi_dev_t* d = nullptr;
    EXPECT_EQ(0, lib_->SymDevShow(h_, symid, "00600", &d));
    return d && d->rdf && d->rdf->rdfa ? static_cast<int>(d->rdf->rdfa->cycle_number) : -1;
  };
  EXPECT_EQ(100, cycle(kArr));
  EXPECT_EQ(101, cycle(kArr));  // R1: the cycle read, then one step
  ASSERT_EQ(0, setKnob_(kR2, "rdfaR2Step", 3));
  // The R1 stands at 102 after its two reads. With a step of 3 the R2 goes 95, 98, 101 and would
  // then reach 104, but it is held at 102.
  EXPECT_EQ(95, cycle(kR2));
  EXPECT_EQ(98, cycle(kR2));
  EXPECT_EQ(101, cycle(kR2));
  EXPECT_EQ(102, cycle(kR2)) << "never past its R1's cycle (102)";
  EXPECT_EQ(102, cycle(kR2));
  ASSERT_EQ(0, setKnob_(kArr, "rdfaR1Step", 10));
  // This read still returns 102; the step of 10 takes effect after it and puts the R1 at 112. That
  // gives the R2 room to move again, which the next check needs.
  EXPECT_EQ(102, cycle(kArr));
  ASSERT_EQ(0, setKnob_(kR2, "rdfaR2Stuck", 1));
  // With the limit now at 112, a moving R2 would go from 102 to 105 after this read. The second
  // read still gives 102, so the knob and not the R1's cycle holds it back.
  EXPECT_EQ(102, cycle(kR2));
  EXPECT_EQ(102, cycle(kR2)) << "stuck";
  // This knob takes 1 but refuses 2. The next call uses a name that is one letter short of
  // copyPolls, and the error text checked last belongs to that call.
  EXPECT_EQ(-1, setKnob_(kR2, "rdfaR2Stuck", 2));
  EXPECT_EQ(-1, setKnob_(kR2, "copyPoll", 1));
  EXPECT_NE(std::string::npos, std::string(lib_->last_error()).find("unknown knob"));
}

}  // namespace

}  // namespace copy_test
