// The SRDF checks and the checkpoint through the remote road: a client object
// ships the request through the first descriptor's metadata; the host's
// runner plays the proxy host by building a serving object from the request,
// running the same front door on the simulated SAN and writing the answer as
// the remote-execution server does.
#include <functional>

#include "OMSYMAPIRemote.h"
#include "RemoteSupport.h"
#include "host/EvDebug.h"
#include "host/LuUtils.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace srdf_remote_test {
namespace {

using nlohmann::json;

// The name is needed twice: ProxyHost puts it into the proxy's own configuration and Scenario()
// seeds a group under it. If the two differed, the validation on the proxy would look for a group
// that the array does not have.
const char* const kGroup = "srdf_dg";

// The numbers are the simulated library's: type 0 is an R1 and 1 an R2, mode 0 is synchronous and
// 5 asynchronous, state 0x66 is synchronized and 0x6F consistent.
json Srdf(int type, int mode, int state, const std::string& remoteArray, const std::string& remoteDevice,
          long long cycle = -1) {
    json s = {{"present", true}, {"remoteSymmId", remoteArray}, {"remoteDevice", remoteDevice},
              {"type", type},    {"mode", mode},                {"pairState", state}};
    // A cycle below zero leaves the "rdfa" block out, as for the synchronous devices; cycle 0
    // would still write one.
    if (cycle >= 0) s["rdfa"] = {{"present", true}, {"cycle", cycle}};
    return s;
}

// On the proxy's array: two synchronous R1 sources (one link not in SYNC),
// an asynchronous R1 at cycle 70 and an R2 two cycles behind its R1.
json Scenario() {
    // 00A01 and 00A05 differ just in their state, so one passes the validation and the other fails
    // it. They are the group's two members because the validation compares a source's group with
    // the configured one; the cycle and checkpoint sources do without a group.
    json local = {{"symmId", kArray},
                  {"devices",
                   {{{"name", "00A01"}, {"srdf", Srdf(0, 0, 0x66, kRemoteArray, "01A01")}},
                    {{"name", "00A05"}, {"srdf", Srdf(0, 0, 0x6F, kRemoteArray, "01A05")}},
                    {{"name", "00B01"}, {"srdf", Srdf(0, 5, 0x6F, kRemoteArray, "01B01", 70)}},
                    {{"name", "00C01"}, {"srdf", Srdf(1, 5, 0x6F, kRemoteArray, "01C01", 38)}}}},
                  {"deviceGroups",
                   {{{"name", kGroup}, {"type", 1}, {"members", {{{"device", "00A01"}}, {{"device", "00A05"}}}}}}}};
    // 01C01 stands at cycle 40 and points back to 00C01, which starts at 38. The simulated R2
    // moves one cycle towards its partner after a read, so it needs this partner and its cycle to
    // arrive.
    json remote = {{"symmId", kRemoteArray},
                   {"devices",
                    {{{"name", "01A01"}},
                     {{"name", "01A05"}},
                     {{"name", "01B01"}},
                     {{"name", "01C01"}, {"srdf", Srdf(0, 5, 0x6F, kArray, "00C01", 40)}}}}};
    return {{"arrays", {local, remote}}};
}

// The proxy host: a serving object runs the front door of the request type
// and the outcome goes into the header as the server writes it.
struct ProxyHost {
    // Counts the front doors that were run, failed ones included. A request whose serving object
    // could not be initialised does not count.
    int nServed = 0;

