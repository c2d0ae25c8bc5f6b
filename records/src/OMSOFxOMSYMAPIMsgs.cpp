/*
 * Converts message records to tagged text and back. Each record type has a walker that names its
 * fields once, in wire order, and runs with either a Writer, which appends values to the output
 * buffer, or a Reader, which takes them from the input's current read position. A nested record
 * goes back through the codec's serialize or deserialize, so every block gets its own opening and
 * closing line, whatever its depth. The codec owns the host writer object but merely borrows the
 * conversion buffer, and it needs the writer object before it can convert anything. A failed read
 * returns at once and leaves the fields already read, and the read position, as they were at that
 * point.
 */
#include "records/OMSOFxOMSYMAPIMsgs.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/OMSOFx.h"

namespace OMSO {
namespace VMAX {

namespace {

// ---------------------------------------------------------------------------
// The host's text buffer and value writer, as the codec uses them.
// ---------------------------------------------------------------------------
std::size_t bufLength(const OMSOBuffer& b) { return static_cast<std::size_t>(b.getLength()); }
std::size_t readOffset(const OMSOBuffer& b) { return static_cast<std::size_t>(b.getReadOffset()); }
void setReadOffset(OMSOBuffer& b, std::size_t off) { b.setReadOffset(off); }

// Characters left between the read position and the end of the input.
std::size_t remaining(const OMSOBuffer& in) {
    const std::size_t len = bufLength(in);
    const std::size_t off = readOffset(in);
    // The comparison keeps the unsigned subtraction from wrapping: length 10 with offset 12 gives
    // 0, not a huge count that would pass the checks built on it.
    return off < len ? len - off : 0;
}

// Moves the read position over a tag line of the given length. A tag line
// that would run past the end of the input is a truncated message.
int skipTag(OMSOBuffer& in, std::size_t tagLen) {
    // A tag that exactly fills the rest of the input passes, which is how the last closing line of
    // a message is accepted: 16 characters left and a tag length of 16 leave 0. On failure the
    // read position does not move.
    if (remaining(in) < tagLen) {
        return OMSOFX_MSGS_MALFORMED;
    }
    setReadOffset(in, readOffset(in) + tagLen);
    return OMSOFX_MSGS_SUCCESS;
}

// Declared without a body, so using a record type that has no specialization below stops the
// build.
template <typename T>
struct Tag;
// The name skips the leading underscore by pointing at the literal's second character. For
// _OMSYMAPIPath the literal has 13 characters, so openLen is 13 + 2 = 15, the size of
// "<OMSYMAPIPath>" plus its newline, and closeLen is 16. The lengths describe the plain lines
// built by openLine and closeLine, so a change to either format must be made here too.
#define OMSYMAPI_MSG_TAG(T)                                         \
    template <>                                                     \
    struct Tag<T> {                                                 \
        static constexpr const char* name = &#T[1];               \
        static constexpr std::size_t openLen = sizeof(#T) - 1 + 2;  \
        static constexpr std::size_t closeLen = sizeof(#T) - 1 + 3; \
    };
OMSYMAPI_MSG_RECORD_TYPES(OMSYMAPI_MSG_TAG)
#undef OMSYMAPI_MSG_TAG
// "<" + tag + ">\n" where tag is the type name without its leading
// underscore: (len - 1) + 3 characters; the closing line has one more.

std::string openLine(const char* tag) { return std::string("<") + tag + ">\n"; }
std::string closeLine(const char* tag) { return std::string("</") + tag + ">\n"; }

// Appended to a list's key to form the key of its element count, so the list "paths" starts with a
// value named "paths___ARRAY___". Writer and Reader both build the key from this constant, which
// makes it part of the wire format.
constexpr const char* kArraySuffix = "___ARRAY___";

// Enumerations are 32-bit in memory, unsigned 64-bit on the wire: widened
// with zero bits, read back from the low 32 bits.
template <typename E>
std::uint64_t widen(E e) {
    // The step through uint32 prevents sign extension: an enumerator of -1 becomes 4294967295 on
    // the wire, not the 64-bit pattern of all ones.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(e)));
}
template <typename E>
E narrow(std::uint64_t v) {
    // Reverses widen: 4294967295 becomes -1 again. The upper 32 bits are dropped, and the result
    // is not compared with the enumerators that E declares, so code using the value must cope with
    // unknown ones.
    return static_cast<E>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu)));
}

// ---------------------------------------------------------------------------
// Field walkers. One description per record type serves both directions; the
// visitor either writes each field or reads it, and a non-zero result from a
// read stops the walk at once.
// ---------------------------------------------------------------------------
#define OM_TRY(expr)                 \
    do {                             \
        const int rc_ = (expr);      \
        if (rc_ != 0) return rc_;    \
    } while (0)

// Works for any record that has these six members. Where a walker uses it, it comes last, so a new
// field placed after it would change the end of that record's layout.
template <class V, class R>
int reserveBlock(V& v, R& r) {
    OM_TRY(v.b("bReserveField1", r.bReserveField1));
    OM_TRY(v.b("bReserveField2", r.bReserveField2));
    OM_TRY(v.i32("nReserveField1", r.nReserveField1));
    OM_TRY(v.i32("nReserveField2", r.nReserveField2));
    OM_TRY(v.text("sReserveField1", r.sReserveField1));
    OM_TRY(v.text("sReserveField2", r.sReserveField2));
    return 0;
}

// Field order here is the wire order, because the Reader expects each key at the current position;
// moving, adding or removing a line changes what existing text can be read. The key literals are
// independent of the member names, so a member can be renamed freely as long as its literal stays.
// The record is taken by non-const reference because the same walker fills it when reading.
template <class V>
int walk(V& v, _OMSYMAPIContext& r) {
    // The header goes first so that its version check ends the read before any other field of this
    // record is touched.
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.enm("eSnapshotType", r.eSnapshotType));
    OM_TRY(v.text("sSymmId", r.sSymmId));
    OM_TRY(v.text("sSMISHost", r.sSMISHost));
    OM_TRY(v.text("sSMISUser", r.sSMISUser));
    OM_TRY(v.text("sSMISPwd", r.sSMISPwd));
    OM_TRY(v.text("sRemoteSymmId", r.sRemoteSymmId));
    OM_TRY(v.b("bUseSRDF", r.bUseSRDF));
    OM_TRY(v.b("bActivateBothSides", r.bActivateBothSides));
    OM_TRY(v.b("bForceCheckpointInSnapPhase", r.bForceCheckpointInSnapPhase));
    OM_TRY(v.b("bPreventDGChanges", r.bPreventDGChanges));
    OM_TRY(v.u32("uiSMISPort", r.uiSMISPort));
    OM_TRY(v.b("bUseSSL", r.bUseSSL));
    return 0;
}

template <class V>
int walk(V& v, _OMSYMAPISnapConfig& r) {
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.text("sSYMAPIHomeDirPath", r.sSYMAPIHomeDirPath));
    OM_TRY(v.text("sSymmRemoteMA", r.sSymmRemoteMA));
    OM_TRY(v.text("sDeviceGroupName", r.sDeviceGroupName));
    OM_TRY(v.b("bPickTargetsUngrouped", r.bPickTargetsUngrouped));
    OM_TRY(v.b("bPickTargetsFromSourceDG", r.bPickTargetsFromSourceDG));
    OM_TRY(v.b("bPickTargetsFromOtherDG", r.bPickTargetsFromOtherDG));
    OM_TRY(v.b("bDisableConfigChange", r.bDisableConfigChange));
    OM_TRY(v.b("bSkipUnmapDuringUnmount", r.bSkipUnmapDuringUnmount));
    OM_TRY(v.b("bConsistentActivate", r.bConsistentActivate));
    OM_TRY(v.text("sSaveDevicePool", r.sSaveDevicePool));
    OM_TRY(v.b("bSmartClone", r.bSmartClone));
    OM_TRY(v.b("bSmartRevert", r.bSmartRevert));
    OM_TRY(v.b("bDynamicLUNAddressing", r.bDynamicLUNAddressing));
    OM_TRY(v.b("bVerboseLogging", r.bVerboseLogging));
    OM_TRY(v.b("bParallelAccessToDB", r.bParallelAccessToDB));
    // From here the lists have variable length: each writes a count and then its elements, so an
    // empty list still takes up one value in the text.
    OM_TRY(v.textList("vAllowWWPNs", r.vAllowWWPNs));
    OM_TRY(v.textList("vAllowMaskingViews", r.vAllowMaskingViews));
    OM_TRY(v.enumList("m_vAllowBCVTargetDeviceType", r.m_vAllowBCVTargetDeviceType));
    OM_TRY(v.enumList("m_vAllowSnapTargetDeviceType", r.m_vAllowSnapTargetDeviceType));
    OM_TRY(v.enumList("m_vAllowCloneTargetDeviceType", r.m_vAllowCloneTargetDeviceType));
    OM_TRY(v.enumList("m_vAllowVPSnapTargetDeviceType", r.m_vAllowVPSnapTargetDeviceType));
    OM_TRY(v.u32("uiSMISPort", r.uiSMISPort));
    OM_TRY(v.b("bUseSSL", r.bUseSSL));
    return 0;
}

