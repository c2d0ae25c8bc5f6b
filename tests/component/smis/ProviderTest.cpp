// The simulated provider's intrinsic and extrinsic operations over HTTP,
// checked through the CIM-XML codec against the project's fixtures.
#include "SimHarness.h"

#include <smissim/Repository.h>

#include <algorithm>
#include <fstream>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace provider_test {

using namespace Pegasus;
using CimXml::Operation;
using simtest::SimHarness;

namespace {

// The fixtures link the two volumes as a replica pair, with this one at the SystemElement end and
// kVol2 at the SyncedElement end. The association tests depend on that direction. "0001A" occurs
// only once in the text, so tests can replace it to name a volume that does not exist.
const char* kVol1 =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001A\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";
const char* kVol2 =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0001B\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"";
const char* kArray = "Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-000194900123\"";
const char* kCcs =
    "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
    "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
    "SystemName=\"SYMMETRIX-+-000194900123\"";

// A missing key gives an empty string, which then fails the comparison with the expected value.
std::string keyOf(const CIMObjectPath& p, const char* key) {
    for (const auto& k : p.getKeyBindings())
        if (k.getName() == CIMName(key)) return k.getValue().str();
    return "";
}

// The names are taken as text, so comparisons are sensitive to letter case, unlike those between
// CIMName values. Order and repeated classes are kept, so three volumes give three entries.
std::vector<std::string> classes(const Array<CIMObjectPath>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.getClassName().getString().str());
    return out;
}

// Only CIM errors are turned into codes. An exception of another type passes through and fails the
// test, so a transport failure of that kind cannot pass for an expected status.
CIMStatusCode statusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CIMException& e) {
        return e.getCode();
    }
    return CIM_ERR_SUCCESS;
}

class ProviderTest : public SimHarness {};

TEST_F(ProviderTest, EnumerateInstancesFollowsSubclassesAndFiltersProperties) {
    auto rq = request(Operation::EnumerateInstances);
    rq.className = "CIM_StorageVolume";
    rq.deepInheritance = true;
    rq.localOnly = false;
    rq.includeQualifiers = false;
    rq.includeClassOrigin = false;
    // The list holds one property, while the path of each instance still carries all four keys.
    rq.propertyList = CIMPropertyList(Array<CIMName>{CIMName("Name")});
    auto rs = call(rq);
    // The request names the CIM superclass, and the three instances found are of the Symm
    // subclass.
    ASSERT_EQ(3u, rs.instances.size());
    const char* devices[] = {"0001A", "0001B", "0001C"};
    for (Uint32 i = 0; i < 3; ++i) {
        const CIMInstance& inst = rs.instances[i];
        EXPECT_EQ(CIMName("Symm_StorageVolume"), inst.getClassName());
        ASSERT_EQ(1u, inst.getPropertyCount());
        EXPECT_EQ(CIMName("Name"), inst.getProperty(0).getName());
        // Keys are always in the path, whatever the property list says.
        EXPECT_EQ(4u, inst.getPath().getKeyBindings().size());
        // Comparing by position also fixes the order in which the instances are returned.
        EXPECT_EQ(devices[i], keyOf(inst.getPath(), "DeviceID"));
    }
    EXPECT_EQ("60000970000194900123533030303141", rs.instances[0].getProperty(0).getValue().toString().str());

    // An empty list gives no properties; without DeepInheritance the
    // subclass's own properties stay out.
    rq.propertyList = CIMPropertyList(Array<CIMName>());
    // A list that is present but empty asks for no property, whereas the null list set next asks
    // for all of them.
    EXPECT_EQ(0u, call(rq).instances[0].getPropertyCount());
    rq.propertyList = CIMPropertyList();
    rq.deepInheritance = false;
    auto shallow = call(rq).instances[0];
    // With DeepInheritance off, the property declared by the subclass is left out, and BlockSize,
    // which the requested class knows, stays.
    EXPECT_EQ(PEG_NOT_FOUND, shallow.findProperty("EMCWWN"));
    EXPECT_NE(PEG_NOT_FOUND, shallow.findProperty("BlockSize"));
    rq.deepInheritance = true;
    auto deep = call(rq).instances[0];
    EXPECT_NE(PEG_NOT_FOUND, deep.findProperty("EMCWWN"));
    const CIMProperty& bs = deep.getProperty(deep.findProperty("BlockSize"));
    // The type has to survive the trip through XML, where the value itself is only text.
    EXPECT_EQ(CIMTYPE_UINT64, bs.getType());
}

TEST_F(ProviderTest, InstanceNamesAndErrorsOfTheEnumerations) {
    auto rq = request(Operation::EnumerateInstanceNames);
    // Class names are matched without regard to letter case, so this finds the same three volumes.
    rq.className = "cim_storagevolume";
    auto rs = call(rq);
    ASSERT_EQ(3u, rs.names.size());
    EXPECT_EQ(CIMObjectPath(kVol1).toString(), rs.names[0].toString());

    rq.className = "CIM_ComputerSystem";
    // Instances of the requested class itself are returned along with those of its subclasses.
    EXPECT_EQ((std::vector<std::string>{"Symm_StorageSystem", "Symm_StorageProcessorSystem", "CIM_ComputerSystem"}),
              classes(call(rq).names));

    rq.className = "Nope_Class";
    EXPECT_EQ(CIM_ERR_INVALID_CLASS, statusOf([&] { call(rq); }));
    auto other = request(Operation::EnumerateInstances, "root/nothing");
    other.className = "CIM_StorageVolume";
    // The class name here is a valid one, so the error can come only from the namespace.
    EXPECT_EQ(CIM_ERR_INVALID_NAMESPACE, statusOf([&] { call(other); }));
    // Every vendor namespace is there.
    for (const char* ns : {"root/ibm", "root/tpd", "root/eternus", "root/LsiArray13", "root/DCIM/MDStorageArray13",
                           "root/netapp/santricity", "root/eva"}) {
        auto v = request(Operation::EnumerateInstanceNames, ns);
        v.className = "CIM_StorageVolume";
        EXPECT_FALSE(call(v).names.size() == 0) << ns;
    }
}

