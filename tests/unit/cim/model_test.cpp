/*
 * Checks the CIM object model without a server: object paths, typed values, arrays, instances and
 * names. The tests stand alone, build their own objects and share just one constant path text.
 * Path tests mostly go from text or key bindings to a CIMObjectPath, back to text, and compare
 * both the text and the parsed object. Value tests pin the type, null and array state that a
 * CIMValue carries beside its content. Larger input sets are tables whose loops mostly print the
 * failing row's text or label.
 */
#include <cim/Pegasus.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace model_test {

using namespace Pegasus;

namespace {

// A path without host or namespace whose keys already stand in name order, so toString must give
// it back byte for byte. Tests use it both as input and as the expected text; reordering its keys
// would break them.
const char* kVolume =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000195900123\"";

// Two checks per text: printing the parsed path restores the exact text, and parsing that print
// gives an equal path. The first catches lost or reordered parts, the second a print that the
// parser reads differently.
TEST(CimObjectPath, RoundTripsCanonicalTexts) {
    // The rows need their keys in canonical order, such as Flag, Id, Neg, Text, because toString
    // sorts them. Between them they cover unquoted booleans and numbers, escaped quotes and
    // backslashes, separators such as comma and equals sign inside a quoted value, paths nested as
    // values, and a class with a namespace but no keys.
    const char* texts[] = {
        kVolume,
        "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\","
        "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000195900123\"",
        "//10.0.0.5:5989/root/emc:SE_DeviceMaskingGroup.InstanceID=\"SYMMETRIX-+-000195900123-+-sg_host1\"",
        "root/emc:Symm_SEDeviceGroup.InstanceID=\"SYMMETRIX+000195900123+dg#1,a;b=c%d$e\"",
        "root/emc:CIM_Foo.Flag=TRUE,Id=42,Neg=-7,Text=\"with \\\"quotes\\\" and \\\\ backslash\"",
        "root/emc:SE_StorageSynchronized_SV_SV."
        "SyncedElement=\"root/emc:Symm_StorageVolume.CreationClassName=\\\"Symm_StorageVolume\\\",DeviceID=\\\"0ABD\\\"\","
        "SystemElement=\"//host/root/emc:Symm_StorageVolume.CreationClassName=\\\"Symm_StorageVolume\\\",DeviceID=\\\"0ABC\\\"\"",
        "root/emc:CIM_Class",
    };
    for (const char* t : texts) {
        CIMObjectPath p(t);
        EXPECT_EQ(p.toString(), String(t)) << t;
        EXPECT_EQ(CIMObjectPath(p.toString()), p) << t;
    }
}

// Keys are sorted when the path is built, whatever order the caller gives: SystemName goes in
// first, yet DeviceID is printed first.
TEST(CimObjectPath, OrdersKeysCanonicallyAndKeepsHostAndNamespace) {
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding("SystemName", "SYMMETRIX-+-1", CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding("DeviceID", "0ABC", CIMKeyBinding::STRING));
    // The slashes around the namespace are dropped, so /root/emc/ is held as root/emc and the
    // printed path has a single slash after the host.
    CIMObjectPath p("host", CIMNamespaceName("/root/emc/"), "Symm_StorageVolume", keys);
    EXPECT_EQ(p.toString(), "//host/root/emc:Symm_StorageVolume.DeviceID=\"0ABC\",SystemName=\"SYMMETRIX-+-1\"");
    EXPECT_EQ(p.getHost(), "host");
    EXPECT_EQ(p.getNameSpace().getString(), "root/emc");
    // The order is visible in the key array too, so an index counts in canonical order and not in
    // the order of appending.
    EXPECT_EQ(p.getKeyBindings()[0].getName().getString(), "DeviceID");
    p.setNameSpace(CIMNamespaceName("root/other"));
    EXPECT_EQ(p.getNameSpace().getString(), "root/other");
}

// Builds three levels, inner within mid within outer, prints the outermost and unpacks it again
// level by level. Each level escapes the quotes of the one inside it, so a mistake in escaping or
// unescaping shows up as an unequal path further in.
TEST(CimObjectPath, ReferenceKeysHoldWholePathsAndNest) {
    CIMObjectPath inner(kVolume);
    Array<CIMKeyBinding> k1;
    // A reference key holds the text of the path it names, so the inner path is printed before it
    // is stored.
    k1.append(CIMKeyBinding("Member", inner.toString(), CIMKeyBinding::REFERENCE));
    CIMObjectPath mid("", CIMNamespaceName("root/emc"), "CIM_Assoc", k1);
    Array<CIMKeyBinding> k2;
    k2.append(CIMKeyBinding("Outer", mid.toString(), CIMKeyBinding::REFERENCE));
    // Name is appended second but sorts before Outer, so it is read back at index 0 and the
    // reference at index 1.
    k2.append(CIMKeyBinding("Name", "x", CIMKeyBinding::STRING));
    CIMObjectPath outer("h", CIMNamespaceName("root/emc"), "CIM_Outer", k2);

    // The printed text quotes string and reference keys alike and carries no type mark. The parser
    // has to tell them apart by whether the quoted value itself reads as a path.
    CIMObjectPath back(outer.toString());
    EXPECT_EQ(back, outer);
    // A fatal check, since the indexing below would throw on a shorter array.
    ASSERT_EQ(back.getKeyBindings().size(), 2u);
    EXPECT_EQ(back.getKeyBindings()[1].getType(), CIMKeyBinding::REFERENCE);
    // getValue gives the path text with one level of escaping removed, ready to be parsed as it
    // is.
    CIMObjectPath midBack(back.getKeyBindings()[1].getValue());
    EXPECT_EQ(midBack, mid);
    EXPECT_EQ(CIMObjectPath(midBack.getKeyBindings()[0].getValue()), inner);
    // A quoted value that is plain text stays a string key.
    EXPECT_EQ(back.getKeyBindings()[0].getType(), CIMKeyBinding::STRING);
}

// A reference key names an object: two spellings of that object's path
// (names in another case, as a provider may write them) are one key, while
// another value is another object. Paths compared with ==, nested too.
TEST(CimObjectPath, ReferenceKeysCompareTheObjectsTheyName) {
    // Makes an association path in root/emc with one reference key naming the given end. Its
    // result can be passed back in as an end, which is how the nested comparison is made.
    auto holding = [](const char* cls, const char* key, const CIMObjectPath& end) {
        Array<CIMKeyBinding> keys;
        keys.append(CIMKeyBinding(key, end.toString(), CIMKeyBinding::REFERENCE));
        return CIMObjectPath(String(), CIMNamespaceName("root/emc"), cls, keys);
    };
    const char* vol = "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\"";
    struct Case {
        const char* what;
        const char* other;  // the end written another way
        bool same;
    };
    // Class and key names are compared without case, but key values are not: deviceid equals
    // DeviceID, while 0abc and 0ABC are two devices. A host on one side alone also makes the paths
    // differ.
    const Case cases[] = {
        {"the same text", vol, true},
        {"key names in lower case", "root/emc:Symm_StorageVolume.creationclassname=\"Symm_StorageVolume\",deviceid=\"0ABC\"", true},
        {"the class name in lower case", "root/emc:symm_storagevolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\"", true},
        {"a host named", "//ARRAY/root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\"", false},
        {"another device", "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABD\"", false},
        {"a value in another case", "root/emc:Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0abc\"", false},
        {"another class", "root/emc:Symm_StoragePool.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\"", false},
    };
    for (const Case& c : cases) {
        const CIMObjectPath a = holding("CIM_StorageSynchronized", "SyncedElement", CIMObjectPath(String(vol)));
        const CIMObjectPath b = holding("CIM_StorageSynchronized", "SyncedElement", CIMObjectPath(String(c.other)));
        // Both directions are compared, so an equality that normalises just one of its operands is
        // caught.
        EXPECT_EQ(c.same, a == b) << c.what;
        EXPECT_EQ(c.same, b == a) << c.what;
        // One level deeper: the relation held as a key of another association.
        EXPECT_EQ(c.same, holding("CIM_Outer", "Member", a) == holding("CIM_Outer", "Member", b)) << c.what << " (nested)";
        // The same path read back from its text.
        EXPECT_EQ(c.same, CIMObjectPath(a.toString()) == CIMObjectPath(b.toString())) << c.what << " (read back)";
    }
}

// A rejected text must throw an Exception whose message contains "malformed"; a parse that
// succeeds counts as a failure. The loop goes on after either kind of failure, so one run reports
// the bad rows together.
TEST(CimObjectPath, RejectsTextsThatAreNotPaths) {
    // A bare identifier such as ABCD is refused, though a class without keys is accepted once a
    // namespace precedes it, as in root/emc:CIM_Class. Name and name in one path are a repeated
    // key, because key names ignore case. A trailing comma, a missing value and text after the
    // closing quote are refused as well.
    const char* bad[] = {
        "60050768018082C7C000000000000123",  // a UUID of digits
        "0ABC",                              // a device number
        "ABCD",                              // an identifier without keys
        "6005-0768:0123",
        "CIM_Foo.",
        "CIM_Foo.Name",
        "CIM_Foo.Name=",
        "CIM_Foo.Name=\"unterminated",
        "CIM_Foo.Name=bare",
        "CIM_Foo.Name=\"a\"x",
        "CIM_Foo.Name=\"a\",",
        "CIM_Foo.Name=\"a\",name=\"b\"",
        "9Foo.Name=\"a\"",
        "//host",
        "//host/",
    };
    for (const char* t : bad) {
        try {
            // The braces matter: with parentheses this line would declare a function p taking a
            // String named t, and nothing would be parsed.
            CIMObjectPath p{String(t)};
            ADD_FAILURE() << "parsed: " << t;
        } catch (const Exception& e) {
            EXPECT_NE(e.getMessage().find("malformed"), PEG_NOT_FOUND) << t;
        }
    }
}

// Empty text is the exception to the malformed rule: it gives the same path as the default
// constructor, with a null class name, and does not throw.
TEST(CimObjectPath, EmptyTextAndDefaultAreTheEmptyPath) {
    CIMObjectPath d;
    CIMObjectPath e{String("")};
    EXPECT_TRUE(d.getClassName().isNull());
    EXPECT_EQ(d.toString(), "");
    EXPECT_EQ(d, e);
}

// A default value still has a type, so get with a Boolean is allowed on it; being null, it leaves
// b as it was.
TEST(CimValue, DefaultIsNullBooleanScalar) {
    CIMValue v;
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(v.isArray());
    EXPECT_EQ(v.getType(), CIMTYPE_BOOLEAN);
    Boolean b = false;
    v.get(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(v.toString(), "");
}

// get demands the exact type and does not convert: a Uint16 holding 7 is refused to a Uint32
// although it would fit, a scalar is refused to an array, and a number is refused to a String.
TEST(CimValue, WrongTypeThrowsTypeMismatchAndNullLeavesOutValueAlone) {
    CIMValue u16(Uint16(7));
    Uint32 u32 = 0;
    EXPECT_THROW(u16.get(u32), TypeMismatchException);
    Array<Uint16> arr;
    EXPECT_THROW(u16.get(arr), TypeMismatchException);
    String s;
    EXPECT_THROW(CIMValue(Uint32(4096)).get(s), TypeMismatchException);

    CIMValue nullU32;
    // A null value keeps its declared type, so the matching get succeeds without writing and keep
    // stays 99. Callers must test isNull to tell such a result from a real one.
    nullU32.setNullValue(CIMTYPE_UINT32, false);
    Uint32 keep = 99;
    nullU32.get(keep);
    EXPECT_EQ(keep, 99u);
}

// Strings come out raw, without quotes or escapes, and array elements are joined by bare commas.
// The text of an array therefore cannot be split back reliably when an element itself contains a
// comma.
TEST(CimValue, TextForms) {
    Array<Uint16> codes;
    codes.append(2);
    codes.append(32768);
    Array<String> names;
    names.append("a");
    names.append("b c");
    CIMObjectPath path(kVolume);
    // For an array, type is the element type and isArray tells it from a scalar: the codes 2 and
    // 32768 give "2,32768" with CIMTYPE_UINT16. The last two rows, an empty array and a null
    // string, both print as empty text, so toString alone cannot tell null from empty. The Uint64
    // row is the largest 64-bit value and would print as -1 if treated as signed.
    struct Case {
        CIMValue v;
        const char* text;
        CIMType type;
        bool isArray;
    } cases[] = {
        {CIMValue(true), "TRUE", CIMTYPE_BOOLEAN, false},
        {CIMValue(Uint8(255)), "255", CIMTYPE_UINT8, false},
        {CIMValue(Uint16(3)), "3", CIMTYPE_UINT16, false},
        {CIMValue(Uint32(4096)), "4096", CIMTYPE_UINT32, false},
        {CIMValue(Uint64(18446744073709551615ull)), "18446744073709551615", CIMTYPE_UINT64, false},
        {CIMValue(Sint32(-1)), "-1", CIMTYPE_SINT32, false},
        {CIMValue(String("raw \"text\"")), "raw \"text\"", CIMTYPE_STRING, false},
        {CIMValue(path), kVolume, CIMTYPE_REFERENCE, false},
        {CIMValue(codes), "2,32768", CIMTYPE_UINT16, true},
        {CIMValue(names), "a,b c", CIMTYPE_STRING, true},
        {CIMValue(Array<String>()), "", CIMTYPE_STRING, true},
        {CIMValue(CIMTYPE_STRING, false), "", CIMTYPE_STRING, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.toString(), String(c.text));
        EXPECT_EQ(c.v.getType(), c.type);
        EXPECT_EQ(c.v.isArray(), c.isArray);
    }
    // A reference's text is the path text and parses back to the same path.
    EXPECT_EQ(CIMObjectPath(CIMValue(path).toString()), path);
}

// Null state, array state and content each take part in equality. A null array and a null scalar
// of the same type are unequal, and an empty array or an empty path is a value, not a null.
TEST(CimValue, NullEmptyAndNullArrayDiffer) {
    CIMValue nullArray(CIMTYPE_REFERENCE, true);
    // Braces again, here and for emptyPath: with parentheses the line would be read as a function
    // declaration.
    CIMValue emptyArray{Array<CIMObjectPath>()};
    CIMValue nullScalar(CIMTYPE_REFERENCE, false);
    CIMValue emptyPath{CIMObjectPath()};
    EXPECT_TRUE(nullArray.isNull());
    EXPECT_FALSE(emptyArray.isNull());
    EXPECT_EQ(emptyArray.getArraySize(), 0u);
    EXPECT_NE(nullArray, emptyArray);
    EXPECT_NE(nullArray, nullScalar);
    EXPECT_NE(nullScalar, emptyPath);
    EXPECT_FALSE(emptyPath.isNull());
}

// parseElement reports a bad literal by returning false, not by throwing. Limits are tested on
// both sides: 255 fits a uint8 and 256 does not, -128 fits a sint8 and -129 does not.
// 18446744073709551616 is one more than a uint64 holds, so it must be refused and not wrap to 0.
// Blanks around a number are accepted, but trailing letters as in 1.5x are not.
TEST(CimValue, ParsesWireLiteralsWithRangeChecks) {
    CIMValue v;
    EXPECT_TRUE(CIMValue::parseElement(CIMTYPE_UINT8, " 255 ", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_UINT8, "256", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_UINT32, "-1", v));
    EXPECT_TRUE(CIMValue::parseElement(CIMTYPE_SINT8, "-128", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_SINT8, "-129", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_UINT64, "18446744073709551616", v));
    EXPECT_TRUE(CIMValue::parseElement(CIMTYPE_BOOLEAN, "true", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_BOOLEAN, "yes", v));
    EXPECT_TRUE(CIMValue::parseElement(CIMTYPE_REAL64, "1.5e3", v));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_REAL64, "1.5x", v));
    EXPECT_TRUE(CIMValue::parseElement(CIMTYPE_UINT16, "0x10", v));
    Uint16 x = 0;
    // v holds the last literal parsed, hexadecimal 0x10, so it is read as a Uint16 and gives 16.
    v.get(x);
    EXPECT_EQ(x, 16);
}

