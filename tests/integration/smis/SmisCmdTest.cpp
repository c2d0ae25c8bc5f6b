// "snaphost smis cmd" as a new user tries it: smis-sim runs as a process of
// its own with the shipped fixtures, a job file names it as provider "ibm"
// (root/ibm) with its password in a file, and snaphost runs one command of
// the plug-in's exported SMI-S engine per call; wbemcli, an independent
// CIM-XML client, reads what the command left on the provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ClosedPort.h"
#include "SmisCmdFixture.h"

namespace {

using nlohmann::json;

using smiscmdtest::kIbmSvcCluster;

// Provider "ibm" (root/ibm).
class SmisCmdTest : public smiscmdtest::SmisCmdFixture {
protected:
    SmisCmdTest() : SmisCmdFixture({"smis-cmd", "smis-admin", "Cmd-Sm1s-Pw", {{"ibm", "root/ibm"}}}) {}

    // The value of an in-parameter of a logged call ("" when absent or null).
    static std::string ParamOf(const json& call, const std::string& name) {
        for (const auto& p : call["params"])
            if (p["name"] == name && !p["isNull"].get<bool>()) return p["value"].get<std::string>();
        return std::string();
    }

    // Views (DeviceIDs) of a volume as `smis-sim ctl show` prints them.
    static std::string ViewsShown(const std::string& shown, const std::string& deviceId) {
        const std::string line = smiscmdtest::ShownLine(shown, "volume " + deviceId + " ");
        const std::size_t at = line.find(" views=");
        return at == std::string::npos ? line : line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    }

