// The remote road: a client object ships Sync requests through the first
// descriptor's metadata; the host's runner plays the proxy host by building a
// serving object from the request, running it and writing the answer.
#include <climits>

#include "OMSYMAPIRemote.h"
#include "RemoteSupport.h"
#include "host/EvDebug.h"
#include "host/OMPlatformInfo.h"

namespace accesstest {
namespace {

// What the proxy host's request handler does with a SYNC request.
struct ProxySide {
    int nForcedError = 0;          // non-zero: the proxy reports this failure
    std::string sForcedText;
    int nServed = 0;
    // With false the runner returns before it reads the request, so nServed stays as it was and
    // the answer string is not touched.
    bool bReturn = true;           // the host's remote-run result
    bool bEmptyAnswer = false;

    // The two early exits come before a serving object exists, so a refused or empty run leaves no
    // SymSync call in the journal. TransportFailuresKeepThePresetHeader relies on that when it
    // expects none.
    bool operator()(const OMSO::RemoteRequest& req, std::string& answer) {
        if (!bReturn) return false;
        if (bEmptyAnswer) {
            answer.clear();
            return true;
        }
        // The request type arrives as text. It is the same 10 that the client logs for metadata 61
        // in the first test.
        EXPECT_EQ(kProxy, req.host);
        EXPECT_EQ("10", req.type);
        // A new serving object is built for each request and learns the client's settings from the
        // context text alone. It is declared after the descriptor and the utility object it works
        // on, so it is destroyed before them.
        OMSO::HostSnapInfo snap("proxy");
        OMSO::HostOSUtil util;
        OMSYMAPI proxy;
        if (InitServing(proxy, snap, util, req.context) != 0) return false;
        return AnswerRecord<_OMSYMAPISyncParams>(req.request, answer, [&](_OMSYMAPISyncParams& sync) {
            // The sync runs even when a failure is to be forced. The header is written afterwards,
            // so a forced code hides the real result, while without one the real result goes back
            // with an empty text.
            const OMSYMAPIERROR result = proxy.Sync(sync);
            ++nServed;
            sync.hdr.nErrorCode = nForcedError != 0 ? nForcedError : result;
            sync.hdr.sErrorString = nForcedError != 0 ? sForcedText : "";
            // The suffix is added after the run, so it can't affect the key lookup. It lets the
            // client side tell the returned record from its own request, which would otherwise
            // look the same.
            sync.sSyncRegKey += "-served";
        });
    }
};

class RemoteTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        Seed({{"arrays", {{{"symmId", kArray}}}}});
        // This holds for every test of the fixture, so the expected trace lines and the checks for
        // the password are both made with the switch on.
        SetHostmod("bSymmVerboseLogging", "1");
        m_pSnap = NewSnap();
        // The lambda looks at m_proxy when a request arrives, not now, so a test can still change
        // the proxy's behaviour after SetUp. Tests that need another answer replace the whole
        // runner.
        m_util.setRemoteRunner([this](const OMSO::RemoteRequest& r, std::string& a) { return m_proxy(r, a); });
        InitRemoteClient(m_api, *m_pSnap, m_util);
    }
    void ExpectMetadataCleared() { ExpectNoRemoteMetadata(*m_pSnap); }
    void ExpectNoPasswordLogged() { ExpectNoPassword(*m_pLog); }
    _OMSYMAPISyncParams Request(OMSYMAPISyncType type = OMSYMAPI_SYNCTYPE_DEV_STATUS) {
        _OMSYMAPISyncParams p;
        p.eOMSyncType = type;
        // The fixture sets no host value for this key, so the type asked for is the one that
        // reaches SymSync: the default, OMSYMAPI_SYNCTYPE_DEV_STATUS, arrives there as 6.
        p.sSyncRegKey = "bSymmSyncBeforeRecon";
        return p;
    }

    // Members are destroyed in reverse order, so m_api goes first, then the utility object whose
    // runner uses m_proxy, and the descriptor last. Keep this order, since m_api is initialised
    // with both the descriptor and the utility object.
    std::unique_ptr<OMSO::HostSnapInfo> m_pSnap;
    OMSO::HostOSUtil m_util;
    ProxySide m_proxy;
    OMSYMAPI m_api;
};

