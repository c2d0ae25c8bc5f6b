// CIM-XML codec: round trips between the client and provider sides, the wire
// forms of nulls, empties and deliberate type mismatches, rejection of bad
// messages, and validation of what we write against the DMTF DTD.
#include "cimxml_support.h"
#include "SharedTestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace cimtest;
using CimXml::Operation;

namespace {

// Carries neither host nor namespace, so a test that expects a full path has to add both.
const char* kVolume =
    "Symm_StorageVolume.CreationClassName=\"Symm_StorageVolume\",DeviceID=\"0ABC\","
    "SystemCreationClassName=\"Symm_StorageSystem\",SystemName=\"SYMMETRIX-+-000195900123\"";
// The key value contains the characters that separate parts of a path and the percent sign used in
// header encoding. Code that splits on a bare comma or equals sign, or decodes twice, would damage
// it.
const char* kDeviceGroup = "Symm_SEDeviceGroup.InstanceID=\"SYMMETRIX+000195900123+dg#1,a;b=c%d$e\"";

CIMObjectPath volume() { return CIMObjectPath(kVolume); }

// A sync path whose keys hold whole paths, one of them itself holding a path.
CIMObjectPath syncPath() {
    // The inner path has a namespace, so the reference keys also show whether a namespace inside a
    // key value survives.
    CIMObjectPath src = volume();
    src.setNameSpace(CIMNamespaceName("root/emc"));
    Array<CIMKeyBinding> inner;
    // A reference key holds the text of the other path, so its quotes are escaped once more at
    // each level. Here src sits inside holder, which sits inside the outer path, making two
    // levels. The Tag value adds quotes and a backslash of its own to that.
    inner.append(CIMKeyBinding("Member", src.toString(), CIMKeyBinding::REFERENCE));
    inner.append(CIMKeyBinding("Tag", "a \"quoted\" \\ value", CIMKeyBinding::STRING));
    CIMObjectPath holder(String(), CIMNamespaceName(), "CIM_Holder", inner);
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding("SyncedElement", holder.toString(), CIMKeyBinding::REFERENCE));
    keys.append(CIMKeyBinding("SystemElement", src.toString(), CIMKeyBinding::REFERENCE));
    keys.append(CIMKeyBinding("Index", "7", CIMKeyBinding::NUMERIC));
    keys.append(CIMKeyBinding("Active", "TRUE", CIMKeyBinding::BOOLEAN));
    return CIMObjectPath(String(), CIMNamespaceName(), "SE_StorageSynchronized_SV_SV", keys);
}

// An instance with qualifiers and a property of every type, with typed nulls
// and empty arrays among them.
CIMInstance richInstance() {
    // Numbers are chosen where a narrower or wrongly signed conversion would show, and text where
    // careless XML writing would. Several tests compare the whole instance after a round trip, so
    // a property added here is covered by them without further work.
    CIMInstance i("Symm_StorageVolume");
    i.addQualifier(CIMQualifier("Description", CIMValue(String("a <volume> & \"more\"")),
                                CIMFlavor(CIMFlavor::TOSUBCLASS | CIMFlavor::TRANSLATABLE)));
    i.addQualifier(CIMQualifier("ValueMap", CIMValue(Array<String>{"1", "2"})));
    i.addProperty(CIMProperty("B", CIMValue(true)));
    i.addProperty(CIMProperty("U8", CIMValue(Uint8(200))));
    i.addProperty(CIMProperty("S8", CIMValue(Sint8(-100))));
    // The largest uint16, and on the next line the smallest sint16.
    i.addProperty(CIMProperty("U16", CIMValue(Uint16(65535))));
    i.addProperty(CIMProperty("S16", CIMValue(Sint16(-32768))));
    i.addProperty(CIMProperty("U32", CIMValue(Uint32(4096))));
    i.addProperty(CIMProperty("S32", CIMValue(Sint32(-1))));
    // This is 2^64 - 1, which a signed 64-bit conversion cannot hold.
    i.addProperty(CIMProperty("U64", CIMValue(Uint64(18446744073709551615ull))));
    i.addProperty(CIMProperty("S64", CIMValue(Sint64(-9000000000ll))));
    // 0.1f has no exact binary form, so the text must have enough digits to read back as the same
    // float.
    i.addProperty(CIMProperty("R32", CIMValue(Real32(0.1f))));
    // Far below the range of a float, so passing through single precision would turn it into zero.
    i.addProperty(CIMProperty("R64", CIMValue(Real64(-2.5e-300))));
    i.addProperty(CIMProperty("C16", CIMValue::fromText(CIMTYPE_CHAR16, "x")));
    i.addProperty(CIMProperty("DT", CIMValue::fromText(CIMTYPE_DATETIME, "20240102030405.000000+000")));
    // Outer blanks must not be trimmed, markup and "]]>" must be escaped, and the two bytes of the
    // accented letter must stay UTF-8. An XML parser turns a raw carriage return into a line feed,
    // so it only survives when written as a character reference.
    i.addProperty(CIMProperty("Text", CIMValue(String("  spaced <&> \"q\" 'a' ]]> \xc3\xa9\r\n\ttab  "))));
    // One blank, no text and null are three different values, and the following lines set up each
    // of them.
    i.addProperty(CIMProperty("Blank", CIMValue(String(" "))));
    i.addProperty(CIMProperty("EmptyText", CIMValue(String(""))));
    i.addProperty(CIMProperty("NullText", CIMValue(CIMTYPE_STRING, false)));
    i.addProperty(CIMProperty("NullU64", CIMValue(CIMTYPE_UINT64, false)));
    // The last argument is the declared array size, not the number of values, though both are 2
    // here.
    i.addProperty(CIMProperty("Codes", CIMValue(Array<Uint16>{2, 32768}), 2));
    i.addProperty(CIMProperty("NoCodes", CIMValue(Array<Uint16>())));
    // The true marks a null array, which must stay apart from the empty array on the line before.
    i.addProperty(CIMProperty("NullCodes", CIMValue(CIMTYPE_UINT16, true)));
    i.addProperty(CIMProperty("Names", CIMValue(Array<String>{"a", "", "c,d"})));
    // The value is itself XML, so it has to travel as escaped text and not as child elements.
    i.addProperty(CIMProperty("Embedded", CIMValue::fromText(CIMTYPE_INSTANCE, "<INSTANCE CLASSNAME=\"X\"/>")));
    // Beyond the value, this sets the reference class, the class origin and the propagated flag,
    // so the attributes of the property are compared too.
    i.addProperty(CIMProperty("Antecedent", CIMValue(syncPath()), 0, "CIM_ManagedElement", "CIM_Dependency", true));
    i.addProperty(CIMProperty("NullRef", CIMValue(CIMTYPE_REFERENCE, false), 0, "CIM_ManagedElement"));
    CIMProperty withQual("Described", CIMValue(Uint32(1)), 0, CIMName(), "CIM_ManagedElement");
    withQual.addQualifier(CIMQualifier("Units", CIMValue(String("Bytes")), CIMFlavor(CIMFlavor::TOSUBCLASS), true));
    i.addProperty(withQual);
    i.setPath(volume());
    return i;
}