    // The hardware IDs wbemcli lists as associated with the collection.
    std::vector<std::string> HardwareIds(const std::string& elementName) {
        const std::string collection = WbemUrl("root/ibm") +
                                       "IBMTSSVC_StorageHardwareIDCollection.InstanceID=\"IBMTSSVC:HostCollection-" +
                                       kIbmSvcCluster + "-" + elementName + "\"";
        const std::string out = m_dir.file("wbemcli.out");
        EXPECT_EQ(0, simtest::runTool({"wbemcli", "ai", "-nl", "-ac", "CIM_MemberOfCollection", collection}, out));
        std::ifstream f(out);
        std::vector<std::string> ids;
        for (std::string line; std::getline(f, line);) {
            const std::size_t at = line.find("-StorageID=");
            if (at != std::string::npos) ids.push_back(line.substr(at + 11));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(SmisCmdTest, AddsPortsToAHostCollectionAsANewUserWould) {
    omtest::Result r = Smis(std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " hostA P1,P2 --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ("result 0\n", r.out);
    auto calls = m_smis.MethodCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("CreateHardwareIDCollection", calls[0]["operation"]);
    EXPECT_EQ("AddHardwareIDsToCollection", calls[1]["operation"]);

    if (!simtest::toolPresent("wbemcli")) GTEST_SKIP() << "wbemcli (sblim-wbemcli) is absent";
    EXPECT_EQ((std::vector<std::string>{"\"P1\"", "\"P2\""}), HardwareIds("hostA"));

    // The same host in other letter case: P3 joins it, nothing is created.
    m_smis.ClearLog();
    r = Smis(std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " HOSTA P3 --provider ibm --json");
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_EQ(0, json::parse(r.out)["result"]);
    calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("AddHardwareIDsToCollection", calls[0]["operation"]);
    EXPECT_EQ((std::vector<std::string>{"\"P1\"", "\"P2\"", "\"P3\""}), HardwareIds("hostA"));
}

// Exit statuses: a result other than 0, usage, the job file, the plug-in's
// adapter and the provider.
TEST_F(SmisCmdTest, ExitStatusesTellWhatWentWrong) {
    const std::string wrongPassword = m_dir.write("wrong.pw", "not-the-password\n");
    std::filesystem::permissions(wrongPassword, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        const char* what;
        std::string args;
        int rc;
        const char* err;  // part of standard error
        std::string job = "";
    } cases[] = {
        {"result 1", std::string("DeleteHardwareIDCollection ") + kIbmSvcCluster + " hostA --provider ibm", 2, ""},
        // Too few arguments: a usage error with the word's usage line,
        // before the provider is reached (up or down).
        {"too few arguments", std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " hostA --provider ibm", 64,
         "snaphost: usage: AddPortsToHardwareIDCollection SystemName CollectionName Port[,Port...]\n"},
        {"too few mapping arguments", std::string("lunmap ") + kIbmSvcCluster + " --provider ibm", 64,
         "snaphost: lunmap takes at least 3 arguments, 1 given\nsnaphost: usage: lunmap SystemName LunNameList "
         "InitiatorPortList [DevNumList DevAccList TargetPortList ViewCtlrList]\n"},
        {"too few arguments, provider down", "chklunmap X --provider ibm", 64,
         "snaphost: usage: chklunmap SystemName volName initiatorPortsList\n", Job(1)},
        {"too few map entries", "CreateSynchronizationAspect --provider ibm", 64, "usage: CreateSynchronizationAspect KEY=VALUE"},
        {"unknown option", "chkcopysup X 5 --provider ibm --jbo x", 64,
         "snaphost: unknown option '--jbo' (snaphost smis cmd --help lists its options)\n"},
        // A failed command's error-level lines, not only its number.
        {"unknown system", "chkcopysup NOSUCHSYSTEM 5 --provider ibm", 2,
         "snaphost: SMIS::IsCopyTypeSupported: SystemName <NOSUCHSYSTEM> not found\n"},
        {"unknown volume", std::string("delvol ") + kIbmSvcCluster + " NOSUCHVOL --provider ibm", 2,
         "snaphost: SMIS::DeleteVol: Class CIM_StorageVolume: Lun UUID NOSUCHVOL not found\n"},
        {"negative size", std::string("createvol ") + kIbmSvcCluster + " newvol 1 -5 --provider ibm", 2,
         "[-5] is not an unsigned decimal number"},
        {"refused login", std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " hostA P1 --provider ibm", 2,
         "snaphost: the SMI-S provider refused the login of user 'smis-admin' (HTTP 401); check \"user\"",
         Job(m_smis.Port(), "wrong.pw")},
        {"unknown word", "NoSuchCommand a --provider ibm", 64, "unknown SMI-S command word"},
        {"typed arguments", "CreateStorageHardwareIDCollection onlyone --provider ibm", 64, "takes 2 arguments"},
        {"no provider option", "DeleteHardwareIDCollection a b", 64, "--provider"},
        {"unknown provider", "DeleteHardwareIDCollection a b --provider emc", 65, "no SMI-S provider 'emc'"},
        {"no adapter", "DeleteHardwareIDCollection a b --provider ibm --adapter " + m_dir.file("none.so"), 69,
         "cannot load the SMI-S adapter"},
    };
    for (const auto& c : cases) {
        omtest::Result r = Smis(c.args, c.job);
        EXPECT_EQ(c.rc, r.rc) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.what << "\n" << r.err;
    }
    omtest::Result r = Smis("DeleteHardwareIDCollection a b --provider ibm");
    EXPECT_EQ("result 1\n", r.out);
    // A usage error sends nothing and lists no words but its own usage.
    m_smis.ClearLog();
    r = Smis(std::string("lunmap ") + kIbmSvcCluster + " --provider ibm");
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string::npos, r.err.find("the SMI-S commands")) << r.err;
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    r = Smis("chkcopysup NOSUCHSYSTEM 5 --provider ibm");
    EXPECT_EQ("result 650015\n", r.out);

    // The help lists the command words with their arguments.
    r = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "--help", "--plugin", OMSO_PLUGIN});
    EXPECT_EQ(0, r.rc) << r.err;
    for (const char* line : {"\n  AddPortsToHardwareIDCollection SystemName CollectionName Port[,Port...]\n",
                             "\n  unmaplun SystemName VolNameList [InitiatorPortList TargetPortList ViewCtlrList [VolumePath]]\n"})
        EXPECT_NE(std::string::npos, r.out.find(line)) << r.out;

    // A password file that cannot be read is a fault of the job file.
    r = Smis("DeleteHardwareIDCollection a b --provider ibm", Job(m_smis.Port(), "missing.pw"));
    EXPECT_EQ(65, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("cannot read password file")) << r.err;

    // A provider that does not answer is unreachable (a port held closed:
    // a stopped provider's port may be another test's provider's by then).
    const omtest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    r = Smis(std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " hostA P1 --provider ibm",
             Job(closed.port()));
    EXPECT_EQ(69, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("unreachable")) << r.err;
}

// A provider set up wrong: the first line on standard error says what is
// wrong and what to change, before the lines the lookups logged after it
// (a refused login's "not found" lookups, the retries of an address that
// is no CIM server, the "timed out" of a namespace the provider lacks).
TEST_F(SmisCmdTest, AMisconfiguredProviderIsNamedFirst) {
    const std::string wrongPassword = m_dir.write("wrong.pw", "not-the-password\n");
    std::filesystem::permissions(wrongPassword, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto job = [&](int port, const std::string& ns, const std::string& passwordFile) {
        const nlohmann::json j = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"smisProviders",
             {{"ibm",
               {{"address", "127.0.0.1"}, {"port", port}, {"namespace", ns}, {"user", "smis-admin"},
                {"passwordFile", passwordFile}}}}}};
        return m_dir.write("misconfigured-" + std::to_string(port) + ns.substr(5) + passwordFile + ".json", j.dump());
    };
    const std::string where = "127.0.0.1:" + std::to_string(m_smis.AdminPort());
    const struct {
        const char* what;
        std::string job;
        std::string first;  // the first line of standard error
    } cases[] = {
        {"wrong password", job(m_smis.Port(), "root/ibm", "wrong.pw"),
         "snaphost: the SMI-S provider refused the login of user 'smis-admin' (HTTP 401); check \"user\" and the "
         "password in \"passwordFile\" of the provider in the job"},
        {"the simulator's admin port", job(m_smis.AdminPort(), "root/ibm", "smis.pw"),
         "snaphost: the address " + where + " answered HTTP, but not as a CIM-XML provider (HTTP Error (404 Not "
         "Found)): is \"port\" another service's, such as the simulator's admin port? give the provider's CIM port"},
        {"wrong namespace", job(m_smis.Port(), "root/ibmx", "smis.pw"),
         "snaphost: the SMI-S provider at 127.0.0.1:" + std::to_string(m_smis.Port()) +
             " has no namespace 'root/ibmx'; check \"namespace\" of the provider in the job: "},
    };
    for (const auto& c : cases) {
        const omtest::Result r = Smis(std::string("chkcopysup ") + kIbmSvcCluster + " 4 --provider ibm", c.job);
        EXPECT_EQ(2, r.rc) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(c.first, r.err.substr(0, std::min(r.err.find('\n'), c.first.size()))) << c.what << "\n" << r.err;
        EXPECT_EQ(std::string::npos, r.err.substr(0, r.err.find('\n')).find("timed out")) << c.what;
    }
}

// A host collection made through the provider, a volume exposed to it (the
// provider makes a view for the collection's port), and the IBM SVC port
// lookup finds that view through the port again.
TEST_F(SmisCmdTest, AViewMadeForAHostCollectionIsFoundThroughItsPort) {
    const std::string port = "10000000C9A1B2F9";
    omtest::Result r =
        Smis(std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster + " hostX " + port + " --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    r = Smis(std::string("ExposeLUsToCollections ") + kIbmSvcCluster +
             " hostX 60050768018106A4A800000000000031 2 --provider ibm");
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    const std::string volume = smiscmdtest::ShownLine(Show("root/ibm"), "volume 31 ");
    const std::string view = volume.substr(volume.find(" views=") + 7);
    ASSERT_NE("-", view) << volume;

    const std::string system =
        std::string("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"") + kIbmSvcCluster + "\"";
    r = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "GetIBMSVCCtlrListByHwIDs", system, port,
                                                           "--provider", "ibm", "--job", m_job, "--plugin", OMSO_PLUGIN});
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("DeviceID=\"" + view + "\"")) << r.out << Log();
}