TEST_F(ProviderTest, GetInstanceComparesPathsInNormalisedForm) {
    auto rq = request(Operation::GetInstance);
    // Host and namespace, other key order and other letter case of names.
    rq.objectName = CIMObjectPath(
        "//otherhost:5989/root/emc:symm_storagevolume.systemname=\"SYMMETRIX-+-000194900123\","
        "DEVICEID=\"0001A\",SystemCreationClassName=\"Symm_StorageSystem\",CreationClassName=\"Symm_StorageVolume\"");
    rq.includeQualifiers = true;
    rq.includeClassOrigin = true;
    rq.propertyList = CIMPropertyList(Array<CIMName>{"DeviceID", "ElementName"});
    auto rs = call(rq);
    ASSERT_EQ(1u, rs.instances.size());
    const CIMInstance& inst = rs.instances[0];
    EXPECT_EQ(CIMName("Symm_StorageVolume"), inst.getClassName());
    // The line above compares CIMName values and would accept any letter case; this one compares
    // text and so shows that the declared spelling is returned, not the one requested.
    EXPECT_EQ("Symm_StorageVolume", inst.getClassName().getString().str());  // canonical case
    ASSERT_EQ(2u, inst.getPropertyCount());
    const CIMProperty& id = inst.getProperty(inst.findProperty("DeviceID"));
    // The origin is the class that declares the property, here an ancestor, and not the class of
    // the instance.
    EXPECT_EQ(CIMName("CIM_LogicalDevice"), id.getClassOrigin());
    EXPECT_NE(PEG_NOT_FOUND, id.findQualifier("Key"));

    // A value of another key is another instance.
    rq.objectName = CIMObjectPath(std::string(kVol1).replace(std::string(kVol1).find("0001A"), 5, "0009Z"));
    EXPECT_EQ(CIM_ERR_NOT_FOUND, statusOf([&] { call(rq); }));
    rq.objectName = CIMObjectPath("Nope_Class.Name=\"x\"");
    // An unknown class is told apart from a known class without a matching instance, which gave
    // CIM_ERR_NOT_FOUND above.
    EXPECT_EQ(CIM_ERR_INVALID_CLASS, statusOf([&] { call(rq); }));

    // Without the flags there are no qualifiers and no class origins.
    rq.objectName = CIMObjectPath(kVol1);
    rq.includeQualifiers = false;
    rq.includeClassOrigin = false;
    auto plain = call(rq).instances[0];
    const CIMProperty& p = plain.getProperty(plain.findProperty("DeviceID"));
    // The property was returned with an origin and qualifiers above, so their absence here is due
    // to the flags alone.
    EXPECT_TRUE(p.getClassOrigin().isNull());
    EXPECT_EQ(0u, p.getQualifierCount());
}

TEST_F(ProviderTest, AssociatorNamesFollowTheFilters) {
    // role restricts the end at which the source object stands, and resultRole the end at which
    // the object found stands.
    struct Case {
        const char* name;
        const char* source;
        const char* assocClass;
        const char* resultClass;
        const char* role;
        const char* resultRole;
        std::vector<std::string> expected;
    };
    // The replica rows show the direction: kVol2 stands at the SyncedElement end, so asking with
    // role SystemElement finds nothing, and without a role it finds kVol1. In the last row both
    // classes are valid, but the filters apply together and no CIM_SystemDevice link of the array
    // leads to a pool, so the list is empty and no error is raised.
    const Case cases[] = {
        {"all", kVol1, "", "", "", "",
         {"Symm_StorageSystem", "Symm_VirtualProvisioningPool", "SE_DeviceMaskingGroup", "Symm_StorageVolume"}},
        {"association class by is-a", kVol1, "CIM_SystemDevice", "", "", "", {"Symm_StorageSystem"}},
        {"result class by is-a", kVol1, "", "CIM_StoragePool", "", "", {"Symm_VirtualProvisioningPool"}},
        {"result class via superclass", kVol1, "", "CIM_ManagedElement", "", "",
         {"Symm_StorageSystem", "Symm_VirtualProvisioningPool", "SE_DeviceMaskingGroup", "Symm_StorageVolume"}},
        {"role", kVol1, "", "", "Dependent", "", {"Symm_VirtualProvisioningPool"}},
        {"result role", kVol1, "", "", "", "SyncedElement", {"Symm_StorageVolume"}},
        {"role without case", kVol1, "CIM_StorageSynchronized", "", "systemelement", "", {"Symm_StorageVolume"}},
        {"replica end from the source role", kVol2, "CIM_StorageSynchronized", "", "SystemElement", "", {}},
        {"replica end reached backwards", kVol2, "CIM_StorageSynchronized", "", "", "", {"Symm_StorageVolume"}},
        {"array to its volumes", kArray, "CIM_SystemDevice", "CIM_StorageVolume", "GroupComponent", "PartComponent",
         {"Symm_StorageVolume", "Symm_StorageVolume", "Symm_StorageVolume"}},
        {"no such pairing", kArray, "CIM_SystemDevice", "CIM_StoragePool", "", "", {}},
    };
    for (const Case& c : cases) {
        auto rq = request(Operation::AssociatorNames);
        rq.objectName = CIMObjectPath(c.source);
        rq.assocClass = CIMName(c.assocClass);
        rq.resultClass = CIMName(c.resultClass);
        rq.role = c.role;
        rq.resultRole = c.resultRole;
        auto rs = call(rq);
        // Whole lists are compared, so the order of the neighbours and repeated classes matter as
        // well.
        EXPECT_EQ(c.expected, classes(rs.names)) << c.name;
        for (const auto& p : rs.names) {
            EXPECT_EQ("root/emc", p.getNameSpace().getString().str()) << c.name;
            // Names found through associations come back as full paths with host and namespace,
            // and only the presence of the host is checked.
            EXPECT_FALSE(p.getHost().empty()) << c.name;
        }
    }
}

