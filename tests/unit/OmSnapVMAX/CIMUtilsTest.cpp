// The CIM session helper without a provider: typed property reads, the
// printers' lines, secret values kept out of them, and what the operations
// that need a connection do without one.
#include "CIMUtils.h"

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace cimutils_test {

using namespace Pegasus;

namespace {

using Strings = std::vector<std::string>;

// Captures the log while a CIMUtils without any connection runs. The logger has no snap
// descriptor, so the captured records are what the tests compare.
class CIMUtilsTest : public ::testing::Test {
protected:
    // Platform settings and the sleep hook are static and outlive a test, so they are put back
    // both here and in TearDown. With virtual sleep a poll would record its wait instead of
    // spending the time.
    void SetUp() override {
        OMPlatformInfo::reset();
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
    }
    void TearDown() override {
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    // "<level>|<text>" of the printers' lines (empty tag).
    Strings printed() const {
        // Lines with a tag, such as errors, are left out, so a whole list can be compared without
        // them. The indent stays behind the bar: level 4 with "    Properties:" becomes "4|
        // Properties:".
        Strings out;
        for (const auto& r : cap.records())
            if (r.tag.empty()) out.push_back(std::to_string(r.level) + "|" + r.text);
        return out;
    }

    static CIMInstance volume() {
        CIMInstance inst("Symm_StorageVolume");
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding("DeviceID", "0ABCD", CIMKeyBinding::STRING));
        keys.append(CIMKeyBinding("SystemName", "SYMMETRIX-+-000197800123", CIMKeyBinding::STRING));
        // Host and namespace stay empty here, which is why the associator line for this path reads
        // "[, , Symm_StorageVolume]".
        inst.setPath(CIMObjectPath(String(), CIMNamespaceName(), "Symm_StorageVolume", keys));
        inst.addProperty(CIMProperty("Flag", CIMValue(Boolean(true))));
        // This constructor makes a null value that still has a type; its second argument says
        // whether the type is an array, as it is for NullOps below.
        inst.addProperty(CIMProperty("NullFlag", CIMValue(CIMTYPE_BOOLEAN, false)));
        inst.addProperty(CIMProperty("Count", CIMValue(Uint16(7))));
        inst.addProperty(CIMProperty("NullCount", CIMValue(CIMTYPE_UINT16, false)));
        // 4000000000 is above the signed 32-bit limit of 2147483647, and 5000000000 in the next
        // property is above the unsigned limit of 4294967295, so a read through too small a type
        // would change the number.
        inst.addProperty(CIMProperty("Size", CIMValue(Uint32(4000000000u))));
        inst.addProperty(CIMProperty("NumberOfBlocks", CIMValue(Uint64(5000000000ull))));
        inst.addProperty(CIMProperty("ElementName", CIMValue(String("data01"))));
        inst.addProperty(CIMProperty("NullName", CIMValue(CIMTYPE_STRING, false)));
        Array<Uint16> ops;
        ops.append(17);
        ops.append(6);
        inst.addProperty(CIMProperty("OperationalStatus", CIMValue(ops)));
        Array<String> texts;
        texts.append("OK");
        texts.append("Write Disabled");
        inst.addProperty(CIMProperty("StatusDescriptions", CIMValue(texts)));
        inst.addProperty(CIMProperty("NullOps", CIMValue(CIMTYPE_UINT16, true)));
        return inst;
    }

    // Members are built in this order: the capture must be running before anything logs, and cim
    // is built from logger. They are destroyed in reverse, so the capture goes last.
    OMSO::LogCapture cap;
    OmSnapLogger logger{nullptr};
    CIMUtils cim{logger};
};

TEST_F(CIMUtilsTest, TypedGettersConvertOrThrow) {
    const CIMInstance inst = volume();
    const std::string kThrows = "<throws>";
    // Turns the exception into a text, so that a table row can expect a throw like any other
    // result. Another exception type is not caught here and fails the test.
    auto guarded = [&](const std::function<std::string()>& read) {
        try {
            return read();
        } catch (const TypeMismatchException&) {
            return kThrows;
        }
    };
    // The semicolon after each element keeps an empty array ("") apart from an array with one
    // empty text (";").
    auto join16 = [](const Array<Uint16>& a) {
        std::string s;
        for (Uint16 v : a) s += std::to_string(v) + ";";
        return s;
    };
    auto joinText = [](const Array<String>& a) {
        std::string s;
        for (const String& v : a) s += v.str() + ";";
        return s;
    };
    using Getter = std::function<std::string(const char*)>;
    // The getters hold references to inst and cim, and the table below holds pointers to the
    // getters, so these locals must live as long as the table is used.
    const Getter asBool = [&](const char* n) { return std::string(cim.GetCIMPropBool(inst, n) ? "true" : "false"); };
    const Getter as16 = [&](const char* n) { return std::to_string(cim.GetCIMPropUInt16(inst, n)); };
    const Getter as32 = [&](const char* n) { return std::to_string(cim.GetCIMPropUInt32(inst, n)); };
    const Getter as64 = [&](const char* n) { return std::to_string(cim.GetCIMPropUInt64(inst, n)); };
    const Getter asText = [&](const char* n) { return cim.GetCIMPropString(inst, n); };
    const Getter asOps = [&](const char* n) { return join16(cim.GetCIMPropArrayOfUInt16(inst, n)); };
    const Getter asTexts = [&](const char* n) { return joinText(cim.GetCIMPropArrayOfString(inst, n)); };
    // missingLine tells whether the "not found" line must be logged; a null value or a wrong type
    // must not log it.
    struct Case {
        const char* what;
        const Getter* getter;
        const char* property;
        std::string result;
        bool missingLine;
    };
    // A typed null reads as false, 0, empty text or empty array. An absent property throws, except
    // for the bool getter, which gives false. Types are not converted: Size is a uint32, so
    // reading it as uint16 throws. The last row finds "Count" under "count", because CIM names
    // ignore case.
    const std::vector<Case> cases = {
        {"bool", &asBool, "Flag", "true", false},
        {"typed null bool", &asBool, "NullFlag", "false", false},
        {"missing bool", &asBool, "Absent", "false", true},
        {"uint16", &as16, "Count", "7", false},
        {"typed null uint16", &as16, "NullCount", "0", false},
        {"missing uint16", &as16, "Absent", kThrows, true},
        {"uint16 of a uint32", &as16, "Size", kThrows, false},
        {"uint32", &as32, "Size", "4000000000", false},
        {"uint64", &as64, "NumberOfBlocks", "5000000000", false},
        {"uint64 of a string", &as64, "ElementName", kThrows, false},
        {"string", &asText, "ElementName", "data01", false},
        {"typed null string", &asText, "NullName", "", false},
        {"missing string", &asText, "Absent", kThrows, true},
        {"uint16 array", &asOps, "OperationalStatus", "17;6;", false},
        {"typed null uint16 array", &asOps, "NullOps", "", false},
        {"uint16 array of a scalar", &asOps, "Count", kThrows, false},
        {"string array", &asTexts, "StatusDescriptions", "OK;Write Disabled;", false},
        {"name in another case", &as16, "count", "7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that the count below covers this one read.
        cap.clear();
        EXPECT_EQ(c.result, guarded([&] { return (*c.getter)(c.property); }));
        const std::string line = std::string("Error: Property [") + c.property + "] not found";
        EXPECT_EQ(c.missingLine ? 1u : 0u, cap.count(line)) << cap.dump();
    }
}

// Prints the same instance with two indents and compares the lists, so a change to the indent rule
// shows up in exactly the lines it moves.
TEST_F(CIMUtilsTest, InstancePropertiesSitUnderAFixedIndentWhateverThePathLinesIndent) {
    const CIMInstance inst = volume();
    cim.printInstance(inst, "");
    const Strings flat = printed();
    cap.clear();
    cim.printInstance(inst, "    ");
    const Strings indented = printed();
    ASSERT_EQ(flat.size(), indented.size());
    // One path line, one "Properties:" line and 11 properties make 13 lines; null properties get a
    // line as well.
    ASSERT_EQ(1u + 1u + inst.getPropertyCount(), flat.size());
    const std::string path = inst.getPath().toString().str();
    EXPECT_EQ("4|Instance Path [" + path + "]", flat[0]);
    EXPECT_EQ("4|    Instance Path [" + path + "]", indented[0]);
    EXPECT_EQ("4|    Properties:", flat[1]);
    EXPECT_EQ("4|        Flag: TRUE", flat[2]);
    EXPECT_EQ("4|        OperationalStatus: 17,6", flat[10]);
    // From the second line on both lists are equal: the indent argument moves the path line alone.
    EXPECT_EQ(Strings(flat.begin() + 1, flat.end()), Strings(indented.begin() + 1, indented.end()));

    // Objects print the same way; an object without properties only its path.
    cap.clear();
    Array<CIMObject> objects;
    // This object has no path and no properties, so it prints a single line with empty brackets
    // and no "Properties:" heading.
    objects.append(CIMObject(CIMInstance("CIM_Empty")));
    objects.append(CIMObject(inst));
    cim.printObjects(objects, "  ");
    const Strings lines = printed();
    ASSERT_EQ(flat.size() + 1, lines.size());
    EXPECT_EQ("4|  Object Path []", lines[0]);
    EXPECT_EQ("4|  Object Path [" + path + "]", lines[1]);
    // The empty object's line pushes the block of the second one down by one, so the first
    // property moves from index 2 to index 3.
    EXPECT_EQ(flat[2], lines[3]);

    cap.clear();
    // Empty arrays print nothing, not even a heading.
    cim.printObjects(Array<CIMObject>(), "");
    cim.printInstances(Array<CIMInstance>(), "");
    EXPECT_TRUE(printed().empty());
}

TEST_F(CIMUtilsTest, PathDetailsShowKeysOnlyWhenThereAreAny) {
    // volume() builds a new instance on each call, so the namespace set here does not reach the
    // later volume().getPath(), whose namespace is expected to be empty.
    CIMObjectPath withKeys = volume().getPath();
    withKeys.setNameSpace("root/emc");
    // The details sit four spaces deeper than the given indent and the keys eight. The host line
    // is printed even when the host is empty.
    cim.printObjPathDetails(withKeys, "");
    EXPECT_EQ(Strings({"4|    Object Path: " + withKeys.toString().str(), "4|    Namespace: root/emc", "4|    Host: ",
                       "4|    ClassName: Symm_StorageVolume", "4|    Key Bindings:", "4|        DeviceID : 0ABCD",
                       "4|        SystemName : SYMMETRIX-+-000197800123"}),
              printed());

    cap.clear();
    CIMObjectPath noKeys("root/emc:Symm_StorageSystem");
    Array<CIMObjectPath> paths;
    paths.append(noKeys);
    paths.append(volume().getPath());
    cim.printObjPathDetails(noKeys, "  ");
    // With the indent of two, the heading starts at column 2, each path at 6, "Key Bindings:" at
    // 10 and the keys at 14. The first path has no keys and so gets no key heading.
    cim.printAssociatorNamesInternal(paths, "  ");
    EXPECT_EQ(Strings({"4|      Object Path: root/emc:Symm_StorageSystem", "4|      Namespace: root/emc", "4|      Host: ",
                       "4|      ClassName: Symm_StorageSystem", "4|  Associators [Namespace, Host, Class]:",
                       "4|      Associator [root/emc, , Symm_StorageSystem]", "4|      Associator [, , Symm_StorageVolume]",
                       "4|          Key Bindings:", "4|              DeviceID : 0ABCD",
                       "4|              SystemName : SYMMETRIX-+-000197800123"}),
              printed());

    cap.clear();
    Array<CIMObjectPath> none;
    cim.printAssociatorNamesInternal(none, "");
    EXPECT_TRUE(printed().empty());
}

// The hidden values share the ending "hidden", so one search finds a leak from any place. Their
// beginnings differ for key, property and qualifier and show which one leaked.
TEST_F(CIMUtilsTest, SecretValuesAreNeverPrinted) {
    CIMInstance inst("CIM_Account");
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding("UserPassword", "k3y-hidden", CIMKeyBinding::STRING));
    inst.setPath(CIMObjectPath(String(), CIMNamespaceName(), "CIM_Account", keys));
    inst.addProperty(CIMProperty("UserPassword", CIMValue(String("pr0p-hidden"))));
    inst.addProperty(CIMProperty("ClientSecret", CIMValue(String("pr0p-hidden"))));
    inst.addProperty(CIMProperty("Name", CIMValue(String("backup"))));
    inst.addQualifier(CIMQualifier("Pwd", CIMValue(String("qual-hidden"))));
    // The properties are printed twice, once from the instance and once from the object, which
    // gives the counts of 2 below.
    cim.printProperties(inst, "");
    cim.printProperties(CIMObject(inst), "");
    cim.printQualifiers(inst, "");
    cim.printObjPathDetails(inst.getPath(), "");
    Array<CIMObjectPath> paths;
    paths.append(inst.getPath());
    cim.printAssociatorNamesInternal(paths, "");
    for (const std::string& line : printed()) EXPECT_EQ(std::string::npos, line.find("hidden")) << line;
    // The key binding line does not add to this count, because it has a space before its colon.
    EXPECT_EQ(2u, cap.count("    UserPassword: ********"));
    EXPECT_EQ(1u, cap.count("Object Path: CIM_Account.UserPassword=\"********\""));
    // Masking goes by the name of the property, so an ordinary one next to the secrets keeps its
    // value.
    EXPECT_EQ(2u, cap.count("    Name: backup"));
    EXPECT_EQ(1u, cap.count("    Pwd: ******** [Flavor: "));
}

TEST_F(CIMUtilsTest, WithoutAConnectionCallsFailAndQueriesThrow) {
    Array<CIMParamValue> in;
    Array<CIMParamValue> out;
    // invokeMethod and jobshow catch the missing connection themselves, log it and return false;
    // the print calls further down let the exception out.
    EXPECT_FALSE(cim.invokeMethod("Symm_ControllerConfigurationService.Name=\"x\"", "AddMembers", in, out));
    JobOpStatus s1 = 9;
    JobOpStatus s2 = 9;
    EXPECT_FALSE(cim.jobshow("JOB1", s1, s2));
    // The preset 9 is still there, so a failed jobshow leaves the caller's status alone and the
    // return value must be checked first.
    EXPECT_EQ(9u, s1);
    EXPECT_EQ(2u, cap.count("Caught exception ["));

    // An empty job id (what a failed fetch gives) is refused before any poll.
    EXPECT_FALSE(cim.waitForJob(""));
    // Virtual sleep records each wait, so an empty list proves that no poll was begun.
    EXPECT_TRUE(OMSO::HostSleep::calls().empty());

    const CIMObjectPath path("Symm_StorageSystem.CreationClassName=\"Symm_StorageSystem\",Name=\"SYMMETRIX-+-1\"");
    EXPECT_THROW(cim.printAssociatorNames(path, "", nullptr, nullptr), NotConnectedException);
    EXPECT_THROW(cim.printAssociatorNames(CIMInstance("CIM_X"), "", "CIM_A", nullptr), NotConnectedException);
    EXPECT_THROW(cim.printAssociators(path, "", nullptr, nullptr), NotConnectedException);
    // The text is parsed as a path before the connection is needed, so a malformed path is
    // reported as such and not as a missing connection.
    EXPECT_THROW(cim.printInstanceAtPath("not a path", ""), MalformedObjectNameException);

    // The fetch cannot connect without parameters: an empty instance, told in one line.
    cap.clear();
    cim.printInstanceAtPath(path.toString().c_str(), "  ");
    EXPECT_EQ(Strings({"4|  No instance at path [" + path.toString().str() + "]"}), printed());
    // A failed fetch by class name gives an empty array, so the caller cannot tell it from a class
    // without instances except by the log. The two fetches account for the two connection lines
    // counted next.
    EXPECT_EQ(0u, cim.GetInstancesByClassName("Symm_StorageSystem").size());
    EXPECT_EQ(2u, cap.count("Connection to CIMOM failed, please enter correct SMIS server details"));
}

}  // namespace

}  // namespace cimutils_test
