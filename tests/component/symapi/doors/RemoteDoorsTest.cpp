// The copy front doors on the remote road: with a proxy host configured the
// request travels with the engine context to the host's remote runner, which
// here plays the proxy host in-process: it builds a serving object from the
// context (itself configured with a proxy host), runs the same door there and
// answers with the record, as the remote-execution server does.
#include <functional>
#include <type_traits>

#include "DoorsFixture.h"
#include "OMSYMAPIRemote.h"
#include "RemoteSupport.h"
#include "host/EvDebug.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace remote_doors_test {
namespace {

using Strings = std::vector<std::string>;

template <class T, class = void>
struct IsList : std::false_type {};
template <class T>
struct IsList<T, std::void_t<decltype(std::declval<T&>().paramsList)>> : std::true_type {};

template <class Record>
std::size_t Count(const Record& r) {
    if constexpr (IsList<Record>::value) {
        return r.paramsList.size();
    } else {
        return 1;
    }
}

Strings Steps() {
    Strings steps;
    for (const auto& c : EvDebug::debugBreakCalls())
        if (c.marker == "/tmp/SymmDebugOMSYMAPI") steps.push_back(c.step);
    return steps;
}

// One door as the client calls it and the proxy serves it.
template <class Record>
struct RemoteDoor {
    const char* door;
    const char* type;       // metadata 61
    const char* failureOp;  // the name of the transfer-failure line
    bool byReference;
    std::function<Record()> make;
    std::function<int(OMSYMAPI&, Record&)> call;
};

class RemoteDoorsTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        SeedPairs();
        SetHostmod("bSymmVerboseLogging", "1");
        m_pClientSnap = NewSnap("client");
        InitRemoteClient(m_client, *m_pClientSnap, m_clientUtil, OMSYMAPI_SNAPTYPE_CLONE);
    }

    // What the proxy host does with one request: a serving object built from
    // the context runs the door; the answer carries its result in the header.
    template <class Record>
    bool Serve(const OMSO::RemoteRequest& req, std::string& answer, const RemoteDoor<Record>& door) {
        ++m_nServed;
        m_sType = req.type;
        if (!m_bRunnerSucceeds) return false;
        OMSO::HostSnapInfo snap("proxy");
        snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
        OMSO::HostOSUtil util;
        util.setRemoteRunner([this](const OMSO::RemoteRequest&, std::string&) {
            ++m_nForwarded;
            return false;
        });
        OMSYMAPI proxy;
        if (InitLocal(proxy, snap, util, req.context.c_str(), true) != 0) return false;
        EXPECT_EQ(OMSYMAPI_SNAPTYPE_CLONE, proxy.m_context.eSnapshotType);
        EXPECT_EQ(kPassword, proxy.m_context.sSMISPwd) << "the context travelled whole";
        return AnswerRecord<Record>(req.request, answer, [&](Record& record) {
            EXPECT_EQ(-1, record.hdr.nErrorCode) << "the client's preset header";
            EXPECT_EQ("Default error", record.hdr.sErrorString);
            if (door.byReference) {
                door.call(proxy, record);
            } else {
                Record copy = record;
                door.call(proxy, copy);
            }
            // The answer this test scripts: success, with one element more
            // than asked for.
            record.hdr.nErrorCode = 0;
            record.hdr.sErrorString.clear();
            if constexpr (IsList<Record>::value) {
                record.paramsList.push_back(record.paramsList.front());
                record.paramsList.back().sTargetDevName = "answered";
            }
        });
    }

    template <class Record>
    void Check(const RemoteDoor<Record>& door) {
        SCOPED_TRACE(door.door);
        m_clientUtil.setRemoteRunner(
            [this, &door](const OMSO::RemoteRequest& r, std::string& answer) { return Serve(r, answer, door); });
        const std::string tag = std::string("OMSYMAPI::") + door.door;

        // Served: the proxy's local road runs once and never forwards.
        m_nServed = m_nForwarded = 0;
        m_bRunnerSucceeds = true;
        m_pLog->clear();
        EvDebug::resetDebugBreakCalls();
        Record record = door.make();
        const Record sent = record;
        EXPECT_EQ(OMSYMAPI_SUCCESS, door.call(m_client, record)) << AllLines(*m_pLog);
        EXPECT_EQ(1, m_nServed);
        EXPECT_EQ(0, m_nForwarded);
        EXPECT_EQ(door.type, m_sType);
        EXPECT_EQ((Strings{std::string(door.door) + "Remote", "RemoteExecute", std::string(door.door) + "Local"}),
                  Steps());
        if (door.byReference) {
            EXPECT_EQ(Count(sent) + 1, Count(record)) << "the answer replaced the list";
            EXPECT_EQ(0, record.hdr.nErrorCode);
        } else {
            EXPECT_EQ(Count(sent), Count(record)) << "the caller's record is not changed";
            EXPECT_EQ(sent.hdr.nErrorCode, record.hdr.nErrorCode);
            EXPECT_EQ(sent.hdr.sErrorString, record.hdr.sErrorString);
        }
        EXPECT_TRUE(m_pLog->contains(tag, "Structure after deserialize [")) << AllLines(*m_pLog);
        ExpectMetadataCleared();
        ExpectNoPassword(*m_pLog);

        // A run that fails: the preset header stays and the door's own line
        // closes.
        m_bRunnerSucceeds = false;
        m_pLog->clear();
        Record failed = door.make();
        EXPECT_EQ(OMSYMAPI_FAILURE, door.call(m_client, failed));
        if (door.byReference) {
            EXPECT_EQ(-1, failed.hdr.nErrorCode);
            EXPECT_EQ("Default error", failed.hdr.sErrorString);
            EXPECT_EQ(Count(sent), Count(failed));
        } else {
            EXPECT_EQ(0, failed.hdr.nErrorCode);
        }
        EXPECT_EQ(1, m_client.m_nLastError);
        EXPECT_TRUE(m_pLog->contains(tag, std::string(door.failureOp) +
                                              " failed. Error Code [1], Error String [Failed to remote execute]"))
            << AllLines(*m_pLog);
        ExpectMetadataCleared();
        ExpectNoPassword(*m_pLog);
    }

    void ExpectMetadataCleared() { ExpectNoRemoteMetadata(*m_pClientSnap); }

    std::unique_ptr<OMSO::HostSnapInfo> m_pClientSnap;
    OMSO::HostOSUtil m_clientUtil;
    OMSYMAPI m_client;
    int m_nServed = 0;
    int m_nForwarded = 0;
    bool m_bRunnerSucceeds = true;
    std::string m_sType;
};

