// The array interface as the storage-group road uses it: ArrayAPI::getInstance,
// init, one AddMembers or RemoveMembers on smis-sim attached to a seeded
// simulated SAN (in process, loopback, HTTP or HTTPS), the change seen
// through the simulated SYMAPI library, and release. Jobs come from the
// provider's scripted results; the host sleep is virtual.
#include "ArrayAPI_SMIS.h"
#include "ClosedPort.h"
#include "SanFixture.h"

#include <cstring>

#include "../symsim/sim_library.h"

#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/Jobs.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/TestCerts.h>

#include <simarray/control.h>
#include <simarray/model.h>
#include <simarray/store.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace array_apisan_test {

using namespace Pegasus;

namespace {

using Strings = std::vector<std::string>;

// Used for the server and the client parameters alike. TearDown looks for the password in the
// captured lines, so it should not resemble any text that is logged normally.
const char kUser[] = "sg-admin";
const char kPassword[] = "Gr0up-Change-Pw";
const char kArray[] = "000197800123";
const char kAddTag[] = "ArrayAPI_SMIS::addDevicesToStorageGroup";
const char kRemoveTag[] = "ArrayAPI_SMIS::removeDevicesFromStorageGroup";
// One message serves adding and removing; the tag tells the tests which of the two refused.
const char kEmptyArgs[] = "Error: Array ID, Device name or Storage Group name is empty";

// SG1 starts empty and in no view, as the target of the additions. SG2 holds two devices and is in
// view MV2, which makes it the subject of the removals. 0ABCD is in no group, so its arrival in
// SG1 is visible.
const char* kScenario = R"({"arrays": [
  {"symmId": "000197800123", "model": "VMAX-1SE",
   "ports": [{"director": 7, "port": 0, "ident": "FA-7E"}],
   "devices": [{"name": "0ABCD"}, {"name": "0ABCE"}, {"name": "0ABCF"}],
   "storageGroups": [{"name": "SG1", "devices": []}, {"name": "SG2", "devices": ["0ABCE", "0ABCF"]}],
   "portGroups": [{"name": "PG1", "ports": [{"director": 7, "port": 0}]}],
   "initiatorGroups": [{"name": "IG1", "initiators": ["10000000c9a1b2c3"]}],
   "maskingViews": [{"name": "MV2", "storageGroup": "SG2", "portGroup": "PG1", "initiatorGroup": "IG1"}]}]})";

// The SAN is attached in SetUp, but servers are started by the tests. Those started through
// startServer() share one provider, so a change sent to one of them is visible in the same store
// that group() reads.
class ArrayApiSan : public arrayapitest::SeededSanTest {
protected:
    ArrayApiSan() : SeededSanTest("arrayapi") {}

    void SetUp() override {
        seedSan(nlohmann::json::parse(kScenario));
        san = smissim::EmcSanModel::attach(*provider, store->dir());
    }

    // Releasing the interface first lets it disconnect from servers that still run. The search for
    // the password follows, so it includes the lines of that disconnect.
    void TearDown() override {
        api.reset();
        for (auto& s : servers) s->stop();
        for (const auto& r : cap.records()) EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
        restoreHost();
    }

    // Each call adds another server and keeps it until TearDown. The reference returned stays
    // valid when more are added, because the vector holds pointers and not the servers themselves.
    smissim::SimServer& startServer(bool tls = false) {
        smissim::ServerOptions o;
        o.user = kUser;
        o.password = kPassword;
        if (tls) {
            certs = smissim::makeTestCertificates(dir.path());
            o.tlsCert = certs.serverCert;
            o.tlsKey = certs.serverKey;
            // Gives the client side the CA that belongs to the new certificates. It has to be set
            // before init() connects, or the server's certificate could not be verified.
            OMPlatformInfo::setValue("~Hostmod", "OM_SMIS_TRUST_STORE", certs.caCert);
        }
        servers.push_back(std::make_unique<smissim::SimServer>(o, provider));
        servers.back()->start();
        return *servers.back();
    }

    ArrayAPIInitParams params(int port, bool tls = false) const {
        ArrayAPIInitParams p;
        p.sHost = "127.0.0.1";
        p.uiPort = static_cast<std::uint32_t>(port);
        p.bUseSSL = tls;
        p.sUser = kUser;
        p.sPassword = kPassword;
        return p;
    }