// A password file that is no regular file (a FIFO must not make it wait),
// holds no password, or others than its owner can read is refused with one
// line naming the file and why, before any request.
TEST_F(SmisCmdTest, RefusesPasswordFilesThatAreNoneOrOthersCanRead) {
    auto requests = [this] {
        std::string out;
        m_smis.Ctl({"counters"}, out);
        return json::parse(out, nullptr, false).value("cimRequests", -1);
    };
    const int before = requests();
    for (const auto& bad : smiscmdtest::MakeBadPasswordFiles(m_dir)) {
        SCOPED_TRACE(bad.name);
        const omtest::Result r = Smis(std::string("AddPortsToHardwareIDCollection ") + kIbmSvcCluster +
                                          " hostA P1 --provider ibm",
                                      Job(m_smis.Port(), bad.name));
        EXPECT_EQ(65, r.rc) << r.out << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find("SMI-S provider 'ibm': password file " + m_dir.file(bad.name) +
                                                " " + bad.why + "\n"))
            << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
    EXPECT_LE(0, before);
    EXPECT_EQ(before, requests());
}

// snaphost itself needs neither the plug-in nor the adapter to start: both
// are loaded at run time, the adapter only for "smis".
TEST(SmisAdapterLoadTest, SnaphostNeedsNeitherPluginNorAdapterToStart) {
    const omtest::Result r = omtest::run("/usr/bin/readelf", std::string("-d ") + SNAPHOST_BIN);
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("libomso_symm")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("libsnaphost_smis")) << r.out;
}

