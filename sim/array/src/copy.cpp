/*
 * Carries out copy control on the simulated arrays: mirror pairs in bcvPairs, snap, clone and
 * vpsnap sessions in snapPairs, and the device groups whose names a call may use. controlPairs
 * resolves the names of a call into pairs and applies them one after the other, all or none. No
 * clock is involved: an action stores a number of polls, and each later observation, such as a
 * queryPair, counts one down until the final state is reached. Functions serving simulated calls
 * return SYMAPI codes, while the control functions and normalizeGroups throw
 * std::invalid_argument. Pointers to pairs, groups and members point into their lists, so adding
 * or erasing elements ends their use.
 */
#include "simarray/copy.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "symapi/symapi.h"

namespace simarray {
namespace {

using nlohmann::json;

const char* const kDefaultPool = "DEFAULT_POOL";

bool oneOf(int32_t v, std::initializer_list<int32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// Looping over the non-const list marks all of it as written, whether or not a pair is found. That
// covers what callers later change through the returned pointer.
BcvPair* findMirror(Array& a, const std::string& standard, const std::string& bcv) {
  for (auto& p : a.bcvPairs)
    if (p.standard == standard && p.bcv == bcv) return &p;
  return nullptr;
}

// A BCV may be paired with one standard at a time; this finds a pair that breaks that rule for the
// standard asked about. A pair with the same standard does not count.
const BcvPair* mirrorOfBcvElsewhere(const Array& a, const std::string& standard,
                                    const std::string& bcv) {
  for (const auto& p : a.bcvPairs)
    if (p.bcv == bcv && p.standard != standard) return &p;
  return nullptr;
}

// Finds a session of whatever type, so callers must look at its type themselves.
SnapPair* findSession(Array& a, const std::string& source, const std::string& target) {
  for (auto& p : a.snapPairs)
    if (p.source == source && p.target == target) return &p;
  return nullptr;
}

// The same rule for sessions: a target belongs to one source. The target's existing session with
// this very source is not reported.
const SnapPair* sessionOfTargetElsewhere(const Array& a, const std::string& source,
                                         const std::string& target) {
  for (const auto& p : a.snapPairs)
    if (p.target == target && p.source != source) return &p;
  return nullptr;
}

// The standard of a mirror pair counts as a source too, so both lists are searched.
bool isSourceOfASession(const Array& a, const std::string& device) {
  for (const auto& p : a.snapPairs)
    if (p.source == device) return true;
  for (const auto& p : a.bcvPairs)
    if (p.standard == device) return true;
  return false;
}

// A transition that completes after `polls` observations (at once for 0).
template <typename P>
void startTransition(P& p, int32_t state, int32_t finalState, int32_t polls) {
  // With no polls to wait for, the pair goes straight to its final state and the intermediate one
  // is never seen.
  if (polls <= 0) {
    p.state = finalState;
    p.pollsLeft = 0;
    p.pollsTotal = 0;
    p.percent = 100;
    return;
  }
  p.state = state;
  // The count is copied into the pair, so a knob changed later does not affect a transition
  // already running.
  p.pollsLeft = polls;
  p.pollsTotal = polls;
  p.percent = 0;
}

// A pair does not store where its transition leads, so the final state is worked out from the
// current one. These mappings must agree with the state pairs given to startTransition: 1 to 2 for
// both families, 7 to 8 for mirrors and 10 to 8 for sessions. Other states stay as they are.
int32_t finalStateOf(int32_t state, bool mirror) {
  if (mirror) return state == 1 ? 2 : state == 7 ? 8 : state;
  return state == 1 ? 2 : state == 10 ? 8 : state;
}

// Counts one observation. With a total of 3 the percentages are 33, 66 and 100, and the third
// observation also sets the final state. A pair with no polls left is not changed.
template <typename P>
void observe(P& p, bool mirror) {
  if (p.pollsLeft > 0) {
    --p.pollsLeft;
    // Guards the division below against a pair that has polls left but a total of 0.
    int32_t total = std::max(p.pollsTotal, 1);
    int32_t done = std::max(total - p.pollsLeft, 0);
    // Multiplied in 64 bits because done * 100 would pass the 32-bit limit for counts above
    // 21474836.
    p.percent = static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
    if (p.pollsLeft == 0) {
      p.state = finalStateOf(p.state, mirror);
      p.percent = 100;
      p.pollsTotal = 0;
    }
  }
}

// The background split has its own count, apart from the transition, and its flag goes when that
// count reaches 0. A flag set while the count is already 0, as setPairState can do, is not cleared
// by observing.
void observeMirror(BcvPair& p) {
  observe(p, true);
  if ((p.flags & kBgSplitFlag) && p.bgSplitLeft > 0 && --p.bgSplitLeft == 0)
    p.flags &= ~kBgSplitFlag;
}

std::string sessionKindName(uint32_t type) { return pairKindName(false, type); }

// An empty name stands for the default pool, and the default pool is accepted even when the array
// does not list it.
bool poolKnown(const Array& a, const std::string& pool) {
  std::string name = pool.empty() ? kDefaultPool : pool;
  for (const auto& p : a.savePools)
    if (p == name) return true;
  return name == kDefaultPool;  // every array has the default pool
}

// ---- One pair of a call ------------------------------------------------------

int applyMirror(Array& a, const std::string& src, const std::string& tgt, int action,
                uint64_t flags, PairOutcome& out) {
  // Both names come from resolvePairs, already canonical and present on this array. A refusal
  // returns before the pair is changed or created, so it leaves this pair as it was.
  const Device* t = findDevice(a, tgt);
  BcvPair* p = findMirror(a, src, tgt);
  const BcvPair* other = mirrorOfBcvElsewhere(a, src, tgt);
  out.kind = "mirror";
  // -1 stands for "no pair yet". controlPairs reports this value as the state when the action is
  // refused.
  out.before = p ? p->state : -1;
  const Knobs& k = a.knobs;
  switch (action) {
    // Attaching a pair that already exists succeeds and leaves its state alone.
    case kActAttach:
      if (!t || !isBcvConfig(t->config)) return SYMAPI_C_INVALID_STATE;
      if (other) return SYMAPI_C_BCV_PAIRED_ELSEWHERE;
      if (!p) {
        BcvPair n;
        n.standard = src;
        n.bcv = tgt;
        n.state = 0;
        n.percent = 0;
        a.bcvPairs.push_back(n);
        p = &a.bcvPairs.back();
      }
      break;
    case kActEstablish:
    case kActIncrementalEstablish:
      if (!t || !isBcvConfig(t->config)) return SYMAPI_C_INVALID_STATE;
      // A full establish starts from no pair or from states 0, 5, 6 and 8, and answers 1 and 2 as
      // already synchronized. The incremental form needs an existing pair in state 5.
      if (action == kActEstablish) {
        if (other) return SYMAPI_C_BCV_PAIRED_ELSEWHERE;
        if (p && (p->state == 1 || p->state == 2)) return SYMAPI_C_ALREADY_SYNCED;
        if (p && !oneOf(p->state, {0, 5, 6, 8})) return SYMAPI_C_INVALID_STATE;
      } else if (!p || p->state != 5) {
        return SYMAPI_C_INVALID_STATE;
      }
      if (!p) {
        BcvPair n;
        n.standard = src;
        n.bcv = tgt;
        a.bcvPairs.push_back(n);
        p = &a.bcvPairs.back();
      }
      // Ends a background split still being counted, so that its flag does not stay on a pair that
      // is synchronizing again.
      p->flags &= ~kBgSplitFlag;
      p->bgSplitLeft = 0;
      p->prevState = p->state;
      // With copyPolls at 0 the pair is in state 2 on return, and out.after shows 2 instead of 1.
      startTransition(*p, 1, 2, k.copyPolls);
      break;
    case kActSplit:
      // A pair still in state 1 or 7 is refused, so a caller has to observe it to the end of its
      // transition before splitting it.
      if (!p || !oneOf(p->state, {2, 8})) return SYMAPI_C_INVALID_STATE;
      p->prevState = p->state;
      p->state = 5;
      p->pollsLeft = 0;
      p->pollsTotal = 0;
      p->percent = 100;
      // The split itself takes effect at once, in state 5. What remains visible is the flag, which
      // observeMirror takes away after bgSplitPolls observations.
      if (k.bgSplitPolls > 0) {
        p->flags |= kBgSplitFlag;
        p->bgSplitLeft = k.bgSplitPolls;
      }
      break;
    case kActRestore:
    case kActIncrementalRestore:
      if (p && p->state == 8) return SYMAPI_C_ALREADY_IN_STATE;
      if (!p) return SYMAPI_C_INVALID_STATE;
      // A full restore starts from 5 or 6, an incremental one only from 5. State 8 was answered
      // above with its own code.
      if (action == kActRestore ? !oneOf(p->state, {5, 6}) : p->state != 5)
        return SYMAPI_C_INVALID_STATE;
      if (flags & kFlagRemoteRestore) {
        // The pair stays on this array (unlike 0x40); the R2 of a restored
        // R1 takes the restored data over the link. Other standards: no effect.
        const Device* sd = findDevice(a, src);
        // The partner is only named in the outcome, as array and device joined by a colon; nothing
        // on the partner array is changed here.
        if (sd && sd->srdf.present && sd->srdf.type == 0 && !sd->srdf.remoteSymmId.empty() &&
            !sd->srdf.remoteDevice.empty())
          out.remote = sd->srdf.remoteSymmId + ":" + sd->srdf.remoteDevice;
      }
      p->prevState = p->state;
      startTransition(*p, 7, 8, k.restorePolls);
      break;
    default:
      return SYMAPI_C_INVALID_ARGUMENT;
  }
  out.after = p->state;
  return SYMAPI_C_SUCCESS;
}

int applySnapFamily(Array& a, const std::string& src, const std::string& tgt, int action,
                    uint64_t flags, uint32_t flags2, const std::string& pool,
                    PairOutcome& out) {
  // Create comes first because it is the one action that can work without a session. The rest act
  // on the session found here, whose type decides which states they accept.
  const Device* t = findDevice(a, tgt);
  SnapPair* p = findSession(a, src, tgt);
  const SnapPair* other = sessionOfTargetElsewhere(a, src, tgt);
  out.before = p ? p->state : -1;
  out.kind = p ? sessionKindName(p->type) : "";
  const Knobs& k = a.knobs;

  if (action == kActSnapCreate) {
    // The snap flag wins when both flags are given; with neither, the session is a clone.
    uint32_t type = (flags & kFlagSnap) ? kSnapSession
                    : (flags2 & kFlag2VpSnap) ? kVpSnapSession
                                              : kCloneSession;
    out.kind = sessionKindName(type);
    // The order of these tests decides which code is returned when several reasons apply: a target
    // held by another source is reported before an unknown pool, for example.
    if (other) return SYMAPI_C_TARGET_IN_OTHER_SESSION;
    // A device that is the source of a session (of any kind) takes no copy.
    if (isSourceOfASession(a, tgt)) return SYMAPI_C_INVALID_STATE;
    if (!poolKnown(a, pool)) return SYMAPI_C_OBJECT_NOT_FOUND;
    if (!t || src == tgt) return SYMAPI_C_INVALID_STATE;
    int32_t state = 6;
    if (type == kCloneSession) {
      // Configuration 21 is what this code treats as a virtual device. A clone refuses it as
      // target and a snap demands it. A clone also refuses an existing session between the same
      // two devices.
      if (t->config == 21 || p) return SYMAPI_C_INVALID_STATE;
      // Both 6 and 13 can be activated later, so precopy changes only the state seen before
      // activation.
      if (flags & kFlagPrecopy) state = 13;
    } else if (type == kSnapSession) {
      if (t->config != 21) return SYMAPI_C_INVALID_STATE;
      // Creating a snap again over a session in state 2, 3 or 14 replaces it: the old entry is
      // erased and a fresh one is appended below. p must not be used after the erase.
      if (p) {
        if (!oneOf(p->state, {2, 3, 14})) return SYMAPI_C_INVALID_STATE;
        a.snapPairs.erase(a.snapPairs.begin() + (p - a.snapPairs.data()));
      }
    } else {
      // The numbers isBcvConfig accepts, and 36 in addition.
      if (!oneOf(static_cast<int32_t>(t->config), {36, 12, 14, 26, 33, 48}) || p)
        return SYMAPI_C_INVALID_STATE;
    }
    SnapPair n;
    n.source = src;
    n.target = tgt;
    n.type = type;
    n.state = state;
    n.percent = 0;
    n.pool = pool.empty() ? kDefaultPool : pool;
    a.snapPairs.push_back(n);
    out.after = state;
    return SYMAPI_C_SUCCESS;
  }

  // Every remaining action needs a session between these two devices. When the target is held by
  // another source, the code says so instead of reporting that there is none.
  if (!p) return other ? SYMAPI_C_TARGET_IN_OTHER_SESSION : SYMAPI_C_NO_SNAP_SESSION;
  const uint32_t type = p->type;
  switch (action) {
    case kActSnapTerminate:
      if (flags & kFlagTerminateRestore) {
        // Ends the restore only: the session goes back to its active state.
        if (p->state != 8) return SYMAPI_C_INVALID_STATE;
        // Goes back to the state the restore started from: a clone restored from 14 returns to 14.
        // If the remembered value is 0 or itself a restore state, 2 is used for a clone and 3 for
        // the other types.
        int32_t active = p->activeState;
        if (active == 0 || active == 8 || active == 10)
          active = type == kCloneSession ? 2 : 3;
        p->state = active;
        p->pollsLeft = 0;
        p->pollsTotal = 0;
        p->percent = 100;
        break;
      }
      // Without the restore flag the session is removed in any state. The function returns here
      // because p no longer points to it and the common end below reads p->state.
      a.snapPairs.erase(a.snapPairs.begin() + (p - a.snapPairs.data()));
      out.after = -1;
      return SYMAPI_C_SUCCESS;
    case kActSnapActivate:
      // A clone has data to copy and passes through state 1 for copyPolls observations; the other
      // types are active in state 3 at once.
      if (type == kCloneSession) {
        if (!oneOf(p->state, {6, 12, 13})) return SYMAPI_C_INVALID_STATE;
        startTransition(*p, 1, 2, k.copyPolls);
      } else {
        // A vpsnap may also be activated from 12, where a recreate leaves it. A plain snap cannot
        // be recreated, so only 6 counts for it.
        if (!(p->state == 6 || (type == kVpSnapSession && p->state == 12)))
          return SYMAPI_C_INVALID_STATE;
        p->state = 3;
        p->percent = 100;
      }
      break;
    case kActSnapRecreate:
      // The last branch is true for a plain snap, which refuses it in every state; a snap is
      // renewed by creating it again.
      if (type == kCloneSession ? !oneOf(p->state, {2, 14})
          : type == kVpSnapSession ? !oneOf(p->state, {3, 7})
                                   : true)
        return SYMAPI_C_INVALID_STATE;
      // Recreate does not start the copy: the session waits in state 12 until it is activated
      // again.
      p->state = 12;
      p->pollsLeft = 0;
      p->pollsTotal = 0;
      p->percent = 0;
      break;
    case kActSnapRestore:
    case kActSnapIncrementalRestore: {
      if (p->state == 8) return SYMAPI_C_ALREADY_IN_STATE;
      // The allowed starting states depend on the type, and a vpsnap takes only the incremental
      // form. A restore already running, in state 10, is refused for all types.
      bool ok = type == kCloneSession ? oneOf(p->state, {1, 2, 14})
                : type == kSnapSession ? oneOf(p->state, {2, 3, 7, 14})
                                       : action == kActSnapIncrementalRestore &&
                                             oneOf(p->state, {2, 3, 14});
      if (!ok) return SYMAPI_C_INVALID_STATE;
      // Remembered so that a terminate with the restore flag can put the session back. It has to
      // be saved before startTransition overwrites the state.
      p->activeState = p->state;
      startTransition(*p, 10, 8, k.restorePolls);
      break;
    }
    case kActSnapSplit:
      // Only a clone whose restore has completed can be split; while it is still in state 10 the
      // call is refused.
      if (type != kCloneSession || p->state != 8) return SYMAPI_C_INVALID_STATE;
      p->state = 14;
      p->percent = 100;
      break;
    default:
      return SYMAPI_C_INVALID_ARGUMENT;
  }
  out.after = p->state;
  return SYMAPI_C_SUCCESS;
}

// ---- Name resolution ------------------------------------------------------------

const GroupMember* findMember(const DeviceGroup& g, const std::string& name,
                              const std::vector<std::string>& preferredKinds = {}) {
  // A logical name is tried first and wins over a device name, whatever the member's kind.
  for (const auto& m : g.members)
    if (!m.logicalName.empty() && m.logicalName == name) return &m;
  std::string canon = canonicalDeviceName(name);
  if (canon.empty()) return nullptr;
  // Remembers the first member with the right device but another kind. It is returned when no
  // preferred kind matches, so a caller that insists on a kind must check it, as removeGroupMember
  // does.
  const GroupMember* any = nullptr;
  for (const auto& m : g.members) {
    if (m.device != canon) continue;
    if (preferredKinds.empty() ||
        std::find(preferredKinds.begin(), preferredKinds.end(), m.kind) != preferredKinds.end())
      return &m;
    if (!any) any = &m;
  }
  return any;
}

// Both devices are on the array symmId; names are canonical by the time a pair is stored.
struct ResolvedPair {
  std::string symmId, source, target;
};

// The R2 partner of a device: its array and device, or a refusal.
int partnerOf(const State& s, const std::string& symmId, const std::string& device,
              std::string& partnerArray, std::string& partnerDevice) {
  // The partner must itself be simulated: a link to an unknown array or device is refused like a
  // missing link. The output strings are set only on success.
  const Array* a = s.findArray(symmId);
  const Device* d = a ? findDevice(*a, device) : nullptr;
  if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
  if (!d->srdf.present) return SYMAPI_C_INVALID_STATE;
  const Array* pa = s.findArray(d->srdf.remoteSymmId);
  if (!pa || !findDevice(*pa, d->srdf.remoteDevice)) return SYMAPI_C_INVALID_STATE;
  partnerArray = pa->symmId;
  partnerDevice = d->srdf.remoteDevice;
  return SYMAPI_C_SUCCESS;
}

// Resolves the call's names into (array, source, target) pairs; on failure
// `bad` names the source and target given.
int resolvePairs(State& s, const PairControlRequest& r, std::vector<ResolvedPair>& out,
                 json& bad) {
  const bool remote = (r.flags & kFlagRemote) != 0;
  GroupRef g;
  std::string baseArray = r.symmId;
  if (r.groupForm) {
    g = findGroup(s, r.group);
    // A group without an array has had no member added yet, so there is nothing its names could
    // refer to.
    if (!g.group || !g.array) {
      bad = {{"group", r.group}};
      return SYMAPI_C_OBJECT_NOT_FOUND;
    }
    baseArray = g.array->symmId;
  } else if (!s.findArray(r.symmId)) {
    bad = {{"symid", r.symmId}};
    return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  }
  const bool mirror = isMirrorAction(r.action);
  for (size_t i = 0; i < r.sources.size(); ++i) {
    const std::string& srcName = r.sources[i];
    // Unless nullTargets is set, targets must hold an entry for each source, since it is read at
    // the same index without a check.
    const std::string tgtName = r.nullTargets ? std::string() : r.targets[i];
    // Set anew for each source, so that a return from anywhere in this round names the pair that
    // failed.
    bad = {{"source", srcName}};
    if (!r.nullTargets) bad["target"] = tgtName;
    // The source on its array.
    std::string srcArray = baseArray, src;
    if (r.groupForm) {
      const GroupMember* m = findMember(*g.group, srcName, {"STD"});
      if (!m) return SYMAPI_C_OBJECT_NOT_FOUND;
      // A member may carry an array of its own, so the source is not taken to be on the group's
      // array.
      srcArray = memberArray(g, *m);
      src = m->device;
    } else {
      src = canonicalDeviceName(srcName);
    }
    const Array* sa = s.findArray(srcArray);
    if (src.empty() || !sa || !findDevice(*sa, src)) return SYMAPI_C_DEVICE_NOT_FOUND;

    if (r.nullTargets) {
      // Every existing pair of the source on its array and on its SRDF partner.
      std::vector<std::pair<std::string, std::string>> sides = {{srcArray, src}};
      std::string pa, pd;
      // A source without a usable partner is no error here; only its own array is searched then.
      if (partnerOf(s, srcArray, src, pa, pd) == SYMAPI_C_SUCCESS) sides.emplace_back(pa, pd);
      // Compared after the search so that each source must yield a pair. With two sources, pairs
      // found for the first do not excuse a second that has none.
      size_t before = out.size();
      for (const auto& [arrayId, dev] : sides) {
        const Array* a = s.findArray(arrayId);
        if (mirror) {
          for (const auto& p : a->bcvPairs)
            if (p.standard == dev) out.push_back({arrayId, dev, p.bcv});
        } else {
          for (const auto& p : a->snapPairs)
            if (p.source == dev) out.push_back({arrayId, dev, p.target});
        }
      }
      if (out.size() == before)
        return mirror ? SYMAPI_C_NO_MIRROR_PAIR : SYMAPI_C_NO_SNAP_SESSION;
      continue;
    }

    // The target: a member of the group (group form) or a device name.
    std::string tgtArray = srcArray, tgt;
    if (r.groupForm) {
      // Prefers target kinds. In the remote form a name unknown to the group may still be a plain
      // device name, to be looked up on the partner's array; in the local form it is refused.
      const GroupMember* m = findMember(*g.group, tgtName, {"BCV", "VDEV", "TGT", "RBCV"});
      if (m) {
        tgtArray = memberArray(g, *m);
        tgt = m->device;
      } else if (remote) {
        tgt = canonicalDeviceName(tgtName);
      } else {
        return SYMAPI_C_OBJECT_NOT_FOUND;
      }
    } else {
      tgt = canonicalDeviceName(tgtName);
    }
    if (tgt.empty()) return SYMAPI_C_DEVICE_NOT_FOUND;
    // Moves the whole pair across the link. If the source's partner is device X on array B, the
    // result is the pair of X and the target on B, and the target is looked up on B even if its
    // member was placed elsewhere.
    if (remote) {
      // The pair is (the source's R2 partner, the target on the partner's array).
      std::string pa, pd;
      int rc = partnerOf(s, srcArray, src, pa, pd);
      if (rc != SYMAPI_C_SUCCESS) return rc;
      srcArray = pa;
      src = pd;
      tgtArray = pa;
    }
    // A copy pair lives within one array. In the remote form both were just set to the partner's
    // array, so this can only refuse local pairs.
    if (tgtArray != srcArray) return SYMAPI_C_INVALID_STATE;
    const Array* ta = s.findArray(tgtArray);
    if (!ta || !findDevice(*ta, tgt)) return SYMAPI_C_DEVICE_NOT_FOUND;
    out.push_back({srcArray, src, tgt});
  }
  // Success leaves no pair to blame, so the description of the last one is dropped.
  bad = nullptr;
  return SYMAPI_C_SUCCESS;
}

// ---- Groups -----------------------------------------------------------------------

std::string kindPrefix(const std::string& kind) {
  if (kind == "STD") return "DEV";
  return kind;  // BCV, VDEV, TGT, RBCV, RVDEV, RTGT
}

// Takes the lowest free number: with DEV001 and DEV003 in use, a new STD member becomes DEV002.
// Three digits are a minimum width, so 1000 follows 999. The loop ends because the used names are
// finite.
std::string nextLogicalName(const DeviceGroup& g, const std::string& kind) {
  std::set<std::string> used;
  for (const auto& m : g.members) used.insert(m.logicalName);
  std::string prefix = kindPrefix(kind);
  for (int n = 1;; ++n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", n);
    std::string name = prefix + buf;
    if (!used.count(name)) return name;
  }
}

// The group and member that hold a device of an array anywhere in the SAN.
bool deviceGrouped(State& s, const std::string& symmId, const std::string& device,
                   std::string* groupName) {
  // Only groups placed on arrays are searched. A group still waiting on the host has no members,
  // as addGroupMember moves it with its first one. memberArray is needed because a remote member
  // belongs to another array than its group.
  for (auto& [id, a] : s.arrays) {
    for (auto& g : a.deviceGroups) {
      GroupRef ref{&a, &g};
      for (const auto& m : g.members) {
        if (m.device == device && memberArray(ref, m) == symmId) {
          if (groupName) *groupName = g.name;
          return true;
        }
      }
    }
  }
  return false;
}

bool validGroupName(const std::string& name) { return !name.empty() && name.size() < 64; }

}  // namespace

// ---- Public -------------------------------------------------------------------------

bool isCopyAction(int action) {
  // Must contain the numbers of isMirrorAction, because controlPairs refuses an action not listed
  // here before asking which family it belongs to.
  return oneOf(action, {1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 21});
}

// An action that isCopyAction accepts but this does not is handled by applySnapFamily.
bool isMirrorAction(int action) { return oneOf(action, {1, 2, 3, 4, 5, 7}); }

bool isBcvConfig(uint32_t config) {
  return oneOf(static_cast<int32_t>(config), {12, 14, 26, 33, 48});
}

// Applies one action to all pairs of a call, or to none. On success res.pairs holds the outcomes
// in the order the pairs were resolved; on refusal it is empty and res.refused describes the first
// pair that failed.
PairControlResult controlPairs(State& s, const PairControlRequest& r) {
  PairControlResult res;
  if (!isCopyAction(r.action)) {
    res.rc = SYMAPI_C_INVALID_ARGUMENT;
    res.refused = {{"action", r.action}, {"code", res.rc}};
    return res;
  }
  std::vector<ResolvedPair> pairs;
  json bad;
  res.rc = resolvePairs(s, r, pairs, bad);
  if (res.rc != SYMAPI_C_SUCCESS) {
    // Needs to be an object, since the code is added to it as a key.
    res.refused = bad.is_null() ? json::object() : bad;
    res.refused["code"] = res.rc;
    return res;
  }
  // Every pair applied in place; when one is refused, the pair lists of the
  // arrays touched (the only part of an array a pair action changes) are put
  // back as they were. Only those lists are kept aside, not the arrays.
  std::map<std::string, std::pair<std::vector<BcvPair>, std::vector<SnapPair>>> saved;
  // The lists are copied once per array, before any pair is changed, however many pairs of the
  // call are on it.
  for (const auto& p : pairs) {
    if (saved.count(p.symmId)) continue;
    // A const reference and vec() are used so that taking the copy marks nothing as written.
    const Array& a = s.arrays.at(p.symmId);
    saved.emplace(p.symmId, std::make_pair(a.bcvPairs.vec(), a.snapPairs.vec()));
  }
  for (const auto& p : pairs) {
    Array& a = s.arrays.at(p.symmId);
    PairOutcome out;
    out.symmId = p.symmId;
    out.source = p.source;
    out.target = p.target;
    // Pairs are applied in order and see the effect of earlier ones. Establishing the same new
    // pair twice in one call puts it in state 1 or 2 the first time; the second is then refused as
    // already synchronized, and the first is undone with it.
    int rc = isMirrorAction(r.action)
                 ? applyMirror(a, p.source, p.target, r.action, r.flags, out)
                 : applySnapFamily(a, p.source, p.target, r.action, r.flags, r.flags2, r.pool,
                                   out);
    if (rc != SYMAPI_C_SUCCESS) {
      for (auto& [id, lists] : saved) {
        Array& touched = s.arrays.at(id);
        // Assigning a plain vector marks the whole list as written, so the state store will look
        // at the restored list. The saved copies can be moved out because the function returns
        // right after.
        touched.bcvPairs = std::move(lists.first);
        touched.snapPairs = std::move(lists.second);
      }
      res.rc = rc;
      res.pairs.clear();
      res.refused = {{"symid", p.symmId},
                     {"source", p.source},
                     {"target", p.target},
                     {"state", out.before},
                     {"code", rc}};
      return res;
    }
    res.pairs.push_back(out);
  }
  return res;
}

// Gives each name in canonical form, or as written if it is no device name, and in the group form
// also the device of the member it stands for. One name can therefore give two entries, and
// duplicates are kept.
std::vector<std::string> devicesNamed(const State& s, const PairControlRequest& r) {
  std::vector<std::string> out;
  auto add = [&](const std::string& n) {
    std::string c = canonicalDeviceName(n);
    out.push_back(c.empty() ? n : c);
  };
  GroupRef g;
  // The cast is needed only because findGroup hands out pointers that may be written through; the
  // group is just read here.
  if (r.groupForm) g = findGroup(const_cast<State&>(s), r.group);
  auto addResolved = [&](const std::string& name) {
    add(name);
    if (g.group)
      if (const GroupMember* m = findMember(*g.group, name)) out.push_back(m->device);
  };
  for (const auto& n : r.sources) addResolved(n);
  for (const auto& n : r.targets) addResolved(n);
  return out;
}

// Asking is not read-only: each successful query counts as one observation and moves a running
// transition on. The result is filled after that step, so with copyPolls at 1 the first query
// already shows state 2 and 100 percent.
int queryPair(State& s, int kind, const std::string& symmId, const std::string& source,
              const std::string& target, PairView& out) {
  if (kind != kQueryMirror && kind != kQuerySnap && kind != kQueryClone)
    return SYMAPI_C_INVALID_ARGUMENT;
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  std::string src = canonicalDeviceName(source), tgt = canonicalDeviceName(target);
  if (src.empty() || tgt.empty() || !findDevice(*a, src) || !findDevice(*a, tgt))
    return SYMAPI_C_DEVICE_NOT_FOUND;
  // Cleared only once the names have been accepted; the refusals above leave the caller's value
  // untouched.
  out = PairView();
  out.symmId = a->symmId;
  out.source = src;
  out.target = tgt;
  if (kind == kQueryMirror) {
    BcvPair* p = findMirror(*a, src, tgt);
    if (!p)
      return mirrorOfBcvElsewhere(*a, src, tgt) ? SYMAPI_C_BCV_PAIRED_ELSEWHERE
                                                : SYMAPI_C_NO_MIRROR_PAIR;
    observeMirror(*p);
    out.state = p->state;
    out.stateFlags = p->flags;
    out.percent = p->percent;
    out.pollsLeft = p->pollsLeft;
    return SYMAPI_C_SUCCESS;
  }
  // A clone query covers every session that is not a snap, vpsnap included.
  auto ofKind = [&](const SnapPair& p) {
    return kind == kQuerySnap ? p.type == kSnapSession : p.type != kSnapSession;
  };
  SnapPair* p = nullptr;
  bool elsewhere = false;
  // The loop also notes whether another source holds the target, which decides the code below when
  // there is no pair. Only sessions of the kind asked for count.
  for (auto& q : a->snapPairs) {
    if (!ofKind(q) || q.target != tgt) continue;
    if (q.source == src) p = &q;
    else elsewhere = true;
  }
  if (!p) return elsewhere ? SYMAPI_C_TARGET_IN_OTHER_SESSION : SYMAPI_C_NO_SNAP_SESSION;
  observe(*p, false);
  out.state = p->state;
  out.stateFlags = p->stateFlags;
  out.type = p->type;
  out.percent = p->percent;
  out.pollsLeft = p->pollsLeft;
  out.pool = p->pool;
  return SYMAPI_C_SUCCESS;
}

// Counts one observation for each pair that has the device at either end, as mirror or as session.
void observeDevicePairs(Array& a, const std::string& device) {
  for (auto& p : a.bcvPairs)
    if (p.standard == device || p.bcv == device) observeMirror(p);
  for (auto& p : a.snapPairs)
    if (p.source == device || p.target == device) observe(p, false);
}

void observeArray(Array& a) {
  for (auto& p : a.bcvPairs) observeMirror(p);
  for (auto& p : a.snapPairs) observe(p, false);
}

// Moves the cycle number of one device a step forward. Type 0, the R1 side, moves freely, while
// the other side follows and may not overtake it. A device without this replication data is left
// alone.
void advanceRdfaCycle(State& s, Array& a, const std::string& device) {
  Device* d = findDevice(a, device);
  if (!d || !d->srdf.present || !d->srdf.rdfa.present) return;
  RdfaInfo& q = d->srdf.rdfa;
  if (d->srdf.type == 0) {
    q.cycle += static_cast<uint32_t>(std::max(a.knobs.rdfaR1Step, 0));
    return;
  }
  // The knob freezes only the side that follows; the R1 cycle has already been handled and keeps
  // moving.
  if (a.knobs.rdfaR2Stuck) return;
  // Added in 64 bits so that the sum cannot wrap before it is limited below. A negative step
  // counts as 0.
  uint64_t next = static_cast<uint64_t>(q.cycle) +
                  static_cast<uint64_t>(std::max(a.knobs.rdfaR2Step, 0));
  // Never past the R1 partner's cycle (when the partner is simulated).
  if (const Array* pa = s.findArray(d->srdf.remoteSymmId)) {
    const Device* r1 = findDevice(*pa, d->srdf.remoteDevice);
    if (r1 && r1->srdf.rdfa.present) {
      // A cycle level with its partner or already past it stays where it is and is not pulled
      // back. Otherwise the step is cut short: from 5 with step 3 and the partner at 7, the result
      // is 7, not 8.
      if (q.cycle >= r1->srdf.rdfa.cycle) return;
      next = std::min<uint64_t>(next, r1->srdf.rdfa.cycle);
    }
  }
  q.cycle = static_cast<uint32_t>(std::min<uint64_t>(next, UINT32_MAX));
}

// The array pointer tells where the group was found: it is null for a group still waiting on the
// host, and both pointers are null when there is no such group. They hold only until one of these
// group lists changes.
GroupRef findGroup(State& s, const std::string& name) {
  if (name.empty()) return {};
  for (auto& [id, a] : s.arrays) {
    // The search goes through the const vector, which marks nothing; only the group found is then
    // reached with operator[], so only it is marked as written.
    const auto& groups = a.deviceGroups.vec();
    for (size_t i = 0; i < groups.size(); ++i)
      if (groups[i].name == name) return {&a, &a.deviceGroups[i]};
  }
  for (auto& g : s.host.deviceGroups)
    if (g.name == name) return {nullptr, &g};
  return {};
}

// A member's own array goes before the group's. The result is empty when neither is known.
std::string memberArray(const GroupRef& g, const GroupMember& m) {
  if (!m.symmId.empty()) return m.symmId;
  return g.array ? g.array->symmId : std::string();
}

const std::vector<std::string>& groupKinds() {
  static const std::vector<std::string> kinds = {"STD", "BCV", "VDEV", "TGT",
                                                 "RBCV", "RVDEV", "RTGT"};
  return kinds;
}

// The new group waits on the host because it is not yet known which array it belongs to;
// addGroupMember moves it when the first member arrives.
int createGroup(State& s, const std::string& name) {
  if (!validGroupName(name)) return SYMAPI_C_INVALID_ARGUMENT;
  if (findGroup(s, name).group) return SYMAPI_C_DG_ALREADY_EXISTS;
  DeviceGroup g;
  g.name = name;
  g.type = 4;
  s.host.deviceGroups.push_back(g);
  return SYMAPI_C_SUCCESS;
}

// Adds a device to a group after checking its array, its configuration for the kind, and that no
// group in the SAN holds it yet. On success result gives the logical name chosen.
int addGroupMember(State& s, const std::string& symmId, const std::string& group,
                   const std::string& kind, const std::string& device,
                   const std::string& logicalName, json* result) {
  Array* a = s.findArray(symmId);
  if (!a) return SYMAPI_C_SYMMETRIX_NOT_FOUND;
  GroupRef g = findGroup(s, group);
  if (!g.group) return SYMAPI_C_OBJECT_NOT_FOUND;
  const Device* d = findDevice(*a, device);
  if (!d) return SYMAPI_C_DEVICE_NOT_FOUND;
  const bool remoteKind = kind == "RBCV";
  if (remoteKind) {
    // A remote BCV comes from another array than the group's.
    if (!g.array || g.array == a) return SYMAPI_C_INVALID_STATE;
    if (!isBcvConfig(d->config)) return SYMAPI_C_INVALID_STATE;
  } else {
    // A group still waiting on the host takes a device from any array; once placed, it takes local
    // kinds only from its own.
    if (g.array && g.array != a) return SYMAPI_C_INVALID_STATE;
    if (kind == "STD" && d->config == 21) return SYMAPI_C_INVALID_STATE;
    if (kind == "BCV" && !isBcvConfig(d->config)) return SYMAPI_C_INVALID_STATE;
    if (kind == "VDEV" && d->config != 21) return SYMAPI_C_INVALID_STATE;
  }
  std::string holder;
  if (deviceGrouped(s, a->symmId, d->name, &holder)) {
    if (result) (*result)["inGroup"] = holder;
    return SYMAPI_C_INVALID_STATE;
  }
  std::string name = logicalName;
  // A given name needs at most 63 characters and must be free in the group. An empty one asks for
  // the next free number.
  if (!name.empty()) {
    if (name.size() >= 64) return SYMAPI_C_INVALID_ARGUMENT;
    for (const auto& m : g.group->members)
      if (m.logicalName == name) return SYMAPI_C_INVALID_STATE;
  } else {
    name = nextLogicalName(*g.group, kind);
  }
  GroupMember m;
  m.device = d->name;
  m.logicalName = name;
  m.kind = kind;
  // Stored only for a remote member. A local one leaves it empty, and memberArray falls back to
  // the group's array.
  if (remoteKind) m.symmId = a->symmId;
  if (!g.array) {
    // The group's first member places it on the member's array.
    DeviceGroup moved = *g.group;
    moved.members.push_back(m);
    auto& pending = s.host.deviceGroups;
    pending.erase(pending.begin() + (g.group - pending.data()));
    a->deviceGroups.push_back(moved);
  } else {
    g.group->members.push_back(m);
  }
  if (result) (*result)["logicalName"] = name;
  return SYMAPI_C_SUCCESS;
}

// The kinds serve twice: to prefer a member when a device name fits several, and as the kinds that
// may be removed. The group stays on its array even when its last member goes.
int removeGroupMember(State& s, const std::string& group, const std::vector<std::string>& kinds,
                      const std::string& name, json* result) {
  GroupRef g = findGroup(s, group);
  if (!g.group) return SYMAPI_C_OBJECT_NOT_FOUND;
  const GroupMember* m = findMember(*g.group, name, kinds);
  if (!m) return SYMAPI_C_OBJECT_NOT_FOUND;
  // findMember may answer with another kind, either through a logical name or as a fallback, so
  // the kind is checked again here.
  if (std::find(kinds.begin(), kinds.end(), m->kind) == kinds.end())
    return SYMAPI_C_INVALID_STATE;
  // Filled before the erase, while m still points to the member.
  if (result) *result = {{"device", m->device}, {"logicalName", m->logicalName}, {"kind", m->kind}};
  auto& members = g.group->members;
  members.erase(members.begin() + (m - members.data()));
  return SYMAPI_C_SUCCESS;
}

// The member may be given by logical name or by device name.
int renameGroupMember(State& s, const std::string& group, const std::string& name,
                      const std::string& newName) {
  GroupRef g = findGroup(s, group);
  if (!g.group) return SYMAPI_C_OBJECT_NOT_FOUND;
  if (newName.empty() || newName.size() >= 64) return SYMAPI_C_INVALID_ARGUMENT;
  const GroupMember* m = findMember(*g.group, name);
  if (!m) return SYMAPI_C_OBJECT_NOT_FOUND;
  // The member itself is left out of the comparison, so renaming it to the name it already has
  // succeeds.
  for (const auto& o : g.group->members)
    if (&o != m && o.logicalName == newName) return SYMAPI_C_INVALID_STATE;
  // The member belongs to a group of the non-const state, so writing to it is allowed; findMember
  // only returns it as const.
  const_cast<GroupMember*>(m)->logicalName = newName;
  return SYMAPI_C_SUCCESS;
}

// Checks every device group of the SAN and fills in missing logical names. Group names must be
// unique over arrays and host together, and a device may be in one group only.
void normalizeGroups(State& s) {
  std::set<std::string> names;
  std::set<std::pair<std::string, std::string>> grouped;
  auto check = [&](Array* a, DeviceGroup& g) {
    if (!validGroupName(g.name))
      throw std::invalid_argument("device group name must have 1 to 63 characters");
    if (!names.insert(g.name).second)
      throw std::invalid_argument("device group \"" + g.name + "\" is defined more than once");
    GroupRef ref{a, &g};
    std::set<std::string> logical;
    for (auto& m : g.members) {
      if (std::find(groupKinds().begin(), groupKinds().end(), m.kind) == groupKinds().end())
        throw std::invalid_argument("device group " + g.name + ": unknown member kind \"" +
                                    m.kind + "\"");
      // Keeps the rule that a group waiting on the host is empty.
      if (!a) throw std::invalid_argument("device group " + g.name + " has members but no array");
      std::string arrayId = memberArray(ref, m);
      const Array* ma = s.findArray(arrayId);
      if (!ma || !findDevice(*ma, m.device))
        throw std::invalid_argument("device group " + g.name + " names unknown device " +
                                    m.device + " of array " + arrayId);
      // The key includes the array, as the same device name on two arrays means two devices.
      if (!grouped.insert({arrayId, m.device}).second)
        throw std::invalid_argument("device " + m.device + " of array " + arrayId +
                                    " is in more than one device group");
    }
    // A second pass, after all members are known to be valid. nextLogicalName looks at the whole
    // group, including names further down: for an unnamed STD member followed by one called
    // DEV001, the first becomes DEV002.
    for (auto& m : g.members) {
      if (m.logicalName.empty()) m.logicalName = nextLogicalName(g, m.kind);
      if (!logical.insert(m.logicalName).second)
        throw std::invalid_argument("device group " + g.name + ": logical name " +
                                    m.logicalName + " is used twice");
    }
  };
  for (auto& [id, a] : s.arrays)
    for (auto& g : a.deviceGroups) check(&a, g);
  for (auto& g : s.host.deviceGroups) check(nullptr, g);
}

// A negative cylinders value turns the size filter off. With both flags set nothing matches. The
// names are sorted as text and do not follow the order of the array.
std::vector<std::string> filterDevices(const Array& a, int64_t cylinders, bool vdevOnly,
                                       bool nonVdevOnly) {
  std::vector<std::string> out;
  for (const auto& d : a.devices) {
    if (cylinders >= 0 && d.cylinders != cylinders) continue;
    if (vdevOnly && d.config != 21) continue;
    if (nonVdevOnly && d.config == 21) continue;
    out.push_back(d.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- Control -------------------------------------------------------------------------

bool parsePairKind(const std::string& text, bool& mirror, uint32_t& type) {
  // Both outputs are set before the text is examined, so they are overwritten even when the kind
  // is unknown. For a mirror the type carries no meaning.
  mirror = false;
  type = kCloneSession;
  if (text == "mirror") mirror = true;
  else if (text == "clone") type = kCloneSession;
  else if (text == "snap") type = kSnapSession;
  else if (text == "vpsnap") type = kVpSnapSession;
  else return false;
  return true;
}

// The reverse of parsePairKind. A type it does not know still gets a readable name with its
// number, so listing such a session does not fail.
std::string pairKindName(bool mirror, uint32_t type) {
  if (mirror) return "mirror";
  if (type == kSnapSession) return "snap";
  if (type == kVpSnapSession) return "vpsnap";
  if (type == kCloneSession) return "clone";
  return "type" + std::to_string(type);
}

namespace {

Array& arrayOrThrow(State& s, const std::string& symmId) {
  Array* a = s.findArray(symmId);
  if (!a) throw std::invalid_argument("no array " + symmId);
  return *a;
}

// Returns the name as the array stores it, which the pair lists can be compared with directly.
std::string deviceOrThrow(const Array& a, const std::string& name) {
  const Device* d = findDevice(a, name);
  if (!d) throw std::invalid_argument("array " + a.symmId + " has no device \"" + name + "\"");
  return d->name;
}

}  // namespace

// Listing is no observation: unlike queryPair it leaves running transitions where they are. With a
// device given, pairs having it at either end are listed.
json listPairs(const State& s, const std::string& symmId, const std::string& device) {
  const Array& a = arrayOrThrow(const_cast<State&>(s), symmId);
  std::string dev = device.empty() ? std::string() : deviceOrThrow(a, device);
  json out = json::array();
  for (const auto& p : a.bcvPairs) {
    if (!dev.empty() && p.standard != dev && p.bcv != dev) continue;
    out.push_back({{"kind", "mirror"}, {"source", p.standard}, {"target", p.bcv},
                   {"state", p.state}, {"flags", p.flags}, {"percent", p.percent},
                   {"pollsLeft", p.pollsLeft}, {"bgSplitLeft", p.bgSplitLeft}});
  }
  for (const auto& p : a.snapPairs) {
    if (!dev.empty() && p.source != dev && p.target != dev) continue;
    out.push_back({{"kind", pairKindName(false, p.type)}, {"source", p.source},
                   {"target", p.target}, {"state", p.state}, {"flags", p.stateFlags},
                   {"percent", p.percent}, {"pollsLeft", p.pollsLeft}, {"pool", p.pool}});
  }
  return out;
}

// Removes the pair whatever its state, without the checks of a terminate action. If the two
// devices have both a mirror pair and a session, both go.
void terminatePair(State& s, const std::string& symmId, const std::string& source,
                   const std::string& target) {
  Array& a = arrayOrThrow(s, symmId);
  std::string src = deviceOrThrow(a, source), tgt = deviceOrThrow(a, target);
  size_t before = a.bcvPairs.size() + a.snapPairs.size();
  a.bcvPairs.erase(std::remove_if(a.bcvPairs.begin(), a.bcvPairs.end(),
                                  [&](const BcvPair& p) {
                                    return p.standard == src && p.bcv == tgt;
                                  }),
                   a.bcvPairs.end());
  a.snapPairs.erase(std::remove_if(a.snapPairs.begin(), a.snapPairs.end(),
                                   [&](const SnapPair& p) {
                                     return p.source == src && p.target == tgt;
                                   }),
                    a.snapPairs.end());
  // Both lists are counted together, so an unchanged sum means that neither held the pair.
  if (a.bcvPairs.size() + a.snapPairs.size() == before)
    throw std::invalid_argument("array " + symmId + " has no session between " + src + " and " +
                                tgt);
}

// Forces a pair into a state, creating it if needed, without the state and configuration rules
// that the copy actions apply.
void setPairState(State& s, const std::string& symmId, const std::string& source,
                  const std::string& target, int64_t state, int64_t flags,
                  const std::string& kind) {
  Array& a = arrayOrThrow(s, symmId);
  std::string src = deviceOrThrow(a, source), tgt = deviceOrThrow(a, target);
  if (src == tgt) throw std::invalid_argument("source and target are the same device");
  // Signed and unsigned 32-bit spellings are both accepted: 4294967295 and -1 give the same stored
  // state.
  if (state < INT32_MIN || state > UINT32_MAX)
    throw std::invalid_argument("state must be a 32-bit number");
  // -1 means that the flags are left as they are.
  if (flags < -1 || flags > UINT32_MAX)
    throw std::invalid_argument("flags must be a 32-bit number");
  const int32_t st = static_cast<int32_t>(static_cast<uint32_t>(state));
  bool mirror = false;
  uint32_t type = 0;
  BcvPair* mp = findMirror(a, src, tgt);
  SnapPair* sp = findSession(a, src, tgt);
  if (kind.empty()) {
    if (!mp && !sp)
      throw std::invalid_argument("no session between " + src + " and " + tgt +
                                  ": give its kind (mirror, clone, snap, vpsnap)");
    // When both a mirror pair and a session exist and no kind is given, the mirror pair is the one
    // changed.
    mirror = mp != nullptr;
    type = sp ? sp->type : 0;
  } else if (!parsePairKind(kind, mirror, type)) {
    throw std::invalid_argument("kind must be mirror, clone, snap or vpsnap, not \"" + kind +
                                "\"");
  }
  if (mirror) {
    if (mirrorOfBcvElsewhere(a, src, tgt))
      throw std::invalid_argument("BCV " + tgt + " is paired with another standard device: "
                                  "terminate that pair first");
    if (!mp) {
      BcvPair n;
      n.standard = src;
      n.bcv = tgt;
      a.bcvPairs.push_back(n);
      mp = &a.bcvPairs.back();
    }
    mp->state = st;
    if (flags >= 0) mp->flags = static_cast<uint32_t>(flags);
    // Ends any running transition, since a later observation would otherwise replace the forced
    // state with a final one.
    mp->pollsLeft = mp->pollsTotal = mp->bgSplitLeft = 0;
    mp->percent = 100;
    return;
  }
  if (sessionOfTargetElsewhere(a, src, tgt))
    throw std::invalid_argument("target " + tgt + " is in a session with another source: "
                                "terminate that session first");
  if (!sp) {
    SnapPair n;
    n.source = src;
    n.target = tgt;
    n.pool = kDefaultPool;
    a.snapPairs.push_back(n);
    sp = &a.snapPairs.back();
  }
  // An existing session also takes on the kind given, so this can turn a clone into a snap in
  // place.
  sp->type = type;
  sp->state = st;
  if (flags >= 0) sp->stateFlags = static_cast<uint32_t>(flags);
  sp->pollsLeft = sp->pollsTotal = 0;
  sp->percent = 100;
}

// Copy, restore and split counts are read when an action starts, so a new value applies to later
// actions; the cycle settings are read at each step of advanceRdfaCycle.
void setKnob(State& s, const std::string& symmId, const std::string& name, int64_t value) {
  Array& a = arrayOrThrow(s, symmId);
  Knobs& k = a.knobs;
  if (name == "rdfaR2Stuck") {
    if (value != 0 && value != 1) throw std::invalid_argument("rdfaR2Stuck must be 0 or 1");
    k.rdfaR2Stuck = value == 1;
    return;
  }
  // Picks the field first, so that the number knobs share one range check and an unknown name is
  // reported before a bad value.
  int32_t* slot = name == "copyPolls"      ? &k.copyPolls
                  : name == "restorePolls" ? &k.restorePolls
                  : name == "bgSplitPolls" ? &k.bgSplitPolls
                  : name == "rdfaR1Step"   ? &k.rdfaR1Step
                  : name == "rdfaR2Step"   ? &k.rdfaR2Step
                                           : nullptr;
  if (!slot)
    throw std::invalid_argument("unknown knob \"" + name +
                                "\" (copyPolls, restorePolls, bgSplitPolls, rdfaR1Step, "
                                "rdfaR2Step, rdfaR2Stuck)");
  if (value < 0 || value > 1000000)
    throw std::invalid_argument(name + " must be a number from 0 to 1000000");
  *slot = static_cast<int32_t>(value);
}

}  // namespace simarray