    // Record must be the list type that belongs to the request type, since the request text is
    // read into it. The serving object, its descriptor and its utilities live for one request, so
    // nothing carries over to the next. False tells the client that the runner failed.
    template <class Record>
    bool Run(const OMSO::RemoteRequest& req, std::string& answer, const char* szFailureText,
             const std::function<OMSYMAPIERROR(OMSYMAPI&, Record&)>& door) {
        OMSO::HostSnapInfo snap("proxy");
        snap.setSnapConfigString("SMCONFIG_NAME_HOST_DEVICE_GROUP", kGroup);
        // A serving object never forwards, whatever its configuration says.
        snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
        OMSO::HostOSUtil util;
        // Together with the configured remote host above, this catches a serving object that would
        // ship its request again: the runner fails the test, and the check of remoteRequests()
        // after the call must find nothing.
        util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string&) {
            ADD_FAILURE() << "the serving object sent the request on";
            return false;
        });
        OMSYMAPI proxy;
        if (InitServing(proxy, snap, util, req.context) != 0) return false;
        const bool bAnswered = AnswerRecord<Record>(req.request, answer, [&](Record& record) {
            const OMSYMAPIERROR result = door(proxy, record);
            ++nServed;
            // The header is rewritten from the result of the door. On success a preset code or
            // text is wiped. On failure a code other than 0 and -1 is kept, and the others give
            // way to the result: validating 00A05 leaves -1, which reaches the client as 1.
            if (result == OMSYMAPI_SUCCESS) {
                record.hdr.nErrorCode = 0;
                record.hdr.sErrorString.clear();
            } else {
                if (record.hdr.nErrorCode == 0 || record.hdr.nErrorCode == -1) record.hdr.nErrorCode = result;
                // The general text is a fallback for an operation that gave no reason of its own;
                // a reason already in the header is kept.
                if (record.hdr.sErrorString.empty()) record.hdr.sErrorString = szFailureText;
            }
        });
        EXPECT_TRUE(util.remoteRequests().empty());
        return bAnswered;
    }

    // Picks the record type and the front door by the request type: "12" carries a create list,
    // "14" and "15" carry a split list. An unknown type fails the test and also returns false, so
    // the client call ends as a failed one.
    bool operator()(const OMSO::RemoteRequest& req, std::string& answer) {
        EXPECT_EQ(kProxy, req.host);
        if (req.type == "12") {
            return Run<_OMSYMAPICreateCopyParamsList>(
                req, answer, "Failed to validate SRDF configuration",
                [](OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& r) { return api.ValidateSRDFConfiguration(r); });
        }
        if (req.type == "14") {
            return Run<_OMSYMAPISplitCopyParamsList>(
                req, answer, "Failed to get SRDF/A cycle number",
                [](OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& r) { return api.GetSRDFACycleNumber(r); });
        }
        if (req.type == "15") {
            return Run<_OMSYMAPISplitCopyParamsList>(
                req, answer, "Failed to run SRDF/A checkpoint",
                [](OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& r) { return api.RDFACheckpoint(r); });
        }
        ADD_FAILURE() << "unexpected request type " << req.type;
        return false;
    }
};

// The three front doors over one pair of lists.
struct Lists {
    // Both lists travel together so that the three doors share one call signature. A door touches
    // just one of them, and Door::bCreateList tells which header holds its outcome.
    _OMSYMAPICreateCopyParamsList create;
    _OMSYMAPISplitCopyParamsList split;
};
struct Door {
    const char* op;
    const char* type;
    int level;  // of the closing failure line
    bool bCreateList;
    std::function<OMSYMAPIERROR(OMSYMAPI&, Lists&)> call;
};
// ProxyFailureComesBackInTheHeader picks the entries by index, so their order matters. The level
// differs because the validation logs its closing failure at 2 and the other two operations at 1.
const Door kDoors[] = {
    {"ValidateSRDFConfiguration", "12", 2, true,
     [](OMSYMAPI& api, Lists& l) { return api.ValidateSRDFConfiguration(l.create); }},
    {"GetSRDFACycleNumber", "14", 1, false, [](OMSYMAPI& api, Lists& l) { return api.GetSRDFACycleNumber(l.split); }},
    {"RDFACheckpoint", "15", 1, false, [](OMSYMAPI& api, Lists& l) { return api.RDFACheckpoint(l.split); }},
};