// A host's masking views on the simulated SAN: symsim seeds the EMC masking
// scene, smis-sim shows it in root/emc, and the port lookup answers host A's
// view, as wbemcli finds it from A's hardware ID over CIM_AssociatedPrivilege.
TEST_F(SmisCmdTest, ListsAHostsMaskingViewsAsANewUserWould) {
    const std::string scenario = std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json";
    ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_state + " seed " + scenario).rc);
    json job = json::parse(std::ifstream(m_job));
    job["smisProviders"]["emc"] = job["smisProviders"]["ibm"];
    job["smisProviders"]["emc"]["namespace"] = "root/emc";
    const std::string emcJob = m_dir.write("emc-job.json", job.dump(2));

    const std::string system = "Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000197900321\"";
    omtest::Result r = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "GetEMCVMAXCtlrListByHwIDs", system,
                                                                          "10000000C9A1B2A1", "--provider", "emc", "--job",
                                                                          emcJob, "--plugin", OMSO_PLUGIN});
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(2u, lines.size()) << r.out;
    EXPECT_EQ("result 0", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("Symm_LunMaskingView.")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("DeviceID=\"VA\"")) << lines[1];

    if (!simtest::toolPresent("wbemcli")) GTEST_SKIP() << "wbemcli (sblim-wbemcli) is absent";
    const std::string hwId = WbemUrl("root/emc") +
                             "SE_StorageHardwareID.ElementName=\"10000000C9A1B2A1\",InstanceID=\"W-+-10000000C9A1B2A1\"";
    const std::string file = m_dir.file("wbemcli-views.out");
    ASSERT_EQ(0, simtest::runTool({"wbemcli", "ain", "-nl", "-ac", "CIM_AssociatedPrivilege", hwId}, file));
    std::ifstream f(file);
    std::vector<std::string> views;
    std::string all;
    for (std::string line; std::getline(f, line);) {
        all += line + "\n";
        if (line.find("Symm_LunMaskingView") != std::string::npos) views.push_back(line);
    }
    ASSERT_EQ(1u, views.size()) << all;
    EXPECT_NE(std::string::npos, views[0].find("DeviceID=\"VA\"")) << views[0];
}