// Compares field by field, so a failure names the field that changed. A field of Request that is
// not listed here would go unchecked by the round trip.
void expectSameRequest(const CimXml::Request& a, const CimXml::Request& b) {
    EXPECT_EQ(a.op, b.op);
    EXPECT_EQ(a.nameSpace, b.nameSpace);
    EXPECT_EQ(a.objectName, b.objectName) << a.objectName.toString() << " vs " << b.objectName.toString();
    EXPECT_EQ(a.className, b.className);
    EXPECT_EQ(a.localOnly, b.localOnly);
    EXPECT_EQ(a.deepInheritance, b.deepInheritance);
    EXPECT_EQ(a.includeQualifiers, b.includeQualifiers);
    EXPECT_EQ(a.includeClassOrigin, b.includeClassOrigin);
    // An empty list and a null one may both yield no names, so the null state is compared on its
    // own.
    EXPECT_EQ(a.propertyList.isNull(), b.propertyList.isNull());
    EXPECT_EQ(a.propertyList.getPropertyNameArray(), b.propertyList.getPropertyNameArray());
    EXPECT_EQ(a.assocClass, b.assocClass);
    EXPECT_EQ(a.resultClass, b.resultClass);
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.resultRole, b.resultRole);
    EXPECT_EQ(a.modifiedInstance, b.modifiedInstance);
    EXPECT_EQ(a.methodName, b.methodName);
    EXPECT_EQ(a.inParameters, b.inParameters);
}