TEST_F(RemoteTest, ProxyRunsTheSyncAndTheAnswerReplacesTheRecord) {
    _OMSYMAPISyncParams params = Request();
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.Sync(params)) << AllLines(*m_pLog);
    EXPECT_EQ(1, m_proxy.nServed);
    EXPECT_EQ(0, params.hdr.nErrorCode);
    EXPECT_EQ("", params.hdr.sErrorString);
    EXPECT_EQ("bSymmSyncBeforeRecon-served", params.sSyncRegKey) << "the proxy's record came back";
    EXPECT_EQ(0, m_api.m_nLastError);

    // The proxy ran the operation locally with the client's type and array.
    auto syncs = Calls("SymSync");
    ASSERT_EQ(1u, syncs.size());
    // The fallback -1 is no sync type, so a call journaled without the argument fails here instead
    // of passing by chance.
    EXPECT_EQ(6, syncs[0]["args"].value("syncType", -1));
    EXPECT_EQ(kArray, syncs[0]["args"].value("symid", ""));

    // The request travelled with the password in the context, and the
    // metadata is gone afterwards.
    ASSERT_EQ(1u, m_util.remoteRequests().size());
    EXPECT_NE(std::string::npos, m_util.remoteRequests()[0].context.find(kPassword));
    ExpectMetadataCleared();
    ExpectNoPasswordLogged();

    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RemoteExecute",
                                 "Sending remote execute request [OMSYMAPI_REQ_TYPE_SYNC] to [proxy.example]"));
    EXPECT_TRUE(m_pLog->contains("RemoteExecute", "Setting MetaData - Type [91] "));
    EXPECT_TRUE(m_pLog->contains("Setting MetaData - Type [61] MetaData [10]"));
    EXPECT_TRUE(m_pLog->contains("Setting MetaData - Type [60] MetaData ["));
    EXPECT_TRUE(m_pLog->contains("Structure before serialize ["));
    EXPECT_TRUE(m_pLog->contains("Structure after deserialize ["));
    EXPECT_TRUE(m_pLog->contains("Received remote execute response [OMSYMAPI_REQ_TYPE_SYNC] from [proxy.example]"));

    std::vector<std::string> steps;
    // Client and proxy run in one process, so the steps of both objects land in the same list.
    // SyncLocal comes last because the proxy's own run happens while the client is still inside
    // RemoteExecute. Other markers are left out of the comparison.
    for (const auto& c : EvDebug::debugBreakCalls()) {
        if (c.marker == "/tmp/SymmDebugOMSYMAPI") steps.push_back(c.step);
    }
    EXPECT_EQ((std::vector<std::string>{"SyncRemote", "RemoteExecute", "SyncLocal"}), steps);
}

TEST_F(RemoteTest, ProxyFailureComesBackInTheHeader) {
    // Here the transport works and only the operation fails. The answer is therefore read into the
    // record, and its header carries the proxy's code and text in place of the preset -1 and
    // "Default error".
    m_proxy.nForcedError = 62036;
    m_proxy.sForcedText = "Database locked";
    _OMSYMAPISyncParams params = Request();
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.Sync(params));
    EXPECT_EQ(62036, params.hdr.nErrorCode);
    EXPECT_EQ("Database locked", params.hdr.sErrorString);
    EXPECT_TRUE(m_pLog->contains("Remote operation failed with Error [62036] [Database locked]"));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Sync",
                                 "Remote Execute failed. Error Code [62036], Error String [Database locked]"));
    ExpectMetadataCleared();
    ExpectNoPasswordLogged();
}

