// A storage system's twin: every vendor's system copied under a second
// system, in process (twinSystem) over the shipped fixtures with the masking
// scenes, the lookup fixtures, the second systems and the ETERNUS
// population on top, and as `smis-sim ctl twin` / `ctl show` against the
// program.
#include "SimHarness.h"
#include "ToolRun.h"

#include <smissim/Twin.h>

#include <cim/CIMClient.h>

#include <set>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace twin_test {

using namespace Pegasus;
using Pair = std::pair<CIMObjectPath, CIMObjectPath>;

namespace {

std::string text(const CIMInstance& i, const char* name) {
    const Uint32 at = i.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND || i.getProperty(at).getValue().isNull()) return "<none>";
    return i.getProperty(at).getValue().toString().str();
}

std::set<std::string> normal(const std::vector<CIMObjectPath>& paths) {
    std::set<std::string> out;
    for (const auto& p : paths) out.insert(smissim::normalPath(p));
    return out;
}

class Twin : public simtest::SimHarness {
protected:
    void load(const std::vector<std::string>& files) {
        for (const auto& f : files) smissim::loadFixtureFile(*provider, simtest::fixturesDir() + "/" + f);
    }
};

// Per vendor namespace: the system, the fixtures on top of the shipped ones,
// a system of the namespace that stays out of the twin (another array, the
// host), and an instance whose keys do not name the system but that is its
// through an association.
TEST_F(Twin, EveryVendorsSystemIsCopiedWholeUnderItsTwinEnumeratedFirst) {
    struct Case {
        const char* ns;
        const char* system;
        std::vector<std::string> files;
        const char* outside;  // a computer system's Name
        const char* tied;     // a path text, or null
    };
    const std::vector<Case> cases = {
        {"root/ibm", "0000020060C14A2C", {"lookups/20-ibm-svc.json", "masking/20-ibm-svc.json"}, "0000020060C14B3D",
         nullptr},
        {"root/ibm", "0000020060C14B3D", {"lookups/20-ibm-svc.json"}, "0000020060C14A2C", nullptr},
        {"root/tpd", "3PAR-1400123", {"lookups/30-3par.json", "masking/30-3par.json", "systems/30-3par.json"},
         "3PAR-140012", "TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\""},
        {"root/tpd", "3PAR-140012", {"systems/30-3par.json"}, "3PAR-1400123", "TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r6\""},
        {"root/eternus", "ET092DCU#4601234567", {"masking/40-fujitsu.json", "eternus/40-candidates.json"},
         "ET103ACU#4612000001", nullptr},
        {"root/eternus", "et103acu#4612000001", {"eternus/40-candidates.json"}, "ET092DCU#4601234567", nullptr},
        {"root/LsiArray13", "60080e500023c7340000",
         {"lookups/50-lsi.json", "masking/50-lsi.json", "hosts/50-lsi-srv.json"}, "backuphost01", nullptr},
        {"root/DCIM/MDStorageArray13", "6782bcb00043a47b0000", {"masking/51-dcim.json"}, "backuphost01", nullptr},
        {"root/netapp/santricity", "60080e50001f6d300000", {"masking/52-netapp.json"}, "backuphost01", nullptr},
        {"root/eva", "5000-1FE1-5000-A9F0", {"lookups/60-hp-eva.json", "masking/60-hp-eva.json"}, "backuphost01",
         nullptr},
        {"root/xp", "HPXP-53036", {"masking/70-hp-xp.json"}, "backuphost01", nullptr},
        {"root/emc", "SYMMETRIX-+-000194900123", {}, "backuphost01",
         "SE_DeviceMaskingGroup.InstanceID=\"SYMMETRIX+000194900123+backuphost01_SG\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns + std::string(" ") + c.system);
        SetUp();
        load(c.files);
        const CIMNamespaceName ns(c.ns);
        const std::string twinName = smissim::defaultTwinName(c.system);
        provider->withRepository([&](smissim::Repository& repo) {
            const std::vector<CIMObjectPath> before = smissim::instancesOfSystem(repo, ns, c.system);
            std::vector<CIMObjectPath> all;
            for (const CIMInstance* i : repo.allInstances(ns)) all.push_back(i->getPath());
            const std::vector<Pair> pairs = smissim::twinSystem(repo, ns, c.system, twinName);

            // The system's instances, each once, in order; its own scope unchanged.
            ASSERT_EQ(before.size(), pairs.size());
            ASSERT_GT(pairs.size(), 10u);
            std::vector<CIMObjectPath> originals, twins;
            for (const Pair& p : pairs) originals.push_back(p.first), twins.push_back(p.second);
            EXPECT_EQ(normal(before), normal(originals));
            EXPECT_EQ(normal(before), normal(smissim::instancesOfSystem(repo, ns, c.system)));
            // The twin's scope is the copies, and every copy's keys are new.
            EXPECT_EQ(normal(twins), normal(smissim::instancesOfSystem(repo, ns, twinName)));
            const std::set<std::string> old = normal(all);
            for (const CIMObjectPath& t : twins) EXPECT_EQ(0u, old.count(smissim::normalPath(t))) << t.toString();
            // Enumerated first, in the originals' order.
            const auto now = repo.allInstances(ns);
            ASSERT_EQ(all.size() + twins.size(), now.size());
            for (std::size_t k = 0; k < twins.size(); ++k)
                EXPECT_EQ(smissim::normalPath(twins[k]), smissim::normalPath(now[k]->getPath()));

            const std::set<std::string> originalSet = normal(originals);
            for (const Pair& p : pairs) {
                const CIMInstance& o = *repo.findInstance(ns, p.first);
                const CIMInstance& t = *repo.findInstance(ns, p.second);
                // Other systems and the host stay out.
                if (repo.isA(ns, o.getClassName(), CIMName("CIM_ComputerSystem"))) {
                    EXPECT_NE(smissim::lower(c.outside), smissim::lower(text(o, "Name")));
                }
                // ElementNames kept, volumes' Names too.
                EXPECT_EQ(text(o, "ElementName"), text(t, "ElementName"));
                if (repo.isA(ns, o.getClassName(), CIMName("CIM_StorageVolume"))) {
                    EXPECT_EQ(text(o, "Name"), text(t, "Name"));
                }
                // A copy refers to copies, never to the originals.
                for (Uint32 k = 0; k < t.getPropertyCount(); ++k) {
                    const CIMValue& v = t.getProperty(k).getValue();
                    if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) continue;
                    for (Uint32 e = 0; e < v.getArraySize(); ++e)
                        EXPECT_EQ(0u, originalSet.count(smissim::normalPath(v.getReference(e))))
                            << p.second.toString() << " refers to " << v.getReference(e).toString();
                }
            }
            if (c.tied) {
                EXPECT_EQ(1u, originalSet.count(smissim::normalPath(CIMObjectPath(String(c.tied)))));
            }
        });
    }
}