// Other tests pick entries by position: 3 is EnumerateInstanceNames, 10 is the AddMembers call and
// 11 is the Refresh call. New samples belong at the end, or those indices must be changed as well.
std::vector<CimXml::Request> sampleRequests() {
    std::vector<CimXml::Request> out;
    CimXml::Request r;
    r.nameSpace = CIMNamespaceName("root/emc");

    r.op = Operation::GetInstance;
    r.objectName = syncPath();
    // deepInheritance is left unset on purpose of the comparison: an option that was not given
    // must come back as not given, and not as false.
    r.localOnly = false;
    r.includeQualifiers = true;
    r.includeClassOrigin = true;
    out.push_back(r);

    // Starting from a fresh Request keeps settings of the previous sample from leaking into this
    // one.
    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::GetInstance;
    r.objectName = volume();
    r.localOnly = r.includeQualifiers = r.includeClassOrigin = false;
    r.propertyList = CIMPropertyList(Array<CIMName>{"JobStatus", "JobState", "PercentComplete"});
    out.push_back(r);

    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::EnumerateInstances;
    r.className = "CIM_StorageVolume";
    r.deepInheritance = true;
    r.localOnly = r.includeQualifiers = r.includeClassOrigin = false;
    r.propertyList = CIMPropertyList(Array<CIMName>());  // empty, not null
    out.push_back(r);

    r = CimXml::Request();
    // A namespace of one part, next to the two parts of root/emc.
    r.nameSpace = CIMNamespaceName("interop");
    r.op = Operation::EnumerateInstanceNames;
    r.className = "CIM_RegisteredProfile";
    out.push_back(r);

    // Adds AssociatorNames at position 4 and Associators at 5. The roles and the include flags are
    // set only for the second, so the filters are covered both present and absent.
    for (Operation op : {Operation::AssociatorNames, Operation::Associators}) {
        r = CimXml::Request();
        r.nameSpace = CIMNamespaceName("root/emc");
        r.op = op;
        r.objectName = CIMObjectPath(kDeviceGroup);
        r.assocClass = "SE_DeviceMaskingGroupMember";
        r.resultClass = "Symm_StorageVolume";
        if (op == Operation::Associators) {
            r.role = "GroupComponent";
            r.resultRole = "PartComponent";
            r.includeQualifiers = r.includeClassOrigin = false;
        }
        out.push_back(r);
    }
    // Adds ReferenceNames at position 6 and References at 7. The include flags apply only to the
    // operation that returns whole instances.
    for (Operation op : {Operation::ReferenceNames, Operation::References}) {
        r = CimXml::Request();
        r.nameSpace = CIMNamespaceName("root/emc");
        r.op = op;
        r.objectName = volume();
        r.resultClass = "CIM_StorageSynchronized";
        if (op == Operation::References) r.includeQualifiers = r.includeClassOrigin = false;
        out.push_back(r);
    }

    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::ModifyInstance;
    // The instance brings its own path, which is how ModifyInstance addresses its target;
    // objectName stays empty.
    r.modifiedInstance = richInstance();
    r.includeQualifiers = true;
    r.propertyList = CIMPropertyList(Array<CIMName>{"ElementName"});
    out.push_back(r);

    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::DeleteInstance;
    r.objectName = CIMObjectPath(kDeviceGroup);
    out.push_back(r);

    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::InvokeMethod;
    r.objectName = CIMObjectPath(
        "Symm_ControllerConfigurationService.CreationClassName=\"Symm_ControllerConfigurationService\","
        "Name=\"EMCControllerConfigurationService\",SystemCreationClassName=\"Symm_StorageSystem\","
        "SystemName=\"SYMMETRIX-+-000195900123\"");
    r.methodName = "AddMembers";
    // The parameters cover the forms that are easily confused: typed null, empty text, empty
    // reference array, empty path, null reference and a parameter without a type.
    // ParameterWireFormsStayDistinct looks them up by name, so renaming one means changing its
    // table.
    r.inParameters.append(CIMParamValue("MaskingGroup", CIMValue(CIMObjectPath(kDeviceGroup))));
    // One plain path and one that holds paths in its keys, so an array element is tested with
    // nesting as well.
    r.inParameters.append(CIMParamValue("Members", CIMValue(Array<CIMObjectPath>{volume(), syncPath()})));
    r.inParameters.append(CIMParamValue("ElementName", CIMValue(CIMTYPE_STRING, false)));
    r.inParameters.append(CIMParamValue("Description", CIMValue(String(""))));
    r.inParameters.append(CIMParamValue("SourceElements", CIMValue(Array<CIMObjectPath>())));
    r.inParameters.append(CIMParamValue("SourceGroup", CIMValue(CIMObjectPath())));
    r.inParameters.append(CIMParamValue("Names", CIMValue(CIMTYPE_REFERENCE, false)));
    r.inParameters.append(CIMParamValue("CleanRate", CIMValue(Sint32(5))));
    r.inParameters.append(CIMParamValue("TargetElementCount", CIMValue(CIMTYPE_UINT64, false)));
    r.inParameters.append(CIMParamValue("Modes", CIMValue(Array<Uint16>{2, 3})));
    r.inParameters.append(CIMParamValue("Untyped", CIMValue(), false));
    r.inParameters.append(CIMParamValue("Wait", CIMValue(true)));
    out.push_back(r);

    r = CimXml::Request();
    r.nameSpace = CIMNamespaceName("root/emc");
    r.op = Operation::InvokeMethod;
    r.objectName = CIMObjectPath(String(), CIMNamespaceName(), "Symm_StorageSystem");  // static method
    r.methodName = "Refresh";
    out.push_back(r);
    return out;
}

// Encoder and decoder are tested against each other here, so a mistake made alike on both sides
// would pass. The tests of the wire forms and of the DTD look at the XML itself and cover that
// gap.
TEST(CimXmlCodec, ProviderDecodesEveryClientRequestToTheSameRequest) {
    for (const CimXml::Request& rq : sampleRequests()) {
        SCOPED_TRACE(rq.wireMethodName().str());
        CimXml::Request back = CimXml::decodeRequest(CimXml::encodeRequest(rq));
        expectSameRequest(rq, back);
    }
}

// Typed null, absent, empty array and empty path are four different things on
// the wire, and a deliberately mistyped parameter goes out as written.
TEST(CimXmlCodec, ParameterWireFormsStayDistinct) {
    CimXml::Request rq = sampleRequests()[10];
    // Stops the test if the order of the samples has changed and entry 10 is no longer the method
    // call.
    ASSERT_EQ(rq.op, Operation::InvokeMethod);
    std::string body = CimXml::encodeRequest(rq);
    pugi::xml_document doc;
    // The body is read with pugixml and not with our decoder, so the checks below see what was
    // really written.
    ASSERT_TRUE(doc.load_string(body.c_str()));
    auto param = [&](const char* name) {
        return doc.select_node((std::string("//PARAMVALUE[@NAME='") + name + "']").c_str()).node();
    };
    // Each row gives the expected shape of one PARAMVALUE. A typed null has a PARAMTYPE and no
    // child, an empty array has a child without items, and an untyped null has neither PARAMTYPE
    // nor child.
    struct Form {
        const char* name;
        const char* paramType;  // nullptr: no PARAMTYPE
        const char* child;      // nullptr: no child
        int items;              // children of the child, -1: not checked
    } forms[] = {
        {"ElementName", "string", nullptr, -1},          // typed null
        {"Description", "string", "VALUE", 0},           // empty string
        {"SourceElements", "reference", "VALUE.REFARRAY", 0},
        {"SourceGroup", "reference", "VALUE.REFERENCE", 1},
        {"Names", "reference", nullptr, -1},             // null single reference
        {"CleanRate", "sint32", "VALUE", -1},
        {"TargetElementCount", "uint64", nullptr, -1},
        {"Members", "reference", "VALUE.REFARRAY", 2},
        {"Untyped", nullptr, nullptr, -1},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        pugi::xml_node p = param(f.name);
        ASSERT_TRUE(p);
        if (f.paramType) EXPECT_STREQ(p.attribute("PARAMTYPE").value(), f.paramType);
        else EXPECT_FALSE(p.attribute("PARAMTYPE"));
        pugi::xml_node c = p.first_child();
        if (!f.child) {
            EXPECT_FALSE(c);
            // A null has nothing further to look at, and the checks below need a child.
            continue;
        }
        ASSERT_TRUE(c);
        EXPECT_STREQ(c.name(), f.child);
        if (f.items >= 0) {
            // Counts the nodes inside the value element. An empty string gives a VALUE without a
            // text node, so 0, and the two paths of Members give 2.
            EXPECT_EQ(std::distance(c.children().begin(), c.children().end()), f.items);
        }
    }
    // The empty path is a reference to an instance name with an empty class.
    pugi::xml_node emptyRef = param("SourceGroup").first_child().first_child();
    EXPECT_STREQ(emptyRef.name(), "INSTANCENAME");
    EXPECT_STREQ(emptyRef.attribute("CLASSNAME").value(), "");
    // The same request decoded on the provider side keeps every form apart.
    CimXml::Request back = CimXml::decodeRequest(body);
    // Looks a parameter up by name in the decoded request. It reports a missing one with
    // ADD_FAILURE because the ASSERT macros return without a value and cannot be used in a lambda
    // that returns one.
    auto value = [&](const char* name) {
        for (const CIMParamValue& p : back.inParameters)
            if (p.getParameterName() == name) return p;
        ADD_FAILURE() << name;
        return CIMParamValue();
    };
    // The null must still know that it is a string, which the type check on the next line
    // confirms.
    EXPECT_TRUE(value("ElementName").getValue().isNull());
    EXPECT_EQ(value("ElementName").getValue().getType(), CIMTYPE_STRING);
    EXPECT_FALSE(value("Description").getValue().isNull());
    EXPECT_TRUE(value("SourceElements").getValue().isArray());
    EXPECT_EQ(value("SourceElements").getValue().getArraySize(), 0u);
    // An empty path is a value and not a null, although its text is empty.
    EXPECT_FALSE(value("SourceGroup").getValue().isNull());
    EXPECT_EQ(value("SourceGroup").getValue().toString(), "");
    EXPECT_EQ(value("Names").getValue().getType(), CIMTYPE_REFERENCE);
    // A null reference must not come back as an array, since SourceElements uses the same
    // PARAMTYPE for one.
    EXPECT_FALSE(value("Names").getValue().isArray());
    EXPECT_EQ(value("CleanRate").getValue().getType(), CIMTYPE_SINT32);
    EXPECT_FALSE(value("Untyped").isTyped());
}

