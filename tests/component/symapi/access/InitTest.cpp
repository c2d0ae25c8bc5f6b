// Initialisation of the access object: local, remote client and proxy; the
// array summary and the SYMAPI host environment setting.
#include <memory>

#include "RemoteSupport.h"
#include "host/OMPlatformInfo.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPISession.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"

namespace accesstest {
namespace {

// Seeds a single array under the id kArray. The model can be chosen because auto-provisioning is
// decided from it; a vcmState of 0 is the value that reads back as enabled.
nlohmann::json OneArray(const std::string& model = "VMAX-1SE") {
    return {{"arrays", {{{"symmId", kArray}, {"model", model}, {"microcode", "5876.229.145"}, {"vcmState", 0}}}}};
}

// The engine context as a remote client serialises it.
std::string ContextText(const _OMSYMAPIContext& ctx) {
    // Uses the codec itself and not a hand-written text, so the proxy test follows the real format
    // when it changes. The name buffer is needed for the call only; the text comes from the second
    // one.
    auto codec = NewCodec();
    OMSO::OMSOBuffer name, out;
    EXPECT_EQ(0, codec->serialize(ctx, name, out));
    return out.getBufferString();
}

using InitTest = AccessTest;

TEST_F(InitTest, LocalObjectBindsTheLibraryOpensSessionsAndReadsTheArray) {
    Seed(OneArray());
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    {
        // The object lives in an inner block so that its destructor has run before the last
        // session count, while the descriptor and the utility outside still exist.
        OMSYMAPI api;
        ASSERT_EQ(0, InitLocal(api, *snap, util));
        EXPECT_TRUE(api.m_bInitialized);
        ASSERT_NE(nullptr, api.m_pFunctionSet);
        EXPECT_TRUE(api.m_pFunctionSet->IsLoaded());
        EXPECT_NE(nullptr, api.m_pSession);
        EXPECT_EQ(nullptr, api.m_pMsgs) << "no proxy host configured, no codec";
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Initialize", "Loading SYMAPI libraries"));
        // The host environment is touched only when parallel access is configured; the next test
        // covers that side.
        EXPECT_TRUE(Calls("SymHostEnvSet").empty()) << "parallel access not configured";

        _OMSYMAPISymmInfo info;
        ASSERT_EQ(OMSYMAPI_SUCCESS, api.GetSymmInfo(info));
        EXPECT_EQ("VMAX-1SE", info.sSymmModel);
        EXPECT_EQ("5876.229.145", info.sMicrocodeVersion);
        // Follows from the seeded vcmState of 0; the codec tests further down check that 1 gives
        // false.
        EXPECT_TRUE(info.bVCMEnabled);
        EXPECT_TRUE(m_pLog->contains("Symmetrix Model [VMAX-1SE] Microcode Version [5876.229.145] VCM Enabled [true]"));
        // The session the guard opened was created by Initialize: local,
        // vendor "Ombrel", read mode for the read.
        auto inits = Calls("SymInitV");
        // Exactly one session was opened for the one read. The default of -1 in the access mode
        // check below makes a missing argument fail instead of passing as 0.
        ASSERT_EQ(1u, inits.size());
        EXPECT_EQ("Ombrel", inits[0]["args"].value("vendor", ""));
        EXPECT_EQ(0, inits[0]["args"].value("accessMode", -1));
        auto shows = Calls("SymShow");
        ASSERT_EQ(1u, shows.size());
        EXPECT_EQ(kArray, shows[0]["args"].value("symid", ""));
        // Counted before DeInitialize, which shows that the read closed its own session and did
        // not leave it for the clean-up.
        EXPECT_EQ(0, OpenSessions()) << "the read guard ended its session";
        // The later destructor goes through the same clean-up with the session and function set
        // already gone, so DeInitialize has to cope with a second run.
        EXPECT_EQ(0, api.DeInitialize());
        EXPECT_EQ(nullptr, api.m_pSession);
        EXPECT_EQ(nullptr, api.m_pFunctionSet);
    }  // the destructor runs DeInitialize again
    EXPECT_EQ(0, OpenSessions());
}

TEST_F(InitTest, ParallelDatabaseAccessIsAskedForAndItsFailureFallsBackToSerial) {
    Seed(OneArray());
    // Set before initialisation, because the library call it leads to is made while the object is
    // being initialised.
    SetHostmod("bSymmDBParallelAccess", "1");
    {
        auto snap = NewSnap();
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        ASSERT_EQ(0, InitLocal(api, *snap, util));
        auto sets = Calls("SymHostEnvSet");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ("SYMCLI_CTL_ACCESS", sets[0]["args"].value("name", ""));
        EXPECT_EQ("PARALLEL", sets[0]["args"].value("value", ""));
        // The default is true, the opposite of the expected value, so an argument missing from the
        // journal fails the check.
        EXPECT_EQ(false, sets[0]["args"].value("options", true));
        EXPECT_TRUE(m_pLog->contains("SYMAPI DB acess mode [PARALLEL]"));
    }
    // Starts the second half with an empty journal and log; otherwise lines from the successful
    // run could satisfy its checks.
    ClearJournal();
    m_pLog->clear();
    // Has to come before InitLocal, since the faulted call happens inside it. The host setting
    // from above still asks for parallel access.
    Fault("SymHostEnvSet", 2004);
    {
        auto snap = NewSnap();
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        EXPECT_EQ(0, InitLocal(api, *snap, util)) << "a failed setting does not fail initialisation";
        EXPECT_TRUE(api.m_bInitialized);
        EXPECT_TRUE(m_pLog->contains("SYMAPI - SymHostEnvSet() failed with error (2004)"));
        EXPECT_TRUE(m_pLog->contains("SYMAPI DB acess mode [SERIAL]"));
        // The error code of the tolerated failure stays in the object, so a code other than 0 does
        // not mean that initialisation failed.
        EXPECT_EQ(2004, api.m_nSymAPIErrCode);
    }
}

TEST_F(InitTest, RemoteClientLoadsNoLibraryAndItsSymapiMethodsAnswerStale) {
    Seed(OneArray());
    // Configured on purpose although this object will not use it: a remote client has no library
    // to pass the setting to, and the access mode line must not appear in the log.
    SetHostmod("bSymmDBParallelAccess", "1");
    auto snap = NewSnap();
    // The proxy host in the snapshot settings is what turns the object into a remote client. It
    // then holds the codec and its buffer, but no function set and no session.
    snap->setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", "proxyhost");
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    ASSERT_EQ(0, InitLocal(api, *snap, util));
    EXPECT_TRUE(api.m_bInitialized);
    EXPECT_TRUE(api.RunsRemotely());
    EXPECT_EQ(nullptr, api.m_pFunctionSet);
    EXPECT_EQ(nullptr, api.m_pSession);
    EXPECT_NE(nullptr, api.m_pMsgs);
    EXPECT_NE(nullptr, api.m_pConvBuf);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Initialize", "Not loading SYMAPI libraries"));
    EXPECT_FALSE(m_pLog->contains("SYMAPI DB acess mode"));

    _OMSYMAPISymmInfo info;
    // Initialisation succeeded, so the answer is a stale session and not a missing initialisation.
    // Each of these methods has to notice the absent session before it uses the function set,
    // which is null here.
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.GetSymmInfo(info));
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.Sync(OMSYMAPI_SYNCTYPE_ALL_DATA, nullptr));
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.Discover());
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.RefreshHostDevices());
    _OMSYMAPIDevInfo dev;
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.GetDevPropsFromDevName("0ABC", dev, false));
    EXPECT_EQ(OMSYMAPI_SESSION_STALE, api.SetHostEnvVariable("SYMCLI_CTL_ACCESS", "PARALLEL"));
    EXPECT_TRUE(m_pLog->contains("SYMAPI session handle is stale"));
    // The whole journal is checked, not just one function, so a library call made by any of the
    // methods above would be noticed.
    EXPECT_TRUE(Journal().empty()) << "nothing reached the library";
}