// This record has no header of its own, so reading it involves no version check; that is left to
// an enclosing record that carries one.
template <class V>
int walk(V& v, _OMSYMAPIDirPortInfo& r) {
    OM_TRY(v.u32("uiDirNo", r.uiDirNo));
    OM_TRY(v.u32("uiPortNo", r.uiPortNo));
    OM_TRY(v.enm("dirType", r.dirType));
    return 0;
}

template <class V>
int walk(V& v, _OMSYMAPIPath& r) {
    OM_TRY(v.text("sPhysicalName", r.sPhysicalName));
    // Each element is a complete tagged block without a key, while the HBAList entries below are
    // plain values that each repeat the list's key.
    OM_TRY(v.recList("dirPortList", r.dirPortList));
    OM_TRY(v.textList("HBAList", r.HBAList));
    return reserveBlock(v, r);
}

// The n prefix does not tell the type: the seven n fields here are unsigned, while nRAGrpNO in the
// next walker is signed. The visitor methods take references to exact integer types, so a
// mismatched call does not compile.
template <class V>
int walk(V& v, _OMSYMAPIRDFAInfo& r) {
    OM_TRY(v.u32("nSessionNumber", r.nSessionNumber));
    OM_TRY(v.u32("nCycleNumber", r.nCycleNumber));
    OM_TRY(v.u32("nDevUncommittedTracks", r.nDevUncommittedTracks));
    OM_TRY(v.u32("nR1ToR2LagTime", r.nR1ToR2LagTime));
    OM_TRY(v.u32("nAvgCycleTime", r.nAvgCycleTime));
    OM_TRY(v.u32("nMinCycleTime", r.nMinCycleTime));
    OM_TRY(v.u32("nDurationOfLastCycle", r.nDurationOfLastCycle));
    OM_TRY(v.enm("eConsistencyProtection", r.eConsistencyProtection));
    OM_TRY(v.enm("eRDFAFlags", r.eRDFAFlags));
    return 0;
}