// Sends a response through the provider's encoder and the client's decoder. An intrinsic operation
// has no methodName, so its name comes from op; the decoder needs the name it should expect in the
// answer. For an error response the decoder throws, and the exception passes through to the
// caller.
CimXml::Response roundTrip(const CimXml::Response& rs) {
    std::string body = CimXml::encodeResponse(rs);
    String name = rs.methodName.empty() ? String(CimXml::operationName(rs.op)) : rs.methodName;
    return CimXml::decodeResponse(body, rs.op, name);
}

// One Response is reused and only added to, so it still holds instances and names when op moves
// on. This also shows that the encoder writes only what belongs to the operation.
TEST(CimXmlCodec, ResponsesOfEveryOperationRoundTrip) {
    CIMInstance rich = richInstance();
    CimXml::Response rs;
    rs.nameSpace = CIMNamespaceName("root/emc");
    rs.host = "smis.example";

    rs.op = Operation::GetInstance;
    rs.instances.append(rich);
    CimXml::Response got = roundTrip(rs);
    ASSERT_EQ(got.instances.size(), 1u);
    CIMInstance expected = rich;
    expected.setPath(CIMObjectPath());  // GetInstance carries no path
    EXPECT_EQ(got.instances[0], expected);

    rs.op = Operation::EnumerateInstances;
    // The path names another class than the instance does. It must therefore come back from its
    // own element and cannot be rebuilt from the instance.
    CIMInstance second("Symm_StorageVolume");
    second.setPath(CIMObjectPath(kDeviceGroup));
    rs.instances.append(second);
    got = roundTrip(rs);
    ASSERT_EQ(got.instances.size(), 2u);
    EXPECT_EQ(got.instances[0], rich);
    EXPECT_EQ(got.instances[1], second);

    rs.op = Operation::EnumerateInstanceNames;
    rs.names = Array<CIMObjectPath>{volume(), syncPath()};
    got = roundTrip(rs);
    EXPECT_EQ(got.names, rs.names);  // INSTANCENAME: no host, no namespace

    for (Operation op : {Operation::AssociatorNames, Operation::ReferenceNames}) {
        rs.op = op;
        got = roundTrip(rs);
        ASSERT_EQ(got.names.size(), 2u);
        // volume() has no host or namespace, so the ones expected here come from rs.host and
        // rs.nameSpace, which the encoder fills in.
        CIMObjectPath full = volume();
        full.setHost("smis.example");
        full.setNameSpace(CIMNamespaceName("root/emc"));
        EXPECT_EQ(got.names[0], full);  // full paths: host and namespace kept
        EXPECT_EQ(got.names[0].toString(), full.toString());
    }

    for (Operation op : {Operation::Associators, Operation::References}) {
        rs.op = op;
        CIMInstance withFull = rich;
        // This path already has a host. It must be kept, and not be replaced by smis.example from
        // the response.
        CIMObjectPath p("other.host", CIMNamespaceName("root/emc"), "Symm_StorageVolume", volume().getKeyBindings());
        withFull.setPath(p);
        rs.objects = Array<CIMObject>{CIMObject(withFull)};
        got = roundTrip(rs);
        ASSERT_EQ(got.objects.size(), 1u);
        EXPECT_EQ(CIMInstance(got.objects[0]), withFull);
        EXPECT_EQ(got.objects[0].getPath().getHost(), "other.host");
    }

    for (Operation op : {Operation::ModifyInstance, Operation::DeleteInstance}) {
        rs.op = op;
        got = roundTrip(rs);
        // By now rs holds two instances, two names and one object, yet the answers to these
        // operations must carry none of them.
        EXPECT_EQ(got.instances.size() + got.names.size() + got.objects.size(), 0u);
    }
}

