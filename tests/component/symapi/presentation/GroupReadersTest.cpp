// The group and view readers and their narrow forms: records from the
// library's chains, the "none" codes, array ids and the guard.
#include <cstring>

#include "GroupsFixture.h"
#include "OMSYMAPISessionController.h"

namespace accesstest {
namespace {

using nlohmann::json;

// Returns the names in list order, so one comparison against a literal checks the count, the
// content and the order of the records.
std::vector<std::string> SGNames(const std::vector<_OMSYMAPIStorGrpInfo>& l) {
    std::vector<std::string> out;
    for (const auto& r : l) out.push_back(r.sSGName);
    return out;
}

using ReaderTest = GroupsTest;

// The list starts with one record of the caller's, and the reader must keep it in front of the
// three it adds. The added records follow the order of the seeded scenario.
TEST_F(ReaderTest, StorageGroupsAreAppendedToWhatTheListHolds) {
    std::vector<_OMSYMAPIStorGrpInfo> list(1);
    list[0].sSGName = "earlier";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoAll(list)) << AllLines(*m_pLog);
    EXPECT_EQ((std::vector<std::string>{"earlier", "sg1", "sg_idle", "sg2"}), SGNames(list));
    // The scenario seeds this group with 0ABC and 0ABD, and the records carry the five-character
    // forms 00ABC and 00ABD.
    EXPECT_EQ((std::vector<std::string>{"00ABC", "00ABD"}), list[1].devList);
    EXPECT_EQ((std::vector<std::string>{"mv1"}), list[1].maskViewList);
    // No seeded view uses sg_idle, so its record is there but its view list is empty.
    EXPECT_TRUE(list[2].maskViewList.empty());
    EXPECT_EQ(2, list[1].nNumDevs);
    auto calls = Calls("SymStorGrpGet");
    // The whole list must come from a single library call, with the array id set and both filters
    // null.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kArray, calls[0]["args"]["symid"]);
    EXPECT_TRUE(calls[0]["args"]["sgName"].is_null());
    EXPECT_TRUE(calls[0]["args"]["device"].is_null());
    EXPECT_FALSE(m_pLog->contains("Start SYMAPI")) << "group readers log no start and end lines";
}

// 0AC0 is a seeded device that no storage group holds. The library answers with an error code,
// which the reader turns into success with no records and a stored error code of 0. The journal
// still shows the raw code, which proves that the library was asked.
TEST_F(ReaderTest, StorageGroupsOfADeviceInNoGroupAreAnEmptySuccess) {
    std::vector<_OMSYMAPIStorGrpInfo> list;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoByDevice("0AC0", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0, m_api.m_nSymAPIErrCode);
    auto calls = Calls("SymStorGrpGet");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(SYMAPI_C_STORGRP_DEV_NOT_FOUND, calls[0]["rc"]);
    EXPECT_EQ("0AC0", calls[0]["args"]["device"]);

    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoByDevice("0ABD", list));
    // The first call added nothing, so these three names come from the second call alone. 0ABD is
    // seeded in all three groups.
    EXPECT_EQ((std::vector<std::string>{"sg1", "sg_idle", "sg2"}), SGNames(list));
}

// The device-filter "none" code counts as none only when a device was given.
TEST_F(ReaderTest, DeviceNotFoundWithoutADeviceFilterIsAFailure) {
    std::vector<_OMSYMAPIStorGrpInfo> list(1);
    // Makes the library answer with the very code that the by-device form accepts as "none".
    Fault("SymStorGrpGet", SYMAPI_C_STORGRP_DEV_NOT_FOUND);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.StorageGroupInfoByName("sg1", list));
    // A failed read leaves the caller's list as it was, here with its one blank record.
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(SYMAPI_C_STORGRP_DEV_NOT_FOUND, m_api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::StorageGroupInfoGet", "SymStorGrpGet failed with error code [28032]"))
        << AllLines(*m_pLog);
}