template <class V>
int walk(V& v, _OMSYMAPIRDFInfo& r) {
    OM_TRY(v.text("sRemoteSymmId", r.sRemoteSymmId));
    OM_TRY(v.text("sRemoteSymDevName", r.sRemoteSymDevName));
    OM_TRY(v.i32("nRAGrpNO", r.nRAGrpNO));
    OM_TRY(v.enm("eRDFType", r.eRDFType));
    OM_TRY(v.enm("eRDFMode", r.eRDFMode));
    OM_TRY(v.enm("eRDFpairState", r.eRDFpairState));
    // The block is written whether or not the other fields give it a meaning, so the reader can
    // count on finding it.
    OM_TRY(v.nested(r.rdfaInfo));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIMetaInfo& r) {
    OM_TRY(v.enm("eMetaType", r.eMetaType));
    OM_TRY(v.enm("eMetaConfig", r.eMetaConfig));
    OM_TRY(v.u32("uiMetaHeadCapacityBlocks", r.uiMetaHeadCapacityBlocks));
    OM_TRY(v.u32("uiMetaHeadCapacityCylinders", r.uiMetaHeadCapacityCylinders));
    OM_TRY(v.u64("ulMetaDevCapacity", r.ulMetaDevCapacity));
    OM_TRY(v.u32("uiNumMetaMembers", r.uiNumMetaMembers));
    OM_TRY(v.u32("uiStripeSize", r.uiStripeSize));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIDevInfo& r) {
    OM_TRY(v.text("sDevName", r.sDevName));
    OM_TRY(v.text("sSymDevWWN", r.sSymDevWWN));
    OM_TRY(v.text("sGroupName", r.sGroupName));
    OM_TRY(v.text("sLogicalDevName", r.sLogicalDevName));
    OM_TRY(v.enm("eDevConfig", r.eDevConfig));
    OM_TRY(v.u32("uiCylCount", r.uiCylCount));
    OM_TRY(v.enm("eDevStatus", r.eDevStatus));
    OM_TRY(v.u32("uiScsiLun", r.uiScsiLun));
    OM_TRY(v.enm("eLogicalDevType", r.eLogicalDevType));
    OM_TRY(v.recList("paths", r.paths));
    // The eight spouse lists each carry their own count. Nothing here requires them to have equal
    // lengths, so code that pairs entries by index has to compare the sizes itself.
    OM_TRY(v.textList("spouseDevicesBCV", r.spouseDevicesBCV));
    OM_TRY(v.textList("spouseDeviceGroupsBCV", r.spouseDeviceGroupsBCV));
    OM_TRY(v.enumList("spouseDeviceStatesBCV", r.spouseDeviceStatesBCV));
    OM_TRY(v.enumList("spouseDeviceStateFlagsBCV", r.spouseDeviceStateFlagsBCV));
    OM_TRY(v.textList("spouseDevicesSnap", r.spouseDevicesSnap));
    OM_TRY(v.textList("spouseDeviceGroupsSnap", r.spouseDeviceGroupsSnap));
    OM_TRY(v.enumList("spouseDeviceStatesSnap", r.spouseDeviceStatesSnap));
    OM_TRY(v.enumList("spouseDeviceStateFlagsSnap", r.spouseDeviceStateFlagsSnap));
    OM_TRY(v.nested(r.rdfInfo));
    OM_TRY(v.nested(r.metaInfo));
    return reserveBlock(v, r);
}