TEST_F(ProviderTest, UnknownClassesAndObjectsInAssociationQueries) {
    auto rq = request(Operation::AssociatorNames);
    rq.objectName = CIMObjectPath(kVol1);
    rq.assocClass = "Nope_Assoc";
    EXPECT_EQ(CIM_ERR_INVALID_CLASS, statusOf([&] { call(rq); }));
    // The unknown class is cleared first, so that the next answer depends on the missing object
    // alone.
    rq.assocClass = CIMName();
    rq.objectName = CIMObjectPath(std::string(kVol1).replace(std::string(kVol1).find("0001A"), 5, "0009Z"));
    // By default a missing source object is no error, only an empty result. The options set below
    // turn both behaviours round.
    EXPECT_EQ(0u, call(rq).names.size());

    smissim::ProviderOptions o;
    // Zero means that an unknown class raises no error, so the query for Nope_Result below gives
    // an empty list.
    o.assocUnknownClassError = 0;
    o.assocMissingObjectError = CIM_ERR_NOT_FOUND;
    provider->setOptions(o);
    // The request still names volume 0009Z; the same call that gave an empty list above now fails.
    EXPECT_EQ(CIM_ERR_NOT_FOUND, statusOf([&] { call(rq); }));
    // The source has to exist again, or the missing-object error would come up instead of the
    // answer for the unknown class.
    rq.objectName = CIMObjectPath(kVol1);
    rq.resultClass = "Nope_Result";
    EXPECT_EQ(0u, call(rq).names.size());
}

TEST_F(ProviderTest, AssociatorsAndReferencesReturnObjectsWithFullPaths) {
    auto rq = request(Operation::Associators);
    rq.objectName = CIMObjectPath(kVol1);
    rq.assocClass = "CIM_StorageSynchronized";
    rq.propertyList = CIMPropertyList(Array<CIMName>{"DeviceID"});
    auto rs = call(rq);
    ASSERT_EQ(1u, rs.objects.size());
    // The source is volume 0001A, so its partner in the replica pair is returned and not the
    // source itself.
    EXPECT_EQ("0001B", keyOf(rs.objects[0].getPath(), "DeviceID"));
    EXPECT_EQ("root/emc", rs.objects[0].getPath().getNameSpace().getString().str());
    ASSERT_EQ(1u, rs.objects[0].getPropertyCount());
    EXPECT_EQ("0001B", rs.objects[0].getProperty(0).getValue().toString().str());

    auto names = request(Operation::ReferenceNames);
    names.objectName = CIMObjectPath(kVol1);
    names.resultClass = "CIM_StorageSynchronized";
    auto sync = call(names);
    ASSERT_EQ(1u, sync.names.size());
    EXPECT_EQ("Symm_StorageSynchronized", sync.names[0].getClassName().getString().str());
    // The key's value is the text of a path. Parsing it and printing it again gives it the same
    // form as kVol2's text, and the nine characters of "root/emc:" are then cut off because kVol2
    // has no namespace.
    EXPECT_EQ(CIMObjectPath(kVol2).toString(), CIMObjectPath(keyOf(sync.names[0], "SyncedElement")).toString().str()
                                                      .substr(std::string("root/emc:").size()));
    names.role = "SyncedElement";
    // kVol1 stands at the SystemElement end of the pair, so no reference has it in this role.
    EXPECT_EQ(0u, call(names).names.size());
    names.role = "";
    names.resultClass = CIMName();
    // Without filters there is one association for each of the four neighbours that the unfiltered
    // AssociatorNames case lists.
    EXPECT_EQ(4u, call(names).names.size());

    auto refs = request(Operation::References);
    // The pair is asked for from the replica's side this time, and its SystemElement has to lead
    // back to kVol1.
    refs.objectName = CIMObjectPath(kVol2);
    refs.resultClass = "CIM_StorageSynchronized";
    auto objs = call(refs);
    ASSERT_EQ(1u, objs.objects.size());
    const CIMObject& o = objs.objects[0];
    Uint32 se = o.findProperty("SystemElement");
    // This has to stop the test, because the index is used to fetch the property just below.
    ASSERT_NE(PEG_NOT_FOUND, se);
    // References inside properties carry the namespace, so their text holds the path text.
    std::string text = o.getProperty(se).getValue().toString().str();
    EXPECT_EQ("root/emc:" + CIMObjectPath(kVol1).toString().str(), text);
    // The variable has the property's own type, uint16, and starts at a value that cannot pass for
    // the expected 8.
    Uint16 copyType = 0;
    o.getProperty(o.findProperty("CopyType")).getValue().get(copyType);
    EXPECT_EQ(8u, copyType);
}

