// The map and unmap front doors: with a proxy host configured the request
// travels as type 3 or 4 to the host's remote runner, which plays the proxy
// host by building a serving object that runs the local road (and never
// forwards again); without one the local road is VMAX or DMX as the host
// configuration says. And the device visibility check.
#include "OMSYMAPIRemote.h"
#include "RemoteSupport.h"
#include "VMAXFixture.h"
#include "host/EvDebug.h"

namespace accesstest {
namespace {

using Strings = std::vector<std::string>;

// Gathers the recorded steps of one marker path in their list order, so a test can compare the
// whole road a request took. Calls pile up until resetDebugBreakCalls(), so a test resets before
// the part it wants to see alone.
Strings Markers() {
    Strings steps;
    for (const auto& c : EvDebug::debugBreakCalls())
        if (c.marker == "/tmp/SymmDebugOMSYMAPI") steps.push_back(c.step);
    return steps;
}

// Both ends live in one process: m_api is the host's object, and Serve() builds a separate proxy
// object for each request. Both act on the same SAN, so Members() shows what the proxy changed.
class VMAXFrontDoorTest : public VMAXTest {
protected:
    // What the proxy host's request dispatcher does with MAP and UNMAP.
    template <class Record>
    bool Serve(const OMSO::RemoteRequest& req, std::string& answer, OMSYMAPIERROR (OMSYMAPI::*run)(Record&)) {
        OMSO::HostSnapInfo snap("proxy");
        // The proxy names a proxy host too; serving, it never forwards.
        snap.setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
        OMSO::HostOSUtil util;
        OMSYMAPI proxy;
        // The context comes from the request, not from the test's own settings, and the last
        // argument marks the object as serving. If it cannot be initialised the runner reports
        // failure, with no answer and no count.
        if (Init(proxy, snap, util, req.context.c_str(), true) != 0) return false;
        // The member pointer lets one template serve both operations. The method edits the record
        // in place, and the count rises whatever result it returned.
        return AnswerRecord<Record>(req.request, answer, [&](Record& record) {
            const OMSYMAPIERROR result = (proxy.*run)(record);
            ++m_nServed;
            // The result travels in the header: the failing map below reads its 1 from here. On
            // success the text is emptied, so no leftover error text goes back with a code of 0.
            record.hdr.nErrorCode = result;
            if (result == OMSYMAPI_SUCCESS) record.hdr.sErrorString.clear();
        });
    }

    void UseProxy() {
        // The object is taken down first, because the assignment that follows destroys the snap
        // info it was initialised with.
        m_api.DeInitialize();
        m_pSnap = NewSnap();
        m_pSnap->setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", kProxy);
        m_util.setRemoteRunner([this](const OMSO::RemoteRequest& r, std::string& answer) {
            // The type is noted before the dispatch, so a request that fails or has no handler is
            // still listed.
            m_types.push_back(r.type);
            if (r.type == "3") return Serve<_OMSYMAPIMapParams>(r, answer, &OMSYMAPI::MapDeviceToHost);
            if (r.type == "4") return Serve<_OMSYMAPIUnmapParams>(r, answer, &OMSYMAPI::UnMapDeviceFromAllHosts);
            return false;
        });
        ASSERT_EQ(0, Init(m_api, *m_pSnap, m_util)) << AllLines(*m_pLog);
        // Shows that the proxy name really switched the object to forwarding; otherwise the tests
        // would exercise the local road.
        ASSERT_TRUE(m_api.RunsRemotely());
        // Cleared last, so that lines and markers left by the initialisation do not count in the
        // test.
        m_pLog->clear();
        EvDebug::resetDebugBreakCalls();
    }

    int m_nServed = 0;
    Strings m_types;
};

TEST_F(VMAXFrontDoorTest, ProxyRunsTheLocalRoadAndTheAnswerReplacesTheRecord) {
    UseProxy();
    _OMSYMAPIMapParams map;
    map.sTargetDevName = "00ABC";
    // The request names kHBA2 first, and it also comes first in byte order, so its group sg_c is
    // the one that receives the device.
    map.HBAList = {kHBA2, kHBA1};
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.MapDeviceToHost(map)) << AllLines(*m_pLog);
    // The caller sent two HBAs and gets one back, which shows that the proxy's record replaced its
    // own.
    EXPECT_EQ(Strings{kHBA2}, map.HBAList) << "the HBA the proxy chose";
    EXPECT_EQ(0, map.hdr.nErrorCode);
    EXPECT_EQ((Strings{"MapDeviceToHostRemote", "RemoteExecute", "MapDeviceToHostLocal"}), Markers());
    EXPECT_EQ((Strings{"00AC0", "00ABC"}), Members("sg_c"));

    // Without this reset the unmap's markers would follow the three of the map and the exact
    // comparison would fail.
    EvDebug::resetDebugBreakCalls();
    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "00ABC";
    ASSERT_EQ(OMSYMAPI_SUCCESS, m_api.UnMapDeviceFromAllHosts(unmap)) << AllLines(*m_pLog);
    EXPECT_EQ((Strings{"UnMapDeviceFromAllHostsRemote", "RemoteExecute", "UnMapDeviceFromAllHostsLocal"}),
              Markers());
    EXPECT_EQ((Strings{"00AC0"}), Members("sg_c"));

    EXPECT_EQ((Strings{"3", "4"}), m_types);
    // The serving object has a HostOSUtil of its own, so a second hop would not add to the request
    // count of m_util; it would show as an extra RemoteExecute among the markers compared above.
    EXPECT_EQ(2, m_nServed) << "the serving object ran locally, without a second hop";
    EXPECT_EQ(2u, m_util.remoteRequests().size());
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::RemoteExecute",
                                 "Sending remote execute request [OMSYMAPI_REQ_TYPE_MAP] to [proxy.example]"));
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::MapDeviceToHost", "Structure after deserialize ["));
}