// Mapping V3 to host A and back on the simulated SAN, as a new user would:
// symsim seeds the EMC masking scene, "lunmap" puts V3 into host A's view
// (its storage group), symsim shows it there and visible to A's port,
// "chklunmap" finds it mapped, "unmaplun" takes it out again.
TEST_F(SmisCmdTest, MapsAndUnmapsAVolumeAsANewUserWould) {
    const std::string scenario = std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json";
    ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_state + " seed " + scenario).rc);
    json job = json::parse(std::ifstream(m_job));
    job["smisProviders"]["emc"] = job["smisProviders"]["ibm"];
    job["smisProviders"]["emc"]["namespace"] = "root/emc";
    const std::string emcJob = m_dir.write("emc-job.json", job.dump(2));
    const std::string array = "000197900321", wwpnA = "10000000C9A1B2A1";
    const json device = json::parse(omtest::run(SYMSIM_BIN, "--dir " + m_state + " show " + array + " 0B03").out);
    const std::string v3 = device.at("wwn").get<std::string>();

    auto smis = [&](std::vector<std::string> args) {
        std::vector<std::string> all{"smis", "cmd"};
        all.insert(all.end(), args.begin(), args.end());
        for (const char* a : {"--provider", "emc", "--job"}) all.push_back(a);
        all.push_back(emcJob);
        all.push_back("--plugin");
        all.push_back(OMSO_PLUGIN);
        omtest::Result r = omtest::run(SNAPHOST_BIN, all);
        EXPECT_EQ(std::string::npos, r.out.find(Password()));
        return r;
    };
    auto shown = [&]() {
        const std::string group = omtest::run(SYMSIM_BIN, "--dir " + m_state + " show " + array + " VA_sg").out;
        const std::string visible = omtest::run(SYMSIM_BIN, "--dir " + m_state + " visible " + wwpnA).out;
        return std::make_pair(group.find("00B03") != std::string::npos, visible.find("00B03") != std::string::npos);
    };

    omtest::Result r = smis({"lunmap", array, v3, wwpnA, "null", "2"});
    ASSERT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0u, r.out.find("result 0")) << r.out;
    EXPECT_EQ(std::make_pair(true, true), shown());

    r = smis({"chklunmap", array, v3, wwpnA});
    EXPECT_EQ(0u, r.out.find("result 0")) << r.out << Log();
    r = smis({"unmaplun", array, v3, wwpnA});
    EXPECT_EQ(0, r.rc) << r.out << r.err << Log();
    EXPECT_EQ(0u, r.out.find("result 0")) << r.out;
    EXPECT_EQ(std::make_pair(false, false), shown());

    // A host with no view yet: groups and a view are made for its port.
    const std::string wwpnN = "10000000C9A1B2C9";
    r = smis({"lunmap", array, v3, wwpnN, "null", "2"});
    EXPECT_EQ(0u, r.out.find("result 0")) << r.out << Log();
    const std::string view = omtest::run(SYMSIM_BIN, "--dir " + m_state + " show " + array + " smis_" + wwpnN + "_mv").out;
    EXPECT_NE(std::string::npos, view.find("smis_" + wwpnN + "_sg")) << view;
    EXPECT_NE(std::string::npos, omtest::run(SYMSIM_BIN, "--dir " + m_state + " visible " + wwpnN).out.find("00B03"));
    r = smis({"chklunmap", array, v3, wwpnA});
    EXPECT_EQ(0u, r.out.find("result 650006")) << r.out;
}

// The controller paths of a volume given by its Name on a Dell provider:
// the DCIM masking scene loaded into the running smis-sim with "ctl load",
// host A's ports answer A's view, no ports every view of the volume.
TEST_F(SmisCmdTest, ListsAVolumesViewsOnTheLsiFamilyAsANewUserWould) {
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/51-dcim.json"}, out)) << out;
    json job = json::parse(std::ifstream(m_job));
    job["smisProviders"]["dcim"] = job["smisProviders"]["ibm"];
    job["smisProviders"]["dcim"]["namespace"] = "root/DCIM/MDStorageArray13";
    const std::string dcimJob = m_dir.write("dcim-job.json", job.dump(2));
    const std::string system = "DCIM_StorageSystem.CreationClassName=\"DCIM_StorageSystem\",Name=\"6782bcb00043a47b0000\"";
    const std::string v1 = "6782bcb00043a47b0000000000000001";

    auto views = [&](const std::string& ports) {
        omtest::Result r = omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "GetCtlrPathList", system,
                                                                              ports, v1, "--provider", "dcim", "--job",
                                                                              dcimJob, "--plugin", OMSO_PLUGIN});
        EXPECT_EQ(0, r.rc) << r.out << r.err << Log();
        std::vector<std::string> ids;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("DeviceID=\"");
            if (at != std::string::npos) ids.push_back(line.substr(at + 10, line.find('"', at + 10) - at - 10));
        }
        return ids;
    };
    const std::string va = "6782bcb00043a47b0000:1", vb = "6782bcb00043a47b0000:2";
    EXPECT_EQ((std::vector<std::string>{va, va}), views("10000000C9A1B2A1,10000000C9A1B2A2"));  // once per port
    EXPECT_EQ((std::vector<std::string>{va, vb}), views("null"));
}