TEST_F(ProviderTest, ModifyInstanceChangesOnlyTheListedPropertiesAndKeepsTypes) {
    // Each call reads the instance again through the provider, so the checks see what was stored
    // and not what was sent.
    auto get = [&](const char* path) {
        auto rq = request(Operation::GetInstance);
        rq.objectName = CIMObjectPath(path);
        return call(rq).instances[0];
    };
    CIMInstance mod("Symm_StorageVolume");
    mod.setPath(CIMObjectPath(kVol1));
    mod.addProperty(CIMProperty("ElementName", CIMValue(String("renamed"))));
    // This property is in the instance but not in the request's property list, so its old value
    // 0001A must remain.
    mod.addProperty(CIMProperty("DeviceName", CIMValue(String("not to be changed"))));
    mod.addProperty(CIMProperty("BlockSize", CIMValue(String("4096"))));  // text, stored as uint64
    auto rq = request(Operation::ModifyInstance);
    rq.modifiedInstance = mod;
    rq.includeQualifiers = true;
    rq.propertyList = CIMPropertyList(Array<CIMName>{"ElementName", "BlockSize"});
    call(rq);
    CIMInstance after = get(kVol1);
    EXPECT_EQ("renamed", after.getProperty(after.findProperty("ElementName")).getValue().toString().str());
    EXPECT_EQ("0001A", after.getProperty(after.findProperty("DeviceName")).getValue().toString().str());
    const CIMValue& bs = after.getProperty(after.findProperty("BlockSize")).getValue();
    // The declared type wins over the type of the value sent: the string "4096" is stored as the
    // uint64 4096.
    EXPECT_EQ(CIMTYPE_UINT64, bs.getType());
    EXPECT_EQ("4096", bs.toString().str());

    // Each row is one change that has to be refused: an unknown property, text that is no number
    // for a uint64, a volume that does not exist, and a new value for a key.
    struct Bad {
        const char* name;
        const char* property;
        CIMValue value;
        const char* path;
        CIMStatusCode code;
    };
    const Bad bad[] = {
        {"no such property", "NoSuchProperty", CIMValue(String("x")), kVol1, CIM_ERR_NO_SUCH_PROPERTY},
        {"value of the wrong type", "BlockSize", CIMValue(String("big")), kVol1, CIM_ERR_TYPE_MISMATCH},
        {"missing instance", "BlockSize", CIMValue(Uint64(4096)),
         "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"FFFF\","
         "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000194900123\"",
         CIM_ERR_NOT_FOUND},
        {"key", "DeviceID", CIMValue(String("0002A")), kVol1, CIM_ERR_INVALID_PARAMETER},
    };
    for (const Bad& b : bad) {
        CIMInstance m("Symm_StorageVolume");
        m.setPath(CIMObjectPath(b.path));
        // A valid change goes in ahead of the bad one. If properties were applied one by one until
        // the first error, ElementName would be left as "half-done", which the check after the
        // loop would show.
        m.addProperty(CIMProperty("ElementName", CIMValue(String("half-done"))));
        m.addProperty(CIMProperty(b.property, b.value));
        rq.modifiedInstance = m;
        rq.propertyList = CIMPropertyList(Array<CIMName>{"ElementName", b.property});
        EXPECT_EQ(b.code, statusOf([&] { call(rq); })) << b.name;
    }
    // Nothing of a refused change was applied.
    CIMInstance still = get(kVol1);
    // The name comes from the successful change at the start of the test and has outlived all four
    // refusals.
    EXPECT_EQ("renamed", still.getProperty(still.findProperty("ElementName")).getValue().toString().str());
}

TEST_F(ProviderTest, DeleteInstanceTakesItsAssociationsAlong) {
    auto del = request(Operation::DeleteInstance);
    del.objectName = CIMObjectPath(kVol2);
    call(del);
    // A second deletion finds nothing, which shows that the first one really removed the volume.
    EXPECT_EQ(CIM_ERR_NOT_FOUND, statusOf([&] { call(del); }));

    auto names = request(Operation::EnumerateInstanceNames);
    names.className = "CIM_StorageSynchronized";
    // The only replica association referred to the deleted volume, so it must go too and not point
    // at nothing.
    EXPECT_EQ(0u, call(names).names.size());
    auto assoc = request(Operation::AssociatorNames);
    assoc.objectName = CIMObjectPath(kArray);
    assoc.assocClass = "CIM_SystemDevice";
    // The array had three volumes. Two are left both by association here and by enumeration below,
    // so the two views of the data agree.
    EXPECT_EQ(2u, call(assoc).names.size());
    names.className = "CIM_StorageVolume";
    EXPECT_EQ(2u, call(names).names.size());
}