class SRDFRemoteTest : public AccessTest {
protected:
    // Order matters: the base fixture comes first, then the array and the verbose setting, and the
    // runner is in place before the client object is initialised.
    void SetUp() override {
        AccessTest::SetUp();
        Seed(Scenario());
        SetHostmod("bSymmVerboseLogging", "1");
        OMSO::HostSleep::reset();
        m_pSnap = NewSnap();
        // The lambda reaches the member through this. Handing m_proxy itself to the runner would
        // store a copy, and nServed of the member would stay at 0.
        m_util.setRemoteRunner([this](const OMSO::RemoteRequest& r, std::string& a) { return m_proxy(r, a); });
        InitRemoteClient(m_api, *m_pSnap, m_util);
    }
    // The recorded sleeps are shared by the whole test process, so they are cleared here as well
    // as in SetUp(); otherwise a later test could count them as its own.
    void TearDown() override {
        OMSO::HostSleep::reset();
        AccessTest::TearDown();
    }
    // Called after failed requests as well as served ones: whichever way a request ends, its
    // metadata must be gone from the descriptor and no password may be in the log.
    void ExpectCleanHost() {
        ExpectNoRemoteMetadata(*m_pSnap);
        ExpectNoPassword(*m_pLog);
    }
    // Level of the first captured line holding the text, -99 when none does.
    int LevelOf(const std::string& text) {
        for (const auto& r : m_pLog->records()) {
            if (r.text.find(text) != std::string::npos) return r.level;
        }
        // A value outside the levels in kDoors, so a line that was not logged fails the comparison
        // of levels instead of passing by chance.
        return -99;
    }
    // Fills one element in each list, whichever the test uses; the unused source is passed as "".
    // The cycle is the one a checkpoint waits for, while a successful cycle read overwrites it.
    static Lists Requests(const char* createSource, const char* splitSource, unsigned cycle = 0) {
        Lists l;
        _OMSYMAPICreateCopyParams c;
        c.sSourceDevName = createSource;
        l.create.paramsList.push_back(c);
        _OMSYMAPISplitCopyParams s;
        s.sSourceDevName = splitSource;
        s.sR1SymmId = kRemoteArray;
        s.sR1DevName = "01C01";
        s.nR1CycleNumber = cycle;
        l.split.paramsList.push_back(s);
        return l;
    }

    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    ProxyHost m_proxy;
    // Declared last and therefore destroyed first, before the descriptor and the utilities it was
    // initialised with.
    OMSYMAPI m_api;
};

TEST_F(SRDFRemoteTest, ValidationRunsOnTheProxyAndItsAnswerComesBack) {
    Lists l = Requests("00A01", "");
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.ValidateSRDFConfiguration(l.create)) << AllLines(*m_pLog);
    ASSERT_EQ(1u, l.create.paramsList.size());
    EXPECT_EQ(SYMAPI_RDF_MODE_SYNC, l.create.paramsList[0].eSRDFMode);
    EXPECT_EQ("01A01", l.create.paramsList[0].sRemoteSymDevName);
    EXPECT_EQ(kRemoteArray, l.create.paramsList[0].sRemoteSymmId);
    EXPECT_EQ(0, l.create.hdr.nErrorCode);
    EXPECT_EQ("", m_api.GetRemoteSymmId()) << "the proxy does not change the caller's engine context";
    EXPECT_EQ(1, m_proxy.nServed);
    // The device was read on kArray, the proxy's local array, which shows that the serving object
    // worked in the context shipped with the request.
    EXPECT_EQ(kArray, Calls("SymDevShow").at(0)["args"].value("symid", ""));
    EXPECT_TRUE(m_pLog->contains("Sending remote execute request [OMSYMAPI_REQ_TYPE_VAL_SRDF_CONFIG]"));
    std::vector<std::string> steps;
    for (const auto& c : EvDebug::debugBreakCalls()) steps.push_back(c.step);
    // The whole vector is compared, so the order counts and a further step would fail too: the
    // client enters the remote road, sends, and the serving object then takes the local road.
    EXPECT_EQ((std::vector<std::string>{"ValidateSRDFConfigurationRemote", "RemoteExecute",
                                        "ValidateSRDFConfigurationLocal"}),
              steps);
    ExpectCleanHost();
}

TEST_F(SRDFRemoteTest, CycleNumberAndCheckpointRunOnTheProxy) {
    Lists l = Requests("", "00B01");
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.GetSRDFACycleNumber(l.split)) << AllLines(*m_pLog);
    EXPECT_EQ(70u, l.split.paramsList.at(0).nR1CycleNumber);

    // The R2 is two cycles behind: the proxy pauses twice before it arrives.
    Lists c = Requests("", "00C01", 40);
    // 00C01 shows 38, 39 and 40 on three reads, and the third meets the requested 40. That gives
    // two pauses, and with the read of 00B01 before it four device reads.
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.RDFACheckpoint(c.split)) << AllLines(*m_pLog);
    EXPECT_EQ(2u, OMSO::HostSleep::calls().size());
    EXPECT_EQ(4u, Calls("SymDevShow").size()) << "one cycle read, three checkpoint attempts";
    EXPECT_EQ(2, m_proxy.nServed);
    EXPECT_EQ((std::vector<std::string>{"14", "15"}),
              (std::vector<std::string>{m_util.remoteRequests().at(0).type, m_util.remoteRequests().at(1).type}));
    ExpectCleanHost();
}