TEST_F(RemoteTest, TransportFailuresKeepThePresetHeader) {
    // Both rows end with the same preset header and last error 1, but on different paths. In the
    // first the runner returns false. In the second it returns true with no text, so the run
    // counts as done and the size of 0 is what gets refused.
    const struct {
        const char* what;
        bool bReturn;
        bool bEmpty;
        const char* line;
    } cases[] = {
        // The host refuses: metadata 60 still holds the request, which is read
        // back, but the result is a failure and the record is not read.
        {"runner false", false, false, "Sync failed. Error Code [1], Error String [Failed to remote execute]"},
        {"empty answer", true, true, "Received invalid buffer size[0] Result["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows expect the line "Failed to remote execute. Error [1]". Without this clearing,
        // the line left by the first row would satisfy the second.
        m_pLog->clear();
        m_proxy.bReturn = c.bReturn;
        m_proxy.bEmptyAnswer = c.bEmpty;
        _OMSYMAPISyncParams params = Request();
        EXPECT_EQ(OMSYMAPI_FAILURE, m_api.Sync(params));
        EXPECT_EQ(-1, params.hdr.nErrorCode);
        EXPECT_EQ("Default error", params.hdr.sErrorString);
        EXPECT_EQ("bSymmSyncBeforeRecon", params.sSyncRegKey);
        EXPECT_EQ(1, m_api.m_nLastError);
        EXPECT_TRUE(m_pLog->contains(c.line)) << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains("Failed to remote execute. Error [1]"));
        ExpectMetadataCleared();
        ExpectNoPasswordLogged();
    }
    EXPECT_TRUE(Calls("SymSync").empty());
}

TEST_F(RemoteTest, AnswerThatDoesNotReadIsATransportFailure) {
    m_util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string& answer) {
        // The text is not empty, so it passes the size check that stops an empty answer, and the
        // failure comes only when the record is read from it. The test takes the error code from
        // m_nLastError instead of fixing a number, and then expects that same code in the log
        // line.
        answer = "uiMsgVersion=1\nnonsense\n";
        return true;
    });
    _OMSYMAPISyncParams params = Request();
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.Sync(params));
    EXPECT_NE(0, m_api.m_nLastError);
    EXPECT_TRUE(m_pLog->contains("Failed to deserialize params. Error ["));
    EXPECT_TRUE(m_pLog->contains("Sync failed. Error Code [" + std::to_string(m_api.m_nLastError) +
                                 "], Error String [Failed to deserialize params]"));
    ExpectMetadataCleared();
}

// A descriptor whose size query, once the proxy has answered, reports what
// no answer can be.
class HugeSizeSnap : public OMSO::HostSnapInfo {
public:
    using OMSO::HostSnapInfo::getMetadataBlob;
    // The answer is fetched in two calls: one with a null buffer asks for the size, the next one
    // reads. Once bAnswered is set, the size query for 60 succeeds with UINT_MAX, and a later read
    // is counted before it goes to the base class. Other ids, and all calls before the answer,
    // behave normally.
    int getMetadataBlob(int id, char* buffer, unsigned int* length) override {
        if (bAnswered && id == 60 && length != nullptr) {
            if (buffer == nullptr) {
                *length = UINT_MAX;
                return 0;
            }
            ++nBufferReads;
        }
        return OMSO::HostSnapInfo::getMetadataBlob(id, buffer, length);
    }
    bool bAnswered = false;
    int nBufferReads = 0;
};

TEST_F(RemoteTest, AbsurdResponseSizeIsRefusedWithoutAllocating) {
    // The test needs its own descriptor type, so it builds a separate utility object and client
    // and leaves the fixture's unused. The descriptor is registered as the first one because the
    // request travels through that one's metadata.
    HugeSizeSnap snap;
    snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
    OMSO::HostOSUtil util;
    util.setFirstDescriptor(&snap);
    util.setRemoteRunner([&snap](const OMSO::RemoteRequest&, std::string& answer) {
        answer = "anything";
        // Setting the flag inside the runner leaves the sending half undisturbed: the request is
        // stored through the normal base class code, and only the fetch of the answer meets the
        // false size.
        snap.bAnswered = true;
        return true;
    });
    OMSYMAPI api;
    _OMSYMAPIInitParams params;
    params.pSnapInfo = &snap;
    params.pOSUtil = &util;
    params.context.sSymmId = kArray;
    ASSERT_EQ(0, api.Initialize(params, nullptr));
    std::string response = "kept";
    EXPECT_EQ(OMSYMAPI_FAILURE, api.RemoteExecute("ctx", "req", response, OMSYMAPI_REQ_TYPE_SYNC));
    EXPECT_EQ("kept", response);
    EXPECT_EQ(0, snap.nBufferReads) << "no read into a buffer of the reported size";
    // UINT_MAX is 4294967295 for a 32-bit unsigned int. Result 0 means that the query itself
    // reported success, so the size alone is the ground for refusal.
    EXPECT_TRUE(m_pLog->contains("Received invalid buffer size[4294967295] Result[0]"));
    // The refusal must still clear all three entries, or the context and the request would stay on
    // the descriptor.
    for (int id : {91, 61, 60}) EXPECT_FALSE(snap.metadata(id).has_value());
}