// Each reader's plain "none" code, and a code that is none only with a filter
// given to the form that passes none.
TEST_F(ReaderTest, NoneCodesAndFailuresOfEveryReader) {
    // One row is a library function, the code it is made to return, the reader form to call and
    // the expected result. The call is a std::function so that forms with different arguments fit
    // in one table. A null line means that no line containing "failed" may be logged.
    struct Case {
        const char* fn;
        int code;
        std::function<OMSYMAPIERROR(OMSYMAPI&)> call;
        OMSYMAPIERROR expected;
        const char* line;
    };
    // Each list starts with one blank record and is shared by all rows that use it, so the size
    // checks after the loop show that no row added or removed anything.
    std::vector<_OMSYMAPIStorGrpInfo> sg(1);
    std::vector<_OMSYMAPIPortGroupInfo> pg(1);
    std::vector<_OMSYMAPIInitGroupInfo> ig(1);
    std::vector<_OMSYMAPIMaskViewInfo> mv(1);
    _OMSYMAPIDirPortInfo port;
    port.uiDirNo = 7;
    // The rows pair up to show that a code's meaning depends on the call. 10335 is success for the
    // by-port form but failure by name, and 10336 is success by WWN but failure by name. 10332
    // means "none" to the initiator group reader but is a failure in the view reader. The port
    // group reader's failure line names PortGroupInfoGet, while the other failure lines name the
    // library function.
    const std::vector<Case> cases = {
        {"SymStorGrpGet", 28031, [&](OMSYMAPI& a) { return a.StorageGroupInfoAll(sg); }, OMSYMAPI_SUCCESS, nullptr},
        {"SymStorGrpGet", 4711, [&](OMSYMAPI& a) { return a.StorageGroupInfoByDevice("0ABC", sg); },
         OMSYMAPI_SYMAPI_FAILURE, "SymStorGrpGet failed with error code [4711]"},
        {"SymPortGrpGet", 10331, [&](OMSYMAPI& a) { return a.PortGroupInfoAll(pg); }, OMSYMAPI_SUCCESS, nullptr},
        {"SymPortGrpGet", 10335, [&](OMSYMAPI& a) { return a.PortGroupInfoByPort(port, pg); }, OMSYMAPI_SUCCESS,
         nullptr},
        {"SymPortGrpGet", 10335, [&](OMSYMAPI& a) { return a.PortGroupInfoByName("pg1", pg); },
         OMSYMAPI_SYMAPI_FAILURE, "PortGroupInfoGet failed with error code [10335]"},
        {"SymInitGrpGet", 10332, [&](OMSYMAPI& a) { return a.InitGroupInfoAll(ig); }, OMSYMAPI_SUCCESS, nullptr},
        {"SymInitGrpGet", 10336, [&](OMSYMAPI& a) { return a.InitGroupInfoByWWN(kWWN1, ig); }, OMSYMAPI_SUCCESS,
         nullptr},
        {"SymInitGrpGet", 10336, [&](OMSYMAPI& a) { return a.InitGroupInfoByName("ig1", ig); },
         OMSYMAPI_SYMAPI_FAILURE, "SymInitGrpGet failed with error code [10336]"},
        {"SymDevMaskViewGet", 10333, [&](OMSYMAPI& a) { return a.MaskViewInfoByInitGrp("ig1", mv); },
         OMSYMAPI_SUCCESS, nullptr},
        {"SymDevMaskViewGet", 10332, [&](OMSYMAPI& a) { return a.MaskViewInfoAll(mv); }, OMSYMAPI_SYMAPI_FAILURE,
         "SymDevMaskViewGet failed with error code [10332]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.code));
        // Without this, a "failed" line left by an earlier row would break the zero count that a
        // later success row expects.
        m_pLog->clear();
        Fault(c.fn, c.code);
        EXPECT_EQ(c.expected, c.call(m_api));
        // A "none" code must not linger in the object: it is stored as 0, while a real failure
        // keeps the library's own code.
        EXPECT_EQ(c.expected == OMSYMAPI_SUCCESS ? 0 : c.code, m_api.m_nSymAPIErrCode);
        if (c.line != nullptr) EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        else EXPECT_EQ(0u, m_pLog->count("failed")) << AllLines(*m_pLog);
    }
    EXPECT_EQ(1u, sg.size());
    EXPECT_EQ(1u, pg.size());
    EXPECT_EQ(1u, ig.size());
    EXPECT_EQ(1u, mv.size());
}

// An empty name, device or WWN means "no filter" and must reach the library as null, not as an
// empty string.
TEST_F(ReaderTest, EmptyTextFormsListEveryObjectWithoutAFilter) {
    std::vector<_OMSYMAPIStorGrpInfo> sg;
    std::vector<_OMSYMAPIPortGroupInfo> pg;
    std::vector<_OMSYMAPIInitGroupInfo> ig;
    std::vector<_OMSYMAPIMaskViewInfo> mv;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoByName("", sg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoByDevice("", sg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupInfoByName("", pg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByName("", ig));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByWWN("", ig));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByName("", mv));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByInitGrp("", mv));
    // Two calls append to the same list here, so the three local storage groups are counted twice:
    // 3 + 3 = 6. In the same way there are 3 + 3 initiator groups and 2 + 2 views, but the port
    // groups are read once and stay at 2.
    EXPECT_EQ(6u, sg.size());
    EXPECT_EQ(2u, pg.size());
    EXPECT_EQ(6u, ig.size());
    EXPECT_EQ(4u, mv.size());
    // Goes through the whole journal instead of one function's calls. The functions take different
    // arguments, so a key is checked only where the line has it.
    for (const auto& line : Journal()) {
        SCOPED_TRACE(line.dump());
        for (const char* key : {"sgName", "device", "pgName", "filter", "igName", "viewName"}) {
            if (line["args"].contains(key)) { EXPECT_TRUE(line["args"][key].is_null()) << key; }
        }
    }
}