// Indexing is checked against the current size: index 0 throws on an empty array and works after
// one append, while index 1 still throws.
TEST(CimArray, OutOfRangeIndexThrows) {
    Array<String> a;
    EXPECT_THROW(a[0], IndexOutOfBoundsException);
    a.append("x");
    EXPECT_EQ(a[0], "x");
    EXPECT_THROW(a[1], IndexOutOfBoundsException);
    Array<Boolean> b;
    b.append(true);
    EXPECT_TRUE(b[0]);
    EXPECT_THROW(b[5], IndexOutOfBoundsException);
    // Callers catch it as the library's base exception.
    EXPECT_THROW(a[7], Exception);
}

// Questions put to an empty instance get neutral answers: a null class name, an empty path,
// PEG_NOT_FOUND, a count of 0. Access by index is different and throws, so a result of
// findProperty has to be compared with PEG_NOT_FOUND before it is used as an index.
TEST(CimInstance, EmptyInstanceAnswersWithoutThrowing) {
    CIMInstance i;
    EXPECT_TRUE(i.isUninitialized());
    EXPECT_TRUE(i.getClassName().isNull());
    EXPECT_EQ(i.getPath().toString(), "");
    EXPECT_EQ(i.findProperty("Name"), PEG_NOT_FOUND);
    EXPECT_EQ(i.getPropertyCount(), 0u);
    EXPECT_THROW(i.getProperty(0), IndexOutOfBoundsException);
}