// Hosts srv10 and srv1 on an LSI array, srv10's iSCSI name (listed first)
// containing srv1's, V3 in the view of each: srv1's port maps into srv1's
// view and unmaps from it only, and its host's ports are srv1's.
TEST_F(SmisCmdTest, AContainedPortActsOnItsOwnHostOnlyAsANewUserWould) {
    for (const char* scene : {"masking/50-lsi.json", "hosts/50-lsi-srv.json"}) {
        std::string out;
        ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/" + scene}, out)) << out;
    }
    json job = json::parse(std::ifstream(m_job));
    job["smisProviders"]["lsi"] = job["smisProviders"]["ibm"];
    job["smisProviders"]["lsi"]["namespace"] = "root/LsiArray13";
    const std::string lsiJob = m_dir.write("lsi-job.json", job.dump(2));
    const std::string array = "60080e500023c7340000", srv1 = "iqn.1994-05.com.example:srv1";
    const std::string v2 = array + "000000000002", v3 = array + "000000000003";
    auto smis = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"smis", "cmd"});
        args.insert(args.end(), {"--provider", "lsi", "--job", lsiJob, "--plugin", OMSO_PLUGIN});
        return omtest::run(SNAPHOST_BIN, args);
    };

    omtest::Result r = smis({"GetLSIHwIDs",
                             "LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"" + array + "\"",
                             srv1});
    EXPECT_EQ("result 0\n" + srv1 + "\n", r.out) << r.err << Log();

    m_smis.ClearLog();
    r = smis({"lunmap", array, v2, srv1, "null", "2"});
    EXPECT_EQ("result 0\n", r.out) << r.err << Log();
    auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, ParamOf(calls[0], "ProtocolControllers").find(array + ":11"));
    std::string shown = Show("root/LsiArray13");
    EXPECT_NE(std::string::npos, ViewsShown(shown, v2).find(array + ":11")) << shown;
    EXPECT_EQ(std::string::npos, ViewsShown(shown, v2).find(array + ":10")) << shown;

    m_smis.ClearLog();
    r = smis({"unmaplun", array, v3, srv1});
    EXPECT_EQ("result 0\n", r.out) << r.err << Log();
    calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, ParamOf(calls[0], "ProtocolControllers").find(array + ":11"));
    EXPECT_EQ(array + ":10", ViewsShown(Show("root/LsiArray13"), v3));
}

// V1 in view VA of host A and VB of host B on an ETERNUS array: "unmaplun"
// naming view VA hides V1 from VA only; a view list naming no view of the
// array sends nothing.
TEST_F(SmisCmdTest, AnUnmapWithAViewListHidesFromThoseViewsOnlyAsANewUserWould) {
    std::string out;
    ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/40-fujitsu.json"}, out)) << out;
    json job = json::parse(std::ifstream(m_job));
    job["smisProviders"]["eternus"] = job["smisProviders"]["ibm"];
    job["smisProviders"]["eternus"]["namespace"] = "root/eternus";
    const std::string eternusJob = m_dir.write("eternus-job.json", job.dump(2));
    const std::string array = "ET092DCU#4601234567", v1 = "60000000000000000000000000000001";
    auto unmap = [&](const std::string& views) {
        m_smis.ClearLog();
        return omtest::run(SNAPHOST_BIN, std::vector<std::string>{"smis", "cmd", "unmaplun", array, v1,
                                                                  "10000000C9A1B2A1", "null", views, "--provider",
                                                                  "eternus", "--job", eternusJob, "--plugin",
                                                                  OMSO_PLUGIN});
    };

    // A view the array does not have is refused, as lunmap refuses it.
    omtest::Result r = unmap("NoSuchView");
    EXPECT_EQ("result 650015\n", r.out) << r.err << Log();
    EXPECT_TRUE(m_smis.MethodCalls().empty());
    EXPECT_EQ("VA,VB", ViewsShown(Show("root/eternus"), array + "#V1"));

    r = unmap("VA");
    EXPECT_EQ("result 0\n", r.out) << r.err << Log();
    const auto calls = m_smis.MethodCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("HidePaths", calls[0]["operation"]);
    EXPECT_NE(std::string::npos, ParamOf(calls[0], "ProtocolControllers").find("DeviceID=\"VA\""));
    EXPECT_EQ("VB", ViewsShown(Show("root/eternus"), array + "#V1"));
}