// Director 8, port 1 is a member of pg2 alone, so a filter that got lost would show up as a second
// record, pg1.
TEST_F(ReaderTest, PortGroupsByPortPassTheFilter) {
    std::vector<_OMSYMAPIPortGroupInfo> list;
    _OMSYMAPIDirPortInfo port;
    port.uiDirNo = 8;
    port.uiPortNo = 1;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupInfoByPort(port, list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("pg2", list[0].sPGName);
    ASSERT_EQ(1u, list[0].dirPortList.size());
    EXPECT_EQ(8u, list[0].dirPortList[0].uiDirNo);
    EXPECT_EQ(1u, list[0].dirPortList[0].uiPortNo);
    EXPECT_EQ((std::vector<std::string>{"mv2"}), list[0].maskViewList);
    auto calls = Calls("SymPortGrpGet");
    ASSERT_EQ(1u, calls.size());
    // Compares the complete filter object, so a missing, extra or changed field fails the test,
    // the version included.
    EXPECT_EQ((json{{"version", 0x65}, {"director", 8}, {"port", 1}}), calls[0]["args"]["filter"]);
}

// The WWN goes in with colons and upper-case letters. The journal must show it as the 16 plain
// lower-case digits of kWWN1, so the reader converts the text before it calls the library.
TEST_F(ReaderTest, InitiatorGroupsByWWNTextInAnyWriting) {
    std::vector<_OMSYMAPIInitGroupInfo> list;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByWWN("10:00:00:00:C9:A1:B2:C3", list)) << AllLines(*m_pLog);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("ig1", list[0].sIGName);
    ASSERT_EQ(1u, list[0].initiatorList.size());
    EXPECT_EQ(kWWN1, list[0].initiatorList[0].sInitiatorWWN);
    EXPECT_EQ((std::vector<std::string>{"mv1"}), list[0].maskViewList);
    auto calls = Calls("SymInitGrpGet");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((json{{"version", 0x65}, {"kind", 1}, {"wwn", kWWN1}}), calls[0]["args"]["filter"]);

    // A WWN in no group: the filter's none code, an empty success.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByWWN(kWWN3, list));
    // This is still the ig1 record of the first call. On this array no group holds kWWN3, which is
    // seeded only in the partner array's r_ig.
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0, m_api.m_nSymAPIErrCode);
}