// An object that was never initialised gives another code than the remote client in the previous
// test, so callers can tell the two states apart. Sync must answer the same way when it is given a
// setting name.
TEST_F(InitTest, UninitialisedObjectAnswersNotInitialised) {
    OMSYMAPI api;
    _OMSYMAPISymmInfo info;
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, api.GetSymmInfo(info));
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, api.Sync(OMSYMAPI_SYNCTYPE_ALL_DATA, "bSymmSyncBeforeMap"));
    _OMSYMAPIDevInfo dev;
    EXPECT_EQ(OMSYMAPI_NOT_INITIALIZED, api.GetDevPropsFromDevName("0ABC", dev, false));
}

TEST_F(InitTest, ProxyObjectTakesTheReceivedContextWithoutLoggingThePassword) {
    Seed(OneArray());
    _OMSYMAPIContext sent;
    sent.sSymmId = kArray;
    sent.sRemoteSymmId = kRemoteArray;
    sent.sSMISHost = "smis.example";
    sent.sSMISUser = "admin";
    // A distinctive text, so that the search through the whole log at the end cannot hit something
    // else by chance.
    sent.sSMISPwd = "S3cr3t-pw!";
    sent.uiSMISPort = 5989;
    sent.bUseSSL = true;
    sent.bUseSRDF = true;
    const std::string text = ContextText(sent);

    auto snap = NewSnap();
    // The proxy's own configuration also names a proxy host: it serves anyway.
    snap->setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", "elsewhere");
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    // This test calls Initialize directly instead of InitLocal because it needs its own parameter
    // structure to look at afterwards.
    util.setFirstDescriptor(snap.get());
    _OMSYMAPIInitParams params;
    params.pSnapInfo = snap.get();
    params.pOSUtil = &util;
    params.bServingRemote = true;
    // A different id from the one in the received text; if it survived, the check on
    // params.context below would show that the text had not been applied.
    params.context.sSymmId = "not-this-one";
    ASSERT_EQ(0, api.Initialize(params, text.c_str()));
    // Initialize changes the caller's structure too, not only its own copy, so code that reads the
    // parameters afterwards sees the received values.
    EXPECT_EQ(kArray, params.context.sSymmId) << "the received context replaces the creator's";
    EXPECT_EQ(kArray, api.m_context.sSymmId);
    EXPECT_EQ("S3cr3t-pw!", api.m_context.sSMISPwd);
    EXPECT_TRUE(api.m_bServingRemote);
    // Serving takes precedence over the configured proxy host. Otherwise this object would act as
    // a client and have no session to do the work with.
    EXPECT_FALSE(api.RunsRemotely());
    // A proxy needs both halves, the codec to read requests and a session to carry them out, where
    // the local object had only the session and the remote client only the codec.
    EXPECT_NE(nullptr, api.m_pMsgs);
    EXPECT_NE(nullptr, api.m_pSession);
    EXPECT_TRUE(m_pLog->contains("Engine Context: [Array serial [" + std::string(kArray) +
                                 "] SMI-S host [smis.example] SMI-S user [admin] SMI-S port [5989] SSL [1] "
                                 "Remote array serial [" + kRemoteArray +
                                 "] SRDF [1] activate_both_sides [0] force_checkpoint_in_snap [0] "
                                 "disable_device_group_change [0]]"))
        << AllLines(*m_pLog);
    // The context line names host, user and port but not the password. All lines are searched, so
    // a leak from another method would fail the test too, while the check on m_context above
    // proves that the password did arrive.
    EXPECT_EQ(std::string::npos, AllLines(*m_pLog).find("S3cr3t-pw!"));
}