    // A connected interface on the first server, its request log cleared.
    ArrayAPI& connected(bool tls = false) {
        // Reuses the first server when the test has started one. The tls flag then shapes only the
        // client's parameters, so it must agree with the way that server was started.
        smissim::SimServer& server = servers.empty() ? startServer(tls) : *servers.front();
        api = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
        ArrayAPIInitParams p = params(server.port(), tls);
        EXPECT_TRUE(api->init(p)) << cap.dump();
        // From here on the request log, the capture and the sleep list hold only what the test
        // itself causes; counts such as "one extrinsic call" or "one sleep" depend on it.
        server.log().clear();
        cap.clear();
        OMSO::HostSleep::reset();
        return *api;
    }

    Strings group(const std::string& name) const {
        const simarray::State state = store->read();
        // Reads the store again on each call, so it shows the state after the last change. Both
        // lookups are dereferenced unchecked: the name must be a storage group seeded on kArray.
        return simarray::findStorageGroup(*state.findArray(kArray), name)->devices;
    }

    std::vector<smissim::LoggedRequest> extrinsic(smissim::SimServer& server) const {
        std::vector<smissim::LoggedRequest> out;
        // Keeps method calls and drops the reads around them, such as the GetInstance requests
        // that follow a job.
        for (const auto& e : server.log().entries())
            if (e.extrinsic) out.push_back(e);
        return out;
    }

    static Strings names(const smissim::LoggedRequest& r) {
        Strings out;
        // In the order sent; several tests rely on MaskingGroup being last and on fixed positions
        // before it.
        for (const auto& p : r.params) out.push_back(p.name);
        return out;
    }

    // "<level>|<text>" of one tag.
    Strings lines(const std::string& tag) const {
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level < 4) out.push_back(std::to_string(r.level) + "|" + r.text);
        return out;
    }

    std::vector<unsigned int> sleeps() const {
        std::vector<unsigned int> out;
        // Durations that were asked for, not time that passed: the host sleep is virtual, so a
        // test with three polls does not wait three seconds.
        for (const auto& c : OMSO::HostSleep::calls()) out.push_back(c.milliseconds);
        return out;
    }

    // Destruction runs from the bottom up, so api goes before its logger and before the servers.
    // New members that api uses belong above it.
    OMSO::LogCapture cap;
    std::shared_ptr<smissim::EmcSanModel> san;
    std::vector<std::unique_ptr<smissim::SimServer>> servers;
    smissim::TestCertificates certs;
    OmSnapLogger logger{nullptr};
    boost::shared_ptr<ArrayAPI> api;
};

// The parameter is the tls flag handed to connected().
class ArrayApiSanTransport : public ArrayApiSan, public ::testing::WithParamInterface<bool> {};