TEST_F(VMAXFrontDoorTest, ProxyFailureComesBackInTheRecord) {
    UseProxy();
    _OMSYMAPIMapParams map;
    map.sTargetDevName = "00ABC";
    // kHBA3 is in an initiator group but in no view, so the request reaches the proxy and fails
    // there.
    map.HBAList = {kHBA3};
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.MapDeviceToHost(map));
    EXPECT_EQ(1, map.hdr.nErrorCode);
    // A failed map hands the HBA list back as it was sent.
    EXPECT_EQ(Strings{kHBA3}, map.HBAList);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::MapDeviceToHost",
                                 "Remote Execute failed. Error Code [1], Error String [Failed to find Masking View for "
                                 "HBAs [10000000c9000003 ]]"));
    // A proxy that cannot be reached: the closing line names the operation.
    m_util.setRemoteRunner([](const OMSO::RemoteRequest&, std::string&) { return false; });
    _OMSYMAPIUnmapParams unmap;
    unmap.sTargetDevName = "00AC0";
    EXPECT_EQ(OMSYMAPI_FAILURE, m_api.UnMapDeviceFromAllHosts(unmap));
    // No serving object ran this time, so this code is not a proxy's answer; the log line reports
    // the operation's own code, 1.
    EXPECT_EQ(-1, unmap.hdr.nErrorCode);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::UnMapDeviceFromAllHosts",
                                 "UnMapDeviceFromAllHosts failed. Error Code [1], Error String [Failed to remote "
                                 "execute]"));
}

TEST_F(VMAXFrontDoorTest, LocalRoadFollowsAutoProvisioning) {
    const struct {
        const char* value;  // bSymmDisableAutoProvisioning; null: absent
        const char* mapTag;
        const char* unmapTag;
    } cases[] = {
        {nullptr, "OMSYMAPI::VMAXMapDeviceToHost", "OMSYMAPI::VMAXUnMapDeviceFromAllHosts"},
        {"0", "OMSYMAPI::VMAXMapDeviceToHost", "OMSYMAPI::VMAXUnMapDeviceFromAllHosts"},
        {"1", "OMSYMAPI::DMXMapDeviceToHost", "OMSYMAPI::DMXUnMapDeviceFromAllHosts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        // The value outlives the row, so the row without it has to come first. It is set before
        // the row's own object is initialised.
        if (c.value != nullptr) SetHostmod("bSymmDisableAutoProvisioning", c.value);
        auto snap = NewSnap("road");
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        ASSERT_EQ(0, Init(api, *snap, util));
        m_pLog->clear();
        EvDebug::resetDebugBreakCalls();
        _OMSYMAPIMapParams map;
        map.sTargetDevName = "00ABD";
        map.HBAList = {kHBA1};
        // Both results are dropped on purpose: the test asks only which road was entered, not
        // whether it succeeded.
        api.MapDeviceToHost(map);
        _OMSYMAPIUnmapParams unmap;
        unmap.sTargetDevName = "00AC3";
        api.UnMapDeviceFromAllHosts(unmap);
        // The empty text makes this a check on the tag alone.
        EXPECT_TRUE(m_pLog->contains(c.mapTag, "")) << AllLines(*m_pLog);
        EXPECT_TRUE(m_pLog->contains(c.unmapTag, "")) << AllLines(*m_pLog);
        EXPECT_EQ((Strings{"MapDeviceToHostLocal", "UnMapDeviceFromAllHostsLocal"}), Markers());
        EXPECT_TRUE(util.remoteRequests().empty());
    }
}

TEST_F(VMAXFrontDoorTest, DeviceVisibility) {
    const struct {
        const char* device;
        // 0 is compared exactly, while -1 stands for any result other than success.
        int result;
        const char* physical;
        std::vector<std::pair<unsigned, unsigned>> dirPorts;
        const char* line;
    } cases[] = {
        {"00AC2", 0, "/dev/sdq", {{8, 1}}, "Found device [00AC2] at host path [/dev/sdq]"},
        {"00AC3", 0, "", {}, "Device [00AC3] is not visible to host"},
        {"0FFFF", -1, "", {}, "Failed to get device properties for device [0FFFF]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        m_pLog->clear();
        _OMSYMAPIPath path;
        // Preset so that a call which left the old outputs in place would be caught, in the
        // failing row too.
        path.sPhysicalName = "stale";
        path.HBAList = {"stale"};
        const OMSYMAPIERROR result = m_api.IsDeviceVisible(c.device, path);
        if (c.result < 0) {
            EXPECT_NE(OMSYMAPI_SUCCESS, result);
        } else {
            EXPECT_EQ(c.result, result);
        }
        // A known device that the host does not see also returns success, so a caller has to look
        // at the empty name to tell it from a visible one.
        EXPECT_EQ(c.physical, path.sPhysicalName);
        std::vector<std::pair<unsigned, unsigned>> dirPorts;
        // Copied into plain pairs to compare with the table: director 8, port 1 becomes {8, 1}.
        for (const auto& d : path.dirPortList) dirPorts.emplace_back(d.uiDirNo, d.uiPortNo);
        EXPECT_EQ(c.dirPorts, dirPorts);
        EXPECT_TRUE(path.HBAList.empty());
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::IsDeviceVisible", c.line)) << AllLines(*m_pLog);
    }
}

}  // namespace
}  // namespace accesstest
