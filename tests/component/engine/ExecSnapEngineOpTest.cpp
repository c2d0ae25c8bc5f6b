// The proxy host's entry point symm_execSnapEngineOp on the simulated SAN: a
// descriptor carrying a client's engine context, request type and request,
// as the host hands them over, and the answer read back from metadata 60 the
// way a client reads it.
#include <memory>
#include <string>
#include <vector>

#include "DoorsFixture.h"
#include "engine/SymmEntryPoints.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"

namespace accesstest {
namespace {

const char* const kPassword = "Srv-Pa55_w0rd";

// The codec is handed out through a raw pointer reference and owned by the caller from then on.
// The check is an EXPECT because gtest's ASSERT macros need a function returning void.
std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> NewCodec() {
    OMSO::VMAX::OMSOFxOMSYMAPIMsgs* codec = nullptr;
    EXPECT_EQ(0, OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(codec, 0));
    return std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs>(codec);
}

// Turns a record into the text form that travels in the descriptors' metadata. The serializer also
// yields a record name, which is dropped here, as the entry point gets the request's kind from
// metadata 61.
template <class Record>
std::string Encode(const Record& record) {
    auto codec = NewCodec();
    OMSO::OMSOBuffer name, out;
    EXPECT_EQ(0, codec->serialize(record, name, out));
    return out.getBufferString();
}

// The reverse of Encode. A failed read is reported together with the text, but the function still
// returns a record, so the checks that follow in the test may then fail as well.
template <class Record>
Record Decode(const std::string& text) {
    auto codec = NewCodec();
    Record record;
    OMSO::OMSOBuffer in(text.c_str());
    EXPECT_EQ(0, codec->deserialize(in, record)) << text;
    return record;
}

// The header a client presets before sending.
template <class Record>
Record Preset(Record record) {
    // The entry point must overwrite both values on success. If an answer still showed -1 or this
    // text, the header would have come back as it was sent.
    record.hdr.nErrorCode = -1;
    record.hdr.sErrorString = "Default error";
    return record;
}

// Stands in for the host on the proxy side. The first of two descriptors carries everything: array
// information, the engine context in metadata 91, the request type in 61 and the request in 60.
// Serve runs the entry point, and the answer is then read from 60, where it has taken the
// request's place. The second descriptor carries nothing and shows whether a failure marks the
// entire batch.
class ExecSnapEngineOpTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        SetHostmod("bSymmVerboseLogging", "1");
        for (int i = 0; i < 2; ++i) {
            m_snaps.push_back(NewSnap("remote" + std::to_string(i)));
            m_ptrs.push_back(m_snaps.back().get());
        }
        // The password is put both here and in the engine context, so ExpectNoPassword guards the
        // logging of either source.
        First().setArrayInfo(kArray, std::string("{arrayId:") + kArray +
                                         ",engineId:28,hostName:smis1,hostUserName:admin,hostPassword:" + kPassword +
                                         "}");
        First().selectArray(kArray);
        _OMSYMAPIContext context;
        context.sSymmId = kArray;
        context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
        context.sSMISHost = "smis1";
        context.sSMISUser = "admin";
        context.sSMISPwd = kPassword;
        First().setMetadata(91, Encode(context).c_str());
        m_os.setJobId(31);
        // Drops the calls recorded during set-up, so Calls lists what the test itself causes.
        ClearJournal();
    }

    OMSO::HostSnapInfo& First() { return *m_snaps[0]; }

    // Runs the entry point with the request under the type text (null: no
    // metadata 61); the result.
    int Serve(const char* type, const std::string& request) {
        // A null type leaves metadata 61 untouched and does not remove it. A test that has served
        // before must clear it itself to get a request without a type.
        if (type != nullptr) First().setMetadata(61, type);
        First().setMetadataBlob(60, request.c_str());
        // The log is emptied before the call, so a message found afterwards belongs to this
        // request. It also means that Log and ExpectNoPassword look at the latest call alone.
        m_pLog->clear();
        return symm_execSnapEngineOp(m_ptrs.data(), static_cast<short>(m_ptrs.size()), &m_os);
    }
    // The placeholder keeps absent metadata apart from an empty answer, a difference several tests
    // rely on.
    std::string Answer() { return First().metadata(60).value_or("<none>"); }
    std::string Log() { return AllLines(*m_pLog); }
    void ExpectNoPassword() { EXPECT_EQ(std::string::npos, Log().find(kPassword)) << Log(); }

    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> m_snaps;
    std::vector<OMSO::SnapInfo*> m_ptrs;
    OMSO::HostOSUtil m_os;
};