TEST_P(ArrayApiSanTransport, AddedDevicesAreSeenThroughTheLibrary) {
    ArrayAPI& a = connected(GetParam());
    ASSERT_TRUE(a.addDevicesToStorageGroup(kArray, {"0ABCD", "0ABCE"}, "SG1")) << cap.dump();

    symsim_test::TempDir home;
    symsim_test::Library lib(home.path());
    // The library is pointed at the directory the provider writes to. The result is thus read by a
    // second, independent road and not through the interface that made the change.
    ASSERT_EQ(0, lib.set_dir(store->dir().c_str())) << lib.last_error();
    symapi_session_t h = 0;
    ASSERT_EQ(0, symsim_test::initSession(lib, h));
    symapi_stor_grp_t* list = nullptr;
    ASSERT_EQ(0, lib.SymStorGrpGet(h, 0, kArray, "SG1", nullptr, nullptr, &list, nullptr));
    Strings listed;
    // Names are copied before SymExit ends the session they were obtained in. A null list leaves
    // listed empty, and the comparison below then fails without a crash.
    for (int i = 0; list && i < list->devices.count; ++i) listed.push_back(list->devices.names[i]);
    lib.SymExit(h, 0);
    EXPECT_EQ(Strings({"0ABCD", "0ABCE"}), listed);

    const auto calls = extrinsic(*servers.front());
    // Two devices travel in one AddMembers call, not one call per device. Fatal, as calls[0] is
    // used next.
    ASSERT_EQ(1u, calls.size());
    const smissim::LoggedRequest& call = calls[0];
    EXPECT_EQ("AddMembers", call.operation);
    EXPECT_EQ("root/emc", call.nameSpace);
    // The logged text is parsed back to a path first, so the comparison is between paths and not
    // between spellings.
    EXPECT_EQ(ArrayAPI_SMIS::ControllerServicePath(kArray), CIMObjectPath(String(call.object)));
    EXPECT_NE(std::string::npos, call.object.find("SystemName=\"SYMMETRIX-+-000197800123\"")) << call.object;
    // Fatal because the checks below pick parameters by position. EMCUnMapElements is absent here;
    // a removal with unmap puts it before MaskingGroup.
    ASSERT_EQ(Strings({"Members", "EMCSynchronousAction", "MaskingGroup"}), names(call));
    EXPECT_EQ("reference", call.params[0].type);
    EXPECT_TRUE(call.params[0].isArray);
    const std::string& members = call.params[0].value;
    const std::size_t first = members.find("DeviceID=\"0ABCD\"");
    ASSERT_NE(std::string::npos, first) << members;
    EXPECT_LT(first, members.find("DeviceID=\"0ABCE\"")) << members;
    EXPECT_EQ("boolean", call.params[1].type);
    EXPECT_EQ("TRUE", call.params[1].value);
    EXPECT_EQ("reference", call.params[2].type);
    EXPECT_EQ("SE_DeviceMaskingGroup.InstanceID=\"SYMMETRIX-+-000197800123-+-SG1\"", call.params[2].value);

    const Strings logged = lines(kAddTag);
    auto has = [&](const std::string& line) {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    // Each name in the list is followed by a blank, the last one too, hence the space before the
    // bracket.
    EXPECT_TRUE(has("1|Adding devices to storage group [SG1]: [0ABCD 0ABCE ]")) << cap.dump();
    EXPECT_TRUE(has("1|Adding device path [" + ArrayAPI_SMIS::VolumePath("0ABCE", kArray).toString().str() + "]"));
    EXPECT_TRUE(has("0|AddMembers succeeded"));
    // The path texts are those of the provider's own format.
    EXPECT_EQ("Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABCD\","
              "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000197800123\"",
              ArrayAPI_SMIS::VolumePath("0ABCD", kArray).toString().str());
    // Compared as text, so the order of the keys counts here, unlike in the comparison of parsed
    // paths above.
    EXPECT_EQ("Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
              "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
              "SystemName=\"SYMMETRIX-+-000197800123\"",
              ArrayAPI_SMIS::ControllerServicePath(kArray).toString().str());
}

// false runs the test over HTTP, true over HTTPS with freshly made certificates.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ArrayApiSanTransport, ::testing::Values(false, true));

TEST_F(ArrayApiSan, RemovalSendsUnmapOnlyWhenAskedAndTheSanFollows) {
    ArrayAPI& a = connected();
    struct Case {
        std::string device;
        bool unmap;
        Strings params;
        Strings left;
    };
    // The rows build on each other and cannot be swapped: the first takes 0ABCE and leaves 0ABCF,
    // the second takes that and empties SG2. Without unmap the parameter is left out altogether
    // and is not sent as FALSE.
    const std::vector<Case> cases = {
        {"0ABCE", true, {"Members", "EMCSynchronousAction", "EMCUnMapElements", "MaskingGroup"}, {"0ABCF"}},
        {"0ABCF", false, {"Members", "EMCSynchronousAction", "MaskingGroup"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        servers.front()->log().clear();
        cap.clear();
        EXPECT_TRUE(a.removeDevicesFromStorageGroup(kArray, {c.device}, "SG2", c.unmap)) << cap.dump();
        const auto calls = extrinsic(*servers.front());
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("RemoveMembers", calls[0].operation);
        EXPECT_EQ(c.params, names(calls[0]));
        if (c.unmap) {
            // Position 2 holds EMCUnMapElements only when unmap is asked for; otherwise
            // MaskingGroup stands there.
            EXPECT_EQ("TRUE", calls[0].params[2].value);
        }
        EXPECT_EQ(c.left, group("SG2"));
        EXPECT_TRUE(cap.contains(kRemoveTag, "Removing devices from storage group [SG2]: [" + c.device + " ]"));
        EXPECT_TRUE(cap.contains(kRemoveTag, "RemoveMembers succeeded"));
    }
}

// Device names come from snapshot identifiers without leading zeros; the
// membership change finds the device by number, as the array library does.
TEST_F(ArrayApiSan, MembershipNamesDevicesByNumber) {
    ArrayAPI& a = connected();
    // ABCD and the seeded 0ABCD are the same number, 0xABCD. The group then lists the device under
    // its seeded name, not under the text that was sent.
    ASSERT_TRUE(a.addDevicesToStorageGroup(kArray, {"ABCD"}, "SG1")) << cap.dump();
    EXPECT_EQ(Strings({"0ABCD"}), group("SG1"));
    ASSERT_TRUE(a.removeDevicesFromStorageGroup(kArray, {"abcd"}, "SG1", true)) << cap.dump();
    EXPECT_EQ(Strings(), group("SG1"));
    // A name that is no device number stays unknown.
    EXPECT_FALSE(a.addDevicesToStorageGroup(kArray, {"XYZ"}, "SG1"));
}

TEST_F(ArrayApiSan, EmptyArgumentsAreRefusedWithoutARequest) {
    ArrayAPI& a = connected();
    const Strings one = {"0ABCD"};
    const Strings none;
    // A typed empty vector picks the overload that takes pairs.
    const std::vector<DevicePair> noPairs;
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* tag;
    };
    const std::vector<Case> cases = {
        {"null array id", [&] { return a.addDevicesToStorageGroup(nullptr, one, "SG1"); }, kAddTag},
        {"empty array id", [&] { return a.addDevicesToStorageGroup("", one, "SG1"); }, kAddTag},
        {"no devices", [&] { return a.addDevicesToStorageGroup(kArray, none, "SG1"); }, kAddTag},
        {"empty group", [&] { return a.addDevicesToStorageGroup(kArray, one, ""); }, kAddTag},
        {"null group", [&] { return a.removeDevicesFromStorageGroup(kArray, one, nullptr, true); }, kRemoveTag},
        {"remove, empty array id", [&] { return a.removeDevicesFromStorageGroup("", one, "SG2", false); }, kRemoveTag},
        {"remove, no devices", [&] { return a.removeDevicesFromStorageGroup(kArray, none, "SG2", true); }, kRemoveTag},
        {"no pairs", [&] { return a.addDevicesToStorageGroup(noPairs, "SG1"); }, kAddTag},
        {"remove, no pairs", [&] { return a.removeDevicesFromStorageGroup(noPairs, "SG2", true); }, kRemoveTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cap.clear();
        EXPECT_FALSE(c.call());
        // One line and nothing else below level 4: the check comes before the "Adding devices"
        // message.
        EXPECT_EQ(Strings({std::string("-1|") + kEmptyArgs}), lines(c.tag));
    }
    // The log has not been cleared since connected(), so this covers the whole table, the pair
    // forms included.
    EXPECT_TRUE(servers.front()->log().entries().empty());
    EXPECT_EQ(Strings(), group("SG1"));
}

TEST_F(ArrayApiSan, PairFormsUseTheTargetsOnTheFirstTargetsArray) {
    ArrayAPI& a = connected();
    std::vector<DevicePair> pairs(2);
    pairs[0].source.setName("0ABCE");  // sources are not used
    // The array may be given in the provider's long form; the change still reaches kArray, so the
    // part before the number is taken off on the way.
    pairs[0].target.setArray("SYMMETRIX-+-000197800123");
    pairs[0].target.setName("abcd");
    // An array that is not seeded. Since 0ABCF nevertheless lands in SG1 of the first target's
    // array, the second target's array is evidently not consulted.
    pairs[1].target.setArray("SYMMETRIX-+-000197899999");
    pairs[1].target.setName("0ABCF");
    EXPECT_TRUE(a.addDevicesToStorageGroup(pairs, "SG1")) << cap.dump();
    EXPECT_EQ(Strings({"0ABCD", "0ABCF"}), group("SG1"));
    const Strings added = lines(kAddTag);
    // Makes sure that begin() + 2 stays within the list.
    ASSERT_LE(2u, added.size());
    // The name set as "abcd" is logged as 0ABCD: the pair form already passes on the
    // five-character upper-case spelling.
    EXPECT_EQ(Strings({"1|Adding [0ABCD]", "1|Adding [0ABCF]"}), Strings(added.begin(), added.begin() + 2));
    EXPECT_TRUE(a.removeDevicesFromStorageGroup(pairs, "SG1", false)) << cap.dump();
    EXPECT_EQ(Strings(), group("SG1"));
}

TEST_F(ArrayApiSan, AGroupNameCannotNameAnotherGroup) {
    ArrayAPI& a = connected();
    // Pasted unescaped between quotes, this would end the value at SG1 and add a second InstanceID
    // key naming SG2.
    const std::string injected = "SG1\",InstanceID=\"SYMMETRIX-+-000197800123-+-SG2";
    EXPECT_FALSE(a.addDevicesToStorageGroup(kArray, {"0ABCD"}, injected.c_str()));
    EXPECT_FALSE(a.removeDevicesFromStorageGroup(kArray, {"0ABCE"}, injected.c_str(), true));
    EXPECT_EQ(Strings({"0ABCE", "0ABCF"}), group("SG2"));
    EXPECT_EQ(Strings(), group("SG1"));
    const auto calls = extrinsic(*servers.front());
    // Both requests do go out; the name is not refused locally. They fail because no group bears
    // the whole text as its name, and both groups keep their devices.
    ASSERT_EQ(2u, calls.size());
    // The whole name travels as the one key's value.
    CIMObjectPath sent(String(calls[0].params.back().value));
    // One key shows that the quotes inside the name were escaped when the path was written out.
    // Two keys would mean that the name had been split.
    ASSERT_EQ(1u, sent.getKeyBindings().size());
    EXPECT_EQ("SYMMETRIX-+-000197800123-+-" + injected, sent.getKeyBindings()[0].getValue().str());
    EXPECT_TRUE(cap.contains(kAddTag, "AddMembers failed"));
}

TEST_F(ArrayApiSan, ReleasingDisconnectsAndInitConnectsOnlyWhenItMust) {
    smissim::SimServer& first = startServer();
    smissim::SimServer& second = startServer();
    // Released without init: nothing to close, no error.
    api = ArrayAPI::getInstance(logger, static_cast<ArrayAPIType>(7));
    // A type value other than ARRAY_API_SMIS still yields the SMI-S implementation.
    ASSERT_NE(nullptr, dynamic_cast<ArrayAPI_SMIS*>(api.get()));
    api.reset();
    EXPECT_FALSE(cap.contains("Caught"));

    api = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
    // The failed init must leave the object usable: the same api is initialised again below,
    // without a new getInstance.
    first.setRefuseConnections(true);
    ArrayAPIInitParams refused = params(first.port());
    EXPECT_FALSE(api->init(refused));
    first.setRefuseConnections(false);
    EXPECT_TRUE(cap.contains("CIMUtils::init", "Connection to CIMOM failed, please enter correct SMIS server details"));

    ArrayAPIInitParams good = params(first.port());
    ASSERT_TRUE(api->init(good)) << cap.dump();
    // The client's connect returns once the kernel holds the connection; the
    // provider counts it when its accept loop takes it, which may come later.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         first.counters().connections == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    const auto opened = first.counters().connections;
    ASSERT_NE(0u, opened);
    // The same parameters again: init reports success and the connection count stays put, so the
    // open connection is kept.
    ASSERT_TRUE(api->init(good));
    EXPECT_EQ(opened, first.counters().connections);

    // Another target: the first connection is closed, the second one used.
    ArrayAPIInitParams other = params(second.port());
    ASSERT_TRUE(api->init(other));
    // Forgets what the connecting produced on the first server, so that its log covers just the
    // time after the switch.
    first.log().clear();
    EXPECT_TRUE(api->addDevicesToStorageGroup(kArray, {"0ABCD"}, "SG1"));
    EXPECT_TRUE(extrinsic(first).empty());
    // The second server received the call. The SAN change works through it as well, because both
    // servers sit on the same provider.
    EXPECT_EQ(1u, extrinsic(second).size());

    cap.clear();
    api.reset();
    // The port in the line is the second server's, so release closes the connection in use and not
    // the one opened first.
    EXPECT_TRUE(cap.contains("OmCimConnection::DisconnectCimom", "Disconnected from 127.0.0.1:" +
                                                                      std::to_string(second.port())));
}

// The body checks what the parameter line shows. The search for the password itself is done by
// TearDown, over the lines captured since the last clear.
TEST_F(ArrayApiSan, InitShowsItsParametersButNeverThePassword) {
    smissim::SimServer& server = startServer();
    api = ArrayAPI::getInstance(logger, ARRAY_API_SMIS);
    struct Case {
        std::uint32_t port;
        bool connects;
        std::string shown;  // the port in the "Array params" line; "" for none
        std::string tried;  // a text the connection's lines hold
    };
    // Ports known to be closed while the cases run: port 0 stands for 5988,
    // which a provider may be serving on this machine; the connection's
    // result is checked for it only when the test holds that port.
    const omtest::ClosedPort closed;
    // Fatal: the case expects a refusal, which cannot be relied on if something else may listen on
    // that port.
    ASSERT_TRUE(closed.held());
    // Not demanded, as 5988 may be taken on this machine. The loop asks held() before judging the
    // result for port 0.
    const omtest::ClosedPort standard(5988);
    const std::string closedText = std::to_string(closed.port());
    // 65536 is the first value that does not fit 16 bits. Cut down it would become 0, and 70000
    // would become 4464 (70000 - 65536), so both must be refused by range before anything
    // connects.
    const std::vector<Case> cases = {
        {0, false, "5988", "127.0.0.1:5988"},
        {static_cast<std::uint32_t>(closed.port()), false, closedText, "127.0.0.1:" + closedText},
        {70000, false, "", "Port [70000] is out of range"},
        {65536, false, "", "Port [65536] is out of range"},
        {static_cast<std::uint32_t>(server.port()), true, std::to_string(server.port()), "Connected 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        cap.clear();
        ArrayAPIInitParams p = params(static_cast<int>(c.port));
        const bool connected = api->init(p);
        // With port 0 and 5988 in use elsewhere, either result is acceptable; the logged texts are
        // still checked below.
        if (c.port != 0 || standard.held()) {
            EXPECT_EQ(c.connects, connected);
        }
        const std::string line = "Array params: Namespace [root/emc] Address [127.0.0.1] Port [" + c.shown +
                                 "] Username [" + kUser + "]";
        EXPECT_EQ(c.shown.empty() ? 0u : 1u, cap.count(line)) << cap.dump();
        EXPECT_TRUE(cap.contains(c.tried)) << cap.dump();
    }
    // Ephemeral ports lie above 32767 on this system; they work.
    EXPECT_GT(server.port(), 32767);
}

// ---------------------------------------------------------------------------
// Jobs: the provider answers AddMembers from scripted results.

smissim::ScriptedResult jobResult(smissim::JobScript::Ending ending, std::uint16_t code = 0,
                                  const std::string& description = std::string()) {
    smissim::ScriptedResult r;
    r.method = "AddMembers";
    smissim::JobScript s;
    s.ending = ending;
    // One poll reaches the scripted ending, which is why the cases that follow a job expect a
    // single sleep.
    s.polls = 1;
    s.errorCode = code;
    s.errorDescription = description;
    r.job = s;
    // 4096 (0x1000) is the CIM return value for "job started"; the caller then has to take the
    // result from the job and not from this number.
    r.returnValue = CIMValue(Uint32(4096));
    return r;
}

TEST_F(ArrayApiSan, JobsAreFollowedToTheirEnd) {
    ArrayAPI& a = connected();
    using Ending = smissim::JobScript::Ending;
    const std::string k194 = "Error 194 : \"The device is already in the requested state\" (0ABCD)";

    // Made as a normal job result and then stripped of its Job parameter, so the answer claims a
    // started job without saying which. That has to count as a failure.
    smissim::ScriptedResult noJob = jobResult(Ending::Done);
    noJob.jobParam = smissim::ScriptedResult::JobParam::None;
    smissim::ScriptedResult lowerCase = noJob;
    smissim::JobScript done;
    done.polls = 0;
    // The job is started here, ahead of the call, so that its path can be put in the answer under
    // the lower-case name. CIM names ignore case, so it must be followed like "Job".
    lowerCase.out.push_back(CIMParamValue("job", CIMValue(provider->startJob("root/emc", done))));
    smissim::ScriptedResult returnsOne;
    returnsOne.method = "AddMembers";
    returnsOne.returnValue = CIMValue(Uint32(1));

    struct Case {
        std::string what;
        smissim::ScriptedResult result;
        bool ok;
        // Expected waits in milliseconds. {1000} is one wait before the first poll; {} means that
        // no polling took place.
        std::vector<unsigned int> sleeps;
        std::string line;  // "<level>|<text>" of one line that must be there
    };
    // Error 194 is logged as a failed job at -1 and still counts as success, since the device is
    // already where it should be. Errors 7 and 5 are failures, whether the job ends as failed or
    // as completed with an error status. A vanished job fails before the first wait.
    const std::vector<Case> cases = {
        {"done at the first poll", jobResult(Ending::Done), true, {1000}, "0|AddMembers succeeded"},
        {"already in the requested state", jobResult(Ending::Failed, 194, k194), true, {1000},
         "-1|Job [%JOB%] failed with error [194 - " + k194 + "]"},
        {"failed", jobResult(Ending::Failed, 7, "disk on fire"), false, {1000},
         "-1|Job [%JOB%] failed with error [7 - disk on fire]"},
        {"completed with an error status", jobResult(Ending::CompletedError, 5, "volume offline"), false, {1000},
         "-1|Job [%JOB%] failed with error [5 - volume offline]"},
        {"vanishes", jobResult(Ending::Vanish), false, {}, "-1|AddMembers failed"},
        {"4096 without Job", noJob, false, {}, "0|AddMembers: RetVal = 4096 (0x1000), outParams size = 0"},
        {"lower-case job is the job", lowerCase, true, {1000}, "0|AddMembers succeeded"},
        {"returns 1", returnsOne, false, {}, "0|AddMembers - RetVal = 1 (0x1), outParams size = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cap.clear();
        OMSO::HostSleep::reset();
        // Queued for the AddMembers call right below; each round queues one answer and uses one.
        provider->queueResult(c.result);
        EXPECT_EQ(c.ok, a.addDevicesToStorageGroup(kArray, {"0ABCD"}, "SG1"));
        EXPECT_EQ(c.sleeps, sleeps());
        std::string jobId;
        // The prefix "Method [AddMembers] started as job [" is 36 characters long. Taking size -
        // 37 characters from there also drops the closing bracket, which leaves the bare job id.
        for (const auto& r : cap.records())
            if (r.text.rfind("Method [AddMembers] started as job [", 0) == 0)
                jobId = r.text.substr(36, r.text.size() - 37);
        std::string wanted = c.line;
        const std::size_t at = wanted.find("%JOB%");
        // 5 is the length of %JOB%. The id is made up at run time, so the table can only hold a
        // placeholder for it.
        if (at != std::string::npos) wanted.replace(at, 5, jobId);
        bool found = false;
        for (const auto& r : cap.records()) found = found || std::to_string(r.level) + "|" + r.text == wanted;
        EXPECT_TRUE(found) << wanted << "\n" << cap.dump();
    }
    EXPECT_EQ(Strings(), group("SG1"));  // scripted answers leave the SAN alone
}

TEST_F(ArrayApiSan, AJobThatNeverEndsIsGivenUpAfterTheConfiguredPolls) {
    ArrayAPI& a = connected();
    // Set after init() and still effective, so the limit is not fixed when the connection is made.
    OMPlatformInfo::setValue("~Hostmod", "OM_SMIS_JOB_MAX_POLLS", "3");
    provider->queueResult(jobResult(smissim::JobScript::Ending::Never));
    EXPECT_FALSE(a.addDevicesToStorageGroup(kArray, {"0ABCD"}, "SG1"));
    // One second of virtual sleep per poll. After the third poll the call gives up at once and
    // does not wait a fourth time.
    EXPECT_EQ(std::vector<unsigned int>({1000, 1000, 1000}), sleeps());
    std::size_t reads = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const std::string& op : servers.front()->log().operations()) reads += op == "GetInstance";
    EXPECT_EQ(4u, reads);  // the job's id, then three polls
    EXPECT_EQ(1u, cap.count("did not end within [3] polls, giving up")) << cap.dump();
}

TEST_F(ArrayApiSan, ProviderJobsOfTheSanEndWell) {
    // The provider's own job: the change happens at its second poll; adding
    // the same device again ends {17, 6} with the 194 text, which is success.
    ArrayAPI& a = connected();
    // Takes the present options and changes one of them, so the provider's other settings survive
    // setOptions().
    smissim::ProviderOptions options = provider->options();
    options.jobPolls = 2;
    provider->setOptions(options);
    // Returns after the job has ended: group() is read straight away and already shows the device,
    // although the change is made at the second poll.
    EXPECT_TRUE(a.addDevicesToStorageGroup(kArray, {"0ABCD"}, "SG1")) << cap.dump();
    EXPECT_EQ(Strings({"0ABCD"}), group("SG1"));
    EXPECT_TRUE(a.addDevicesToStorageGroup(kArray, {"0ABCD"}, "SG1")) << cap.dump();
    EXPECT_TRUE(cap.contains("CIMUtils::jobshow", "Device is already in requested state"));
}

// ---------------------------------------------------------------------------
// Printers that ask the provider.

TEST_F(ArrayApiSan, AssociationPrintersQueryAsTheirClassNamesSay) {
    connected();
    // The reference form of dynamic_cast throws if the interface is of another type, so cim cannot
    // end up null.
    CIMUtils& cim = dynamic_cast<ArrayAPI_SMIS&>(*api).getCIMUtils();
    const CIMObjectPath group = ArrayAPI_SMIS::MaskingGroupPath(kArray, "SG2");
    cim.printAssociatorNames(group, "", nullptr, "Symm_StorageVolume");
    cim.printAssociatorNames(group, "  ", "CIM_OrderedMemberOfCollection", nullptr);
    const auto entries = servers.front()->log().entries();
    ASSERT_EQ(2u, entries.size());
    for (const auto& e : entries) EXPECT_EQ("AssociatorNames", e.operation);
    auto param = [](const smissim::LoggedRequest& r, const std::string& name) {
        for (const auto& p : r.params)
            if (p.name == name) return p.value;
        // A marker for "not sent", which keeps a missing parameter apart from one sent with an
        // empty value.
        return std::string("<none>");
    };
    EXPECT_EQ("<none>", param(entries[0], "AssocClass"));
    // The first call did pass Symm_StorageVolume as its result class, yet the AssociatorNames
    // request goes out without it. Null or not, callers must not expect the names to be narrowed
    // by that argument.
    EXPECT_EQ("<none>", param(entries[0], "ResultClass"));
    EXPECT_EQ("CIM_OrderedMemberOfCollection", param(entries[1], "AssocClass"));
    EXPECT_TRUE(cap.contains("", "Getting all associator names for object path [" + group.toString().str() + "]"));
    // The two blanks passed as second argument come first in the line; they are the printer's
    // indentation.
    EXPECT_TRUE(cap.contains("", "  Getting [CIM_OrderedMemberOfCollection] associator names for object path ["));
    EXPECT_TRUE(cap.contains("", "              DeviceID : 0ABCE"));

    // A CIM error leaves the announcing line and reaches the caller.
    smissim::CimErrorRule rule;
    rule.code = CIM_ERR_FAILED;
    rule.operation = "Associators";
    servers.front()->faults().addCimError(rule);
    cap.clear();
    // The printer does not catch the exception, so its callers must. The announcing line is
    // written before the request and therefore remains in the log.
    EXPECT_THROW(cim.printAssociators(group, "", nullptr, nullptr), CIMException);
    EXPECT_TRUE(cap.contains("", "Getting associators for object path [" + group.toString().str() + "]"));

    cap.clear();
    cim.printAssociators(group, "", "CIM_OrderedMemberOfCollection", "Symm_StorageVolume");
    // The two members of SG2 give one line each. The request succeeds although nothing has removed
    // the rule, so the fault added above served a single request.
    EXPECT_EQ(2u, cap.count("Object Path [")) << cap.dump();

    cap.clear();
    // A class without instances gives an empty array and a log line, not an exception.
    EXPECT_EQ(0u, cim.GetInstancesByClassName("CIM_StorageHardwareIDManagementService").size());
    EXPECT_TRUE(cap.contains("No instance of class CIM_StorageHardwareIDManagementService found")) << cap.dump();
}

}  // namespace

}  // namespace array_apisan_test