// What a model removes by path goes, and nothing else: the others keep
// their order and are found by path and by key afterwards.
TEST_F(ProviderTest, RemovingInstancesByPathKeepsTheOthersInOrderAndFindable) {
    provider->withRepository([](smissim::Repository& repo) {
        const CIMNamespaceName ns("root/emc");
        std::vector<CIMObjectPath> before;
        // The paths are copied out before anything is removed, so the later comparison does not
        // depend on pointers to instances that are gone by then.
        for (const CIMInstance* i : repo.allInstances(ns)) before.push_back(i->getPath());
        // With four or more instances, before[1] and before[size - 2] are different ones: for four
        // they are indexes 1 and 2, while for three both would be index 1.
        ASSERT_GE(before.size(), 4u);
        // The last path matches no instance and must be passed over without an error. kVol1 may
        // also be one of the two chosen by position.
        const std::vector<CIMObjectPath> gone = {before[1], before[before.size() - 2], CIMObjectPath(kVol1),
                                                 CIMObjectPath("Symm_StorageVolume.DeviceID=\"none\"")};
        std::vector<std::string> expected;
        for (const CIMObjectPath& p : before) {
            const std::string key = smissim::normalPath(p);
            // The expected list is worked out from normalised paths, so it does not matter that a
            // path in gone may be spelled differently from the stored one.
            if (std::none_of(gone.begin(), gone.end(),
                             [&](const CIMObjectPath& g) { return smissim::normalPath(g) == key; }))
                expected.push_back(key);
        }
        // The count returned is of instances really removed. Taking it from the two list sizes
        // keeps it right when a path is listed twice or matches nothing.
        EXPECT_EQ(before.size() - expected.size(), repo.removeInstances(ns, gone));
        std::vector<std::string> after;
        for (const CIMInstance* i : repo.allInstances(ns)) {
            after.push_back(smissim::normalPath(i->getPath()));
            // Pointers are compared, so the lookup has to give this very instance and not one that
            // moved into its place. A lookup index left unadjusted by the removal would fail here.
            EXPECT_EQ(i, repo.findInstance(ns, i->getPath()));
            EXPECT_EQ(i, repo.findInstanceByKey(ns, after.back()));
        }
        EXPECT_EQ(expected, after);
        for (const CIMObjectPath& g : gone) EXPECT_EQ(nullptr, repo.findInstance(ns, g));
    });
}

TEST_F(ProviderTest, ExtrinsicMethodsGoToTheRegisteredHandler) {
    std::vector<std::string> seen;
    // The handler is registered for the CIM superclass and the call below goes to a Symm instance,
    // so the handler must be found by way of the superclass. The context still names the object's
    // own class, as the check on seen shows.
    provider->addMethod("CIM_ControllerConfigurationService", "AddMembers", [&](smissim::MethodContext& ctx) {
        seen.push_back(ctx.object.getClassName().getString().str());
        smissim::MethodResult r;
        r.returnValue = CIMValue(Uint32(4096));
        CIMObjectPath job("SE_ConcreteJob.InstanceID=\"job1\"");
        job.setNameSpace(ctx.nameSpace);
        r.out.append(CIMParamValue("Job", CIMValue(job)));
        return r;
    });
    auto rq = request(Operation::InvokeMethod);
    rq.objectName = CIMObjectPath(kCcs);
    rq.methodName = "AddMembers";
    rq.inParameters.append(CIMParamValue("MaskingGroup", CIMValue(CIMObjectPath("SE_DeviceMaskingGroup.InstanceID=\"x\""))));
    rq.inParameters.append(CIMParamValue("Members", CIMValue(Array<CIMObjectPath>{CIMObjectPath(kVol1)})));
    // This makes a null value that still has a type, string, and is not an array. The log must
    // keep the type although there is no value.
    rq.inParameters.append(CIMParamValue("Comment", CIMValue(CIMTYPE_STRING, false)));
    auto rs = call(rq);
    EXPECT_EQ((std::vector<std::string>{"Symm_ControllerConfigurationService"}), seen);
    Uint32 rc = 0;
    rs.returnValue.get(rc);
    EXPECT_EQ(4096u, rc);
    ASSERT_EQ(1u, rs.outParameters.size());
    // The job path has to arrive as a reference and not as its text.
    EXPECT_EQ(CIMTYPE_REFERENCE, rs.outParameters[0].getValue().getType());

    // The log keeps the parameters in order, with their types.
    auto log = server->log().entries();
    // Only one call has been made up to here, so the log has a single entry. Its parameters are
    // checked by position.
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(log[0].extrinsic);
    EXPECT_EQ("AddMembers", log[0].operation);
    EXPECT_EQ("root/emc", log[0].nameSpace);
    ASSERT_EQ(3u, log[0].params.size());
    EXPECT_EQ("MaskingGroup", log[0].params[0].name);
    EXPECT_EQ("reference", log[0].params[0].type);
    EXPECT_EQ("Members", log[0].params[1].name);
    EXPECT_TRUE(log[0].params[1].isArray);
    EXPECT_EQ("string", log[0].params[2].type);
    EXPECT_TRUE(log[0].params[2].isNull);

    rq.methodName = "RemoveMembers";  // declared, no handler
    // A method the class declares but nobody handles gives a different error from one that is not
    // declared at all, as with Explode below.
    EXPECT_EQ(CIM_ERR_METHOD_NOT_AVAILABLE, statusOf([&] { call(rq); }));
    rq.methodName = "Explode";
    EXPECT_EQ(CIM_ERR_METHOD_NOT_FOUND, statusOf([&] { call(rq); }));
    rq.methodName = "AddMembers";
    // Three characters are replaced, so the service's Name begins with XYZ instead of EMC. The
    // method has a handler, but the object must exist before it can run.
    rq.objectName = CIMObjectPath(std::string(kCcs).replace(std::string(kCcs).find("EMCController"), 3, "XYZ"));
    EXPECT_EQ(CIM_ERR_NOT_FOUND, statusOf([&] { call(rq); }));
    // A handler's own CIM error goes back as it is.
    provider->addMethod("Symm_ControllerConfigurationService", "AddMembers", [](smissim::MethodContext&) -> smissim::MethodResult {
        throw CIMException(CIM_ERR_INVALID_PARAMETER, "bad members");
    });
    // The object has to be the existing service again, or the call would end in CIM_ERR_NOT_FOUND
    // without reaching the new handler.
    rq.objectName = CIMObjectPath(kCcs);
    EXPECT_EQ(CIM_ERR_INVALID_PARAMETER, statusOf([&] { call(rq); }));
    // Any other failure of a handler is a provider failure, not a lost connection.
    provider->addMethod("Symm_ControllerConfigurationService", "AddMembers", [](smissim::MethodContext&) -> smissim::MethodResult {
        throw std::runtime_error("handler broke");
    });
    EXPECT_EQ(CIM_ERR_FAILED, statusOf([&] { call(rq); }));
}