TEST_F(InitTest, ProxyObjectRefusesAContextThatDoesNotRead) {
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    // Empty text, text without structure, and a lone version field with nothing after it. All
    // three must be refused before a session exists.
    for (const char* bad : {"", "garbage without structure", "uiMsgVersion=1\n"}) {
        OMSYMAPI api;
        // Each round expects the same message, so the lines of the round before have to go.
        m_pLog->clear();
        EXPECT_EQ(1, InitLocal(api, *snap, util, bad, true)) << "context [" << bad << "]";
        EXPECT_FALSE(api.m_bInitialized);
        EXPECT_EQ(nullptr, api.m_pSession);
        EXPECT_TRUE(m_pLog->contains("Failed to deserialize params. Error [")) << AllLines(*m_pLog);
    }
}

TEST_F(InitTest, MissingLibraryFailsInitialisation) {
    // Points the library home to a folder under the test directory that is not there, and does so
    // before initialisation, which is when the library is loaded.
    OMPlatformInfo::setValue("EventManager", "SYMAPI_HOME_DIR", m_sDir + "/nowhere");
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    EXPECT_EQ(1, InitLocal(api, *snap, util));
    EXPECT_FALSE(api.m_bInitialized);
    EXPECT_TRUE(m_pLog->contains("Initialize failed, failed to load SYMAPI library"));
}

TEST_F(InitTest, BadConfigurationFailsInitialisation) {
    // A list made of a separator only yields no item. Reading it as no restriction would allow
    // every WWPN, so initialisation fails instead.
    SetHostmod("sSymmAllowWWPNs", ",");
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    EXPECT_EQ(1, InitLocal(api, *snap, util));
    EXPECT_FALSE(api.m_bInitialized);
    EXPECT_TRUE(m_pLog->contains("Failed to read one or more config values"));
}