// The uint32 4096 and the string "4096" have the same text, so only the type sent along can tell
// them apart. The null uint32 checks that a return value without content still counts as present
// and keeps its type.
TEST(CimXmlCodec, MethodResponsesKeepReturnTypeAndOutParameters) {
    struct Ret {
        CIMValue v;
    } rets[] = {{CIMValue(Uint32(4096))}, {CIMValue(String("4096"))}, {CIMValue(Uint16(7))},
                {CIMValue(Sint32(-1))}, {CIMValue(CIMTYPE_UINT32, false)}, {CIMValue(volume())}};
    for (const Ret& r : rets) {
        CimXml::Response rs;
        rs.op = Operation::InvokeMethod;
        rs.methodName = "CreateElementReplica";
        rs.hasReturnValue = true;
        rs.returnValue = r.v;
        // Job has a host and a namespace while TargetElement has neither. Both must come back as
        // they were sent, so nothing may be dropped from the one or added to the other.
        CIMObjectPath job("h", CIMNamespaceName("root/emc"), "SE_ConcreteJob",
                          Array<CIMKeyBinding>{CIMKeyBinding("InstanceID", "JOB#1", CIMKeyBinding::STRING)});
        rs.outParameters.append(CIMParamValue("Job", CIMValue(job)));
        rs.outParameters.append(CIMParamValue("TargetElement", CIMValue(volume())));
        rs.outParameters.append(CIMParamValue("Sizes", CIMValue(Array<Uint64>{1, 2})));
        CimXml::Response got = roundTrip(rs);
        EXPECT_TRUE(got.hasReturnValue);
        EXPECT_EQ(got.returnValue, r.v) << r.v.toString();
        EXPECT_EQ(got.outParameters, rs.outParameters);
        // Checks the type on its own, so a path that came back as a string with the same text is
        // reported clearly.
        EXPECT_EQ(got.outParameters[0].getValue().getType(), CIMTYPE_REFERENCE);
    }
}

TEST(CimXmlCodec, ErrorAnswersBecomeCimExceptionsWithTheirCode) {
    CimXml::Response rs;
    rs.op = Operation::AssociatorNames;
    rs.isError = true;
    rs.errorCode = CIM_ERR_NOT_FOUND;
    rs.errorDescription = "CIM_ERR_NOT_FOUND: no such volume";
    try {
        roundTrip(rs);
        // Reached only when no exception was thrown. FAIL then returns from the test.
        FAIL();
    } catch (const CIMException& e) {
        EXPECT_EQ(e.getCode(), CIM_ERR_NOT_FOUND);
        EXPECT_EQ(e.getMessage(), "CIM_ERR_NOT_FOUND: no such volume");
    }
    // The same kind of error in the answer to a method call, which uses a different response
    // element. isError is still set from above.
    rs.op = Operation::InvokeMethod;
    rs.methodName = "AddMembers";
    rs.errorCode = CIM_ERR_INVALID_CLASS;
    // With no description sent, the message must still name the code, so that a log line stays
    // useful.
    rs.errorDescription = "";
    try {
        roundTrip(rs);
        FAIL();
    } catch (const CIMException& e) {
        EXPECT_EQ(e.getCode(), CIM_ERR_INVALID_CLASS);
        EXPECT_NE(e.getMessage().find("CIM_ERR_INVALID_CLASS"), PEG_NOT_FOUND);
    }
}

// The envelope is well formed, so a rejection must come from the inner part a test supplies.
std::string wrapRsp(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>" +
           inner + "</SIMPLERSP></MESSAGE></CIM>";
}

// Wraps an instance name in depth further ones, each holding the next as a reference key. Depth 1
// gives a C whose key K refers to an empty C, so depth 40 gives 41 instance names.
std::string nestedReference(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"K\"><VALUE.REFERENCE>";
        close = "</VALUE.REFERENCE></KEYBINDING></INSTANCENAME>" + close;
    }
    return open + "<INSTANCENAME CLASSNAME=\"C\"/>" + close;
}