TEST_F(ProviderTest, HookRunsBeforeEveryOperation) {
    std::vector<std::string> seen;
    // The hook gets the repository itself and the decoded request, and what it changes is already
    // visible to the operation it runs ahead of.
    provider->setBeforeOperation([&](smissim::Repository& repo, const CimXml::Request& rq) {
        seen.push_back(rq.wireMethodName().str());
        // Another model adds a volume before the enumeration answers.
        if (seen.size() == 1) {
            // The volume is given all four keys and no explicit path. The name returned below
            // carries its DeviceID, so the path is made from the keys. It is added on the first
            // operation only, so the GetInstance that follows does not add it again.
            CIMInstance v("Symm_StorageVolume");
            v.addProperty(CIMProperty("CreationClassName", CIMValue(String("Symm_StorageVolume"))));
            v.addProperty(CIMProperty("DeviceID", CIMValue(String("0002F"))));
            v.addProperty(CIMProperty("SystemCreationClassName", CIMValue(String("Symm_StorageSystem"))));
            v.addProperty(CIMProperty("SystemName", CIMValue(String("SYMMETRIX-+-000194900123"))));
            repo.addInstance(rq.nameSpace, v);
        }
    });
    auto rq = request(Operation::EnumerateInstanceNames);
    rq.className = "CIM_StorageVolume";
    auto names = call(rq).names;
    ASSERT_EQ(4u, names.size());
    // The new instance comes after the three volumes of the fixtures.
    EXPECT_EQ("0002F", keyOf(names[3], "DeviceID"));
    auto get = request(Operation::GetInstance);
    get.objectName = names[3];
    // There is nothing to compare here: call throws on a CIM error, so coming back is the proof
    // that the volume can be found by the path it was listed with.
    call(get);
    EXPECT_EQ((std::vector<std::string>{"EnumerateInstanceNames", "GetInstance"}), seen);
}

TEST_F(ProviderTest, InjectedCimErrorsByOperationClassAndPath) {
    smissim::CimErrorRule byClass;
    byClass.code = CIM_ERR_FAILED;
    byClass.description = "injected";
    byClass.operation = "GetInstance";
    byClass.className = "CIM_StorageVolume";  // matches the subclass too
    // The rule is used up by one matching request, so the second GetInstance of kVol1 succeeds.
    byClass.remaining = 1;
    server->faults().addCimError(byClass);
    smissim::CimErrorRule byPath;
    byPath.code = CIM_ERR_NOT_FOUND;
    byPath.path = std::string("root/emc:") + kVol2;
    // A negative count never runs out, which is why kVol2 is asked for twice below. The rule names
    // no operation, only a path with its namespace.
    byPath.remaining = -1;
    server->faults().addCimError(byPath);

    auto rq = request(Operation::GetInstance);
    rq.objectName = CIMObjectPath(kArray);
    call(rq);  // another class: no fault
    rq.objectName = CIMObjectPath(kVol1);
    // The exception is caught by hand because statusOf gives only the code, and the injected
    // description has to be checked as well.
    try {
        call(rq);
        ADD_FAILURE() << "no injected error";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_FAILED, e.getCode());
        EXPECT_EQ("injected", e.getMessage().str());
    }
    call(rq);  // used up
    rq.objectName = CIMObjectPath(kVol2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(CIM_ERR_NOT_FOUND, statusOf([&] { call(rq); }));

    auto log = server->log().entries();
    // Five calls were made: the array, kVol1 twice and kVol2 twice. Their statuses are 0, 1, 0, 6
    // and 6, where 1 is CIM_ERR_FAILED and 6 is CIM_ERR_NOT_FOUND, so injected errors are logged
    // like others.
    ASSERT_EQ(5u, log.size());
    EXPECT_EQ(0, log[0].cimStatus);
    EXPECT_EQ(1, log[1].cimStatus);
    EXPECT_EQ(6, log[4].cimStatus);
}