// A restriction written as a per-snapshot setting is treated as the same
// text as a host value: a list that yields no item fails initialisation
// instead of allowing every WWPN or view.
TEST_F(InitTest, RestrictionListWithoutItemsFailsInitialisationWhereverItIsWritten) {
    Seed(OneArray());
    // Both restrictions in both places, with and without blanks around the comma, so blanks must
    // not count as an item either.
    const struct {
        const char* where;
        const char* name;
        const char* text;
    } cases[] = {
        {"host", "sSymmAllowWWPNs", ","},
        {"host", "sSymmAllowMaskingViews", " , "},
        {"snap", "SMCONFIG_NAME_WWPNS_TO_USE", ","},
        {"snap", "SMCONFIG_NAME_MASKING_VIEWS_TO_USE", " , "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.name);
        // Host values outlive a round, whereas the descriptor is created anew. Without the
        // removal, the "," from the first row would still be set in the snapshot rows and make
        // them fail for the wrong reason.
        OMPlatformInfo::removeValue("~Hostmod", "sSymmAllowWWPNs");
        OMPlatformInfo::removeValue("~Hostmod", "sSymmAllowMaskingViews");
        m_pLog->clear();
        auto snap = NewSnap();
        if (std::string(c.where) == "host") {
            SetHostmod(c.name, c.text);
        } else {
            snap->setSnapConfigString(c.name, c.text);
        }
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        EXPECT_EQ(1, InitLocal(api, *snap, util));
        EXPECT_FALSE(api.m_bInitialized);
        EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Initialize", "Failed to read one or more config values"))
            << AllLines(*m_pLog);
        EXPECT_EQ(nullptr, api.m_pSession);
    }
    // A list with items is taken.
    auto snap = NewSnap();
    // No host restriction is left at this point, because the last round removed both and wrote
    // only to its own descriptor.
    snap->setSnapConfigString("SMCONFIG_NAME_WWPNS_TO_USE", "5006048accc86418");
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    EXPECT_EQ(0, InitLocal(api, *snap, util));
    // Differs from the allowed name in the last digit only, which shows that the list is really
    // applied and not just accepted.
    EXPECT_FALSE(api.IsAllowedWWPN("5006048accc86419"));
}

TEST_F(InitTest, NullDescriptorIsRefused) {
    Seed(OneArray());
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    _OMSYMAPIInitParams params;
    // The parameters are filled by hand because InitLocal is given a descriptor object and could
    // not pass a null one.
    params.pSnapInfo = nullptr;
    params.pOSUtil = &util;
    params.context.sSymmId = kArray;
    EXPECT_EQ(1, api.Initialize(params, nullptr));
    EXPECT_FALSE(api.m_bInitialized);
    // The descriptor is checked before the library is loaded, so a refused call leaves nothing
    // bound and opens no session.
    EXPECT_EQ(nullptr, api.m_pFunctionSet) << "no library bound";
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Initialize", "Initialize failed, no snapshot descriptor given"))
        << AllLines(*m_pLog);
    EXPECT_TRUE(Calls("SymInitV").empty());
}

TEST_F(InitTest, ModelDecidesAutoProvisioning) {
    // The rule these rows describe is that VMAX anywhere in the model text turns auto-provisioning
    // on, and that case matters: "Symmetrix VMAX 40K" counts, "vmax-lower" does not.
    const struct {
        const char* model;
        bool bAuto;
    } cases[] = {{"VMAX-1SE", true}, {"Symmetrix VMAX 40K", true}, {"DMX-3", false}, {"vmax-lower", false}};
    for (const auto& c : cases) {
        Seed(OneArray(c.model));
        auto snap = NewSnap();
        OMSO::HostOSUtil util;
        OMSYMAPI api;
        ASSERT_EQ(0, InitLocal(api, *snap, util));
        // Preset to the opposite of the expected value, so each row passes only if the method
        // really writes the flag.
        api.m_bAutoProvisioning = !c.bAuto;
        EXPECT_EQ(0, api.GetSymmetrixModel()) << c.model;
        EXPECT_EQ(c.bAuto, api.m_bAutoProvisioning) << c.model;
    }
    // A failed read leaves the flag as it was.
    Fault("SymShow", 90003);
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    ASSERT_EQ(0, InitLocal(api, *snap, util));
    api.m_bAutoProvisioning = false;
    // This method answers 0 or 1 and not an OMSYMAPIERROR. The library's own code has to be taken
    // from m_nSymAPIErrCode.
    EXPECT_EQ(1, api.GetSymmetrixModel());
    EXPECT_FALSE(api.m_bAutoProvisioning);
    EXPECT_EQ(90003, api.m_nSymAPIErrCode);
    EXPECT_TRUE(m_pLog->contains("SYMAPI - SymShow() failed with error (90003)"));
    EXPECT_TRUE(m_pLog->contains("Failed to get Symmetrix model information"));
}

}  // namespace
}  // namespace accesstest