TEST_F(RemoteTest, RequestTypesOutsideTheTableAreNeverSent) {
    // The values probe both ends: -1 lies below the table, 16 and 99 lie above it. The checks
    // after the loop show that no value led to a request or left metadata behind.
    for (int type : {-1, 16, 99}) {
        std::string response;
        EXPECT_EQ(OMSYMAPI_FAILURE,
                  m_api.RemoteExecute("ctx", "req", response, static_cast<_RemoteReqType>(type)));
    }
    EXPECT_TRUE(m_util.remoteRequests().empty());
    EXPECT_TRUE(m_pSnap->allMetadata().empty());
}

TEST_F(RemoteTest, ContextTextIsNeverLoggedEvenVerbose) {
    // The raw road: the context text given to RemoteExecute is in no line.
    const std::string context = std::string("sSMISPwd=") + kPassword + "\n";
    std::string response;
    m_util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string& answer) {
        answer = "answer-text";
        return true;
    });
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_api.RemoteExecute(context, "request-text", response, OMSYMAPI_REQ_TYPE_MAP));
    EXPECT_EQ("answer-text", response);
    // "answer-text" has 11 characters and "request-text" has 12, so 11 can only be the length of
    // the answer, with no terminator counted. The same 11 has to appear as the calculated and as
    // the received size.
    EXPECT_TRUE(m_pLog->contains("Received Response-[11]-[answer-text]"));
    EXPECT_TRUE(m_pLog->contains("Calculated Buffer Size-[11]"));
    EXPECT_TRUE(m_pLog->contains("Received Response Buffer Size-[11] ResCode-[0]"));
    ExpectNoPasswordLogged();
    ExpectMetadataCleared();
}

// The host refuses the run but metadata 60 still holds text: that text is
// the response, and the result is still a failure.
TEST_F(RemoteTest, RefusedRunStillReadsTheResponseAndFails) {
    m_util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string&) { return false; });
    std::string response = "before";
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.RemoteExecute("ctx", "request-text", response, OMSYMAPI_REQ_TYPE_SYNC));
    // The request was stored under 60 before the run and the runner wrote nothing over it, so the
    // caller gets its own request back. A caller must check the result before it uses the
    // response.
    EXPECT_EQ("request-text", response);
    EXPECT_TRUE(m_pLog->contains("Received remote execute response [OMSYMAPI_REQ_TYPE_SYNC] from [proxy.example]"));
    ExpectMetadataCleared();
}

// An object serving a received request never forwards it again, even when
// its own configuration names a proxy host.
TEST_F(RemoteTest, ServingObjectRunsLocallyDespiteAConfiguredProxy) {
    auto snap = NewSnap("served");
    snap->setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
    OMSO::HostOSUtil util;
    // The runner exists only to fail the test if it is reached. The empty request list and
    // metadata checked at the end show the same from the host's side.
    util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string&) {
        ADD_FAILURE() << "a serving object sent a request on";
        return false;
    });
    OMSYMAPI served;
    ASSERT_EQ(0, InitLocal(served, *snap, util, nullptr, true));
    // This is checked before the sync because the descriptor does name a proxy host: the serving
    // flag passed to InitLocal has to win over that setting.
    ASSERT_FALSE(served.RunsRemotely());
    ClearJournal();

    _OMSYMAPISyncParams params = Request(OMSYMAPI_SYNCTYPE_BCV_DATA);
    params.sSyncRegKey.clear();
    EXPECT_EQ(OMSYMAPI_SUCCESS, served.Sync(params));
    auto syncs = Calls("SymSync");
    ASSERT_EQ(1u, syncs.size());
    // OMSYMAPI_SYNCTYPE_BCV_DATA is 2 and arrives unchanged, as the request names no key that
    // could override it.
    EXPECT_EQ(2, syncs[0]["args"].value("syncType", -1));
    EXPECT_TRUE(util.remoteRequests().empty());
    EXPECT_TRUE(snap->allMetadata().empty());
}

