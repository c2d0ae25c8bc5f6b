// Reconciliation: locally, whether the source still has the target as a
// partner of the context's technology; through a proxy host, only the
// proxy's own "gone" answer (header code 1) counts as gone.
#include "DoorsFixture.h"
#include "OMSYMAPIRemote.h"
#include "RemoteSupport.h"

namespace accesstest {
// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace reconcile_test {
namespace {

class ReconcileTest : public DoorsTest {};

TEST_F(ReconcileTest, LocalAnswerFollowsThePartnersOfTheTechnology) {
    SeedPairs();
    const struct {
        int type;
        const char* source;
        const char* target;
        bool gone;
        const char* line;
    } cases[] = {
        // Clone partners are found whatever their flags (the simulator gives
        // a clone session none).
        {2, "0A1", "0B1", false, "Clone pair exists between [0A1->0B1]"},
        {1, "0A1", "0C1", false, "Snap pair exists between [0A1->0C1]"},
        {3, "0A1", "0E1", false, "VP Snap pair exists between [0A1->0E1]"},
        {0, "0A2", "0D1", false, "BCV pair exists between [0A2->0D1]"},
        // Names are device numbers: leading zeros do not matter.
        {2, "0A1", "00B1", false, "Clone pair exists between [0A1->00B1]"},
        {2, "0A1", "000B1", false, "Clone pair exists between [0A1->000B1]"},
        // A snap-family partner of another technology is no session of this one.
        {1, "0A1", "0B1", true, "No session of engine type [1] found between [0A1->0B1], marking as externally deleted"},
        {3, "0A1", "0C1", true, "No session of engine type [3] found between [0A1->0C1], marking as externally deleted"},
        {0, "0A1", "0C1", true, "No session of engine type [0] found between [0A1->0C1], marking as externally deleted"},
        // A source without partners.
        {2, "0A0", "0B3", true, "No session of engine type [2] found between [0A0->0B3], marking as externally deleted"},
        // What cannot be told is kept.
        {4, "0A1", "0B1", false, "Invalid engine type [4] passed to snap reconciliation."},
        {2, "0FFF", "0B1", false, "Failed to get device properties for device [0FFF]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.source << "->" << c.target);
        m_pLog->clear();
        m_api.m_context.eSnapshotType = static_cast<OMSYMAPISnapType>(c.type);
        EXPECT_EQ(c.gone, m_api.Reconcile(ReconRequest(c.source, c.target)));
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Reconcile", c.line)) << AllLines(*m_pLog);
    }
}

class RemoteReconcileTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        SeedPairs();
        m_pClientSnap = NewSnap("client");
        InitRemoteClient(m_client, *m_pClientSnap, m_clientUtil, OMSYMAPI_SNAPTYPE_CLONE);
    }

    // The proxy host's handling of a RECON request: a serving object answers
    // and a true (gone) is result 1 in the header.
    bool Serve(const OMSO::RemoteRequest& req, std::string& answer, int nForcedCode) {
        EXPECT_EQ("7", req.type);
        OMSO::HostSnapInfo snap("proxy");
        OMSO::HostOSUtil util;
        OMSYMAPI proxy;
        if (InitLocal(proxy, snap, util, req.context.c_str(), true) != 0) return false;
        return AnswerRecord<_OMSYMAPIReconParams>(req.request, answer, [&](_OMSYMAPIReconParams& record) {
            const int result = proxy.Reconcile(record) ? 1 : 0;
            record.hdr.nErrorCode = nForcedCode != 0 ? nForcedCode : result;
            record.hdr.sErrorString = record.hdr.nErrorCode == 0 ? "" : "Failed to reconcile snaps";
        });
    }

    std::unique_ptr<OMSO::HostSnapInfo> m_pClientSnap;
    OMSO::HostOSUtil m_clientUtil;
    OMSYMAPI m_client;
};

TEST_F(RemoteReconcileTest, OnlyTheProxysGoneAnswerCountsAsGone) {
    enum Runner { kServe, kServeWithCode, kEcho, kEmpty, kFail };
    const struct {
        const char* what;
        Runner runner;
        int code;
        const char* target;
        bool gone;
    } cases[] = {
        {"gone", kServe, 0, "0B3", true},
        {"live", kServe, 0, "0B1", false},
        {"proxy-side failure", kServeWithCode, 2, "0B1", false},
        {"request came back unserved", kEcho, 0, "0B3", false},
        {"empty answer", kEmpty, 0, "0B3", false},
        {"runner failed", kFail, 0, "0B3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pLog->clear();
        m_clientUtil.setRemoteRunner([this, &c](const OMSO::RemoteRequest& r, std::string& answer) {
            switch (c.runner) {
                case kServe: return Serve(r, answer, 0);
                case kServeWithCode: return Serve(r, answer, c.code);
                case kEcho: answer = r.request; return true;
                case kEmpty: answer.clear(); return true;
                default: return false;
            }
        });
        EXPECT_EQ(c.gone, m_client.Reconcile(ReconRequest("0A1", c.target))) << AllLines(*m_pLog);
        // Whatever was not a verdict of the proxy says so at level 2.
        bool bErrorLine = false;
        for (const auto& r : m_pLog->records())
            if (r.level == 2 && r.tag == "OMSYMAPI::Reconcile" && r.snap != "proxy") bErrorLine = true;
        EXPECT_EQ(c.runner != kServe, bErrorLine) << AllLines(*m_pLog);
        ExpectNoRemoteMetadata(*m_pClientSnap);
        ExpectNoPassword(*m_pLog);
    }
}

}  // namespace
}  // namespace reconcile_test
}  // namespace accesstest