TEST_F(SRDFRemoteTest, ProxyFailureComesBackInTheHeader) {
    const struct {
        const Door& door;
        Lists lists;
        int code;
        const char* text;
    } cases[] = {
        // Each operation writes its own reason (a failed library call with
        // its code and symbol). A code of -1 becomes the operation's result.
        {kDoors[0], Requests("00A05", ""), 1, "SRDF Sync link is not in SYNC State"},
        {kDoors[1], Requests("", "00C01"), 1, "Source device [00C01] is not an R1 device"},
        {kDoors[2], Requests("", "00FFF", 5), 2,
         "Failed to get properties of R2 device [00FFF]. Error [90004: SYMAPI_C_DEVICE_NOT_FOUND[The device is not "
         "known]]"},
    };
    // The element is copied because the call writes into its lists and the table is const. The
    // door member is a reference and still points into kDoors.
    for (auto c : cases) {
        SCOPED_TRACE(c.door.op);
        m_pLog->clear();
        // The client returns the general failure even where the proxy's code is 2. The finer code
        // and the text are found in the header alone.
        EXPECT_EQ(OMSYMAPI_FAILURE, c.door.call(m_api, c.lists));
        const _VMAXMsgHdr& hdr = c.door.bCreateList ? c.lists.create.hdr : c.lists.split.hdr;
        EXPECT_EQ(c.code, hdr.nErrorCode);
        EXPECT_EQ(c.text, hdr.sErrorString);
        const std::string line = "Remote Execute failed. Error Code [" + std::to_string(c.code) +
                                 "], Error String [" + c.text + "]";
        EXPECT_EQ(c.door.level, LevelOf(line)) << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains(std::string("OMSYMAPI::") + c.door.op, line));
        ExpectCleanHost();
    }
}

// Three ways to get no usable answer, tried on each door. In all of them the caller's list must
// come back as it was sent, with the header at its preset -1 and "Default error".
TEST_F(SRDFRemoteTest, UnservedRequestsLeaveThePresetHeader) {
    const struct {
        const char* what;
        std::function<bool(const OMSO::RemoteRequest&, std::string&)> runner;
        const char* line;  // after "<Op>" or alone
        bool withOp;
    } runners[] = {
        {"runner fails", [](const OMSO::RemoteRequest&, std::string&) { return false; },
         " failed. Error Code [1], Error String [Failed to remote execute]", true},
        {"answer does not read",
         [](const OMSO::RemoteRequest&, std::string& a) {
             a = "<truncated";
             return true;
         },
         "Error String [Failed to deserialize params]", false},
        // The request comes back as it was sent: nobody served it.
        {"echoed request",
         [](const OMSO::RemoteRequest& r, std::string& a) {
             a = r.request;
             return true;
         },
         "Remote Execute failed. Error Code [-1], Error String [Default error]", false},
    };
    for (const auto& door : kDoors) {
        for (const auto& r : runners) {
            SCOPED_TRACE(std::string(door.op) + ": " + r.what);
            m_pLog->clear();
            // Replaces the proxy set up by the fixture, which is why nServed and the library
            // journal must still be empty at the end.
            m_util.setRemoteRunner(r.runner);
            Lists l = Requests("00A01", "00B01", 7);
            EXPECT_EQ(OMSYMAPI_FAILURE, door.call(m_api, l));
            const _VMAXMsgHdr& hdr = door.bCreateList ? l.create.hdr : l.split.hdr;
            // The header keeps -1 even when the runner fails, although the log line of that case
            // reports code 1.
            EXPECT_EQ(-1, hdr.nErrorCode);
            EXPECT_EQ("Default error", hdr.sErrorString);
            EXPECT_EQ("00A01", l.create.paramsList.at(0).sSourceDevName);
            // The 7 set in the request serves as a mark: an answer merged by mistake would change
            // it.
            EXPECT_EQ(7u, l.split.paramsList.at(0).nR1CycleNumber);
            // With withOp the line starts with the operation, as in "RDFACheckpoint failed. Error
            // Code [1], ..."; the other two lines are the same for each door.
            const std::string line = r.withOp ? door.op + std::string(r.line) : r.line;
            EXPECT_EQ(door.level, LevelOf(line)) << AllLines(*m_pLog);
            ExpectCleanHost();
        }
    }
    EXPECT_TRUE(Calls("SymDevShow").empty());
    EXPECT_EQ(0, m_proxy.nServed);
}

}  // namespace
}  // namespace srdf_remote_test
}  // namespace accesstest