// The letters of a name in the other case.
std::string otherCase(std::string name) {
    for (char& c : name) c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                         : static_cast<char>(std::toupper(c));
    return name;
}

// With a twin beside it (listed first; named like the system followed by a
// separator and more; differing in letter case only, listed after it),
// ExposePaths of a system's controller configuration service puts the
// system's volume (found by a Name both systems' volumes share) into a view
// of that system only, the original's and the twin's alike.
TEST_F(Twin, MappingOnOneOfTheTwoSystemsStaysOnThatSystem) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"root/ibm", "masking/20-ibm-svc.json"},        {"root/tpd", "masking/30-3par.json"},
        {"root/eternus", "masking/40-fujitsu.json"},     {"root/LsiArray13", "masking/50-lsi.json"},
        {"root/eva", "masking/60-hp-eva.json"},          {"root/xp", "masking/70-hp-xp.json"},
    };
    for (const auto& [nsText, file] : cases)
      for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(nsText + std::string(" twin kind ") + std::to_string(kind));
        SetUp();
        load({file});
        const CIMNamespaceName ns(nsText);
        std::string system, twin;
        provider->withRepository([&](smissim::Repository& repo) {
            system = text(*repo.instancesOf(ns, CIMName("CIM_ComputerSystem")).at(0), "Name");
            // (An all lower-case name's occurrences take the twin's in lower case.)
            const std::string separated = system + (smissim::lower(system) == system ? "-b" : "-B");
            twin = kind == 0 ? smissim::defaultTwinName(system) : kind == 1 ? separated : otherCase(system);
            smissim::twinSystem(repo, ns, system, twin, kind != 2);
        });
        CIMClient client;
        client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
        for (const std::string& target : {system, twin}) {
            SCOPED_TRACE(target);
            // The system's service, V3's Name, the mappings so far.
            CIMObjectPath service;
            String v3;
            std::set<std::string> before;
            auto systemOf = [](const CIMObjectPath& p) {
                for (const auto& k : p.getKeyBindings())
                    if (k.getName() == CIMName("SystemName")) return k.getValue().str();
                return std::string();
            };
            provider->withRepository([&](smissim::Repository& repo) {
                for (const CIMInstance* c : repo.instancesOf(ns, CIMName("CIM_ControllerConfigurationService")))
                    if (systemOf(c->getPath()) == target) service = c->getPath();
                for (const CIMInstance* v : repo.instancesOf(ns, CIMName("CIM_StorageVolume")))
                    if (text(*v, "ElementName") == "V3") v3 = String(text(*v, "Name"));
                for (const CIMInstance* u : repo.instancesOf(ns, CIMName("CIM_ProtocolControllerForUnit")))
                    before.insert(smissim::normalPath(u->getPath()));
            });
            ASSERT_FALSE(service.getClassName().isNull());
            Array<CIMParamValue> in, out;
            Array<String> names, ports;
            names.append(v3);
            ports.append("10000000C9A1B2A1");
            in.append(CIMParamValue("LUNames", CIMValue(names)));
            in.append(CIMParamValue("InitiatorPortIDs", CIMValue(ports)));
            Uint32 rc = 99;
            client.invokeMethod(ns, service, CIMName("ExposePaths"), in, out).get(rc);
            ASSERT_EQ(0u, rc);
            // One mapping more, both of its ends the target system's.
            provider->withRepository([&](smissim::Repository& repo) {
                std::size_t added = 0;
                for (const CIMInstance* u : repo.instancesOf(ns, CIMName("CIM_ProtocolControllerForUnit"))) {
                    if (before.count(smissim::normalPath(u->getPath()))) continue;
                    ++added;
                    for (const char* end : {"Antecedent", "Dependent"}) {
                        CIMObjectPath p;
                        u->getProperty(u->findProperty(CIMName(end))).getValue().get(p);
                        const std::string owner = systemOf(p);
                        EXPECT_TRUE(owner == target || owner.rfind(target + ":", 0) == 0) << end << " " << p.toString();
                    }
                }
                EXPECT_EQ(1u, added);
            });
        }
    }
}