TEST_F(RemoteDoorsTest, EveryDoorTravelsToTheProxyAndReadsItsAnswer) {
    Check(RemoteDoor<_OMSYMAPICreateCopyParamsList>{
        "ReserveTarget", "11", "CreateCopy", true, [] { return CreateRequest("0A1"); },
        [](OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& r) { return api.ReserveTarget(r); }});
    Check(RemoteDoor<_OMSYMAPICreateCopyParamsList>{
        "CreateCopy", "1", "CreateCopy", true, [] { return CreateRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPICreateCopyParamsList& r) { return api.CreateCopy(r); }});
    Check(RemoteDoor<_OMSYMAPISplitCopyParamsList>{
        "SplitCopy", "2", "SplitCopy", true, [] { return SplitRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPISplitCopyParamsList& r) { return api.SplitCopy(r); }});
    Check(RemoteDoor<_OMSYMAPIDeleteCopyParamsList>{
        "DeleteCopy", "5", "DeleteCopy", true, [] { return DeleteRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPIDeleteCopyParamsList& r) { return api.DeleteCopy(r); }});
    Check(RemoteDoor<_OMSYMAPIRestoreCopyParamsList>{
        "RestoreCopy", "6", "RestoreCopy", false, [] { return RestoreRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPIRestoreCopyParamsList& r) { return api.RestoreCopy(r); }});
    Check(RemoteDoor<_OMSYMAPIRestoreCleanupParamsList>{
        "RestoreCleanup", "9", "RestoreCleanup", false, [] { return CleanupRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPIRestoreCleanupParamsList& r) { return api.RestoreCleanup(r); }});
    Check(RemoteDoor<_OMSYMAPISyncWaitParams>{
        "SyncWaitTarget", "8", "SyncWaitTarget", false, [] { return SyncWaitRequest("0A1", "0B1"); },
        [](OMSYMAPI& api, _OMSYMAPISyncWaitParams& r) { return api.SyncWaitTarget(r); }});
}

TEST_F(RemoteDoorsTest, TheSingleElementDeleteTravelsAsAListOfOne) {
    std::vector<std::size_t> sizes;
    m_clientUtil.setRemoteRunner([&sizes](const OMSO::RemoteRequest& r, std::string& answer) {
        EXPECT_EQ("5", r.type);
        return AnswerRecord<_OMSYMAPIDeleteCopyParamsList>(r.request, answer, [&](_OMSYMAPIDeleteCopyParamsList& list) {
            sizes.push_back(list.paramsList.size());
            list.hdr.nErrorCode = 0;
            list.hdr.sErrorString.clear();
        });
    });
    EXPECT_EQ(OMSYMAPI_SUCCESS, m_client.DeleteCopy(DeleteRequest("0A1", "0B1").paramsList[0]));
    EXPECT_EQ(std::vector<std::size_t>{1}, sizes);
}

}  // namespace
}  // namespace remote_doors_test
}  // namespace accesstest