namespace accesstest {
namespace {

using CodecSetupTest = AccessTest;

TEST_F(CodecSetupTest, CodecIsSetUpOnceAndItsFailureFailsARemoteClient) {
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    {
        OMSYMAPI api;
        ASSERT_TRUE(api.InitializeOMSOFx());
        // Plain addresses are kept to compare identity later: the second call must keep the same
        // codec and buffer, since replacing them would leave users of the old ones with dangling
        // pointers.
        const auto* pMsgs = api.m_pMsgs.get();
        const char* pBuffer = api.m_pConvBuf.get();
        ASSERT_NE(nullptr, pMsgs);
        ASSERT_NE(nullptr, pBuffer);
        // The whole buffer has to start out as zeros. ASSERT stops at the first wrong byte instead
        // of reporting each of them.
        for (std::size_t i = 0; i < OMSYMAPI::CONV_BUF_SIZE; ++i) ASSERT_EQ(0, pBuffer[i]) << i;
        EXPECT_TRUE(api.InitializeOMSOFx()) << "a second call changes nothing";
        EXPECT_EQ(pMsgs, api.m_pMsgs.get());
        EXPECT_EQ(pBuffer, api.m_pConvBuf.get());
        api.DeinitializeOMSOFx();
        EXPECT_EQ(nullptr, api.m_pMsgs);
        EXPECT_EQ(nullptr, api.m_pConvBuf);
    }
    snap->setSnapConfigString("SMCONFIG_NAME_REMOTE_SNAP_MA", "proxyhost");
    // The switch is static and so affects every later codec creation in the process. It is turned
    // off right after the one call that needs it, before any check.
    OMSO::OMSOFx::setFailInstantiate(true);
    OMSYMAPI api;
    const int nResult = InitLocal(api, *snap, util);
    OMSO::OMSOFx::setFailInstantiate(false);
    EXPECT_EQ(1, nResult);
    EXPECT_FALSE(api.m_bInitialized);
    // A remote client cannot work without the codec, so its failure ends initialisation; two log
    // lines report it, one from the set-up method and one from Initialize.
    EXPECT_EQ(nullptr, api.m_pMsgs);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::InitializeOMSOFx", "Error instantiating OMSOFxOMSYMAPIMsgs object. Error ["))
        << AllLines(*m_pLog);
    EXPECT_TRUE(m_pLog->contains("OMSYMAPI::Initialize", "Failed to initialize OMSOFx"));
}

TEST_F(CodecSetupTest, VcmStateOtherThanZeroIsNotEnabled) {
    // Only 0 counts as enabled, which is easy to read the wrong way round: 1 gives false here,
    // while the 0 in OneArray gives true.
    Seed({{"arrays", {{{"symmId", kArray}, {"model", "DMX-3"}, {"microcode", "5773.1"}, {"vcmState", 1}}}}});
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    ASSERT_EQ(0, InitLocal(api, *snap, util));
    _OMSYMAPISymmInfo info;
    ASSERT_EQ(OMSYMAPI_SUCCESS, api.GetSymmInfo(info));
    EXPECT_FALSE(info.bVCMEnabled);
    EXPECT_TRUE(m_pLog->contains("Getting properties of array [" + std::string(kArray) + "]"));
    EXPECT_TRUE(m_pLog->contains("Symmetrix Model [DMX-3] Microcode Version [5773.1] VCM Enabled [false]"));
}

}  // namespace
}  // namespace accesstest

namespace accesstest {
namespace {

using ReinitTest = AccessTest;

// Initialises the same object twice with no DeInitialize in between. The second run has to release
// what the first one set up and leave an object that can still read.
TEST_F(ReinitTest, SecondInitialisationReplacesTheBindingAndSession) {
    Seed({{"arrays", {{{"symmId", kArray}}}}});
    auto snap = NewSnap();
    OMSO::HostOSUtil util;
    OMSYMAPI api;
    ASSERT_EQ(0, InitLocal(api, *snap, util));
    _OMSYMAPISymmInfo info;
    ASSERT_EQ(OMSYMAPI_SUCCESS, api.GetSymmInfo(info));
    ASSERT_EQ(0, InitLocal(api, *snap, util));
    EXPECT_EQ(OMSYMAPI_SUCCESS, api.GetSymmInfo(info));
    // One call for each read. The journal is not emptied in between, so the count covers both
    // initialisations and would also reveal an extra read made by the second.
    EXPECT_EQ(2u, Calls("SymShow").size());
    // A session left over from the first initialisation would still be counted here.
    EXPECT_EQ(0, OpenSessions());
}

}  // namespace
}  // namespace accesstest