// A new IBM SVC volume of the cluster takes its pool, I/O group and
// preferred node from that cluster only: those of a twin named like it
// followed by a separator ("<cluster>-B", whose I/O group is
// "<cluster>-B:0") are refused (5) and nothing is made.
TEST_F(Twin, ANewVolumeTakesNoPoolIoGroupOrNodeOfAnotherCluster) {
    const CIMNamespaceName ns("root/ibm");
    const std::string cluster = "0000020060C14A2C";
    std::map<std::string, CIMObjectPath> twinOf;
    provider->withRepository([&](smissim::Repository& repo) {
        for (const Pair& p : smissim::twinSystem(repo, ns, cluster, cluster + "-B"))
            twinOf[smissim::normalPath(p.first)] = p.second;
    });
    const CIMObjectPath service("IBMTSSVC_StorageConfigurationService.CreationClassName=\"IBMTSSVC_StorageConfigurationService\","
                                "Name=\"StorageConfigurationService\",SystemCreationClassName=\"IBMTSSVC_Cluster\","
                                "SystemName=\"0000020060C14A2C\"");
    const CIMObjectPath pool("IBMTSSVC_StoragePool.InstanceID=\"IBMTSSVC:StoragePool-0000020060C14A2C-0\"");
    const CIMObjectPath group("IBMTSSVC_IOGroup.CreationClassName=\"IBMTSSVC_IOGroup\",Name=\"0000020060C14A2C:0\"");
    const CIMObjectPath node("IBMTSSVC_Node.Name=\"0000020060C14A2C:1\"");
    auto other = [&](const CIMObjectPath& p) { return twinOf.at(smissim::normalPath(p)); };
    CIMClient client;
    client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
    auto volumes = [&] {
        return provider->withRepository(
            [&](smissim::Repository& repo) { return repo.instancesOf(ns, CIMName("CIM_StorageVolume")).size(); });
    };
    struct Case {
        const char* what;
        CIMObjectPath pool, group, node;
        Uint32 expect;
    };
    for (const Case& c : std::vector<Case>{{"the cluster's own", pool, group, node, 0},
                                           {"the other cluster's pool", other(pool), group, node, 5},
                                           {"the other cluster's I/O group", pool, other(group), node, 5},
                                           {"the other cluster's node", pool, group, other(node), 5}}) {
        SCOPED_TRACE(c.what);
        const std::size_t before = volumes();
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("ElementName", CIMValue(String("made"))));
        in.append(CIMParamValue("Size", CIMValue(Uint64(1) << 30)));
        in.append(CIMParamValue("InPool", CIMValue(c.pool)));
        in.append(CIMParamValue("IOGroup", CIMValue(c.group)));
        in.append(CIMParamValue("PreferredNode", CIMValue(c.node)));
        Uint32 rc = 99;
        client.invokeMethod(ns, service, CIMName("CreateOrModifyElementFromStoragePool"), in, out).get(rc);
        EXPECT_EQ(c.expect, rc);
        EXPECT_EQ(before + (c.expect == 0 ? 1 : 0), volumes());
    }
}