TEST_F(RemoteTest, UninitialisedClientFailsWithoutTouchingTheHost) {
    OMSYMAPI api;
    _OMSYMAPISyncParams params = Request();
    EXPECT_EQ(OMSYMAPI_SUCCESS, api.Sync(params)) << "no proxy configured: the local road, which goes on";
    // The field is set directly because Initialize is never called on this object. That alone
    // moves the same request from the local road to the remote one, where the missing
    // initialisation is an error.
    api.m_snapConfig.sSymmRemoteMA = kProxy;
    EXPECT_EQ(OMSYMAPI_FAILURE, api.Sync(params));
    EXPECT_TRUE(m_pLog->contains("Sync failed. Error Code [4], Error String [SYMAPI is not initialized]"));
    EXPECT_TRUE(m_util.remoteRequests().empty());
}


// ---------------------------------------------------------------------------
// Every request type with lists that goes remote: the answer replaces the
// request whole, however many list items (nested ones included) the request
// held before it travelled.

_OMSYMAPIDirPortInfo Port(std::uint32_t dir, std::uint32_t port) {
    _OMSYMAPIDirPortInfo p;
    p.uiDirNo = dir;
    p.uiPortNo = port;
    p.dirType = SYMAPI_DIRTYPE_FA;
    return p;
}

// Fills a record with `n` items in each of its lists; `tag` makes the texts
// of the request and the answer differ.
void Fill(_OMSYMAPIMapParams& r, int n, const std::string& tag) {
    r.sTargetDevName = tag + "-0A1";
    for (int i = 0; i < n; ++i) {
        r.HBAList.push_back(tag + "-hba" + std::to_string(i));
        // With n = 2 the pairs are 7/0 and 8/1, with n = 1 just 7/0. These entries carry no tag,
        // so the first one is equal in request and answer, and an answer appended to the request
        // would show only as 1 + 2 = 3 items.
        r.path.dirPortList.push_back(Port(7 + i, static_cast<std::uint32_t>(i)));
        r.path.HBAList.push_back(tag + "-pathhba" + std::to_string(i));
    }
    r.path.sPhysicalName = tag + "-/dev/sdq";
}
template <class List>
void FillList(List& r, int n, const std::string& tag) {
    for (int i = 0; i < n; ++i) {
        // The item type is taken from the list itself, so this one template fills all five records
        // that have a paramsList.
        typename decltype(r.paramsList)::value_type e;
        e.nSnapInfoIndex = i;
        e.sSymmId = kArray;
        e.sSourceDevName = tag + "-src" + std::to_string(i);
        e.sTargetDevName = tag + "-tgt" + std::to_string(i);
        r.paramsList.push_back(e);
    }
}
void Fill(_OMSYMAPICreateCopyParamsList& r, int n, const std::string& tag) {
    FillList(r, n, tag);
    // The nested lists get n items per entry. An answer with n = 2 has the counts {2, 2, 2}, a
    // request with n = 1 has {1, 1}.
    for (auto& e : r.paramsList) {
        for (int i = 0; i < n; ++i) e.restrictActiveSnapDevs.push_back(tag + "-restrict" + std::to_string(i));
    }
}
// These thin overloads give every record type the same Fill call, which the typed tests need
// because they know the record only as TypeParam.
void Fill(_OMSYMAPISplitCopyParamsList& r, int n, const std::string& tag) { FillList(r, n, tag); }
void Fill(_OMSYMAPIDeleteCopyParamsList& r, int n, const std::string& tag) { FillList(r, n, tag); }
void Fill(_OMSYMAPIRestoreCopyParamsList& r, int n, const std::string& tag) { FillList(r, n, tag); }
void Fill(_OMSYMAPIRestoreCleanupParamsList& r, int n, const std::string& tag) { FillList(r, n, tag); }