// No view names ig2 directly. The scenario gives mv2 to ig_parent, whose child is ig2, so the view
// can only be found by way of the parent.
TEST_F(ReaderTest, ChildGroupListsTheViewOfItsParent) {
    std::vector<_OMSYMAPIInitGroupInfo> list;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoByName("ig2", list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ((std::vector<std::string>{"mv2"}), list[0].maskViewList);
}

TEST_F(ReaderTest, ViewsByNameAndByInitiatorGroup) {
    std::vector<_OMSYMAPIMaskViewInfo> list;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByName("mv1", list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("mv1", list[0].sMVName);
    EXPECT_EQ("sg1", list[0].sSGName);
    EXPECT_EQ("pg1", list[0].sPGName);
    EXPECT_EQ("ig1", list[0].sIGName);
    ASSERT_EQ(1u, list[0].initiatorList.size());
    EXPECT_EQ(kWWN1, list[0].initiatorList[0].sInitiatorWWN);
    // These are the devices of sg1, the storage group of the view.
    EXPECT_EQ((std::vector<std::string>{"00ABC", "00ABD"}), list[0].nameList);
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoByInitGrp("ig_parent", list));
    // The second read appends to the same list, so mv1 stays at index 0 and the new view is at
    // index 1.
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("mv2", list[1].sMVName);
    auto calls = Calls("SymDevMaskViewGet");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("mv1", calls[0]["args"]["viewName"]);
    EXPECT_EQ("ig_parent", calls[1]["args"]["igName"]);
}

// This call passes no array id, unlike the group and view readers, and hands back the library's
// own structure instead of copied records.
TEST_F(ReaderTest, InitiatorGroupDevicesWithoutAnArrayId) {
    // The library's list belongs to the session: the caller holds a guard of
    // its own so the session outlives the call.
    OMSYMAPISessionController outer(OMSYMAPI_SESSION_READ, &m_api);
    symapi_initgrp_devlist_t* pDevs = nullptr;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupDevGet("ig1", &pDevs)) << AllLines(*m_pLog);
    ASSERT_NE(nullptr, pDevs);
    // ig1 is in view mv1, whose storage group sg1 holds two devices.
    ASSERT_EQ(2, pDevs->count);
    EXPECT_STREQ("00ABC", pDevs->dev_names[0]);
    auto calls = Calls("SymInitGrpDevGet");
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(calls[0]["args"]["symid"].is_null());
    EXPECT_EQ("ig1", calls[0]["args"]["igName"]);

    // Repeats the call with a library error. The pointer is not read again after this, since
    // nothing here says what a failed call leaves in it.
    Fault("SymInitGrpDevGet", 4711);
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.InitGroupDevGet("ig1", &pDevs));
    EXPECT_TRUE(m_pLog->contains("SymInitGrpDevGet failed with error code [4711]"));
}

// With SRDF on, the storage group, initiator group and view readers ask for the partner array, but
// the port group reader keeps asking for the local one. Both the journalled array id and the
// record names are checked.
TEST_F(ReaderTest, UnderSRDFOnlyThePortGroupReaderStaysLocal) {
    m_api.m_context.bUseSRDF = true;
    std::vector<_OMSYMAPIStorGrpInfo> sg;
    std::vector<_OMSYMAPIPortGroupInfo> pg;
    std::vector<_OMSYMAPIInitGroupInfo> ig;
    std::vector<_OMSYMAPIMaskViewInfo> mv;
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.StorageGroupInfoAll(sg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.PortGroupInfoAll(pg));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.InitGroupInfoAll(ig));
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MaskViewInfoAll(mv));
    // at(0) throws on an empty list, so a call that was never made fails the test cleanly instead
    // of reading past the end.
    EXPECT_EQ(kRemoteArray, Calls("SymStorGrpGet").at(0)["args"]["symid"]);
    EXPECT_EQ(kArray, Calls("SymPortGrpGet").at(0)["args"]["symid"]);
    EXPECT_EQ(kRemoteArray, Calls("SymInitGrpGet").at(0)["args"]["symid"]);
    EXPECT_EQ(kRemoteArray, Calls("SymDevMaskViewGet").at(0)["args"]["symid"]);
    // The two arrays share no group or view names, so the first name alone tells which array
    // answered. The partner's port group would have been r_pg.
    EXPECT_EQ("r_sg", sg.at(0).sSGName);
    EXPECT_EQ("pg1", pg.at(0).sPGName);
    EXPECT_EQ("r_ig", ig.at(0).sIGName);
    EXPECT_EQ("r_mv", mv.at(0).sMVName);
}

TEST_F(ReaderTest, ArrayIdOfSixtyFourCharactersIsRefusedWithoutACall) {
    // Both ids are too long because the readers use different ones: the first two calls below read
    // the local id, and the two made after SRDF is switched on read the partner's.
    m_api.m_context.sSymmId = std::string(64, '1');
    m_api.m_context.sRemoteSymmId = std::string(64, '2');
    std::vector<_OMSYMAPIStorGrpInfo> sg;
    std::vector<_OMSYMAPIPortGroupInfo> pg;
    std::vector<_OMSYMAPIInitGroupInfo> ig;
    std::vector<_OMSYMAPIMaskViewInfo> mv;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.StorageGroupInfoAll(sg));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.PortGroupInfoAll(pg));
    m_api.m_context.bUseSRDF = true;
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.InitGroupInfoAll(ig));
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.MaskViewInfoAll(mv));
    for (const char* fn : {"SymStorGrpGet", "SymPortGrpGet", "SymInitGrpGet", "SymDevMaskViewGet"}) {
        EXPECT_TRUE(Calls(fn).empty()) << fn;
    }
    // One line for each of the four refused calls.
    EXPECT_EQ(4u, m_pLog->count("is too long")) << AllLines(*m_pLog);

    // 63 characters still reach the library (which knows no such array).
    m_api.m_context.sSymmId = std::string(63, '1');
    // SRDF is still on, but this reader uses the local id in either case, so shortening that one
    // is enough. The result is now the library's failure, not the reader's own refusal, and the
    // journal shows the id uncut.
    EXPECT_EQ(OMSYMAPI_SYMAPI_FAILURE, m_api.PortGroupInfoAll(pg));
    ASSERT_EQ(1u, Calls("SymPortGrpGet").size());
    EXPECT_EQ(std::string(63, '1'), Calls("SymPortGrpGet")[0]["args"]["symid"]);
}