// An aspect's name is unused on its own system only: the aspect "daily" of
// a twin named like the array followed by "-B" leaves the name free on the
// array, and a second "daily" on the twin is refused.
TEST_F(Twin, AspectNamesAreEachSystemsOwn) {
    const CIMNamespaceName ns("root/tpd");
    const std::string array = "3PAR-1400123", twin = array + "-B";
    std::map<std::string, CIMObjectPath> twinOf;
    provider->withRepository([&](smissim::Repository& repo) {
        for (const Pair& p : smissim::twinSystem(repo, ns, array, twin)) twinOf[smissim::normalPath(p.first)] = p.second;
    });
    const CIMObjectPath service("TPD_ReplicationService.CreationClassName=\"TPD_ReplicationService\",Name=\"ReplicationService\","
                                "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"");
    const CIMObjectPath source("TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"60002AC0000000000000006700001234\","
                               "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"");
    CIMClient client;
    client.connect("127.0.0.1", server->port(), simtest::user(), simtest::password());
    auto aspect = [&](const CIMObjectPath& on, const CIMObjectPath& of) {
        Array<CIMParamValue> in, out;
        in.append(CIMParamValue("Name", CIMValue(String("daily"))));
        in.append(CIMParamValue("SyncType", CIMValue(Uint16(7))));
        in.append(CIMParamValue("SourceElement", CIMValue(of)));
        Uint32 rc = 99;
        client.invokeMethod(ns, on, CIMName("CreateSynchronizationAspect"), in, out).get(rc);
        return rc;
    };
    const CIMObjectPath twinService = twinOf.at(smissim::normalPath(service)), twinSource = twinOf.at(smissim::normalPath(source));
    EXPECT_EQ(0u, aspect(twinService, twinSource));
    EXPECT_EQ(0u, aspect(service, source));
    EXPECT_EQ(5u, aspect(twinService, twinSource));
}

// A twin of another class keeps the system's Name: one Name, two systems.
// Its system is of the new class (declared like the system's), every copy
// that names the system's class names the twin's, a copy whose keys would
// stay the same is marked with the class, and the originals stay. A
// second twin of that class and Name, the system's own class, or a class
// that is no computer system's is refused.
TEST_F(Twin, ATwinOfAnotherClassKeepsTheSystemsName) {
    load({"masking/30-3par.json"});
    const CIMNamespaceName ns("root/tpd");
    const std::string array = "3PAR-1400123";
    provider->withRepository([&](smissim::Repository& repo) {
        const std::set<std::string> before = normal(smissim::instancesOfSystem(repo, ns, array));
        const std::vector<Pair> pairs = smissim::twinSystem(repo, ns, array, array, false, "TPD_ArraySystem");
        ASSERT_EQ(before.size(), pairs.size());
        ASSERT_TRUE(repo.isA(ns, CIMName("TPD_ArraySystem"), CIMName("CIM_ComputerSystem")));
        std::size_t systems = 0, volumes = 0;
        for (const Pair& p : pairs) {
            const CIMInstance& t = *repo.findInstance(ns, p.second);
            EXPECT_NE(smissim::normalPath(p.first), smissim::normalPath(p.second));
            EXPECT_EQ(std::string::npos, p.second.toString().str().find("TPD_StorageSystem")) << p.second.toString();
            if (t.getClassName() == CIMName("TPD_ArraySystem")) {
                ++systems;
                EXPECT_EQ(array, text(t, "Name"));
            }
            if (repo.isA(ns, t.getClassName(), CIMName("CIM_StorageVolume"))) {
                ++volumes;
                EXPECT_EQ("TPD_ArraySystem", text(t, "SystemCreationClassName"));
                EXPECT_EQ(array, text(t, "SystemName"));
            }
            if (t.getClassName() == CIMName("TPD_StoragePool")) {
                EXPECT_EQ(text(*repo.findInstance(ns, p.first), "InstanceID") + ":TPD_ArraySystem", text(t, "InstanceID"));
            }
        }
        EXPECT_EQ(1u, systems);
        EXPECT_GT(volumes, 0u);
        for (const Pair& p : pairs) EXPECT_NE(nullptr, repo.findInstance(ns, p.first)) << p.first.toString();
        for (const char* cls : {"TPD_ArraySystem", "TPD_StorageSystem", "TPD_StorageVolume"})
            EXPECT_THROW(smissim::twinSystem(repo, ns, array, array, true, cls), std::invalid_argument) << cls;
        EXPECT_THROW(smissim::twinSystem(repo, ns, array, array, true), std::invalid_argument);
    });
}

// Named checkpoints keep scenes side by side: each rollback puts its own
// state back, again and again; an unknown name rolls nothing back, and a
// name beyond the few kept is refused.
TEST_F(Twin, ScenesKeptByNameAreEachPutBack) {
    const CIMNamespaceName ns("root/tpd");
    auto systems = [&] {
        std::set<std::string> names;
        provider->withRepository([&](smissim::Repository& repo) {
            for (const CIMInstance* s : repo.instancesOf(ns, CIMName("TPD_StorageSystem"))) names.insert(text(*s, "Name"));
        });
        return names;
    };
    const std::set<std::string> plain = systems();
    server->checkpoint("plain");
    for (const std::string twin : {"3PAR-1400123-B", "3par-1400123"}) {
        ASSERT_TRUE(server->rollback("plain"));
        provider->withRepository([&](smissim::Repository& repo) { smissim::twinSystem(repo, ns, "3PAR-1400123", twin); });
        server->checkpoint(twin);
    }
    for (int round = 0; round < 2; ++round)
        for (const std::string twin : {"3PAR-1400123-B", "3par-1400123"}) {
            ASSERT_TRUE(server->rollback(twin));
            std::set<std::string> expect = plain;
            expect.insert(twin);
            EXPECT_EQ(expect, systems());
            ASSERT_TRUE(server->rollback("plain"));
            EXPECT_EQ(plain, systems());
        }
    EXPECT_FALSE(server->rollback("never taken"));
    for (std::size_t n = 3; n < smissim::Provider::kMaxCheckpoints; ++n) server->checkpoint("more" + std::to_string(n));
    EXPECT_THROW(server->checkpoint("one too many"), std::invalid_argument);
    EXPECT_TRUE(server->rollback("plain"));
}

// `smis-sim ctl twin` on the program: one line per copied instance, the
// twin's volumes first, alike in `ctl show` (Names, pools, views, contents);
// refused twins change nothing.
TEST(TwinProcess, CtlTwinPrintsTheMappingAndShowListsTheTwinFirst) {
    simtest::TempDir dir;
    const std::string ports = dir.file("ports");
    const pid_t pid = simtest::startProgram({SMIS_SIM_BIN, "--user", "u", "--password", "p", "--fixtures",
                                             simtest::fixturesDir(), "--admin-port", "0", "--port-file", ports},
                                            dir.file("sim.out"));
    int port = 0, adminPort = 0;
    simtest::readPorts(ports, port, adminPort);
    ASSERT_GT(adminPort, 0) << simtest::readFile(dir.file("sim.out"));
    auto ctl = [&](std::vector<std::string> cmd) {
        std::vector<std::string> args = {SMIS_SIM_BIN, "ctl", "--admin-port", std::to_string(adminPort), "--user", "u",
                                         "--password", "p"};
        args.insert(args.end(), cmd.begin(), cmd.end());
        const int rc = simtest::runTool(args, dir.file("ctl.out"));
        return std::make_pair(rc, simtest::readFile(dir.file("ctl.out")));
    };
    // load says what the document added.
    const std::string scene = simtest::fixturesDir() + "/masking/30-3par.json";
    const auto loaded = ctl({"load", scene});
    ASSERT_EQ(0, loaded.first) << loaded.second;
    EXPECT_EQ("loaded " + scene + ": root/tpd: 2 classes, 50 instances\n", loaded.second);
    ASSERT_EQ(0, ctl({"write", "root/tpd", "vv101", "written before the twin"}).first);
    const auto shown = ctl({"show", "root/tpd", "--json"});
    ASSERT_EQ(0, shown.first) << shown.second;
    const auto before = nlohmann::json::parse(shown.second).at("volumes");

    // The same fixtures in process tell how many instances the system has.
    auto local = std::make_shared<smissim::Provider>();
    smissim::loadFixtureDir(*local, simtest::fixturesDir());
    smissim::loadFixtureFile(*local, simtest::fixturesDir() + "/masking/30-3par.json");
    const std::size_t count = local->withRepository([](smissim::Repository& r) {
        return smissim::instancesOfSystem(r, CIMNamespaceName("root/tpd"), "3PAR-1400123").size();
    });

    const auto made = ctl({"twin", "root/tpd", "3PAR-1400123", "3PAR-1400123-T"});
    ASSERT_EQ(0, made.first) << made.second;
    std::istringstream lines(made.second);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        const auto arrow = line.find(" -> ");
        ASSERT_NE(std::string::npos, arrow) << line;
        EXPECT_NE(std::string::npos, line.substr(arrow).find("3PAR-1400123-T")) << line;
    }
    EXPECT_EQ(count, n);
    EXPECT_NE(std::string::npos,
              made.second.find("TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\" -> "
                               "TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5:3PAR-1400123-T\""));

    // Every volume twice in `ctl show`, the twin's alike (contents too); an
    // enumeration lists the twin's first.
    const auto after = ctl({"show", "root/tpd", "--json"});
    ASSERT_EQ(0, after.first) << after.second;
    const auto volumes = nlohmann::json::parse(after.second).at("volumes");
    const std::size_t half = before.size();
    ASSERT_GT(half, 3u);
    ASSERT_EQ(2 * half, volumes.size());
    for (std::size_t k = 0; k < half; ++k) {
        EXPECT_EQ(before[k].dump(), volumes[k].dump());
        EXPECT_EQ(before[k].dump(), volumes[half + k].dump());
    }
    CIMClient client;
    client.connect("127.0.0.1", static_cast<Uint32>(port), "u", "p");
    client.setTimeout(10000);
    const Array<CIMObjectPath> names = client.enumerateInstanceNames(CIMNamespaceName("root/tpd"), CIMName("CIM_StorageVolume"));
    ASSERT_EQ(2 * half, names.size());
    for (std::size_t k = 0; k < 2 * half; ++k) {
        std::string system;
        for (const auto& key : names[static_cast<Uint32>(k)].getKeyBindings())
            if (key.getName() == CIMName("SystemName")) system = key.getValue().str();
        EXPECT_EQ(k < half ? "3PAR-1400123-T" : "3PAR-1400123", system);
    }

    // Refused, nothing changed: the twin's name taken, an unknown system or namespace.
    EXPECT_EQ(1, ctl({"twin", "root/tpd", "3PAR-1400123", "3PAR-1400123-T"}).first);
    EXPECT_EQ(1, ctl({"twin", "root/tpd", "3PAR-9"}).first);
    EXPECT_EQ(1, ctl({"twin", "root/nowhere", "3PAR-1400123"}).first);
    EXPECT_EQ(after.second, ctl({"show", "root/tpd", "--json"}).second);
    simtest::stopProgram(pid);
}

}  // namespace

}  // namespace twin_test