// A question the provider answered with a CIM error is never an answer: a
// view lookup whose question failed, a mapping whose hardware-ID question
// failed and a collection command whose hosted-collection question failed
// each answer 1 with the error's text, and send nothing; without the error
// they do their work. The masking scenes' host A has ports PA1 and PA2.
TEST_F(SmisCmdTest, AFailedQuestionIsNeverReadAsNothingThere) {
    const std::string cluster = std::string("IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"") +
                                kIbmSvcCluster + "\"";
    const std::string pa1 = "10000000C9A1B2A1";
    const struct Case {
        const char* what;
        const char* nameSpace;
        const char* scene;  // under fixtures/masking
        std::vector<std::string> fault;
        std::vector<std::string> command;
        const char* cleanMethod;  // the method the clean run sends ("" none)
    } cases[] = {
        {"IBM SVC views of a port", "root/ibm", "20-ibm-svc.json",
         {"cim-error", "6", "operation=AssociatorNames", "class=CIM_AuthorizedPrivilege", "count=1"},
         {"GetIBMSVCCtlrListByHwIDs", cluster, pa1},
         ""},
        {"ETERNUS mapping through the port's hardware IDs", "root/eternus", "40-fujitsu.json",
         {"cim-error", "6", "class=CIM_StorageHardwareID", "count=1"},
         {"lunmap", "ET092DCU#4601234567", "60000000000000000000000000000003", pa1},
         "ExposePaths"},
        {"IBM SVC ports added to the host's collection", "root/ibm", nullptr,
         {"cim-error", "6", "operation=AssociatorNames", "class=IBMTSSVC_Cluster", "count=1"},
         {"AddPortsToHardwareIDCollection", kIbmSvcCluster, "backuphost01", "10000000C9A1B2F1"},
         "AddHardwareIDsToCollection"},
    };
    json base = json::parse(std::ifstream(m_job));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        if (c.scene != nullptr) {
            ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + c.scene}, out)) << out;
        }
        json job = base;
        job["smisProviders"]["p"] = job["smisProviders"]["ibm"];
        job["smisProviders"]["p"]["namespace"] = c.nameSpace;
        const std::string jobFile = m_dir.write("failed-question-job.json", job.dump(2));
        auto run = [&]() {
            std::vector<std::string> all{"smis", "cmd"};
            all.insert(all.end(), c.command.begin(), c.command.end());
            for (const char* a : {"--provider", "p", "--job"}) all.push_back(a);
            all.push_back(jobFile);
            all.push_back("--plugin");
            all.push_back(OMSO_PLUGIN);
            return omtest::run(SNAPHOST_BIN, all);
        };
        const std::string before = Show(c.nameSpace);
        ASSERT_EQ(0, m_smis.Ctl(c.fault, out)) << out;
        m_smis.ClearLog();
        omtest::Result r = run();
        // "result 1", or for a bare lookup a failed command (exit 1).
        EXPECT_NE(0, r.rc) << r.out << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("result 0")) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find("CIM error 6")) << r.err;
        EXPECT_TRUE(m_smis.MethodCalls().empty()) << r.out;
        EXPECT_EQ(before, Show(c.nameSpace));

        m_smis.ClearLog();
        r = run();
        EXPECT_EQ(0u, r.out.find("result 0")) << r.out << r.err << Log();
        const auto calls = m_smis.MethodCalls();
        if (*c.cleanMethod == '\0') {
            EXPECT_TRUE(calls.empty());
            EXPECT_NE(std::string::npos, r.out.find("DeviceID=\"VA\"")) << r.out;
        } else {
            ASSERT_FALSE(calls.empty());
            for (const json& call : calls) EXPECT_EQ(c.cleanMethod, call["operation"]);
        }
    }
}