TEST(CimXmlCodec, RejectsMalformedAndStructurallyWrongResponses) {
    // A row below takes this text apart by length to double the property: the opening INSTANCE tag
    // has 24 characters and the closing one 11. Dropping the last 11 from one copy and the first
    // 24 from another leaves one instance with P twice. A change to either tag needs those numbers
    // changed too.
    const std::string inst = "<INSTANCE CLASSNAME=\"C\"><PROPERTY NAME=\"P\" TYPE=\"uint8\"><VALUE>1</VALUE></PROPERTY></INSTANCE>";
    auto gi = [](const std::string& body) { return wrapRsp("<IMETHODRESPONSE NAME=\"GetInstance\">" + body + "</IMETHODRESPONSE>"); };
    // Used after a <CIM> tag and a long run of blanks, to check that a large hostile-looking body
    // ends in a parse error.
    std::string deepText(200000, '<');
    // An instance of many properties (the many-name look), the last
    // spelled as one named before it.
    auto manyProperties = [](int count, const std::string& last) {
        // Produces P0 up to P(count-1) and then the last name. "Q" is new, so the instance is
        // valid; "p7" differs from P7 only in case and is a duplicate, as CIM names ignore case.
        std::string props;
        for (int i = 0; i < count; ++i)
            props += "<PROPERTY NAME=\"P" + std::to_string(i) + "\" TYPE=\"uint8\"><VALUE>1</VALUE></PROPERTY>";
        return "<IRETURNVALUE><INSTANCE CLASSNAME=\"C\">" + props + "<PROPERTY NAME=\"" + last +
               "\" TYPE=\"uint8\"><VALUE>2</VALUE></PROPERTY></INSTANCE></IRETURNVALUE>";
    };
    // Two values under one name that differs in case. Accepting both would leave it open whether
    // the state is 6 or 13.
    const std::string twoStates =
        "<PROPERTY NAME=\"SyncState\" TYPE=\"uint16\"><VALUE>6</VALUE></PROPERTY>"
        "<PROPERTY NAME=\"syncstate\" TYPE=\"uint16\"><VALUE>13</VALUE></PROPERTY>";
    const std::string ret = "<RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>4096</VALUE></RETURNVALUE>";
    // Called with "Job" and "job" and different ids, it gives two out parameters of the same name
    // that refer to different jobs.
    auto job = [](const char* name, const char* id) {
        return std::string("<PARAMVALUE NAME=\"") + name +
               "\" PARAMTYPE=\"reference\"><VALUE.REFERENCE><INSTANCENAME CLASSNAME=\"CIM_ConcreteJob\">"
               "<KEYBINDING NAME=\"InstanceID\"><KEYVALUE>" + id + "</KEYVALUE></KEYBINDING></INSTANCENAME></VALUE.REFERENCE></PARAMVALUE>";
    };
    // The counterpart to the rows with 40 and 300 properties: the same sizes are accepted when the
    // names differ, giving 41 and 301 properties. Those rows are thus refused for the duplicate
    // and not for the count.
    for (int count : {40, 300}) {
        // Many names and one more of its own are read.
        const CimXml::Response ok =
            CimXml::decodeResponse(gi(manyProperties(count, "Q")), Operation::GetInstance, "GetInstance");
        ASSERT_EQ(1u, ok.instances.size());
        EXPECT_EQ(static_cast<Uint32>(count + 1), ok.instances[0].getPropertyCount());
    }
    // Each row breaks one rule: the XML itself, the envelope, the shape the operation allows, a
    // value or type, a limit on depth, or the uniqueness of names. The body is decoded as the
    // answer to op. The truncated row keeps 150 characters, which ends inside the opening
    // IMETHODRESPONSE tag.
    struct Bad {
        const char* what;
        std::string body;
        Operation op;
    } bad[] = {
        {"empty", "", Operation::GetInstance},
        {"not xml", "HTTP/1.1 500 oops <html>", Operation::GetInstance},
        {"truncated", gi("<IRETURNVALUE>" + inst).substr(0, 150), Operation::GetInstance},
        {"html page", "<html><body>Service Unavailable</body></html>", Operation::GetInstance},
        {"wrong method", wrapRsp("<IMETHODRESPONSE NAME=\"EnumerateInstances\"><IRETURNVALUE/></IMETHODRESPONSE>"), Operation::GetInstance},
        {"no instance", gi("<IRETURNVALUE/>"), Operation::GetInstance},
        {"two instances", gi("<IRETURNVALUE>" + inst + inst + "</IRETURNVALUE>"), Operation::GetInstance},
        {"value out of range", gi("<IRETURNVALUE><INSTANCE CLASSNAME=\"C\"><PROPERTY NAME=\"P\" TYPE=\"uint8\"><VALUE>256</VALUE></PROPERTY></INSTANCE></IRETURNVALUE>"), Operation::GetInstance},
        {"unknown type", gi("<IRETURNVALUE><INSTANCE CLASSNAME=\"C\"><PROPERTY NAME=\"P\" TYPE=\"uint128\"/></INSTANCE></IRETURNVALUE>"), Operation::GetInstance},
        {"missing type", gi("<IRETURNVALUE><INSTANCE CLASSNAME=\"C\"><PROPERTY NAME=\"P\"/></INSTANCE></IRETURNVALUE>"), Operation::GetInstance},
        {"bad class name", gi("<IRETURNVALUE><INSTANCE CLASSNAME=\"1C\"/></IRETURNVALUE>"), Operation::GetInstance},
        {"error code text", gi("<ERROR CODE=\"six\"/>"), Operation::GetInstance},
        {"error plus value", gi("<ERROR CODE=\"6\"/><IRETURNVALUE/>"), Operation::GetInstance},
        {"delete with value", wrapRsp("<IMETHODRESPONSE NAME=\"DeleteInstance\"><IRETURNVALUE/></IMETHODRESPONSE>"), Operation::DeleteInstance},
        {"names as classes", wrapRsp("<IMETHODRESPONSE NAME=\"AssociatorNames\"><IRETURNVALUE><CLASSNAME NAME=\"C\"/></IRETURNVALUE></IMETHODRESPONSE>"), Operation::AssociatorNames},
        {"deep references", wrapRsp("<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\"><IRETURNVALUE>" + nestedReference(40) + "</IRETURNVALUE></IMETHODRESPONSE>"), Operation::EnumerateInstanceNames},
        {"deep nesting", std::string(100000, ' ').replace(0, 0, "<CIM>") + deepText, Operation::GetInstance},
        {"return value typed otherwise", wrapRsp("<METHODRESPONSE NAME=\"M\"><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE.REFERENCE><CLASSNAME NAME=\"C\"/></VALUE.REFERENCE></RETURNVALUE></METHODRESPONSE>"), Operation::InvokeMethod},
        {"out parameter before return", wrapRsp("<METHODRESPONSE NAME=\"M\"><PARAMVALUE NAME=\"P\"/><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>0</VALUE></RETURNVALUE></METHODRESPONSE>"), Operation::InvokeMethod},
        {"one property twice in two cases", gi("<IRETURNVALUE><INSTANCE CLASSNAME=\"C\">" + twoStates + "</INSTANCE></IRETURNVALUE>"), Operation::GetInstance},
        {"one property twice as written", gi("<IRETURNVALUE>" + inst.substr(0, inst.size() - 11) + inst.substr(24) + "</IRETURNVALUE>"), Operation::GetInstance},
        {"one property twice among many", gi(manyProperties(40, "p7")), Operation::GetInstance},
        {"one property twice among hundreds", gi(manyProperties(300, "p0")), Operation::GetInstance},
        {"one property twice in an enumeration", wrapRsp("<IMETHODRESPONSE NAME=\"EnumerateInstances\"><IRETURNVALUE><VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"C\"/><INSTANCE CLASSNAME=\"C\">" + twoStates + "</INSTANCE></VALUE.NAMEDINSTANCE></IRETURNVALUE></IMETHODRESPONSE>"), Operation::EnumerateInstances},
        {"one property twice in an enumeration's second instance", wrapRsp("<IMETHODRESPONSE NAME=\"EnumerateInstances\"><IRETURNVALUE><VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"C\"/><INSTANCE CLASSNAME=\"C\"><PROPERTY NAME=\"SyncState\" TYPE=\"uint16\"><VALUE>6</VALUE></PROPERTY><PROPERTY NAME=\"CopyState\" TYPE=\"uint16\"><VALUE>4</VALUE></PROPERTY></INSTANCE></VALUE.NAMEDINSTANCE><VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"C\"/><INSTANCE CLASSNAME=\"C\">" + twoStates + "</INSTANCE></VALUE.NAMEDINSTANCE></IRETURNVALUE></IMETHODRESPONSE>"), Operation::EnumerateInstances},
        {"one out parameter twice in two cases", wrapRsp("<METHODRESPONSE NAME=\"M\">" + ret + job("Job", "J1") + job("job", "J2") + "</METHODRESPONSE>"), Operation::InvokeMethod},
        {"duplicate key", wrapRsp("<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\"><IRETURNVALUE><INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"K\"><KEYVALUE>a</KEYVALUE></KEYBINDING><KEYBINDING NAME=\"k\"><KEYVALUE>b</KEYVALUE></KEYBINDING></INSTANCENAME></IRETURNVALUE></IMETHODRESPONSE>"), Operation::EnumerateInstanceNames},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // The method rows are all written for a method called M, so the name matches and cannot be
        // the reason for the refusal.
        String name = b.op == Operation::InvokeMethod ? String("M") : String(CimXml::operationName(b.op));
        try {
            CimXml::decodeResponse(b.body, b.op, name);
            // Decoding returned normally, so the bad message was taken. An exception of another
            // type is not caught below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const CIMXmlParseException& e) {
            // The connection's retry policy must not mistake these for
            // transport failures.
            EXPECT_EQ(e.getMessage().find("HTTP"), PEG_NOT_FOUND) << e.getMessage();
            EXPECT_EQ(e.getMessage().find("timed out"), PEG_NOT_FOUND);
        }
    }
}

