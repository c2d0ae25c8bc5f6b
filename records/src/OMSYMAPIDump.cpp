/*
 * Turns request records into readable text that is appended to the caller's string. An overload
 * for a request first calls openRecord, which writes the message header block, and then adds `name
 * [value]` lines for its own fields, repeated per entry in list records. Text already in the
 * string is kept, so records can be dumped one after another. The request's type is not written: a
 * split and a delete with equal headers and pairs give identical text.
 */
#include "records/OMSYMAPIDump.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Every line is formatted into a work buffer of 1024 characters; a longer
// line is cut at the buffer's end, never written past it.
constexpr std::size_t kLineBufSize = 1024;

#if defined(__GNUC__)
// Makes the compiler check the arguments from the third parameter on against the format in the
// second; a variadic call has no type check of its own.
__attribute__((format(printf, 2, 3)))
#endif
void appendLine(std::string& out, const char* fmt, ...) {
    char buf[kLineBufSize];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    // A negative result is a formatting error, and then the whole line is dropped.
    if (n < 0) {
        return;
    }
    // The copy ends at the NUL and not at n, because vsnprintf returns the length of the uncut
    // line: 2000 characters give n = 2000, but only 1023 are in the buffer.
    out.append(buf);
}

int flag(bool b) { return b ? 1 : 0; }

// The text of a field up to its first NUL, as the line formats it.
const char* txt(const std::string& s) { return s.c_str(); }

// Serves list entries and whole records alike; the type only needs the two device name members.
template <typename Rec>
void dumpPair(const Rec& r, std::string& out) {
    appendLine(out, "sSourceDevName [%s]\n", txt(r.sSourceDevName));
    appendLine(out, "sTargetDevName [%s]\n", txt(r.sTargetDevName));
}

// Picks the _VMAXMsgHdr overload, whose text also starts with a newline, so two empty lines
// separate the heading from a finished line before it.
void openRecord(const _VMAXMsgHdr& hdr, std::string& out) {
    appendLine(out, "%s", "\n");
    dumpContents(hdr, out);
}

}  // namespace

void dumpContents(const _VMAXMsgHdr& rec, std::string& out) {
    appendLine(out, "%s", "\nVMAXMsgHdr:\n");
    appendLine(out, "\tuiMsgVersion [%u]\n", rec.uiMsgVersion);
    appendLine(out, "\tnErrorCode [%d]\n", rec.nErrorCode);
    appendLine(out, "\tsErrorString [%s]\n", txt(rec.sErrorString));
}

void dumpContents(const _OMSYMAPICreateCopyParamsList& rec, std::string& out) {
    openRecord(rec.hdr, out);
    // An empty list adds nothing, which leaves just the header block.
    for (const auto& e : rec.paramsList) {
        dumpPair(e, out);
        appendLine(out, "sSnapshotName [%s]\n", txt(e.sSnapshotName));
    }
}

void dumpContents(const _OMSYMAPISplitCopyParamsList& rec, std::string& out) {
    openRecord(rec.hdr, out);
    for (const auto& e : rec.paramsList) {
        dumpPair(e, out);
    }
}

void dumpContents(const _OMSYMAPIMapParams& rec, std::string& out) {
    openRecord(rec.hdr, out);
    appendLine(out, "sTargetDevName [%s]\n", txt(rec.sTargetDevName));
}

void dumpContents(const _OMSYMAPIUnmapParams& rec, std::string& out) {
    openRecord(rec.hdr, out);
    appendLine(out, "sTargetDevName [%s]\n", txt(rec.sTargetDevName));
}

void dumpContents(const _OMSYMAPIDeleteCopyParamsList& rec, std::string& out) {
    openRecord(rec.hdr, out);
    for (const auto& e : rec.paramsList) {
        dumpPair(e, out);
    }
}

void dumpContents(const _OMSYMAPIRestoreCopyParamsList& rec, std::string& out) {
    openRecord(rec.hdr, out);
    for (const auto& e : rec.paramsList) {
        dumpPair(e, out);
        appendLine(out, "bDiffMode [%d]\n", flag(e.bDiffMode));
    }
}

void dumpContents(const _OMSYMAPIRestoreCleanupParamsList& rec, std::string& out) {
    openRecord(rec.hdr, out);
    for (const auto& e : rec.paramsList) {
        dumpPair(e, out);
        appendLine(out, "bWaitForRestoreCopy [%d]\n", flag(e.bWaitForRestoreCopy));
    }
}

void dumpContents(const _OMSYMAPIReconParams& rec, std::string& out) {
    openRecord(rec.hdr, out);
    dumpPair(rec, out);
}

void dumpContents(const _OMSYMAPISyncWaitParams& rec, std::string& out) {
    openRecord(rec.hdr, out);
    dumpPair(rec, out);
}

void dumpContents(const _OMSYMAPISyncParams& rec, std::string& out) {
    openRecord(rec.hdr, out);
    // The cast hands %d the int it needs, whatever type underlies the enum.
    appendLine(out, "eOMSyncType [%d]\n", static_cast<int>(rec.eOMSyncType));
    appendLine(out, "sSyncRegKey [%s]\n", txt(rec.sSyncRegKey));
}

// The SMI-S host, user, password, port and SSL flag are left out.
void dumpContents(const _OMSYMAPIContext& rec, std::string& out) {
    openRecord(rec.hdr, out);
    appendLine(out, "eSnapshotType [%d]\n", static_cast<int>(rec.eSnapshotType));
    appendLine(out, "sSymmId [%s]\n", txt(rec.sSymmId));
    appendLine(out, "sRemoteSymmId [%s]\n", txt(rec.sRemoteSymmId));
    appendLine(out, "bUseSRDF [%d]\n", flag(rec.bUseSRDF));
    appendLine(out, "bActivateBothSides [%d]\n", flag(rec.bActivateBothSides));
    appendLine(out, "bForceCheckpointInSnapPhase [%d]\n", flag(rec.bForceCheckpointInSnapPhase));
    appendLine(out, "bPreventDGChanges [%d]\n", flag(rec.bPreventDGChanges));
}