// A mapping change whose job vanished is proven on each volume it named: a
// "lunmap" of V1 (mapped to host A already) and V3 (in no view) is done only
// when V3 is shown mapped too, an "unmaplun" of V1 (mapped) and V3 (mapped
// to none) only when V1 is shown unmapped. The job vanishes without the
// provider acting (a failure, V3 still unmapped, V1 still mapped) and after
// it acted (done). On 3PAR and the simulated SAN's EMC array the engine
// finds no view of the host's ports before the request (the read-back asks
// for each volume's paths to the ports), on IBM SVC it finds host A's view.
TEST_F(SmisCmdTest, AVanishedMappingJobIsProvenOnEveryVolumeItNamed) {
    const std::string pa1 = "10000000C9A1B2A1";
    struct Road {
        const char* name;
        const char* nameSpace;
        const char* scene;  // under fixtures/masking; null: the simulated SAN's masking scenario
        std::string system, v1, v3;
        std::string access;  // the lunmap's DevAccList ("" none)
    };
    const std::vector<Road> roads = {
        {"3PAR", "root/tpd", "30-3par.json", "3PAR-1400123", "60002AC0000000000000000000000001",
         "60002AC0000000000000000000000003", ""},
        {"IBM SVC", "root/ibm", "20-ibm-svc.json", kIbmSvcCluster, "60000000000000000000000000000001",
         "60000000000000000000000000000003", ""},
        {"EMC", "root/emc", nullptr, "000197900321", "60000970000197900321533030423031",
         "60000970000197900321533030423033", "2,2"},
    };
    json base = json::parse(std::ifstream(m_job));
    for (const Road& road : roads) {
        std::string out;
        if (road.scene != nullptr) {
            ASSERT_EQ(0, m_smis.Ctl({"load", std::string(SMIS_FIXTURES_DIR) + "/masking/" + road.scene}, out)) << out;
        } else {
            const std::string scenario = std::string(SYMSIM_SCENARIOS_DIR) + "/masking-emc.json";
            ASSERT_EQ(0, omtest::run(SYMSIM_BIN, "--dir " + m_state + " seed " + scenario).rc);
        }
        json job = base;
        job["smisProviders"]["p"] = job["smisProviders"]["ibm"];
        job["smisProviders"]["p"]["namespace"] = road.nameSpace;
        const std::string jobFile = m_dir.write("vanished-job.json", job.dump(2));
        auto run = [&](std::vector<std::string> args) {
            std::vector<std::string> all{"smis", "cmd"};
            all.insert(all.end(), args.begin(), args.end());
            for (const char* a : {"--provider", "p", "--job"}) all.push_back(a);
            all.push_back(jobFile);
            all.push_back("--plugin");
            all.push_back(OMSO_PLUGIN);
            return omtest::run(SNAPHOST_BIN, all);
        };
        auto mapped = [&](const std::string& volume) {
            const omtest::Result r = run({"chklunmap", road.system, volume, pa1});
            return r.out.rfind("result 0", 0) == 0;
        };
        const std::string both = road.v1 + "," + road.v3;
        std::vector<std::string> map = {"lunmap", road.system, both, pa1};
        if (!road.access.empty()) map.insert(map.end(), {"null", road.access});
        const std::vector<std::string> unmap = {"unmaplun", road.system, both, pa1};
        for (bool acts : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (acts ? ": the job vanished after the provider acted"
                                                        : ": the job vanished without the provider acting"));
            ASSERT_TRUE(mapped(road.v1));
            ASSERT_FALSE(mapped(road.v3));
            ASSERT_EQ(0, m_smis.Ctl({"result", "ExposePaths", "handler=yes", "job=vanish", "polls=1",
                                     acts ? "acts=yes" : "acts=no"},
                                    out))
                << out;
            omtest::Result r = run(map);
            EXPECT_EQ(acts, r.out.rfind("result 0", 0) == 0) << r.out << r.err << Log();
            EXPECT_EQ(acts, mapped(road.v3));
            EXPECT_TRUE(mapped(road.v1));
            if (!acts) {
                EXPECT_NE(std::string::npos, r.err.find("vanish")) << r.err;
                continue;
            }
            // Both mapped now: an unmapping of both whose job vanishes.
            ASSERT_EQ(0, m_smis.Ctl({"result", "HidePaths", "handler=yes", "job=vanish", "polls=1", "acts=no"}, out))
                << out;
            r = run(unmap);
            EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << r.err;
            EXPECT_TRUE(mapped(road.v1));
            // The unmapping done, V3's mapping taken back.
            ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
            r = run({"unmaplun", road.system, road.v3, pa1});
            EXPECT_EQ(0u, r.out.rfind("result 0", 0)) << r.out << r.err;
            // V1 mapped, V3 in no view: an unmapping of both whose job
            // vanishes without the provider acting leaves V1 mapped.
            ASSERT_EQ(0, m_smis.Ctl({"result", "HidePaths", "handler=yes", "job=vanish", "polls=1", "acts=no"}, out))
                << out;
            r = run(unmap);
            EXPECT_NE(0u, r.out.rfind("result 0", 0)) << r.out << r.err;
            EXPECT_TRUE(mapped(road.v1));
            EXPECT_FALSE(mapped(road.v3));
        }
        ASSERT_EQ(0, m_smis.Ctl({"results-clear"}, out)) << out;
    }
}

}  // namespace