// The request is a valid synchronisation in each case, so the type alone decides that nothing
// runs. The entry point still returns 0, leaves the descriptors unmarked and replaces the request
// with an empty answer.
TEST_F(ExecSnapEngineOpTest, TypesWithoutAnOperationStoreAnEmptyAnswer) {
    _OMSYMAPISyncParams sync;
    sync.eOMSyncType = OMSYMAPI_SYNCTYPE_DEV_STATUS;
    const std::string request = Encode(Preset(sync));
    const struct {
        const char* type;  // null: no metadata 61
        // The number as the log shows it. Text that is no number and a missing type both read as 0
        // and so take the name for 0, while 16 and -1 keep their value and are named unknown.
        int logged;
        const char* name;
    } cases[] = {
        {"13", 13, "OMSYMAPI_REQ_TYPE_FIND_REM_SYMM"},
        {"0", 0, "OMSYMAPI_REQ_TYPE_NONE"},
        {"16", 16, "OMSYMAPI_REQ_TYPE_UNKNOWN"},
        {"-1", -1, "OMSYMAPI_REQ_TYPE_UNKNOWN"},
        {"abc", 0, "OMSYMAPI_REQ_TYPE_NONE"},
        {"1234", 0, "OMSYMAPI_REQ_TYPE_NONE"},  // longer than the type's buffer: reads as missing
        {nullptr, 0, "OMSYMAPI_REQ_TYPE_NONE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "missing");
        // Serve does not remove a type when given null, so without this the last case would run
        // with the type of the case before it.
        First().setMetadata(61, nullptr);
        EXPECT_EQ(0, Serve(c.type, request));
        EXPECT_EQ("", Answer());
        EXPECT_TRUE(m_pLog->contains("Received Unknown Request Type [" + std::to_string(c.logged) + "]")) << Log();
        EXPECT_TRUE(m_pLog->contains(std::string("Received remote execute request [") + c.name + "]"));
        EXPECT_TRUE(m_pLog->contains(std::string("Completed remote execute request [") + c.name + "]"));
        for (const auto& s : m_snaps) EXPECT_EQ(0, s->status());
    }
    EXPECT_TRUE(Calls("SymSync").empty());
}

TEST_F(ExecSnapEngineOpTest, SyncRunsLocallyAndAnswersWithTheRequestsFields) {
    // The proxy names itself as proxy host: serving, it still runs locally.
    First().setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", "proxy.example");
    _OMSYMAPISyncParams sync;
    sync.eOMSyncType = OMSYMAPI_SYNCTYPE_DEV_STATUS;
    sync.sSyncRegKey = "bSymmSyncBeforeRecon";
    // A field given an arbitrary value, to show that the answer is the request's record sent back
    // and not a fresh one.
    sync.sReserveField1 = "kept";
    ASSERT_EQ(0, Serve("10", Encode(Preset(sync))));
    const auto answer = Decode<_OMSYMAPISyncParams>(Answer());
    // The request went out with -1 and the default text, so 0 and an empty text show that the
    // outcome was written into the header.
    EXPECT_EQ(0, answer.hdr.nErrorCode);
    EXPECT_EQ("", answer.hdr.sErrorString);
    EXPECT_EQ("bSymmSyncBeforeRecon", answer.sSyncRegKey);
    EXPECT_EQ("kept", answer.sReserveField1);
    auto syncs = Calls("SymSync");
    // Exactly one synchronisation on the right array, together with no remote request below, shows
    // that the proxy did the work itself and did not pass it on.
    ASSERT_EQ(1u, syncs.size());
    EXPECT_EQ(kArray, syncs[0]["args"].value("symid", ""));
    EXPECT_TRUE(m_os.remoteRequests().empty());
    EXPECT_TRUE(m_pLog->contains("Received remote execute request [OMSYMAPI_REQ_TYPE_SYNC]"));
    EXPECT_TRUE(m_pLog->contains("Structure after deserialize ["));
    EXPECT_TRUE(m_pLog->contains("Sending response ["));
    // The engine context and type stay; only the request became the answer.
    EXPECT_TRUE(First().metadata(91).has_value());
    EXPECT_EQ("10", First().metadata(61).value_or(""));
    for (const auto& s : m_snaps) EXPECT_EQ(0, s->status());
    ExpectNoPassword();
}

// The first request is not a record at all. The second is a well-formed reconcile record sent
// under type 3, which expects a different one. Both return 0 without marks being checked, so a
// client learns of the failure from the empty answer.
TEST_F(ExecSnapEngineOpTest, RequestsThatDoNotReadAnswerEmpty) {
    const struct {
        const char* what;
        const char* type;
        std::string request;
    } cases[] = {
        {"garbage", "10", "uiMsgVersion=1\nnonsense\n"},
        {"another record's kind", "3", Encode(Preset(_OMSYMAPIReconParams()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, Serve(c.type, c.request));
        EXPECT_EQ("", Answer());
        EXPECT_TRUE(m_pLog->contains("Failed to deserialize params. Error [")) << Log();
    }
    EXPECT_TRUE(Calls("SymSync").empty());
}

TEST_F(ExecSnapEngineOpTest, EarlyFailuresMarkEveryDescriptorOrLeaveThemAlone) {
    _OMSYMAPISyncParams sync;
    sync.eOMSyncType = OMSYMAPI_SYNCTYPE_DEV_STATUS;
    const std::string request = Encode(Preset(sync));

    // No array information: every descriptor 27 / 62005.
    OMSO::HostSnapInfo bare("bare");
    // The replacement has a context, a type and a request but no array information, so that lookup
    // is the one thing that can fail.
    m_ptrs[0] = &bare;
    bare.setMetadata(91, First().metadata(91)->c_str());
    bare.setMetadata(61, "10");
    bare.setMetadataBlob(60, request.c_str());
    // Called directly, because Serve would write the type and the request to the original first
    // descriptor.
    EXPECT_EQ(1, symm_execSnapEngineOp(m_ptrs.data(), 2, &m_os));
    for (auto* s : {&bare, m_snaps[1].get()}) {
        EXPECT_EQ(27, s->status());
        EXPECT_EQ(62005, s->errorCode());
        EXPECT_EQ("Failed to get array info", s->errorText());
    }
    EXPECT_TRUE(m_pLog->contains("omso_execSnapEngineOp_symm", "Failed to get array info"));
    // The request is still there, unlike in the cases that are served and answer with an empty
    // text.
    EXPECT_EQ(request, bare.metadata(60).value_or(""));
    // The bare descriptor is left out again, since the next part needs the first descriptor's
    // array information to get as far as the engine object.
    m_ptrs[0] = &First();

    // No engine object (an engine context that does not read, or none):
    // every descriptor 27 / 62031, the request left in place.
    for (const char* context : {"garbage", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(context != nullptr ? context : "no context");
        First().setMetadata(91, context);
        // The second descriptor still carries the marks of the previous failure. Clearing them
        // makes the checks below depend on this call.
        m_snaps[1]->setStatusAndError(0, 0, "");
        EXPECT_EQ(1, Serve("10", request));
        for (const auto& s : m_snaps) {
            EXPECT_EQ(27, s->status());
            EXPECT_EQ(62031, s->errorCode());
            EXPECT_EQ("Failed to initialize OMSYMAPI", s->errorText());
        }
        EXPECT_EQ(request, Answer());
        EXPECT_TRUE(m_pLog->contains("Ending omso_execSnapEngineOp_symm"));
    }
    EXPECT_TRUE(Calls("SymSync").empty());
    ExpectNoPassword();
}

TEST_F(ExecSnapEngineOpTest, MissingRequestIsAFailureWithoutMarks) {
    First().setMetadata(61, "10");
    // A null removes the request. Serve cannot be used here, because it always stores one.
    First().setMetadataBlob(60, nullptr);
    m_pLog->clear();
    EXPECT_EQ(1, symm_execSnapEngineOp(m_ptrs.data(), 2, &m_os));
    EXPECT_TRUE(m_pLog->contains("Received invalid buffer size[0] Result[1]")) << Log();
    // The result is 1, but in contrast to the earlier failures no descriptor is marked, and no
    // empty answer is stored in place of the missing request.
    for (const auto& s : m_snaps) EXPECT_EQ(0, s->status());
    EXPECT_FALSE(First().metadata(60).has_value());
}

// The same sent header gives different answers depending on the pair: 62036 with the text locked
// comes back as 1 with the reconcile failure for 0A0, and as 0 with no text for 0A1. In both cases
// the entry point itself returns 0, as the operation's failure travels in the header.
TEST_F(ExecSnapEngineOpTest, OutcomeInTheHeaderFollowsTheHeaderRule) {
    SeedPairs();
    const struct {
        const char* what;
        const char* source;  // 0A1-0B1 exists as a clone; 0A0 has no copy
        int sentCode;
        const char* sentText;
        int code;
        const char* text;
    } cases[] = {
        // What the client sent in the header is not the operation's outcome:
        // a failure answers with the operation's own result and reason.
        {"gone, client preset", "0A0", -1, "Default error", 1, "Failed to reconcile snaps"},
        {"gone, empty text", "0A0", 0, "", 1, "Failed to reconcile snaps"},
        {"gone, other code sent", "0A0", 62036, "", 1, "Failed to reconcile snaps"},
        {"gone, other code and text sent", "0A0", 62036, "locked", 1, "Failed to reconcile snaps"},
        {"exists", "0A1", -1, "Default error", 0, ""},
        {"exists, other code cleared", "0A1", 62036, "locked", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _OMSYMAPIReconParams recon = ReconRequest(c.source, "0B1");
        recon.hdr.nErrorCode = c.sentCode;
        recon.hdr.sErrorString = c.sentText;
        // Encoded without Preset, which would overwrite the header values this case is about.
        ASSERT_EQ(0, Serve("7", Encode(recon)));
        const auto answer = Decode<_OMSYMAPIReconParams>(Answer());
        EXPECT_EQ(c.code, answer.hdr.nErrorCode);
        EXPECT_EQ(c.text, answer.hdr.sErrorString);
        EXPECT_TRUE(m_pLog->contains("Completed remote execute request [OMSYMAPI_REQ_TYPE_RECON]")) << Log();
    }
    ExpectNoPassword();
}

TEST_F(ExecSnapEngineOpTest, ARefusedActivationIsTakenUpOnlyWhenTheClientsRecordNamesThePairs) {
    // 0A1-0B1 is a copied clone (state 2): its activation is refused, the
    // pair reads back activated. The client's header says whether its job
    // recorded exactly this pair before an activation it did not see through.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "not recorded");
        // The pairs are seeded anew in each round, so the second one does not start from what the
        // first activation left behind.
        SeedPairs();
        SetPairState("0A1", "0B1", 2, "clone");
        _OMSYMAPISplitCopyParamsList split = SplitRequest("0A1", "0B1");
        // This flag is the only thing that differs between the two rounds. The time below is sent
        // in both, and Preset changes just the error code and text, so these header fields reach
        // the entry point as set here.
        split.hdr.bReserveField2 = recorded;
        split.hdr.sReserveField2 = "2026-12-16 06:00:00 UTC";
        ASSERT_EQ(0, Serve("2", Encode(Preset(split))));
        const auto answer = Decode<_OMSYMAPISplitCopyParamsList>(Answer());
        if (recorded) {
            EXPECT_EQ(0, answer.hdr.nErrorCode) << answer.hdr.sErrorString;
            // Tells the client that its earlier activation was taken up: 1 when the pair was
            // recorded, and 0 when the refusal stands.
            EXPECT_EQ(1, answer.hdr.nReserveField2);
            EXPECT_TRUE(m_pLog->contains("activated by the earlier snap of this job at [2026-12-16 06:00:00 UTC]"))
                << Log();
        } else {
            EXPECT_NE(0, answer.hdr.nErrorCode);
            EXPECT_EQ(0, answer.hdr.nReserveField2);
            EXPECT_NE(std::string::npos,
                      answer.hdr.sErrorString.find("the copies [0A1->0B1 ] were already activated by an earlier "
                                                   "snap; a delete and a new prepare are needed for a new snapshot"))
                << answer.hdr.sErrorString;
        }
    }
}

TEST_F(ExecSnapEngineOpTest, ByCopyTypesAnswerWithTheRequestsOwnFields) {
    SeedPairs();
    // Each record, sent with the client's preset header: what comes back is
    // the request with only the header changed.
    const struct {
        const char* type;
        std::string request;
        // Decodes an answer, puts the request's header back and encodes it again. If the result
        // equals the request's text, no field outside the header has changed. The lambdas capture
        // nothing, so they convert to plain function pointers.
        std::string (*reencode)(const std::string& answer, const std::string& request);
    } cases[] = {
        {"6", Encode(Preset(RestoreRequest("0A1", "0B1"))),
         [](const std::string& a, const std::string& r) {
             auto answer = Decode<_OMSYMAPIRestoreCopyParamsList>(a);
             answer.hdr = Decode<_OMSYMAPIRestoreCopyParamsList>(r).hdr;
             return Encode(answer);
         }},
        {"7", Encode(Preset(ReconRequest("0A1", "0B1"))),
         [](const std::string& a, const std::string& r) {
             auto answer = Decode<_OMSYMAPIReconParams>(a);
             answer.hdr = Decode<_OMSYMAPIReconParams>(r).hdr;
             return Encode(answer);
         }},
        {"8", Encode(Preset(SyncWaitRequest("0A1", "0B1"))),
         [](const std::string& a, const std::string& r) {
             auto answer = Decode<_OMSYMAPISyncWaitParams>(a);
             answer.hdr = Decode<_OMSYMAPISyncWaitParams>(r).hdr;
             return Encode(answer);
         }},
        {"9", Encode(Preset(CleanupRequest("0A1", "0B1"))),
         [](const std::string& a, const std::string& r) {
             auto answer = Decode<_OMSYMAPIRestoreCleanupParamsList>(a);
             answer.hdr = Decode<_OMSYMAPIRestoreCleanupParamsList>(r).hdr;
             return Encode(answer);
         }},
    };
    // The pairs are seeded once, so the four types run in table order on the same state, with the
    // cleanup last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(0, Serve(c.type, c.request));
        // Checked first, because an empty answer would not decode and would hide the real cause
        // behind a codec error.
        ASSERT_NE("", Answer()) << Log();
        EXPECT_EQ(c.request, c.reencode(Answer(), c.request));
    }
}

TEST_F(ExecSnapEngineOpTest, ReservationAnswerLongerThanTheRequestIsStoredWhole) {
    // A reservation sent with nothing but source names comes back longer than
    // it went: the answer is stored as long as it is, never cut to a buffer
    // sized from the request.
    _OMSYMAPICreateCopyParamsList request;
    for (const char* source : {"0A0", "0A1", "0A2"}) {
        _OMSYMAPICreateCopyParams e;
        e.sSourceDevName = source;
        request.paramsList.push_back(e);
    }
    const std::string text = Encode(Preset(request));
    ASSERT_EQ(0, Serve("11", text));
    const std::string answerText = Answer();
    // Makes sure the case is a real one: if the answer were no longer than the request, a buffer
    // sized from the request would do.
    EXPECT_GT(answerText.size(), text.size());
    const auto answer = Decode<_OMSYMAPICreateCopyParamsList>(answerText);
    ASSERT_EQ(3u, answer.paramsList.size()) << Log();
    // The outcome itself is left open here. What counts is that neither preset value survived, so
    // the header was written, and that all three entries came back.
    EXPECT_NE(-1, answer.hdr.nErrorCode);
    EXPECT_NE("Default error", answer.hdr.sErrorString);
    // The logged sizes must match the texts as sent and as read back, which ties the stored length
    // to the full answer.
    EXPECT_TRUE(m_pLog->contains("ReqBuf-[" + std::to_string(text.size()) + "] RespBuf-[" +
                                 std::to_string(answerText.size()) + "]"))
        << Log();
}

}  // namespace
}  // namespace accesstest
