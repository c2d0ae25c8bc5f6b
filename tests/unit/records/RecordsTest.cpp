/*
 * Pins down what initialize() clears in each record and what it leaves alone, then checks that
 * copies and moves carry the data over. The first test is a table of lambdas: each builds its own
 * records, fills them with values unlike the defaults, calls initialize() and compares, so the
 * cases share no state and their order does not matter. A helper dirties a message header, and two
 * others tell whether it was left dirty or is as fresh as after construction. The remaining tests
 * change a copy and look at its source, or compare a copied, assigned or moved record with the
 * values set before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/OMSYMAPILocalRecords.h"
#include "records/OMSYMAPIRecords.h"

namespace {

// Every field gets a value that differs from the one expectFreshHeader wants, so a single field
// missed by a reset is enough to fail that check.
void dirtyHeader(_VMAXMsgHdr& h) {
    h.uiMsgVersion = 7;
    h.nErrorCode = -1;
    h.sErrorString = "Default error";
    h.bReserveField1 = h.bReserveField2 = true;
    h.nReserveField1 = h.nReserveField2 = 9;
    h.sReserveField1 = h.sReserveField2 = "r";
}

// Repeats literals from dirtyHeader, so the two must change together. It samples five of the nine
// fields, enough to show that an enclosing record's initialize() did not reset its header.
void expectDirtyHeader(const _VMAXMsgHdr& h) {
    EXPECT_EQ(h.uiMsgVersion, 7u);
    EXPECT_EQ(h.nErrorCode, -1);
    EXPECT_EQ(h.sErrorString, "Default error");
    EXPECT_TRUE(h.bReserveField1);
    EXPECT_EQ(h.sReserveField2, "r");
}

// Describes one state that both the constructor and initialize() must produce; the header case
// checks it once after each.
void expectFreshHeader(const _VMAXMsgHdr& h) {
    // The default version is a nonzero constant, so a header that was merely zeroed fails here.
    EXPECT_EQ(h.uiMsgVersion, 0x5FBD256Du);
    EXPECT_EQ(h.nErrorCode, 0);
    EXPECT_TRUE(h.sErrorString.empty());
    EXPECT_FALSE(h.bReserveField1);
    EXPECT_FALSE(h.bReserveField2);
    EXPECT_EQ(h.nReserveField1, 0);
    EXPECT_EQ(h.nReserveField2, 0);
    EXPECT_TRUE(h.sReserveField1.empty());
    EXPECT_TRUE(h.sReserveField2.empty());
}

// The name reaches the failure output through SCOPED_TRACE. The lambda returns void because a
// failing ASSERT_ macro leaves its function with a plain return.
struct InitCase {
    const char* name;
    std::function<void()> run;
};

// The rule behind most cases: initialize() clears strings, flags, numbers and lists, but leaves
// the header, nested records and enumerations as they were. The header's own initialize() and the
// local record's Initialize() differ, since they reset all that is checked here.
TEST(RecordInitialize, ResetsOwnFieldsAndKeepsWhatTheRecordDoesNotOwn) {
    const InitCase cases[] = {
        {"header resets fully, version included",
         [] {
             _VMAXMsgHdr h;
             expectFreshHeader(h);
             dirtyHeader(h);
             h.initialize();
             expectFreshHeader(h);
         }},
        {"context keeps eSnapshotType and header",
         [] {
             _OMSYMAPIContext c;
             // Construction does give the context a fresh header, though its initialize() will
             // not. That is why the header has to be dirtied before the call for the difference to
             // show.
             expectFreshHeader(c.hdr);
             c.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
             dirtyHeader(c.hdr);
             c.sSymmId = "000190101234";
             c.sSMISHost = "h";
             c.sSMISUser = "u";
             c.sSMISPwd = "p";
             c.sRemoteSymmId = "r";
             c.bUseSRDF = c.bActivateBothSides = c.bForceCheckpointInSnapPhase = true;
             c.bPreventDGChanges = c.bUseSSL = true;
             c.uiSMISPort = 5989;
             c.initialize();
             EXPECT_EQ(c.eSnapshotType, OMSYMAPI_SNAPTYPE_CLONE);
             // A context that is reused keeps the outcome of its last use: nErrorCode is still -1
             // after initialize(). Code that wants a clean header has to reset hdr separately.
             expectDirtyHeader(c.hdr);
             EXPECT_TRUE(c.sSymmId.empty() && c.sSMISHost.empty() && c.sSMISUser.empty());
             EXPECT_TRUE(c.sSMISPwd.empty() && c.sRemoteSymmId.empty());
             // Joined with ||, so one flag left set fails the check, but the message does not tell
             // which one.
             EXPECT_FALSE(c.bUseSRDF || c.bActivateBothSides || c.bForceCheckpointInSnapPhase ||
                          c.bPreventDGChanges || c.bUseSSL);
             EXPECT_EQ(c.uiSMISPort, 0u);
         }},
        {"snap configuration empties all six lists and keeps header",
         [] {
             _OMSYMAPISnapConfig s;
             dirtyHeader(s.hdr);
             // Each of the six lists gets one element, so a list that initialize() forgets still
             // has size 1 and fails the checks below.
             s.vAllowWWPNs = {"a"};
             s.vAllowMaskingViews = {"b"};
             s.m_vAllowBCVTargetDeviceType = {SYMAPI_DEVCFG_BCV};
             s.m_vAllowSnapTargetDeviceType = {SYMAPI_DEVCFG_VDEV};
             s.m_vAllowCloneTargetDeviceType = {SYMAPI_DEVCFG_BCV_TDEV};
             s.m_vAllowVPSnapTargetDeviceType = {SYMAPI_DEVCFG_TDEV};
             s.bVerboseLogging = s.bPickTargetsFromOtherDG = true;
             s.sSymmRemoteMA = "proxy";
             s.uiSMISPort = 1;
             s.initialize();
             expectDirtyHeader(s.hdr);
             EXPECT_TRUE(s.vAllowWWPNs.empty() && s.vAllowMaskingViews.empty());
             EXPECT_TRUE(s.m_vAllowBCVTargetDeviceType.empty() &&
                         s.m_vAllowSnapTargetDeviceType.empty() &&
                         s.m_vAllowCloneTargetDeviceType.empty() &&
                         s.m_vAllowVPSnapTargetDeviceType.empty());
             EXPECT_FALSE(s.bVerboseLogging || s.bPickTargetsFromOtherDG);
             EXPECT_TRUE(s.sSymmRemoteMA.empty());
             EXPECT_EQ(s.uiSMISPort, 0u);
         }},
        {"create element keeps its three enumerations",
         [] {
             _OMSYMAPICreateCopyParams p;
             p.eSRDFMode = SYMAPI_RDF_MODE_ASYNC;
             p.eCopyDevSnapState = OMSYMAPI_SNAPSTATE_CREATE_IN_PROGRESS;
             p.eCopyDevBCVState = OMSYMAPI_BCVSTATE_SPLIT;
             p.restrictActiveSnapDevs = {"0A1", "0A2"};
             p.nSnapInfoIndex = 3;
             p.SMSnapId = 4;
             p.bReserved = p.bDiffMode = p.bCreateDev = true;
             p.sSnapshotName = "s";
             p.initialize();
             EXPECT_EQ(p.eSRDFMode, SYMAPI_RDF_MODE_ASYNC);
             // Compared with a plain number on purpose or not, this also fixes the value of the
             // enumerator: OMSYMAPI_SNAPSTATE_CREATE_IN_PROGRESS, assigned above, must be 5 for
             // the check to pass.
             EXPECT_EQ(p.eCopyDevSnapState, 5);
             EXPECT_EQ(p.eCopyDevBCVState, OMSYMAPI_BCVSTATE_SPLIT);
             EXPECT_TRUE(p.restrictActiveSnapDevs.empty());
             EXPECT_EQ(p.nSnapInfoIndex, 0);
             EXPECT_EQ(p.SMSnapId, 0);
             EXPECT_FALSE(p.bReserved || p.bDiffMode || p.bCreateDev);
             EXPECT_TRUE(p.sSnapshotName.empty());
         }},
        {"list empties its elements and keeps its header",
         [] {
             _OMSYMAPIRestoreCopyParamsList l;
             l.paramsList.resize(3);
             l.hdr.nErrorCode = -1;
             // The three elements are dropped, not initialized one by one, while the list's own
             // header keeps its error code of -1.
             l.initialize();
             EXPECT_TRUE(l.paramsList.empty());
             EXPECT_EQ(l.hdr.nErrorCode, -1);
         }},
        {"map request keeps its nested path and header",
         [] {
             _OMSYMAPIMapParams m;
             _OMSYMAPIDirPortInfo port;
             port.uiDirNo = 7;
             port.uiPortNo = 1;
             m.path.dirPortList.push_back(port);
             // Two lists share the name HBAList. The one inside path belongs to the nested record
             // and survives; the one directly in the request is emptied.
             m.path.HBAList.push_back("10000000c9aabbcc");
             m.HBAList = {"x"};
             m.sTargetDevName = "0A1B";
             m.hdr.nErrorCode = 12;
             m.initialize();
             // ASSERT because the next line indexes element 0. A failure leaves only this lambda,
             // so the later cases still run.
             ASSERT_EQ(m.path.dirPortList.size(), 1u);
             EXPECT_EQ(m.path.dirPortList[0].uiDirNo, 7u);
             EXPECT_EQ(m.path.HBAList.size(), 1u);
             EXPECT_TRUE(m.HBAList.empty());
             EXPECT_TRUE(m.sTargetDevName.empty());
             EXPECT_EQ(m.hdr.nErrorCode, 12);
         }},
        {"sync request keeps eOMSyncType",
         [] {
             _OMSYMAPISyncParams s;
             s.eOMSyncType = OMSYMAPI_SYNCTYPE_DISCOVER;
             s.sSyncRegKey = "k";
             s.initialize();
             EXPECT_EQ(s.eOMSyncType, OMSYMAPI_SYNCTYPE_DISCOVER);
             EXPECT_TRUE(s.sSyncRegKey.empty());
         }},
        {"device record keeps enumerations and nested records, empties lists",
         [] {
             _OMSYMAPIDevInfo d;
             d.eDevStatus = OMSYMAPI_DEVSTATUS_NOT_READY;
             d.eDevConfig = OMSYMAPI_DEVCFG_UNKNOWN;
             d.eLogicalDevType = SYMAPI_LDEV_TGT;
             // Nested records are filled at two depths, metaInfo and rdfInfo on the first and
             // rdfaInfo inside rdfInfo on the second, to show that the call reaches neither.
             d.metaInfo.uiNumMetaMembers = 4;
             d.rdfInfo.nRAGrpNO = 6;
             d.rdfInfo.rdfaInfo.nCycleNumber = 8;
             d.paths.resize(2);
             d.spouseDevicesBCV = {"a"};
             d.spouseDeviceStatesBCV = {OMSYMAPI_BCVSTATE_UNMAPPED};
             d.spouseDeviceStateFlagsSnap = {OMSYMAPI_SNAPSTATEFLAG_VPSNAP};
             d.uiCylCount = 10;
             d.initialize();
             // The literals tie the enumerators to their numbers as well:
             // OMSYMAPI_DEVSTATUS_NOT_READY is 2 and OMSYMAPI_DEVCFG_UNKNOWN is 0xFFFFFF.
             EXPECT_EQ(d.eDevStatus, 2);
             EXPECT_EQ(d.eDevConfig, 0xFFFFFF);
             EXPECT_EQ(d.eLogicalDevType, SYMAPI_LDEV_TGT);
             EXPECT_EQ(d.metaInfo.uiNumMetaMembers, 4u);
             EXPECT_EQ(d.rdfInfo.nRAGrpNO, 6);
             EXPECT_EQ(d.rdfInfo.rdfaInfo.nCycleNumber, 8u);
             EXPECT_TRUE(d.paths.empty() && d.spouseDevicesBCV.empty() &&
                         d.spouseDeviceStatesBCV.empty() && d.spouseDeviceStateFlagsSnap.empty());
             EXPECT_EQ(d.uiCylCount, 0u);
         }},
        {"SRDF record keeps its enumerations and nested SRDF/A record",
         [] {
             _OMSYMAPIRDFInfo r;
             r.eRDFMode = SYMAPI_RDF_MODE_ASYNC;
             r.eRDFpairState = SYMAPI_RDF_STATE_CONSISTENT;
             r.rdfaInfo.eRDFAFlags = SYMAPI_RDFA_FLAG_DEV_PACING_ENABLED;
             r.rdfaInfo.nSessionNumber = 2;
             r.sRemoteSymmId = "x";
             r.initialize();
             EXPECT_EQ(r.eRDFMode, SYMAPI_RDF_MODE_ASYNC);
             EXPECT_EQ(r.eRDFpairState, 0x6F);
             EXPECT_EQ(r.rdfaInfo.nSessionNumber, 2u);
             EXPECT_TRUE(r.sRemoteSymmId.empty());
             // The nested record follows the same rule when it is initialized itself: its session
             // number goes from 2 to 0 while its flags stay. Clearing a record in depth therefore
             // takes one call per level.
             r.rdfaInfo.initialize();
             EXPECT_EQ(r.rdfaInfo.nSessionNumber, 0u);
             EXPECT_EQ(r.rdfaInfo.eRDFAFlags, SYMAPI_RDFA_FLAG_DEV_PACING_ENABLED);
         }},
        {"director port keeps its type; device group keeps type and flags",
         [] {
             _OMSYMAPIDirPortInfo p;
             p.dirType = SYMAPI_DIRTYPE_FA;
             p.uiDirNo = 3;
             p.initialize();
             EXPECT_EQ(p.dirType, SYMAPI_DIRTYPE_FA);
             EXPECT_EQ(p.uiDirNo, 0u);
             _OMSYMAPIDGInfo g;
             g.eDGType = SYMAPI_DGTYPE_ANY;
             g.eFlags = SYMAPI_DGFLAG_VALID;
             g.stdDevsList = {"1"};
             g.initialize();
             EXPECT_EQ(g.eDGType, SYMAPI_DGTYPE_ANY);
             EXPECT_EQ(g.eFlags, SYMAPI_DGFLAG_VALID);
             EXPECT_TRUE(g.stdDevsList.empty());
         }},
        {"local records reset their enumerations too",
         [] {
             _OMSYMAPISCSIInquiryInfo i;
             // The constructor and Initialize() agree on 3, so here the enumeration is reset,
             // unlike eDevStatus in the device record above.
             EXPECT_EQ(i.eDevStatus, 3);
             i.eDevStatus = OMSYMAPI_DEVSTATUS_UNKNOWN;
             i.Initialize();
             EXPECT_EQ(i.eDevStatus, 3);
             _OMSYMAPISessionInfo s;
             // From here on only the constructors are tested. Not every default is zero or false:
             // bVCMEnabled starts true and nType starts at 2.
             EXPECT_EQ(s.eAccessMode, OMSYMAPI_ACCMODE_NONE);
             _OMSYMAPISymmInfo a;
             EXPECT_TRUE(a.bVCMEnabled);
             ArrayAPIInitParams p;
             EXPECT_EQ(p.nType, 2);
             EXPECT_EQ(p.uiPort, 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// The source is built with lists inside lists, two paths of two ports each, so that a copy sharing
// storage at either level would be noticed.
TEST(RecordCopy, DeviceRecordCopiesAreDeepAndIndependent) {
    _OMSYMAPIDevInfo src;
    src.sDevName = "0A1B";
    for (int i = 0; i < 2; ++i) {
        _OMSYMAPIPath p;
        // Adding to 'a' gives an int, so the cast turns it back into one character: i = 0 makes
        // /dev/sda and i = 1 makes /dev/sdb.
        p.sPhysicalName = "/dev/sd" + std::string(1, static_cast<char>('a' + i));
        for (unsigned d = 0; d < 2; ++d) {
            _OMSYMAPIDirPortInfo port;
            port.uiDirNo = d;
            // The offset keeps port numbers apart from director numbers: the ports are 10 and 11,
            // and the 11 is looked for after the copy has been changed.
            port.uiPortNo = d + 10;
            p.dirPortList.push_back(port);
        }
        src.paths.push_back(p);
    }
    src.spouseDevicesBCV = {"0B00"};
    src.spouseDeviceStatesBCV = {OMSYMAPI_BCVSTATE_SYNC};
    src.metaInfo.eMetaType = OMSYMAPI_META_HEAD;

    _OMSYMAPIDevInfo copy(src);
    // The copy is changed at each depth: a value two lists down, a removed path, an added spouse,
    // an overwritten state and a field of a nested record. The source must show none of it.
    copy.paths[0].dirPortList[1].uiPortNo = 99;
    copy.paths.pop_back();
    copy.spouseDevicesBCV.push_back("0B01");
    copy.spouseDeviceStatesBCV[0] = OMSYMAPI_BCVSTATE_SPLIT;
    copy.metaInfo.eMetaType = OMSYMAPI_META_MEMBER;

    // ASSERT guards the indexing of paths[1] below, which would be out of range if pop_back on the
    // copy had shortened the source.
    ASSERT_EQ(src.paths.size(), 2u);
    EXPECT_EQ(src.paths[0].dirPortList[1].uiPortNo, 11u);
    EXPECT_EQ(src.paths[1].sPhysicalName, "/dev/sdb");
    EXPECT_EQ(src.spouseDevicesBCV.size(), 1u);
    EXPECT_EQ(src.spouseDeviceStatesBCV[0], OMSYMAPI_BCVSTATE_SYNC);
    EXPECT_EQ(src.metaInfo.eMetaType, OMSYMAPI_META_HEAD);
}

TEST(RecordCopy, ListAndContextCopiesCarryHeaders) {
    _OMSYMAPIDeleteCopyParamsList l;
    l.hdr.nErrorCode = 5;
    l.paramsList.resize(2);
    // The element's header is set apart from the list's header, since the two are separate objects
    // and both must come through the copy.
    l.paramsList[1].hdr.sErrorString = "element";
    l.paramsList[1].bTerminateSession = true;
    _OMSYMAPIDeleteCopyParamsList c(l);
    EXPECT_EQ(c.hdr.nErrorCode, 5);
    ASSERT_EQ(c.paramsList.size(), 2u);
    EXPECT_EQ(c.paramsList[1].hdr.sErrorString, "element");
    EXPECT_TRUE(c.paramsList[1].bTerminateSession);

    // Unlike the list above, the context is copied by assignment to an object that already exists.
    // Version 1 is not the default, so b must give up the version its constructor set.
    _OMSYMAPIContext a, b;
    a.hdr.uiMsgVersion = 1;
    a.hdr.nErrorCode = -1;
    a.eSnapshotType = OMSYMAPI_SNAPTYPE_VPSNAP;
    a.sSMISPwd = "secret";
    b = a;
    EXPECT_EQ(b.hdr.uiMsgVersion, 1u);
    EXPECT_EQ(b.hdr.nErrorCode, -1);
    EXPECT_EQ(b.eSnapshotType, OMSYMAPI_SNAPTYPE_VPSNAP);
    EXPECT_EQ(b.sSMISPwd, "secret");
}

TEST(LocalRecords, ErrorInfoFormatsOnceAndWithoutMessage) {
    // A null message is allowed and gives an empty text after the separator, so the result is "3 :
    // ".
    _OMSYMAPIERRORInfo e(3, nullptr);
    EXPECT_STREQ(e.c_str(), "3 : ");
    _OMSYMAPIERRORInfo f(-7, "boom");
    EXPECT_STREQ(f.c_str(), "-7 : boom");
    // Calling c_str() again must return the same text; appending to an already formatted buffer
    // would give the message twice.
    EXPECT_STREQ(f.c_str(), "-7 : boom");
}

TEST(LocalRecords, MappedDevicesMoveKeepsIndex) {
    _SymMappedDevices a;
    a.nSnapInfoIndex = 2;
    a.sTargetDevName = "0A1B";
    _SymMappedDevices b(std::move(a));
    // Only the target of the move is examined. The index is a plain number that a hand-written
    // move constructor could leave out, so it is checked beside the string.
    EXPECT_EQ(b.nSnapInfoIndex, 2);
    EXPECT_EQ(b.sTargetDevName, "0A1B");
}

}  // namespace