// Carries no header, unlike the records built on walkPair; the version travels in the header of
// the list record that holds these entries.
template <class V>
int walk(V& v, _OMSYMAPICreateCopyParams& r) {
    OM_TRY(v.i32("nSnapInfoIndex", r.nSnapInfoIndex));
    OM_TRY(v.text("sSymmId", r.sSymmId));
    OM_TRY(v.text("sSourceDevName", r.sSourceDevName));
    OM_TRY(v.text("sTargetDevName", r.sTargetDevName));
    OM_TRY(v.enm("eCopyDevBCVState", r.eCopyDevBCVState));
    OM_TRY(v.enm("eCopyDevSnapState", r.eCopyDevSnapState));
    OM_TRY(v.b("bDiffMode", r.bDiffMode));
    OM_TRY(v.b("bCreateDev", r.bCreateDev));
    OM_TRY(v.textList("restrictActiveSnapDevs", r.restrictActiveSnapDevs));
    OM_TRY(v.text("sSnapshotName", r.sSnapshotName));
    OM_TRY(v.text("sRemoteSymDevName", r.sRemoteSymDevName));
    OM_TRY(v.text("sRemoteSymmId", r.sRemoteSymmId));
    OM_TRY(v.i32("SMSnapId", r.SMSnapId));
    OM_TRY(v.b("bReserved", r.bReserved));
    OM_TRY(v.enm("eSRDFMode", r.eSRDFMode));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPISplitCopyParams& r) {
    OM_TRY(v.i32("nSnapInfoIndex", r.nSnapInfoIndex));
    OM_TRY(v.text("sSymmId", r.sSymmId));
    OM_TRY(v.text("sSourceDevName", r.sSourceDevName));
    OM_TRY(v.text("sTargetDevName", r.sTargetDevName));
    OM_TRY(v.text("sR1SymmId", r.sR1SymmId));
    OM_TRY(v.text("sR1DevName", r.sR1DevName));
    OM_TRY(v.u32("nR1CycleNumber", r.nR1CycleNumber));
    return reserveBlock(v, r);
}

// Header, index and the three identifying texts shared by the delete,
// restore, clean-up, reconcile and wait records.
template <class V, class R>
int walkPair(V& v, R& r) {
    // These records have a header even as list elements. A delete list with two entries therefore
    // holds three headers, one for the list and one for each entry, and on reading each is checked
    // for its version.
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.i32("nSnapInfoIndex", r.nSnapInfoIndex));
    OM_TRY(v.text("sSymmId", r.sSymmId));
    OM_TRY(v.text("sSourceDevName", r.sSourceDevName));
    OM_TRY(v.text("sTargetDevName", r.sTargetDevName));
    return 0;
}

