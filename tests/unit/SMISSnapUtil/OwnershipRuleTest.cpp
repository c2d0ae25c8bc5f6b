// The ownership rule alone (OmCimUtil::OwnershipOf), over its whole input:
// an object by its keys (none, all naming the system, some, one naming
// another system, keys added that name the system, another host or
// namespace) x what the provider ties it to (not asked, the system, another
// array, both, nothing, a host) x the provider's systems (not read, the
// system's Name unique, its Name shared by a system of another class: then
// the keys' text names neither system and only the ties to the one system
// decide). No provider: the facts are given as a provider would show them.
#include "OmCimUtil.h"
#include "ProviderVendor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Pegasus;

namespace ownership_rule_test {

const std::string kA = "3PAR-1400123", kB = "3PAR-7000001";

CIMObjectPath path(const std::string& text) { return CIMObjectPath(String(text)); }

std::string systemPath(const std::string& cls, const std::string& name) {
    return cls + ".CreationClassName=\"" + cls + "\",Name=\"" + name + "\"";
}

std::string volume(const std::string& systemClass, const std::string& system, const std::string& extra = "") {
    return "TPD_StorageVolume.CreationClassName=\"TPD_StorageVolume\",DeviceID=\"V1\"" + extra +
           ",SystemCreationClassName=\"" + systemClass + "\",SystemName=\"" + system + "\"";
}

OmShownSystem shown(const std::string& cls, const std::string& name) {
    return OmShownSystem{path(systemPath(cls, name)), name, ""};
}

// One verdict as a letter: Ours, Not ours, Refused, ask Systems, ask Ties,
// Undecided.
char letter(OmOwnership o) {
    switch (o) {
        case OmOwnership::Ours: return 'O';
        case OmOwnership::NotOurs: return 'N';
        case OmOwnership::Refused: return 'R';
        case OmOwnership::AskSystems: return 'S';
        case OmOwnership::AskTies: return 'T';
        case OmOwnership::Undecided: return 'U';
    }
    return '?';
}

TEST(OwnershipRuleTest, AnObjectIsTheSystemsByAllItsKeysOrByItsTies) {
    OmCimUtil util;
    const CIMObjectPath a = path(systemPath("TPD_StorageSystem", kA));
    // The provider's systems: none read, A's Name its own (beside B and a
    // host), A's Name shared by a system of another class.
    const std::vector<OmShownSystem> unique = {shown("TPD_StorageSystem", kA), shown("TPD_StorageSystem", kB),
                                               shown("CIM_ComputerSystem", "backuphost01")};
    std::vector<OmShownSystem> shared = unique;
    shared.push_back(shown("TPD_ArraySystem", kA));
    const std::vector<const std::vector<OmShownSystem>*> systems = {nullptr, &unique, &shared};
    // What the object is tied to: not asked, A, B, both, nothing, a host.
    const Array<CIMObjectPath> none;
    Array<CIMObjectPath> toA, toB, both, toHost;
    toA.append(a);
    toB.append(path(systemPath("TPD_StorageSystem", kB)));
    both.append(a);
    both.append(path(systemPath("TPD_StorageSystem", kB)));
    toHost.append(path(systemPath("CIM_ComputerSystem", "backuphost01")));
    const std::vector<const Array<CIMObjectPath>*> ties = {nullptr, &toA, &toB, &both, &none, &toHost};

    struct Row {
        const char* what;
        std::string object;
        // One letter per tie (as above) for each systems column, "|" between.
        const char* verdicts;
        OM_PROVIDER_VENDOR vendor = OM_VENDOR_3PAR;
        std::string system = "";  // "": A's
    };
    const Row rows[] = {
        {"every system key names A, its class included", volume("TPD_StorageSystem", kA),
         "OOOOOO|OOOOOO|OOOOOO"},
        {"the system itself", systemPath("TPD_StorageSystem", kA), "OOOOOO|OOOOOO|OOOOOO"},
        {"A's Name without its class: the Name must be A's own", "TPD_Thing.DeviceID=\"1\",SystemName=\"" + kA + "\"",
         "SSSSSS|OOOOOO|TONNRR"},
        {"A's Name in another case: the rule", volume("TPD_StorageSystem", "3par-1400123"), "SSSSSS|OOOOOO|TONNRR"},
        {"a key naming B", volume("TPD_StorageSystem", kB), "NNNNNN|NNNNNN|NNNNNN"},
        {"A's Name under another class", volume("TPD_ArraySystem", kA), "NNNNNN|NNNNNN|NNNNNN"},
        {"the other system of A's Name", systemPath("TPD_ArraySystem", kA), "NNNNNN|NNNNNN|NNNNNN"},
        {"B's path with a Name key naming A", volume("TPD_StorageSystem", kB, ",Name=\"" + kA + "\""),
         "NNNNNN|NNNNNN|NNNNNN"},
        {"B's path with a Cluster key naming A", volume("TPD_StorageSystem", kB, ",Cluster=\"" + kA + "\""),
         "NNNNNN|NNNNNN|NNNNNN"},
        {"B's path with an InstanceID naming A", volume("TPD_StorageSystem", kB, ",InstanceID=\"x:" + kA + "\""),
         "NNNNNN|NNNNNN|NNNNNN"},
        {"an InstanceID holding A's Name: a first filter, the ties decide",
         "TPD_StoragePool.InstanceID=\"TPD:CPG:" + kA + "-copies\"", "SSSSSS|TONNOO|TONNRR"},
        {"an InstanceID holding B's and A's Names", "TPD_StorageHardwareIDCollection.InstanceID=\"TPD:HostCollection-" +
         kB + "-" + kA + "\"", "SSSSSS|TONNNN|TONNRR"},
        {"no key names a system: the ties", "TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\"", "USSSSS|UONNUU|UONNRR"},
        {"an IBM SVC component's volume \"<cluster>:<n>\"",
         "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14A2C:0\"",
         "OOOOOO|OOOOOO|OOOOOO", OM_VENDOR_IBM_SVC, systemPath("IBMTSSVC_Cluster", "0000020060C14A2C")},
        {"another IBM SVC cluster's component",
         "IBMTSSVC_StorageVolume.CreationClassName=\"IBMTSSVC_StorageVolume\",DeviceID=\"17\","
         "SystemCreationClassName=\"IBMTSSVC_IOGroup\",SystemName=\"0000020060C14B3D:0\"",
         "NNNNNN|NNNNNN|NNNNNN", OM_VENDOR_IBM_SVC, systemPath("IBMTSSVC_Cluster", "0000020060C14A2C")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string got;
        for (const auto* shownSystems : systems) {
            if (!got.empty()) got += '|';
            for (const auto* tied : ties) {
                OmOwnershipFacts facts;
                facts.object = path(row.object);
                facts.system = row.system.empty() ? a : path(row.system);
                facts.systems = shownSystems;
                facts.ties = tied;
                got += letter(util.OwnershipOf(OmSystemNameRule(row.vendor), facts));
            }
        }
        EXPECT_EQ(row.verdicts, got) << row.object;
    }
}

// A path a caller gives names this provider's object only without a host or
// with the connection's own (with or without its port), and without a
// namespace or in the connection's: else it is refused, whatever its keys.
TEST(OwnershipRuleTest, ACallersPathOfAnotherHostOrNamespaceIsRefused) {
    OmCimUtil util;
    const std::vector<OmShownSystem> systems = {shown("TPD_StorageSystem", kA)};
    const struct {
        std::string prefix;
        char verdict;
    } cases[] = {
        {"", 'O'},
        {"root/tpd:", 'O'},
        {"ROOT/TPD:", 'O'},
        {"//127.0.0.1/root/tpd:", 'O'},
        {"//127.0.0.1:5988/root/tpd:", 'O'},
        {"//otherhost/root/tpd:", 'R'},
        {"//127.0.0.1:5989/root/tpd:", 'R'},
        {"root/other:", 'R'},
        {"//otherhost/root/other:", 'R'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        OmOwnershipFacts facts;
        facts.object = path(c.prefix + volume("TPD_StorageSystem", kA));
        facts.system = path(systemPath("TPD_StorageSystem", kA));
        facts.systems = &systems;
        facts.checkConnection = true;
        facts.host.address = "127.0.0.1";
        facts.host.port = "5988";
        facts.nameSpace = "root/tpd";
        EXPECT_EQ(c.verdict, letter(util.OwnershipOf(OmSystemNameRule(OM_VENDOR_3PAR), facts)));
        // Without the check (an object the provider answered) it is A's.
        facts.checkConnection = false;
        EXPECT_EQ('O', letter(util.OwnershipOf(OmSystemNameRule(OM_VENDOR_3PAR), facts)));
    }
}

}  // namespace ownership_rule_test