TEST_F(ProviderTest, RequestsTheCodecCannotRunAreRefusedCleanly) {
    // body, method and object are what is posted, the last two as the CIM headers. status and
    // cimError are the HTTP status and the CIM error text expected in the reply.
    struct Case {
        const char* name;
        std::string body;
        std::string method;
        std::string object;
        int status;
        std::string cimError;
    };
    auto rq = request(Operation::EnumerateInstanceNames);
    rq.className = "CIM_StorageVolume";
    const std::string good = CimXml::encodeRequest(rq);
    std::string unsupported = good;
    // Each occurrence is replaced, 22 being the length of "EnumerateInstanceNames". The loop ends
    // because the new name does not contain the old one.
    for (std::size_t at; (at = unsupported.find("EnumerateInstanceNames")) != std::string::npos;)
        unsupported.replace(at, 22, "EnumerateClassNames");
    // Header and body have to agree, so two rows send a good body with one wrong header. The batch
    // row cuts the SIMPLEREQ element out of the good body and puts it twice into a MULTIREQ, which
    // is refused with 501 and not 400, since the message itself is well formed.
    const Case cases[] = {
        {"not XML", "<CIM><MESSAGE", "EnumerateInstanceNames", "root/emc", 400, "request-not-well-formed"},
        {"method header differs", good, "GetInstance", "root/emc", 400, "header-mismatch"},
        {"object header differs", good, "EnumerateInstanceNames", "root/ibm", 400, "header-mismatch"},
        {"operation outside the subset", unsupported, "EnumerateClassNames", "root/emc", 200, ""},
        {"empty body", "", "EnumerateInstanceNames", "root/emc", 400, "request-not-well-formed"},
        {"well-formed but no request",
         "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
         "<SIMPLEREQ/></MESSAGE></CIM>",
         "EnumerateInstanceNames", "root/emc", 400, "request-not-valid"},
        {"batch of requests",
         "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
         "<MULTIREQ>" + good.substr(good.find("<SIMPLEREQ>"), good.find("</MESSAGE>") - good.find("<SIMPLEREQ>")) +
         good.substr(good.find("<SIMPLEREQ>"), good.find("</MESSAGE>") - good.find("<SIMPLEREQ>")) +
         "</MULTIREQ></MESSAGE></CIM>",
         "EnumerateInstanceNames", "root/emc", 501, "multiple-requests-unsupported"},
    };
    for (const Case& c : cases) {
        // The body is posted as raw text, because the codec's own encoder would not produce these
        // requests.
        auto r = post(c.body, c.method, c.object);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.cimError, r.cimError) << c.name;
        if (c.status == 200) {
            // An operation that is understood but not offered is refused inside a normal HTTP 200
            // reply, with CIM status 7, not supported.
            EXPECT_NE(std::string::npos, r.body.find("CODE=\"7\"")) << c.name;
        }
    }
    // The object header may be percent-encoded: %2F is decoded to a slash before the header is
    // compared with the body's namespace.
    EXPECT_EQ(200, post(good, "EnumerateInstanceNames", "root%2Femc").status);
}

TEST(FixtureLoader, BadFixturesAreRefusedWithTheirPlace) {
    // The text is left open on purpose and ends with a comma; each case adds its instances and the
    // closing brace.
    const std::string base =
        R"({"namespace":"root/t","classes":[{"name":"T_A","keys":["Id"],"properties":{"Id":"string","N":"uint16"}}],)";
    // needle is a piece of the message that tells the author of a fixture what is wrong or where,
    // so changing the loader's wording can fail a case.
    struct Case {
        const char* name;
        std::string text;
        const char* needle;
    };
    // The number 70000 is above 65535, the largest uint16. In the duplicate case the second
    // instance repeats the key "a" and is reported as #2, so instances are counted from one. An
    // undeclared property is allowed if its type can be told from the value, which a bare null
    // does not permit.
    const Case cases[] = {
        {"not JSON", "{", "fixture t"},
        {"unknown member", R"({"nope":1})", "unknown member"},
        {"unknown class", base + R"("instances":[{"class":"T_B"}]})", "unknown class"},
        {"unknown type", R"({"classes":[{"name":"T_A","properties":{"X":"int"}}]})", "unknown CIM type"},
        {"unknown superclass", R"({"classes":[{"name":"T_A","superclass":"T_Z"}]})", "unknown superclass"},
        {"value out of range", base + R"("instances":[{"class":"T_A","properties":{"Id":"a","N":70000}}]})", "uint16"},
        {"key missing", base + R"("instances":[{"class":"T_A","properties":{"N":1}}]})", "key Id"},
        {"duplicate", base + R"("instances":[{"class":"T_A","properties":{"Id":"a"}},{"class":"T_A","properties":{"Id":"a"}}]})",
         "instance #2"},
        {"unknown ref", base + R"("instances":[{"class":"T_A","properties":{"Id":"a","R":{"ref":"x"}}}]})", "no instance with id"},
        {"untyped null", base + R"("instances":[{"class":"T_A","properties":{"Id":"a","X":null}}]})", "needs a type"},
    };
    for (const Case& c : cases) {
        // Each case gets its own provider, since several of them declare the same class T_A.
        smissim::Provider p;
        try {
            smissim::loadFixtureText(p, c.text, "t");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            // The loader has to throw a std::runtime_error; an exception outside that family is
            // not caught here and fails the test.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.needle)) << c.name << ": " << e.what();
        }
    }
}

TEST(FixtureLoader, TypesFromDeclarationsAndFromJson) {
    smissim::Provider p;
    // Big, Id and L have declared types. The other properties are undeclared and take theirs from
    // the JSON: a plain integer, a boolean, an object with type and value, and an object with a
    // path. Big is the largest uint64, which would not survive a detour through a signed integer
    // or a double.
    smissim::loadFixtureText(p, R"({"namespace":"root/t",
        "classes":[{"name":"T_A","keys":["Id"],"properties":{"Id":"string","Big":"uint64","L":"uint16[]"}}],
        "instances":[{"class":"T_A","id":"a","properties":{"Id":"a","Big":18446744073709551615,"L":[1,2],
                      "Free":-5,"Flag":true,"Typed":{"type":"sint8","value":-3},"Self":{"path":"T_A.Id=\"a\""},
                      "Nothing":{"type":"string[]","value":null}}}]})", "t");
    p.withRepository([](smissim::Repository& repo) {
        const CIMInstance* i = repo.findInstance("root/t", CIMObjectPath("T_A.Id=\"a\""));
        ASSERT_NE(nullptr, i);
        auto type = [&](const char* n) { return i->getProperty(i->findProperty(n)).getType(); };
        EXPECT_EQ(CIMTYPE_UINT64, type("Big"));
        // getType gives the type of the elements, so the array uint16[] is reported as uint16.
        // Whether a value is an array is asked separately, as for Nothing below.
        EXPECT_EQ(CIMTYPE_UINT16, type("L"));
        // An undeclared integer that fits, here -5, becomes a sint32.
        EXPECT_EQ(CIMTYPE_SINT32, type("Free"));
        EXPECT_EQ(CIMTYPE_BOOLEAN, type("Flag"));
        EXPECT_EQ(CIMTYPE_SINT8, type("Typed"));
        EXPECT_EQ(CIMTYPE_REFERENCE, type("Self"));
        const CIMValue& nothing = i->getProperty(i->findProperty("Nothing")).getValue();
        // A null keeps both its type and its being an array, because the fixture states them next
        // to the value.
        EXPECT_TRUE(nothing.isNull());
        EXPECT_TRUE(nothing.isArray());
        EXPECT_EQ("18446744073709551615", i->getProperty(i->findProperty("Big")).getValue().toString().str());
    });
}

}  // namespace