template <class V>
int walk(V& v, _OMSYMAPIDeleteCopyParams& r) {
    OM_TRY(walkPair(v, r));
    OM_TRY(v.b("bTerminateSession", r.bTerminateSession));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIRestoreCopyParams& r) {
    OM_TRY(walkPair(v, r));
    OM_TRY(v.b("bDiffMode", r.bDiffMode));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIRestoreCleanupParams& r) {
    OM_TRY(walkPair(v, r));
    OM_TRY(v.b("bWaitForRestoreCopy", r.bWaitForRestoreCopy));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIReconParams& r) {
    OM_TRY(walkPair(v, r));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPISyncWaitParams& r) {
    OM_TRY(walkPair(v, r));
    return reserveBlock(v, r);
}

// Shared by the list records through their common template. The thin overloads below give each one
// its own walk, which the macro at the end of the code calls by record type.
template <class V, class E>
int walkList(V& v, _OMSYMAPIParamsListT<E>& r) {
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.recList("paramsList", r.paramsList));
    return 0;
}
template <class V>
int walk(V& v, _OMSYMAPICreateCopyParamsList& r) { return walkList(v, r); }
template <class V>
int walk(V& v, _OMSYMAPISplitCopyParamsList& r) { return walkList(v, r); }
template <class V>
int walk(V& v, _OMSYMAPIDeleteCopyParamsList& r) { return walkList(v, r); }
template <class V>
int walk(V& v, _OMSYMAPIRestoreCopyParamsList& r) { return walkList(v, r); }
template <class V>
int walk(V& v, _OMSYMAPIRestoreCleanupParamsList& r) { return walkList(v, r); }

template <class V>
int walk(V& v, _OMSYMAPIMapParams& r) {
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.text("sTargetDevName", r.sTargetDevName));
    OM_TRY(v.textList("HBAList", r.HBAList));
    OM_TRY(v.nested(r.path));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIUnmapParams& r) {
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.text("sTargetDevName", r.sTargetDevName));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPIDGInfo& r) {
    OM_TRY(v.text("sDGName", r.sDGName));
    OM_TRY(v.enm("eDGType", r.eDGType));
    OM_TRY(v.text("sSymmId", r.sSymmId));
    OM_TRY(v.enm("eFlags", r.eFlags));
    OM_TRY(v.textList("bcvDevsList", r.bcvDevsList));
    OM_TRY(v.textList("vdevList", r.vdevList));
    OM_TRY(v.textList("tgtDevsList", r.tgtDevsList));
    OM_TRY(v.textList("remoteBcvDevsList", r.remoteBcvDevsList));
    OM_TRY(v.textList("remoteVdevsList", r.remoteVdevsList));
    OM_TRY(v.textList("remoteTgtDevsList", r.remoteTgtDevsList));
    OM_TRY(v.textList("stdDevsList", r.stdDevsList));
    return reserveBlock(v, r);
}