TEST(CimInstance, PropertiesCanBeReplaced) {
    CIMInstance i("Symm_StorageVolume");
    i.addProperty(CIMProperty("ElementName", CIMValue(String("vol"))));
    i.addProperty(CIMProperty("DeviceID", CIMValue(String("0ABC"))));
    EXPECT_EQ(i.findProperty("DeviceID"), 1u);
    // Removal moves later properties down: DeviceID goes from index 1 to 0, and the new
    // ElementName is appended at index 1. An index found before a removal must be looked up again.
    i.removeProperty(0);
    i.addProperty(CIMProperty("ElementName", CIMValue(String("new")), 0, CIMName(), "CIM_ManagedElement", true));
    Uint32 idx = i.findProperty("ElementName");
    ASSERT_EQ(idx, 1u);
    EXPECT_EQ(i.getProperty(idx).getValue().toString(), "new");
    EXPECT_EQ(i.getProperty(idx).getClassOrigin().getString(), "CIM_ManagedElement");
    EXPECT_TRUE(i.getProperty(idx).getPropagated());
    // An instance turned into a CIMObject and back must compare equal to where it started.
    CIMObject o(i);
    CIMInstance back(o);
    EXPECT_EQ(back, i);
}

// Every lookup by name the model has, over the whole of its input: the name
// as held, in another case, absent, and held twice in two spellings. CIM
// names are case-insensitive, so "deviceid" is DeviceID; of two spellings
// the first is found (as a repeated name always was), whichever spelling
// is asked for. What is found keeps the spelling it was made with.
TEST(CimNameLookups, FindTheNameInAnyCaseAndTheFirstOfTwoSpellings) {
    // Builds a holder of entries named names[i] (each holding the value
    // "v<i>") and answers the value found for the name asked, or "-".
    struct Lookup {
        const char* what;
        // Takes the names to hold and the name to ask for. Returning the value as text lets
        // lookups on different holders share one table of expected results.
        std::function<std::string(const std::vector<const char*>&, const char*)> find;
    };
    auto valueOf = [](const CIMValue& v) { return v.toString().str(); };
    auto value = [](size_t i) { return CIMValue(String("v" + std::to_string(i))); };
    auto spelled = [](const CIMName& n, const char* held) {
        // The entry found carries its own spelling, not the one asked for.
        return n.getString().str() == held;
    };
    // The lambdas capture the helpers above by reference, which works because the list and the
    // helpers live until the test ends.
    const std::vector<Lookup> lookups = {
        {"CIMInstance::findProperty",
         [&](const std::vector<const char*>& names, const char* asked) -> std::string {
             CIMInstance inst("TST_Volume");
             for (size_t i = 0; i < names.size(); ++i) inst.addProperty(CIMProperty(names[i], value(i)));
             const Uint32 at = inst.findProperty(asked);
             if (at == PEG_NOT_FOUND) return "-";
             // Properties stay in the order they were added, so the index found is also the index
             // into names.
             EXPECT_TRUE(spelled(inst.getProperty(at).getName(), names[at]));
             return valueOf(inst.getProperty(at).getValue());
         }},
        {"CIMObject::findProperty",
         [&](const std::vector<const char*>& names, const char* asked) -> std::string {
             CIMInstance inst("TST_Volume");
             for (size_t i = 0; i < names.size(); ++i) inst.addProperty(CIMProperty(names[i], value(i)));
             // Made from the filled instance and held const, so the lookup has to work through
             // const members.
             const CIMObject object(inst);
             const Uint32 at = object.findProperty(asked);
             return at == PEG_NOT_FOUND ? "-" : valueOf(object.getProperty(at).getValue());
         }},
        {"CIMInstance::findQualifier",
         [&](const std::vector<const char*>& names, const char* asked) -> std::string {
             CIMInstance inst("TST_Volume");
             for (size_t i = 0; i < names.size(); ++i) inst.addQualifier(CIMQualifier(names[i], value(i)));
             const Uint32 at = inst.findQualifier(asked);
             if (at == PEG_NOT_FOUND) return "-";
             EXPECT_TRUE(spelled(inst.getQualifier(at).getName(), names[at]));
             return valueOf(inst.getQualifier(at).getValue());
         }},
        {"CIMProperty::findQualifier",
         [&](const std::vector<const char*>& names, const char* asked) -> std::string {
             CIMProperty prop("DeviceID", CIMValue(String("0ABC")));
             for (size_t i = 0; i < names.size(); ++i) prop.addQualifier(CIMQualifier(names[i], value(i)));
             const Uint32 at = prop.findQualifier(asked);
             return at == PEG_NOT_FOUND ? "-" : valueOf(prop.getQualifier(at).getValue());
         }},
        {"CIMObjectPath::findKeyBinding",
         [&](const std::vector<const char*>& names, const char* asked) -> std::string {
             Array<CIMKeyBinding> keys;
             for (size_t i = 0; i < names.size(); ++i)
                 keys.append(CIMKeyBinding(names[i], "v" + std::to_string(i), CIMKeyBinding::STRING));
             const CIMObjectPath path(String(), CIMNamespaceName(), "TST_Volume", keys);
             const Uint32 at = path.findKeyBinding(asked);
             if (at == PEG_NOT_FOUND) return "-";
             // Keys are sorted, so the index found need not match names. The digit in the value
             // recovers it: with ElementName and DeviceID given, DeviceID is found at index 0 with
             // value "v1", and '1' - '0' leads to names[1]. One digit is read, so this holds for
             // at most ten names.
             EXPECT_TRUE(spelled(path.getKeyBindings()[at].getName(),
                                 names[path.getKeyBindings()[at].getValue().str()[1] - '0']));
             return path.getKeyBindings()[at].getValue().str();
         }},
    };
    struct Case {
        const char* what;
        std::vector<const char*> names;
        const char* asked;
        const char* found;  // the value found, "-": none
    };
    // "v0" and "v1" say which of the given names was found. A name must match over its full
    // length, so Device and DeviceIDs both miss DeviceID, and the empty name finds nothing. In the
    // rows with two spellings the answer stays "v0" even when the second one is asked for exactly.
    const std::vector<Case> cases = {
        {"exact", {"ElementName", "DeviceID"}, "DeviceID", "v1"},
        {"lower case", {"ElementName", "DeviceID"}, "deviceid", "v1"},
        {"upper case", {"ElementName", "DeviceID"}, "DEVICEID", "v1"},
        {"held in lower case, asked as declared", {"elementname", "deviceid"}, "DeviceID", "v1"},
        {"mixed case both sides", {"ElementName", "dEvIcEiD"}, "DeViCeId", "v1"},
        {"absent", {"ElementName", "DeviceID"}, "Name", "-"},
        {"a prefix is another name", {"ElementName", "DeviceID"}, "Device", "-"},
        {"a longer name is another name", {"ElementName", "DeviceID"}, "DeviceIDs", "-"},
        {"nothing held", {}, "DeviceID", "-"},
        {"the null name", {"ElementName", "DeviceID"}, "", "-"},
        {"two spellings, the first asked", {"DeviceID", "deviceid"}, "DeviceID", "v0"},
        {"two spellings, the second asked", {"DeviceID", "deviceid"}, "deviceid", "v0"},
        {"two spellings, a third asked", {"deviceid", "DeviceID"}, "DEVICEID", "v0"},
    };
    // Each lookup runs against each row, so a new row tests the five lookups at once and a new
    // lookup gets the full set of rows.
    for (const Lookup& l : lookups) {
        for (const Case& c : cases) {
            // Keys are held in canonical order (by name, without case, the
            // order given kept among equals): the first given stays first.
            EXPECT_EQ(c.found, l.find(c.names, c.asked)) << l.what << ": " << c.what;
        }
    }
}