TEST(CimXmlCodec, ProviderRejectsBadRequestsWithClearErrors) {
    // The two elements together name root/emc.
    std::string ns = "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"emc\"/></LOCALNAMESPACEPATH>";
    // Builds a complete call around the given name and parameters, so that a row differs from a
    // good request in one point.
    auto call = [&](const std::string& name, const std::string& params) {
        return "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
               "<IMETHODCALL NAME=\"" + name + "\">" + ns + params + "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    };
    // A valid ClassName parameter. Alone it is correct; the rows repeat it or add something wrong
    // to it.
    std::string cls = "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"CIM_X\"/></IPARAMVALUE>";
    // The rows with a status are well-formed messages whose content is refused with a CIM error
    // the provider can send back. The rows with 0 cannot be read as a request and give a parse
    // error instead.
    struct Bad {
        std::string body;
        int status;  // 0: parse error
    } bad[] = {
        {call("CreateInstance", cls), CIM_ERR_NOT_SUPPORTED},
        {call("EnumerateInstanceNames", ""), CIM_ERR_INVALID_PARAMETER},
        {call("EnumerateInstanceNames", cls + cls), CIM_ERR_INVALID_PARAMETER},
        {call("EnumerateInstanceNames", cls + "<IPARAMVALUE NAME=\"Bogus\"/>"), CIM_ERR_INVALID_PARAMETER},
        {call("EnumerateInstances", cls + "<IPARAMVALUE NAME=\"DeepInheritance\"><VALUE>maybe</VALUE></IPARAMVALUE>"), CIM_ERR_INVALID_PARAMETER},
        {call("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\"><CLASSNAME NAME=\"CIM_X\"/></IPARAMVALUE>"), CIM_ERR_INVALID_PARAMETER},
        {"<CIM><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"GetInstance\"/></SIMPLEREQ></MESSAGE></CIM>", 0},
        {"<CIM><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><MULTIREQ/></MESSAGE></CIM>", 0},
        {"not xml at all", 0},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.body);
        try {
            CimXml::decodeRequest(b.body);
            ADD_FAILURE() << "accepted";
        } catch (const CIMException& e) {
            // The two handlers pin down the kind of failure: a CIM error must have the status of
            // the row, and a parse error is right only for a row with 0.
            EXPECT_EQ(static_cast<int>(e.getCode()), b.status) << e.getMessage();
        } catch (const CIMXmlParseException&) {
            EXPECT_EQ(b.status, 0);
        }
    }
}

