/*
 * Pins the exact text that dumpContents appends to a string for the parameter records: a header
 * block first, then one "name [value]" line per printed field. Some tests compare the full output
 * and the table-driven one compares its tail, so a renamed or reordered dump line breaks the
 * literals here. Fields the dump leaves out are tested too, by planting marker texts in them and
 * searching the output. Other cases cover appending, an overlong value and a value with an inner
 * NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/OMSYMAPIDump.h"

namespace {

// The header block of an untouched record. It begins with its own newline and the dump puts
// another in front, which is why the expected texts below add one.
const char* const kFreshHeader =
    "\nVMAXMsgHdr:\n\tuiMsgVersion [1606231405]\n\tnErrorCode [0]\n\tsErrorString []\n";

TEST(RecordDump, UnmapRequestPresetByItsFrontDoor) {
    _OMSYMAPIUnmapParams u;
    u.hdr.nErrorCode = -1;
    u.hdr.sErrorString = "Default error";
    u.sTargetDevName = "0A1B";
    std::string out;
    dumpContents(u, out);
    EXPECT_EQ(out,
              "\n\nVMAXMsgHdr:\n\tuiMsgVersion [1606231405]\n\tnErrorCode [-1]\n"
              "\tsErrorString [Default error]\nsTargetDevName [0A1B]\n");
}

TEST(RecordDump, EmptyListsGiveHeaderOnlyAndDumpsAppend) {
    const std::string expect = std::string("\n") + kFreshHeader;
    std::string out = "keep:";
    // The text already in out must survive, so the dump has to append, not assign. A list without
    // elements adds just the header block.
    dumpContents(_OMSYMAPICreateCopyParamsList(), out);
    EXPECT_EQ(out, "keep:" + expect);
    out.clear();
    dumpContents(_OMSYMAPIRestoreCleanupParamsList(), out);
    dumpContents(_OMSYMAPIRestoreCleanupParamsList(), out);
    EXPECT_EQ(out, expect + expect);
}

TEST(RecordDump, ElementLinesWithoutElementHeaders) {
    struct Case {
        const char* what;
        std::string (*dump)();
        std::string lines;
    } const cases[] = {
        {"create",
         [] {
             _OMSYMAPICreateCopyParamsList l;
             l.paramsList.resize(2);
             l.paramsList[0].sSourceDevName = "01";
             l.paramsList[0].sTargetDevName = "02";
             l.paramsList[0].sSnapshotName = "snap";
             // Marker for a field the dump skips; the loop at the end of the test searches the
             // text for it.
             l.paramsList[0].sSymmId = "hidden";
             std::string s;
             dumpContents(l, s);
             return s;
         },
         "sSourceDevName [01]\nsTargetDevName [02]\nsSnapshotName [snap]\n"
         "sSourceDevName []\nsTargetDevName []\nsSnapshotName []\n"},
        {"restore",
         [] {
             _OMSYMAPIRestoreCopyParamsList l;
             l.paramsList.resize(1);
             l.paramsList[0].bDiffMode = true;
             l.paramsList[0].hdr.sErrorString = "element header";
             std::string s;
             dumpContents(l, s);
             return s;
         },
         "sSourceDevName []\nsTargetDevName []\nbDiffMode [1]\n"},
        {"cleanup",
         [] {
             _OMSYMAPIRestoreCleanupParamsList l;
             l.paramsList.resize(1);
             std::string s;
             dumpContents(l, s);
             return s;
         },
         "sSourceDevName []\nsTargetDevName []\nbWaitForRestoreCopy [0]\n"},
        {"split and delete",
         [] {
             _OMSYMAPISplitCopyParamsList a;
             a.paramsList.resize(1);
             a.paramsList[0].sR1DevName = "hidden";
             _OMSYMAPIDeleteCopyParamsList b;
             b.paramsList.resize(1);
             b.paramsList[0].sSourceDevName = "S";
             std::string s, t;
             dumpContents(a, s);
             dumpContents(b, t);
             // Cuts both dumps at their first source line, because the second header would
             // otherwise stand between the two parts and spoil the tail comparison. Adding 2 steps
             // over the bracket and newline that end the header. If nothing is found, npos + 2
             // wraps to 1, still a valid position in a non-empty text.
             return s.substr(s.find("]\nsSource") + 2) + "|" + t.substr(t.find("]\nsSource") + 2);
         },
         "sSourceDevName []\nsTargetDevName []\n|sSourceDevName [S]\nsTargetDevName []\n"},
        {"sync",
         [] {
             _OMSYMAPISyncParams p;
             p.eOMSyncType = OMSYMAPI_SYNCTYPE_DISCOVER;
             p.sSyncRegKey = "bSymmSyncBeforeMap";
             std::string s;
             dumpContents(p, s);
             return s;
         },
         "eOMSyncType [26]\nsSyncRegKey [bSymmSyncBeforeMap]\n"},
        {"recon and syncwait",
         [] {
             _OMSYMAPIReconParams r;
             r.sSourceDevName = "A";
             _OMSYMAPISyncWaitParams w;
             w.sTargetDevName = "B";
             std::string s, t;
             dumpContents(r, s);
             dumpContents(w, t);
             return s.substr(s.find("]\nsSource") + 2) + t.substr(t.find("]\nsSource") + 2);
         },
         "sSourceDevName [A]\nsTargetDevName []\nsSourceDevName []\nsTargetDevName [B]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string s = c.dump();
        // Without this stop, a text shorter than the expected tail would make the size_t
        // subtraction wrap and substr throw out_of_range.
        ASSERT_GE(s.size(), c.lines.size());
        EXPECT_EQ(s.substr(s.size() - c.lines.size()), c.lines);
        EXPECT_EQ(s.find("hidden"), std::string::npos);
        EXPECT_EQ(s.find("element header"), std::string::npos);
    }
}

TEST(RecordDump, ContextLeavesOutSmisSettingsAndSecrets) {
    _OMSYMAPIContext c;
    c.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    c.sSymmId = "000190101234";
    c.sRemoteSymmId = "000190105678";
    c.sSMISHost = "smis.example";
    c.sSMISUser = "admin-user";
    c.sSMISPwd = "s3cr3t-pw";
    c.uiSMISPort = 5989;
    c.bUseSRDF = true;
    c.bPreventDGChanges = true;
    std::string out;
    dumpContents(c, out);
    EXPECT_EQ(out, std::string("\n") + kFreshHeader +
                       "eSnapshotType [2]\nsSymmId [000190101234]\nsRemoteSymmId [000190105678]\n"
                       "bUseSRDF [1]\nbActivateBothSides [0]\nbForceCheckpointInSnapPhase [0]\n"
                       "bPreventDGChanges [1]\n");
    // The full comparison above already excludes these; searching one by one names the leaked
    // value in the failure message.
    for (const char* secret : {"s3cr3t-pw", "admin-user", "smis.example", "5989"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    }
}

TEST(RecordDump, OverlongFieldIsCutInsideTheLineBuffer) {
    _OMSYMAPIMapParams m;
    m.sTargetDevName = std::string(5000, 'x');
    std::string out;
    dumpContents(m, out);
    const auto pos = out.find("sTargetDevName [");
    ASSERT_NE(pos, std::string::npos);
    // The name and opening bracket take 16 characters, so 1007 of the 5000 x's fit before the text
    // ends at 1023, and the closing bracket and newline are lost. A 1024-byte buffer holds just
    // that besides its terminating NUL.
    EXPECT_EQ(out.size() - pos, 1023u);
}

TEST(RecordDump, EmbeddedNulCutsTheText) {
    _OMSYMAPIMapParams m;
    // The length 9 counts 4 characters, the NUL and 4 more. Without it the constructor would stop
    // at the NUL and the tail would never reach the record.
    m.sTargetDevName = std::string("0A1B\0tail", 9);
    std::string out;
    dumpContents(m, out);
    EXPECT_NE(out.find("sTargetDevName [0A1B]\n"), std::string::npos);
}

}  // namespace