namespace {

// Damaged requests of every kind: the provider answers each with a CIM error
// or an HTTP 400, never a crash or an escaping exception.
TEST(ProviderRobustness, DamagedRequestsAreAnsweredCleanly) {
    // Requests go straight into handle, without a server or a socket, so an escaping exception is
    // seen here directly. The same provider serves all rounds, so a damaged request that still
    // changes something alters the data for later ones.
    smissim::Provider provider;
    smissim::loadFixtureDir(provider, simtest::fixturesDir());
    smissim::FaultPlan faults;
    std::vector<CimXml::Request> seeds;
    // Each seed is a complete, valid request that fill adjusts for its operation; the damage is
    // done later to the encoded text.
    auto add = [&](Operation op, const std::function<void(CimXml::Request&)>& fill) {
        CimXml::Request r;
        r.op = op;
        r.nameSpace = "root/emc";
        fill(r);
        seeds.push_back(r);
    };
    const CIMObjectPath vol(kVol1);
    add(Operation::GetInstance, [&](CimXml::Request& r) {
        r.objectName = vol;
        r.propertyList = CIMPropertyList(Array<CIMName>{"Name"});
    });
    add(Operation::EnumerateInstances, [](CimXml::Request& r) { r.className = "CIM_StorageVolume"; });
    add(Operation::AssociatorNames, [&](CimXml::Request& r) {
        r.objectName = vol;
        r.assocClass = "CIM_SystemDevice";
        r.role = "PartComponent";
    });
    add(Operation::References, [&](CimXml::Request& r) { r.objectName = vol; });
    add(Operation::ModifyInstance, [&](CimXml::Request& r) {
        CIMInstance m("Symm_StorageVolume");
        m.setPath(vol);
        m.addProperty(CIMProperty("BlockSize", CIMValue(Uint64(4096))));
        r.modifiedInstance = m;
    });
    add(Operation::InvokeMethod, [&](CimXml::Request& r) {
        r.objectName = CIMObjectPath(kCcs);
        r.methodName = "AddMembers";
        r.inParameters.append(CIMParamValue("Members", CIMValue(Array<CIMObjectPath>{vol})));
    });
    // The fixed seed makes a run repeatable, so a failure comes up again with the same body.
    std::uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, the lowest one simply
        // alternating, so they are dropped before callers take a small remainder.
        return seed >> 8;
    };
    // The characters are mostly those with a meaning in XML or in paths, with a control character
    // and a byte that is never valid in UTF-8.
    const char alphabet[] = "<>/=\"&;%\\ .:,#x0AZ\x01\xff";
    int answered = 0;
    for (const auto& rq : seeds) {
        const std::string body = CimXml::encodeRequest(rq);
        for (int round = 0; round < 400; ++round) {
            std::string m = body;
            int edits = 1 + next() % 4;
            for (int e = 0; e < edits; ++e) {
                // The remainder needs a non-empty text, which the last step of each edit
                // guarantees for the next one.
                std::size_t at = next() % m.size();
                switch (next() % 3) {
                // Taking one from the size leaves out the terminating zero of the array.
                case 0: m[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
                // An erase that reaches past the end stops there, so no check of the length is
                // needed. The same holds for the piece copied in the branch below.
                case 1: m.erase(at, 1 + next() % 8); break;
                default: m.insert(at, m.substr(next() % m.size(), 1 + next() % 16)); break;
                }
                // Erasing can empty a short text; one character is put back so that there is
                // always a position to edit.
                if (m.empty()) m = "<";
            }
            smissim::CimHttpRequest in;
            in.body = m;
            in.cimOperation = "MethodCall";
            // The headers are taken from the undamaged request, so damage to the method name or
            // namespace in the body can also end as a header mismatch.
            in.cimMethod = rq.wireMethodName().str();
            in.cimObject = CimXml::cimObjectHeader(rq);
            in.host = "127.0.0.1:5988";
            smissim::CimHttpReply out;
            ASSERT_NO_THROW(out = provider.handle(in, faults)) << m;
            // Damage can be harmless or can break only the meaning, as with a changed key value,
            // so a 200 is as good as a 400. A 200 has to carry an XML reply.
            EXPECT_TRUE(out.status == 200 || out.status == 400) << out.status << " " << m;
            if (out.status == 200) {
                EXPECT_EQ(0u, out.body.find("<?xml")) << m;
                ++answered;
            }
        }
    }
    // Six seeds with 400 rounds make 2400 requests. At least one has to get as far as a CIM reply,
    // or the loop would have tested nothing but the refusal of broken XML.
    EXPECT_GT(answered, 0);
}

}  // namespace

}  // namespace provider_test