template <class V>
int walk(V& v, _OMSYMAPISyncParams& r) {
    OM_TRY(v.nested(r.hdr));
    OM_TRY(v.enm("eOMSyncType", r.eOMSyncType));
    OM_TRY(v.text("sSyncRegKey", r.sSyncRegKey));
    return reserveBlock(v, r);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
class Writer {
public:
    // Holds references and owns nothing. A Writer is created for a single serialize call, and each
    // nested block gets a new one on the same output buffer.
    Writer(OMSOFxOMSYMAPIMsgs& codec, OMSOFx& fx, OMSOBuffer& out) : codec_(codec), fx_(fx), out_(out) {}

    template <class T>
    int nested(T& sub) {
        const OMSOBuffer emptyName;
        // The result can be dropped: serialize fails just when the codec has no host writer
        // object, and the outer call has already checked that before creating this Writer.
        codec_.serialize(sub, emptyName, out_);
        return 0;
    }
    int b(const char* key, bool& v) {
        fx_.writeBool(&v, key, out_);
        return 0;
    }
    int i32(const char* key, std::int32_t& v) {
        fx_.writeInt32(&v, key, out_);
        return 0;
    }
    int u32(const char* key, std::uint32_t& v) {
        fx_.writeUInt32(&v, key, out_);
        return 0;
    }
    int u64(const char* key, std::uint64_t& v) {
        fx_.writeUInt64(&v, key, out_);
        return 0;
    }
    int text(const char* key, std::string& v) {
        // The text goes out up to its first NUL character.
        fx_.writeString(v.c_str(), key, out_);
        return 0;
    }
    template <class E>
    int enm(const char* key, E& e) {
        // The host call needs the address of a 64-bit value, so the enumerator is widened into a
        // local first instead of being passed in place.
        std::uint64_t wide = widen(e);
        return u64(key, wide);
    }
    int count(const char* key, std::size_t n) {
        std::uint64_t c = n;
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid during the call.
        return u64((std::string(key) + kArraySuffix).c_str(), c);
    }
    int textList(const char* key, std::vector<std::string>& list) {
        // The count must come before the elements, because the Reader has no other way to tell
        // where the list ends.
        count(key, list.size());
        for (auto& s : list) {
            text(key, s);
        }
        return 0;
    }
    template <class E>
    int enumList(const char* key, std::vector<E>& list) {
        count(key, list.size());
        for (auto& e : list) {
            enm(key, e);
        }
        return 0;
    }
    template <class T>
    int recList(const char* key, std::vector<T>& list) {
        count(key, list.size());
        for (auto& e : list) {
            nested(e);
        }
        return 0;
    }

private:
    OMSOFxOMSYMAPIMsgs& codec_;
    OMSOFx& fx_;
    OMSOBuffer& out_;
};

// ---------------------------------------------------------------------------
// Reading. Every value must be found under its key at the read position; a
// missing or malformed value means the text is truncated or out of step, and
// the read stops with OMSOFX_MSGS_MALFORMED.
// ---------------------------------------------------------------------------
class Reader {
public:
    Reader(OMSOFxOMSYMAPIMsgs& codec, OMSOFx& fx, OMSOBuffer& in) : codec_(codec), fx_(fx), in_(in) {}

    template <class T>
    int nested(T& sub) {
        // The codec's result passes through unchanged, so a version mismatch in a nested header
        // reaches the outermost caller as OMSOFX_MSGS_VERSION_NEWER or OMSOFX_MSGS_VERSION_OLDER
        // and is not turned into OMSOFX_MSGS_MALFORMED.
        return codec_.deserialize(in_, sub);
    }
    int b(const char* key, bool& v) { return ok(fx_.readBool(key, in_, v)); }
    int i32(const char* key, std::int32_t& v) { return ok(fx_.readInt32(key, in_, v)); }
    int u32(const char* key, std::uint32_t& v) { return ok(fx_.readUInt32(key, in_, v)); }
    int u64(const char* key, std::uint64_t& v) { return ok(fx_.readUInt64(key, in_, v)); }
    int text(const char* key, std::string& v) { return ok(fx_.readString(key, in_, v)); }
    template <class E>
    int enm(const char* key, E& e) {
        // The value is staged so that a failed read leaves the caller's enumerator untouched.
        std::uint64_t staging = 0;
        OM_TRY(u64(key, staging));
        e = narrow<E>(staging);
        return 0;
    }
    // A list count is trusted only as far as the input can hold it: every
    // element takes at least one character of the remaining text.
    int count(const char* key, std::size_t& n) {
        std::uint64_t staging = 0;
        OM_TRY(u64((std::string(key) + kArraySuffix).c_str(), staging));
        // Compared after the count itself has been read and while it is still 64 bits wide, so a
        // huge value cannot be shortened into a small one first. With 10 characters left, a count
        // of 10 passes and 11 is rejected.
        if (staging > remaining(in_)) {
            return OMSOFX_MSGS_MALFORMED;
        }
        n = static_cast<std::size_t>(staging);
        return 0;
    }
    int textList(const char* key, std::vector<std::string>& list) {
        std::size_t n = 0;
        OM_TRY(count(key, n));
        // Elements are appended without clearing the list, so the caller should pass an empty one
        // to get just the message's entries. Space is not reserved from the count; the list grows
        // as elements are actually read. If one fails, those before it stay in the list.
        for (std::size_t i = 0; i < n; ++i) {
            std::string s;
            OM_TRY(text(key, s));
            list.push_back(std::move(s));
        }
        return 0;
    }
    template <class E>
    int enumList(const char* key, std::vector<E>& list) {
        std::size_t n = 0;
        OM_TRY(count(key, n));
        for (std::size_t i = 0; i < n; ++i) {
            E e{};
            OM_TRY(enm(key, e));
            list.push_back(e);
        }
        return 0;
    }
    template <class T>
    int recList(const char* key, std::vector<T>& list) {
        std::size_t n = 0;
        OM_TRY(count(key, n));
        for (std::size_t i = 0; i < n; ++i) {
            T e;
            // The element is read into a local and moved into the list after its closing line has
            // been passed, so a half-read record is never added.
            OM_TRY(nested(e));
            list.push_back(std::move(e));
        }
        return 0;
    }

private:
    // Reduces any non-zero host result to one code, so callers cannot tell a missing key from a
    // badly formed value.
    static int ok(int fxResult) { return fxResult == 0 ? 0 : OMSOFX_MSGS_MALFORMED; }

    OMSOFxOMSYMAPIMsgs& codec_;
    OMSOFx& fx_;
    OMSOBuffer& in_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Codec
// ---------------------------------------------------------------------------
int OMSOFxOMSYMAPIMsgs::instantiate(OMSOFxOMSYMAPIMsgs*& out, int /*reserved*/) {
    // Success is judged by the pointer, not by the factory's return value. On failure the caller's
    // out pointer is left as it was.
    OMSOFx* fx = nullptr;
    OMSOFx::instantiate(fx, 0);
    if (fx == nullptr) {
        return OMSOFX_MSGS_INSTANTIATE_FAILED;
    }
    // Holds the host object until the codec takes it over, so it is freed if creating the codec
    // throws. After that the codec deletes it, and the caller owns the codec.
    std::unique_ptr<OMSOFx> writer(fx);
    auto codec = std::make_unique<OMSOFxOMSYMAPIMsgsImpl>();
    codec->setOMSOFxObject(writer.release());
    out = codec.release();
    return OMSOFX_MSGS_SUCCESS;
}

OMSOFxOMSYMAPIMsgsImpl::~OMSOFxOMSYMAPIMsgsImpl() {
    // The conversion buffer belongs to whoever set it.
    m_convBuf = nullptr;
    m_convBufLen = 0;
    delete m_fx;
    m_fx = nullptr;
}

// Call this after setOMSOFxObject: the buffer is passed on to the host object present now, and
// setting another one later does not pass it on again. The host receives the addresses of this
// object's members, not of the arguments. The memory stays the caller's and must remain valid
// while the codec uses it.
void OMSOFxOMSYMAPIMsgsImpl::setConvBuffer(char* const& buf, const std::int64_t& len) {
    m_convBuf = buf;
    m_convBufLen = len;
    if (m_fx != nullptr) {
        m_fx->setBuffer(&m_convBuf, &m_convBufLen);
    }
}

// Takes ownership and deletes the previous object. Passing the current pointer again is harmless
// because the comparison skips the delete. Passing null leaves the codec without a writer, and
// serialize and deserialize then return OMSOFX_MSGS_INSTANTIATE_FAILED.
void OMSOFxOMSYMAPIMsgsImpl::setOMSOFxObject(OMSOFx* fx) {
    if (fx != m_fx) {
        delete m_fx;
    }
    m_fx = fx;
}

namespace {

// Opening tag line: plain for an empty name; the named form is formatted in
// the conversion buffer and never written past its length. Without a
// conversion buffer every block opens with the plain line.
template <class T>
void appendOpenLine(OMSOBuffer& out, const OMSOBuffer& name, char* convBuf, std::int64_t convLen) {
    if (bufLength(name) == 0 || convBuf == nullptr || convLen <= 0) {
        out.append(openLine(Tag<T>::name).c_str());
        return;
    }
    // convLen is positive here, so the cast to unsigned keeps its value. Where size_t has 32 bits,
    // a length of 4294967296 would convert to 0; the clamp makes it 4294967295 instead.
    const std::size_t cap = static_cast<std::uint64_t>(convLen) > std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max()
                                : static_cast<std::size_t>(convLen);
    const char* nameText = name.getData();
    // cap is at least 1, so snprintf ends the text with a NUL, which the append below relies on.
    // The buffer's previous content is overwritten.
    std::snprintf(convBuf, cap, "<%s name=\"%s\">\n", Tag<T>::name, nameText ? nameText : "");
    out.append(convBuf);
}

}  // namespace

// Reading the header: the version decides whether anything else is read.
int OMSOFxOMSYMAPIMsgsImpl::serialize(const _VMAXMsgHdr& rec, const OMSOBuffer& name, OMSOBuffer& out) {
    if (m_fx == nullptr) {
        return OMSOFX_MSGS_INSTANTIATE_FAILED;
    }
    appendOpenLine<_VMAXMsgHdr>(out, name, m_convBuf, m_convBufLen);
    Writer w(*this, *m_fx, out);
    auto& r = const_cast<_VMAXMsgHdr&>(rec);  // the writer only reads
    // Written first because deserialize decides on this value before it reads on. It is taken from
    // the record as it stands, so the caller must have set it to OMSYMAPI_MSG_VERSION for the text
    // to be readable by this codec.
    w.u32("uiMsgVersion", r.uiMsgVersion);
    w.i32("nErrorCode", r.nErrorCode);
    w.text("sErrorString", r.sErrorString);
    reserveBlock(w, r);
    out.append(closeLine(Tag<_VMAXMsgHdr>::name).c_str());
    return OMSOFX_MSGS_SUCCESS;
}

// Accepts exactly one version. On a mismatch rec.uiMsgVersion already holds the value found, so
// the caller can report it, while the other fields keep their earlier values and the read position
// stays inside the header block.
int OMSOFxOMSYMAPIMsgsImpl::deserialize(OMSOBuffer& in, _VMAXMsgHdr& rec) {
    if (m_fx == nullptr) {
        return OMSOFX_MSGS_INSTANTIATE_FAILED;
    }
    OM_TRY(skipTag(in, Tag<_VMAXMsgHdr>::openLen));
    Reader rd(*this, *m_fx, in);
    OM_TRY(rd.u32("uiMsgVersion", rec.uiMsgVersion));
    if (rec.uiMsgVersion > OMSYMAPI_MSG_VERSION) {
        return OMSOFX_MSGS_VERSION_NEWER;
    }
    if (rec.uiMsgVersion < OMSYMAPI_MSG_VERSION) {
        return OMSOFX_MSGS_VERSION_OLDER;
    }
    OM_TRY(rd.i32("nErrorCode", rec.nErrorCode));
    OM_TRY(rd.text("sErrorString", rec.sErrorString));
    OM_TRY(reserveBlock(rd, rec));
    // Reading the closing line is part of success: a block whose fields are all present but whose
    // end is cut off still counts as malformed.
    return skipTag(in, Tag<_VMAXMsgHdr>::closeLen);
}

// Generates both directions for one record type. The result of walk is ignored when writing
// because each Writer method returns 0, but when reading it is passed up, and the closing line is
// then not skipped. The message header is written out by hand above since its version check has to
// sit between two fields, which a shared walker could not express.
#define OMSYMAPI_MSG_DEFINE_IMPL(T)                                                       \
    int OMSOFxOMSYMAPIMsgsImpl::serialize(const T& rec, const OMSOBuffer& name,           \
                                          OMSOBuffer& out) {                              \
        if (m_fx == nullptr) {                                                            \
            return OMSOFX_MSGS_INSTANTIATE_FAILED;                                        \
        }                                                                                 \
        appendOpenLine<T>(out, name, m_convBuf, m_convBufLen);                            \
        Writer w(*this, *m_fx, out);                                                      \
        walk(w, const_cast<T&>(rec)); /* the writer only reads */                         \
        out.append(closeLine(Tag<T>::name).c_str());                                      \
        return OMSOFX_MSGS_SUCCESS;                                                       \
    }                                                                                     \
    int OMSOFxOMSYMAPIMsgsImpl::deserialize(OMSOBuffer& in, T& rec) {                     \
        if (m_fx == nullptr) {                                                            \
            return OMSOFX_MSGS_INSTANTIATE_FAILED;                                        \
        }                                                                                 \
        OM_TRY(skipTag(in, Tag<T>::openLen));                                             \
        Reader rd(*this, *m_fx, in);                                                      \
        OM_TRY(walk(rd, rec));                                                            \
        return skipTag(in, Tag<T>::closeLen);                                             \
    }

// A new record type needs a line here, a walk overload above, an entry in
// OMSYMAPI_MSG_RECORD_TYPES for its tag, and matching declarations in the codec classes. The order
// of these lines has no effect on the wire format.
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIContext)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPISnapConfig)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIDirPortInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIPath)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRDFAInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRDFInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIMetaInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIDevInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPICreateCopyParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPICreateCopyParamsList)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPISplitCopyParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPISplitCopyParamsList)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIMapParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIUnmapParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIDeleteCopyParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIDeleteCopyParamsList)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRestoreCopyParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRestoreCopyParamsList)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRestoreCleanupParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIRestoreCleanupParamsList)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIReconParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPISyncWaitParams)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPIDGInfo)
OMSYMAPI_MSG_DEFINE_IMPL(_OMSYMAPISyncParams)
#undef OMSYMAPI_MSG_DEFINE_IMPL

}  // namespace VMAX
}  // namespace OMSO