TEST(CimNames, TypeNamesStatusTextsAndStrings) {
    EXPECT_STREQ(cimTypeToString(CIMTYPE_UINT16), "uint16");
    EXPECT_STREQ(cimTypeToString(CIMTYPE_REFERENCE), "reference");
    // The numbers of the type codes are pinned, so inserting or reordering enumerators fails here.
    EXPECT_EQ(static_cast<int>(CIMTYPE_UINT64), 7);
    EXPECT_EQ(static_cast<int>(CIMTYPE_STRING), 12);
    // A find result of 0 means the text begins with the code's name; whatever follows it is left
    // open.
    EXPECT_EQ(cimStatusCodeToString(CIM_ERR_NOT_FOUND).find("CIM_ERR_NOT_FOUND"), 0u);
    EXPECT_EQ(CIMException(CIM_ERR_NOT_FOUND).getMessage().find("CIM_ERR_NOT_FOUND"), 0u);
    EXPECT_TRUE(String::equalNoCase("Symm_StorageVolume", "SYMM_storagevolume"));
    EXPECT_EQ(String("abcabc").find("ca"), 2u);
    EXPECT_EQ(String("abc").find("x"), PEG_NOT_FOUND);
    EXPECT_TRUE(CIMName("Name") == CIMName("NAME"));
    EXPECT_EQ(std::string(String("x").getCString()), "x");
    // Null and empty lists must stay apart: in CIM operations a null property list asks for all
    // properties, an empty one for none.
    EXPECT_TRUE(CIMPropertyList().isNull());
    EXPECT_FALSE(CIMPropertyList(Array<CIMName>()).isNull());
    EXPECT_EQ(CIMFlavor().toString(), "OVERRIDABLE TOSUBCLASS");
    CIMClientHTTPErrorException http(401, "Unauthorized");
    EXPECT_EQ(http.getMessage(), "HTTP Error (401 Unauthorized)");
}

}  // namespace

}  // namespace model_test