// Uses a plain TEST because the GroupsTest fixture initialises its object in SetUp. The object
// here never is, so the readers must stop at their guard.
TEST(ReaderGuardTest, UninitialisedObjectAnswersFourWithoutACall) {
    OMSO::LogCapture log;
    OMSYMAPI api;
    std::vector<_OMSYMAPIStorGrpInfo> sg;
    std::vector<_OMSYMAPIMaskViewInfo> mv;
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, api.StorageGroupInfoByDevice("0ABC", sg));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, api.MaskViewInfoAll(mv));
    EXPECT_TRUE(log.contains("OMSYMAPI::MaskViewInfoGet", "SYMAPI is not initialized")) << log.dump();
}

// Records the simulated library never makes (a view named in both view
// arrays of an initiator group, a port listed twice in a port group) are made
// by a wrapper that lets the library answer and then edits its records.
struct Rewriter {
    // Address of the real library function, to which the wrappers forward. A test must store it
    // before it installs a wrapper. It is static because a plain function with the library's
    // signature has no other way to receive it.
    static void* s_pReal;
    // The reader goes through the edited records after the wrapper has returned, so whatever they
    // point to needs static storage.
    static char s_dupName[8];
    static char* s_names[2];
    static symapi_pg_port_t s_extraPorts[2];
};
void* Rewriter::s_pReal = nullptr;
// The same text as the view that ig1 already has, which makes it the duplicate.
char Rewriter::s_dupName[8] = "mv1";
char* Rewriter::s_names[2] = {Rewriter::s_dupName, nullptr};
symapi_pg_port_t Rewriter::s_extraPorts[2];

// Calls the real function first, so the library still journals the call, then edits only the first
// record. The parameters must match the library function exactly, because the address is installed
// through a cast that checks nothing.
int InitGrpGetBothArrays(symapi_session_t h, int v, const char* id, const char* name, symapi_initgrp_get_t* f,
                         void* r, symapi_init_grp_t** list, void* o) {
    const int rc = reinterpret_cast<decltype(&SymInitGrpGet)>(Rewriter::s_pReal)(h, v, id, name, f, r, list, o);
    // The list is touched only after a successful answer that holds at least one record.
    if (rc == 0 && *list != nullptr) {
        static char extra[8] = "mv9";
        Rewriter::s_names[1] = extra;
        (*list)->views2.count = 2;
        (*list)->views2.names = Rewriter::s_names;  // "mv1" again, then "mv9"
    }
    return rc;
}

// Turns the first group's port chain into three entries: the original, an exact copy and a copy
// with another director type. It also names the group's first view twice. It reads names[0]
// without a check, so the group asked for must be in a view, as pg1 is in mv1.
int PortGrpGetTwice(symapi_session_t h, int v, const char* id, const char* name, symapi_portgrp_get_t* f, void* r,
                    symapi_port_grp_t** list, void* o) {
    const int rc = reinterpret_cast<decltype(&SymPortGrpGet)>(Rewriter::s_pReal)(h, v, id, name, f, r, list, o);
    if (rc == 0 && *list != nullptr && (*list)->ports != nullptr) {
        symapi_pg_port_t* first = (*list)->ports;
        Rewriter::s_extraPorts[0] = *first;   // equal in all three fields: dropped
        Rewriter::s_extraPorts[1] = *first;   // another director type: kept
        Rewriter::s_extraPorts[1].dir_type = first->dir_type + 1;
        // The struct copies above also copied the old next pointer, so both links are set again
        // here.
        Rewriter::s_extraPorts[0].next = &Rewriter::s_extraPorts[1];
        Rewriter::s_extraPorts[1].next = nullptr;
        // This drops whatever followed the first port. Nothing is lost for pg1, which has a single
        // port.
        first->next = &Rewriter::s_extraPorts[0];
        static char* views[2];
        views[0] = (*list)->views.names[0];
        views[1] = (*list)->views.names[0];
        (*list)->views.count = 2;
        (*list)->views.names = views;
    }
    return rc;
}