TEST(CimXmlCodec, RefusesValuesXmlCannotCarry) {
    CimXml::Request rq = sampleRequests()[11];
    // U+0001 is not allowed in XML 1.0, not even as a character reference, so there is no way to
    // write it. The hex escape ends before the z, which is not a hex digit.
    rq.inParameters.append(CIMParamValue("Bad", CIMValue(String("a\x01z"))));
    EXPECT_THROW(CimXml::encodeRequest(rq), Exception);

    // A request without a namespace would need an empty LOCALNAMESPACEPATH,
    // which the DTD does not allow; the same holds for an extrinsic call
    // whose target carries no namespace either.
    for (CimXml::Request r : {sampleRequests()[3], sampleRequests()[11]}) {
        SCOPED_TRACE(r.wireMethodName().str());
        // A namespace made of a slash alone has no parts to write.
        r.nameSpace = CIMNamespaceName("/");
        // Clears the namespace on the target as well, so the encoder has nothing to fall back on.
        r.objectName.setNameSpace(CIMNamespaceName());
        try {
            CimXml::encodeRequest(r);
            ADD_FAILURE() << "encoded";
        } catch (const Exception& e) {
            // The message must name the cause, which EXPECT_THROW alone could not check.
            EXPECT_NE(e.getMessage().find("namespace"), PEG_NOT_FOUND) << e.getMessage();
        }
    }
}

TEST(CimXmlCodec, ObjectHeaderIsPercentEncoded) {
    CimXml::Request rq = sampleRequests()[10];
    std::string h = CimXml::cimObjectHeader(rq);
    // Quotes and blanks in the path have to be encoded, since the text goes into an HTTP header.
    EXPECT_EQ(h.find('"'), std::string::npos);
    EXPECT_EQ(h.find(' '), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The slash, the colon and the dot stay readable.
    EXPECT_EQ(h.rfind("root/emc:Symm_ControllerConfigurationService.", 0), 0u) << h;
    // Decoding must give back the full target. The namespace comes from the request and is not
    // part of objectName, so it is added to the expected path.
    CIMObjectPath back(CimXml::percentDecode(h));
    CIMObjectPath expected = rq.objectName;
    expected.setNameSpace(CIMNamespaceName("root/emc"));
    EXPECT_EQ(back, expected);
    rq.op = Operation::EnumerateInstanceNames;
    // For an operation that is not a method call the header names only the namespace, although
    // objectName is still set.
    EXPECT_EQ(CimXml::cimObjectHeader(rq), "root/emc");
}

// Everything we write is valid against the DMTF DTD (both versions).
TEST(CimXmlCodec, MessagesValidateAgainstTheDmtfDtd) {
    // The DTD files are read from the directory of shared cases, so the test depends on that data.
    OM_REQUIRE_SHARED_TEST_DATA(casesDir());
    // The shell finds out whether the tool exists; without it the test is skipped and not failed.
    if (system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a string and
    // not a constant.
    std::string tmpl = (std::filesystem::temp_directory_path() / "cimxml-dtd-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string dir = tmpl;
    std::vector<std::string> files;
    auto save = [&](const std::string& body) {
        std::string f = dir + "/m" + std::to_string(files.size()) + ".xml";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before xmllint reads it. The number of files so far gives each one its own name.
        std::ofstream(f) << body;
        files.push_back(f);
    };
    for (const CimXml::Request& rq : sampleRequests()) save(CimXml::encodeRequest(rq));
    for (const Case& c : loadCases())
        if (unsupportedReason(c).empty()) save(CimXml::encodeRequest(requestFromCase(c)));
    CimXml::Response rs;
    rs.nameSpace = CIMNamespaceName("root/emc");
    rs.instances.append(richInstance());
    rs.names = Array<CIMObjectPath>{volume(), syncPath()};
    CIMInstance withPath = richInstance();
    rs.objects.append(CIMObject(withPath));
    // The same response, holding instances, names and objects, is written for each operation.
    // Content that does not belong to the operation would make the file invalid.
    for (Operation op : {Operation::GetInstance, Operation::EnumerateInstances, Operation::EnumerateInstanceNames,
                         Operation::Associators, Operation::AssociatorNames, Operation::References,
                         Operation::ReferenceNames, Operation::ModifyInstance, Operation::DeleteInstance}) {
        rs.op = op;
        save(CimXml::encodeResponse(rs));
    }
    rs.op = Operation::InvokeMethod;
    rs.methodName = "AddMembers";
    rs.hasReturnValue = true;
    rs.returnValue = CIMValue(Uint32(4096));
    // The parameters of AddMembers serve as out parameters here, which brings the null, empty and
    // untyped forms into a response as well.
    rs.outParameters = sampleRequests()[10].inParameters;
    save(CimXml::encodeResponse(rs));
    // The return value and out parameters are still set. The DTD allows a method response to hold
    // either an error or values, so the encoder has to write the error alone.
    rs.isError = true;
    rs.errorDescription = "failed <badly> & \"loudly\"";
    save(CimXml::encodeResponse(rs));

    for (const char* dtd : {"DSP0203_2.4.0.dtd", "DSP0203_2.3.1.dtd"}) {
        // The messages are checked against the DTD given on the command line. One run takes the
        // whole list, and its exit status is non-zero if a file fails.
        std::string cmd = "xmllint --noout --dtdvalid " + casesDir() + "/" + dtd;
        for (const std::string& f : files) cmd += " " + f;
        cmd += " 2>" + dir + "/errors.txt";
        int rc = system(cmd.c_str());
        std::ifstream err(dir + "/errors.txt");
        std::stringstream es;
        es << err.rdbuf();
        // EXPECT lets the loop go on, so the second DTD is tried and the files below are removed
        // even after a failure. The output is cut to 4000 characters to keep the report readable.
        EXPECT_EQ(rc, 0) << dtd << "\n" << es.str().substr(0, 4000);
    }
    // The directory has to be empty before rmdir can remove it, so the messages and the error
    // output go first.
    for (const std::string& f : files) unlink(f.c_str());
    unlink((dir + "/errors.txt").c_str());
    rmdir(dir.c_str());
}

}  // namespace