// Items in the lists of a record, nested lists counted separately.
std::vector<std::size_t> Counts(const _OMSYMAPIMapParams& r) {
    return {r.HBAList.size(), r.path.dirPortList.size(), r.path.HBAList.size()};
}
std::vector<std::size_t> Counts(const _OMSYMAPICreateCopyParamsList& r) {
    // The braces make a vector of one element that holds the size. Parentheses would make that
    // many zeros instead.
    std::vector<std::size_t> v{r.paramsList.size()};
    for (const auto& e : r.paramsList) v.push_back(e.restrictActiveSnapDevs.size());
    return v;
}
// Overload resolution prefers the plain functions above when they match equally well, so the map
// and create-copy records keep their nested counts and the other lists come here.
template <class List>
std::vector<std::size_t> Counts(const List& r) {
    return {r.paramsList.size()};
}

// The base fixture is reached through a template, so the typed tests have to write this-> before
// its members for the names to be found.
template <class Record>
class RemoteAnswerTest : public RemoteTest {};

using ListRecords = ::testing::Types<_OMSYMAPIMapParams, _OMSYMAPICreateCopyParamsList, _OMSYMAPISplitCopyParamsList,
                                     _OMSYMAPIDeleteCopyParamsList, _OMSYMAPIRestoreCopyParamsList,
                                     _OMSYMAPIRestoreCleanupParamsList>;
TYPED_TEST_SUITE(RemoteAnswerTest, ListRecords);

TYPED_TEST(RemoteAnswerTest, AnswerWithMoreItemsReplacesTheRequestExactly) {
    TypeParam answer;
    Fill(answer, 2, "answer");
    std::string sRequestSeen;
    // The runner holds references to locals of this test and stays in m_util, so it must not be
    // called after the test body has ended.
    this->m_util.setRemoteRunner([&](const OMSO::RemoteRequest& req, std::string& text) {
        // The proxy reads the request as it was sent, then answers.
        return AnswerRecord<TypeParam>(req.request, text, [&](TypeParam& received) {
            dumpContents(received, sRequestSeen);
            // The header is replaced along with the lists. The preset -1 that travelled with the
            // request therefore does not come back as a failure.
            received = answer;
        });
    });

    TypeParam record;
    Fill(record, 1, "request");
    std::string sRequest;
    dumpContents(record, sRequest);
    // All record types are sent under the map request type. That works because the runner reads
    // the text as TypeParam and does not look at req.type.
    ASSERT_EQ(OMSYMAPI_SUCCESS,
              OMSYMAPIRemoteRequest(this->m_api, "Op", "OMSYMAPI::Op", record, OMSYMAPI_REQ_TYPE_MAP))
        << AllLines(*this->m_pLog);

    // The request travelled as it was (with the preset header) ...
    EXPECT_NE(std::string::npos, sRequestSeen.find("request-")) << sRequestSeen;
    // ... and the record now holds exactly the answer: 2 items wherever the
    // answer had 2, not the request's item plus the answer's.
    EXPECT_EQ(Counts(answer), Counts(record));
    std::string sAnswer, sRecord;
    dumpContents(answer, sAnswer);
    dumpContents(record, sRecord);
    // Equal counts would not notice an old text left in an item, so the full dumps are compared as
    // well.
    EXPECT_EQ(sAnswer, sRecord);
    EXPECT_EQ(std::string::npos, sRecord.find("request-")) << sRecord;
}

TYPED_TEST(RemoteAnswerTest, AnswerThatDoesNotReadLeavesTheRequestWithThePresetHeader) {
    this->m_util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string& text) {
        text = "<truncated";
        return true;
    });
    TypeParam record;
    Fill(record, 1, "request");
    const std::vector<std::size_t> before = Counts(record);
    EXPECT_EQ(OMSYMAPI_FAILURE,
              OMSYMAPIRemoteRequest(this->m_api, "Op", "OMSYMAPI::Op", record, OMSYMAPI_REQ_TYPE_MAP));
    // An unreadable answer must not empty or extend the lists. Only the header differs from what
    // the caller filled in.
    EXPECT_EQ(before, Counts(record));
    EXPECT_EQ(-1, record.hdr.nErrorCode);
    EXPECT_EQ("Default error", record.hdr.sErrorString);
}

}  // namespace
}  // namespace accesstest