// A storage-group chain whose last entry points back to the first.
int StorGrpGetLooping(symapi_session_t h, int v, const char* id, const char* name, const char* dev, void* r,
                      symapi_stor_grp_t** list, void* o) {
    const int rc = reinterpret_cast<decltype(&SymStorGrpGet)>(Rewriter::s_pReal)(h, v, id, name, dev, r, list, o);
    if (rc == 0 && *list != nullptr) {
        // Finds the true end before closing the ring. Run a second time on the same chain, this
        // walk would never finish.
        symapi_stor_grp_t* last = *list;
        while (last->next != nullptr) last = last->next;
        last->next = *list;
    }
    return rc;
}

TEST_F(ReaderTest, ALoopingChainFailsWithALineInsteadOfACutList) {
    auto& fn = m_api.m_pFunctionSet->SymStorGrpGet;
    // Saves the real address before the swap, since the wrapper calls through it.
    Rewriter::s_pReal = fn.GetAddress();
    fn.SetAddress(reinterpret_cast<void*>(&StorGrpGetLooping));
    std::vector<_OMSYMAPIStorGrpInfo> list(1);
    const OMSYMAPIERROR e = m_api.StorageGroupInfoAll(list);
    // Restored before the first check, so a failing check cannot leave the wrapper installed.
    fn.SetAddress(Rewriter::s_pReal);
    // The library call itself returned 0, so this is the reader's own failure code and not
    // OMSYMAPI_SYMAPI_FAILURE.
    EXPECT_EQ(OMSYMAPI_FAILURE, e);
    EXPECT_EQ(1u, list.size()) << "nothing appended";
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::StorageGroupInfoGet",
                                 "SymStorGrpGet returned a list that does not end within 65536 entries"))
        << AllLines(*m_pLog);
}

TEST_F(ReaderTest, ViewNamedInBothArraysOfAnInitiatorGroupIsListedOnce) {
    auto& fn = m_api.m_pFunctionSet->SymInitGrpGet;
    Rewriter::s_pReal = fn.GetAddress();
    fn.SetAddress(reinterpret_cast<void*>(&InitGrpGetBothArrays));
    std::vector<_OMSYMAPIInitGroupInfo> list;
    const OMSYMAPIERROR e = m_api.InitGroupInfoByName("ig1", list);
    fn.SetAddress(Rewriter::s_pReal);
    ASSERT_EQ(OMSYMAPI_SUCCESS, e);
    ASSERT_EQ(1u, list.size());
    // The first array holds mv1 and the second mv1 and mv9. The repeat is dropped and the order of
    // first appearance is kept.
    EXPECT_EQ((std::vector<std::string>{"mv1", "mv9"}), list[0].maskViewList);
    EXPECT_EQ(1u, Calls("SymInitGrpGet").size());
}

// Equality needs director, port and director type together. Of the three chained entries the exact
// copy goes, and the one that differs only in type stays, which leaves two.
TEST_F(ReaderTest, PortEntriesEqualInAllThreeFieldsAreDropped) {
    auto& fn = m_api.m_pFunctionSet->SymPortGrpGet;
    Rewriter::s_pReal = fn.GetAddress();
    fn.SetAddress(reinterpret_cast<void*>(&PortGrpGetTwice));
    std::vector<_OMSYMAPIPortGroupInfo> list;
    const OMSYMAPIERROR e = m_api.PortGroupInfoByName("pg1", list);
    fn.SetAddress(Rewriter::s_pReal);
    ASSERT_EQ(OMSYMAPI_SUCCESS, e);
    ASSERT_EQ(1u, list.size());
    ASSERT_EQ(2u, list[0].dirPortList.size());
    EXPECT_EQ(list[0].dirPortList[0].uiDirNo, list[0].dirPortList[1].uiDirNo);
    EXPECT_NE(list[0].dirPortList[0].dirType, list[0].dirPortList[1].dirType);
    // The wrapper named mv1 twice in one array, so repeats within a single array are dropped as
    // well.
    EXPECT_EQ((std::vector<std::string>{"mv1"}), list[0].maskViewList);
}

}  // namespace
}  // namespace accesstest
