// The provider's masking model: the shipped masking scenes are what the
// scene builder makes, each vendor's ports reach their views by the vendor's
// profile, and views gain and lose volumes and are made for ports.
#include <smissim/Fixtures.h>
#include <smissim/Masking.h>
#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace masking_model_test {

using namespace Pegasus;
namespace masking = smissim::masking;

namespace {

std::string deviceId(const CIMObjectPath& p) {
    for (const auto& k : p.getKeyBindings())
        if (k.getName() == CIMName("DeviceID")) return k.getValue().str();
    return "<none>";
}

// Order and duplicates are kept, so comparing the result with an expected list checks the order of
// the views too.
std::vector<std::string> ids(const std::vector<CIMObjectPath>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(deviceId(p));
    return out;
}

// One vendor's row: the namespace and profile go to the masking calls, volumeClass is what
// volume() enumerates, and systemPath is the system a new view is made for.
struct Scene {
    const char* name;
    const char* ns;
    masking::Profile profile;
    const char* volumeClass;
    const char* systemPath;
};

const Scene kScenes[] = {
    {"fujitsu", "root/eternus", masking::Profile::Standard, "FUJITSU_StorageVolume",
     "FUJITSU_StorageComputerSystem.CreationClassName=\"FUJITSU_StorageComputerSystem\",Name=\"ET092DCU#4601234567\""},
    {"ibmsvc", "root/ibm", masking::Profile::Standard, "IBMTSSVC_StorageVolume",
     "IBMTSSVC_Cluster.CreationClassName=\"IBMTSSVC_Cluster\",Name=\"0000020060C14A2C\""},
    {"3par", "root/tpd", masking::Profile::ThreePar, "TPD_StorageVolume",
     "TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\""},
    {"hpeva", "root/eva", masking::Profile::HpEva, "HPEVA_StorageVolume",
     "HPEVA_StorageSystem.CreationClassName=\"HPEVA_StorageSystem\",Name=\"5000-1FE1-5000-A9F0\""},
    {"lsi", "root/LsiArray13", masking::Profile::Lsi, "LSISSI_StorageVolume",
     "LSISSI_StorageSystem.CreationClassName=\"LSISSI_StorageSystem\",Name=\"60080e500023c7340000\""},
};

// GoogleTest makes a new fixture object for each test, so the views one test changes in its
// provider are not seen by the next.
class MaskingModel : public ::testing::Test {
protected:
    void SetUp() override {
        smissim::loadFixtureDir(provider, SMIS_FIXTURES_DIR);
        smissim::loadFixtureDir(provider, std::string(SMIS_FIXTURES_DIR) + "/masking");
    }
    // The scene's volume whose ElementName is the name.
    CIMObjectPath volume(smissim::Repository& repo, const Scene& s, const std::string& name) {
        for (const CIMInstance* i : repo.instancesOf(CIMNamespaceName(s.ns), CIMName(s.volumeClass))) {
            // The index has to be tested before it is used, because findProperty answers
            // PEG_NOT_FOUND for an instance without an ElementName.
            const Uint32 at = i->findProperty(CIMName("ElementName"));
            if (at != PEG_NOT_FOUND && i->getProperty(at).getValue().toString() == String(name)) return i->getPath();
        }
        // An ASSERT macro cannot be used in a function that returns a value, so the failure is
        // recorded here and an empty path goes back to the caller.
        ADD_FAILURE() << name;
        return CIMObjectPath();
    }
    smissim::Provider provider;
};

TEST_F(MaskingModel, ShippedScenesAreTheBuildersScenes) {
    for (const std::string& name : masking::sceneNames()) {
        std::ifstream in(std::string(SMIS_FIXTURES_DIR) + "/masking/" + masking::sceneFileName(name));
        ASSERT_TRUE(in.good()) << name;
        std::stringstream text;
        text << in.rdbuf();
        // Both sides are compared as parsed JSON: white space and the order of object members do
        // not count, but the order of array elements does.
        EXPECT_EQ(masking::scene(name), nlohmann::json::parse(text.str()))
            << name << ": regenerate with build/bin/smis-scene " << name;
    }
}

TEST_F(MaskingModel, PortsReachTheirViewsByTheVendorsProfile) {
    using V = std::vector<std::string>;
    struct Case {
        const char* scene;
        std::string port;
        V views;
    } cases[] = {
        {"fujitsu", masking::kPA1, {"VA", "VA2"}},
        {"fujitsu", "10000000c9a1b2a2", {"VA", "VA3"}},
        {"fujitsu", masking::kPB1, {"VB"}},
        {"ibmsvc", masking::kPA1, {"VA"}},
        {"ibmsvc", "10000000C9A1B2C1", {"VC1", "VC2"}},
        {"3par", masking::kPA1, {"VA"}},              // not "HostA"
        {"3par", "10000000C9A1B2D1", {}},             // in two hosts
        {"3par", "10000000C9A1B2E1", {"VE"}},         // the hardware ID's privileges
        {"3par", "NOSUCHPORT", {}},
        {"hpeva", masking::kPA1, {"VA", "VC"}},       // the views listing it
        {"hpeva", "iqn.1994-05.com.example:hosti", {"VI"}},
        {"lsi", masking::kPA1, {"60080e500023c7340000:1", "60080e500023c7340000:7777777777777777777777777777777777777777"}},
        {"lsi", "10000000C9A1B2F1", {}},              // no host
    };
    provider.withRepository([&](smissim::Repository& repo) {
        for (const Case& c : cases) {
            for (const Scene& s : kScenes) {
                // The std::string makes this a comparison of text, not of pointers. A case's scene
                // has to be spelled as in kScenes, since a case is checked only against the row it
                // matches.
                if (c.scene != std::string(s.name)) continue;
                EXPECT_EQ(c.views, ids(masking::viewsOfPort(repo, CIMNamespaceName(s.ns), s.profile, c.port)))
                    << c.scene << " " << c.port;
            }
        }
    });
}

TEST_F(MaskingModel, ViewsGainAndLoseVolumesAndAreMadeForPorts) {
    provider.withRepository([&](smissim::Repository& repo) {
        for (const Scene& s : kScenes) {
            const CIMNamespaceName ns(s.ns);
            // front() needs a non-empty list. The cases of the test above give the view that kPA1
            // must reach first in each scene, for example VA in fujitsu.
            const CIMObjectPath va = masking::viewsOfPort(repo, ns, s.profile, masking::kPA1).front();
            const CIMObjectPath v1 = volume(repo, s, "V1"), v3 = volume(repo, s, "V3");
            EXPECT_EQ(1u, masking::volumesOfView(repo, ns, va).size()) << s.name;
            EXPECT_TRUE(masking::addVolumeToView(repo, ns, va, v3, "0002")) << s.name;
            // Adding a volume the view already has still answers true, but the count below stays
            // at 2: V1 and one V3.
            EXPECT_TRUE(masking::addVolumeToView(repo, ns, va, v3, "0002")) << s.name;  // once only
            EXPECT_EQ(2u, masking::volumesOfView(repo, ns, va).size()) << s.name;
            EXPECT_TRUE(masking::removeVolumeFromView(repo, ns, va, v1)) << s.name;
            // Removal is stricter than adding: a volume that is no longer in the view gives false.
            EXPECT_FALSE(masking::removeVolumeFromView(repo, ns, va, v1)) << s.name;
            ASSERT_EQ(1u, masking::volumesOfView(repo, ns, va).size()) << s.name;
            // Normalised paths are compared, so a different spelling of the same path would not
            // fail the test.
            EXPECT_EQ(smissim::normalPath(v3), smissim::normalPath(masking::volumesOfView(repo, ns, va)[0]));

            // V3 stays in the first view under "0002" and is added below to the new one under
            // "0001", so a volume may be in two views with a different number in each. The HpEva
            // profile takes a view class of its own; the other profiles share the CIM class.
            const CIMObjectPath made = masking::createViewForPorts(repo, ns, s.profile, CIMObjectPath(String(s.systemPath)),
                                                                   s.profile == masking::Profile::HpEva
                                                                       ? "HPEVA_ViewProtocolController"
                                                                       : "CIM_SCSIProtocolController",
                                                                   "VNEW", "hostB",
                                                                   {masking::kPB1});
            EXPECT_TRUE(masking::addVolumeToView(repo, ns, made, v3, "0001"));
            const auto views = ids(masking::viewsOfPort(repo, ns, s.profile, masking::kPB1));
            // (An LSI host keeps choosing its first view named like it.)
            if (s.profile != masking::Profile::Lsi) {
                // The new view is expected behind those the port already had: in fujitsu kPB1
                // reached VB before, so VNEW comes after it.
                EXPECT_EQ("VNEW", views.back()) << s.name;
            }
        }
    });
}

}  // namespace

}  // namespace masking_model_test
