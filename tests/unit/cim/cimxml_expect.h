// Comparison of decoded results with the outcomes pywbem recorded.
#pragma once

#include "cimxml_support.h"

#include <gtest/gtest.h>

namespace cimtest {

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which a plain char above 0x7f may become.
inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Declared ahead because expectValue calls both for references and embedded instances, and
// expectInstance calls expectValue again for each property.
inline void expectPath(const json& expected, const CIMObjectPath& got, bool fullPath, const std::string& where);
inline void expectInstance(const json& expected, const CIMInstance& got, bool checkPath, const std::string& where);

// An embedded instance (the CIM-XML text of an INSTANCE) as an instance.
inline CIMInstance embeddedInstance(const std::string& text) {
    // The text is wrapped in a complete GetInstance response so that the ordinary decoder can read
    // it. It is inserted as it stands, so it must already be a well-formed INSTANCE element.
    std::string body = "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
                       "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"GetInstance\"><IRETURNVALUE>" +
                       text + "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
    return CimXml::decodeResponse(body, CimXml::Operation::GetInstance, "GetInstance").instances[0];
}

// Expected pywbem value (JSON) against our value: numbers and text by text
// form and type, datetimes in normal form, references as paths, embedded
// instances as instances.
inline void expectValue(const json& expected, const CIMValue& got, const std::string& where) {
    // The order of the branches counts: null first, then the recorded pywbem objects and typed
    // numbers, which are told apart by their content, and only then arrays and plain JSON values.
    if (expected.is_null()) {
        EXPECT_TRUE(got.isNull()) << where;
        return;
    }
    if (isObject(expected, "CIMDateTime")) {
        EXPECT_EQ(got.getType(), CIMTYPE_DATETIME) << where;
        // Both sides are normalised, so two spellings with the same normal form are equal.
        EXPECT_EQ(normalDatetime(got.toString().str()), normalDatetime(expected["dtarg"].get<std::string>())) << where;
        return;
    }
    if (isObject(expected, "CIMInstanceName") || isObject(expected, "CIMClassName")) {
        // A failed ASSERT returns from this function only; the caller goes on with its next value.
        ASSERT_EQ(got.getType(), CIMTYPE_REFERENCE) << where;
        ASSERT_FALSE(got.isArray()) << where;
        CIMObjectPath p;
        got.get(p);
        // The full comparison is asked for only when the recording has a namespace. Without one,
        // expectPath requires the host to be empty.
        expectPath(expected, p, !optString(expected, "namespace").empty(), where);
        return;
    }
    if (isObject(expected, "CIMInstance")) {
        ASSERT_TRUE(got.getType() == CIMTYPE_INSTANCE || got.getType() == CIMTYPE_OBJECT) << where;
        String text;
        got.get(text);
        CIMInstance inst;
        try {
            // An exception here becomes a failure that names the place, and the remaining values
            // are still compared.
            inst = embeddedInstance(text.str());
        } catch (const Exception& e) {
            ADD_FAILURE() << where << ": embedded instance does not decode: " << e.getMessage();
            return;
        }
        expectInstance(expected, inst, false, where);
        return;
    }
    CIMValue typed;
    // A number recorded with its CIM type is compared by text and type; a bare JSON number falls
    // through to the end, where only the text counts.
    if (typedNumber(expected, typed)) {
        EXPECT_EQ(got.toString(), typed.toString()) << where;
        EXPECT_EQ(got.getType(), typed.getType()) << where;
        return;
    }
    if (expected.is_array()) {
        ASSERT_TRUE(got.isArray()) << where;
        // The sizes must agree before the loop, which indexes our array by the recorded one's
        // positions.
        ASSERT_EQ(got.getArraySize(), expected.size()) << where;
        for (size_t i = 0; i < expected.size(); ++i) {
            const json& e = expected[i];
            // Strings are taken raw because dump() would add quotes, booleans become TRUE or
            // FALSE, and the rest use their JSON text, so 5 gives "5".
            std::string text = e.is_string() ? e.get<std::string>() : e.is_boolean() ? (e.get<bool>() ? "TRUE" : "FALSE") : e.dump();
            EXPECT_EQ(got.elementText(static_cast<Uint32>(i)).str(), text) << where << "[" << i << "]";
        }
        return;
    }
    if (expected.is_boolean()) {
        EXPECT_EQ(got.getType(), CIMTYPE_BOOLEAN) << where;
        EXPECT_EQ(got.toString().str(), expected.get<bool>() ? "TRUE" : "FALSE") << where;
    } else if (expected.is_string()) {
        EXPECT_EQ(got.toString().str(), expected.get<std::string>()) << where;
    } else if (expected.is_number()) {
        EXPECT_EQ(got.toString().str(), expected.dump()) << where;
    } else {
        // A recorded kind that no branch knows fails the test instead of passing unchecked.
        ADD_FAILURE() << where << ": unsupported expected value " << expected.dump();
    }
}

// Keys compare by name without regard to case (the recordings vary it).
inline void expectPath(const json& expected, const CIMObjectPath& got, bool fullPath, const std::string& where) {
    EXPECT_TRUE(String::equalNoCase(got.getClassName().getString(), String(expected["classname"].get<std::string>())))
        << where << " class " << got.getClassName().getString();
    // A class path has no keys, and its host and namespace are not compared.
    if (isObject(expected, "CIMClassName")) {
        EXPECT_EQ(got.getKeyBindings().size(), 0u) << where;
        return;
    }
    if (fullPath) {
        if (!optString(expected, "host").empty()) {
            EXPECT_EQ(got.getHost().str(), optString(expected, "host")) << where;
        }
        if (!optString(expected, "namespace").empty()) {
            // The recorded namespace also goes through CIMNamespaceName, so both sides are
            // compared in the form that class gives them.
            EXPECT_EQ(got.getNameSpace().getString().str(), CIMNamespaceName(optString(expected, "namespace")).getString().str()) << where;
        }
    } else {
        EXPECT_TRUE(got.getHost().empty()) << where;
    }
    // The conditional yields a temporary, which lives as long as this const reference.
    const json& kb = expected.contains("keybindings") ? expected["keybindings"] : json::object();
    // The lookup below goes only through the recorded keys, so it is this count that catches an
    // extra key in our path.
    ASSERT_EQ(got.getKeyBindings().size(), kb.size()) << where << " " << got.toString();
    for (auto it = kb.begin(); it != kb.end(); ++it) {
        const CIMKeyBinding* found = nullptr;
        for (const CIMKeyBinding& k : got.getKeyBindings())
            if (lower(k.getName().getString().str()) == lower(it.key())) found = &k;
        ASSERT_NE(found, nullptr) << where << " key " << it.key();
        // A nested path is a reference key: its value is the path as text, which is parsed and
        // compared by the same rules, without host.
        if (it.value().is_object() && it.value().contains("classname")) {
            ASSERT_EQ(found->getType(), CIMKeyBinding::REFERENCE) << where;
            expectPath(it.value(), CIMObjectPath(found->getValue()), false, where + "/" + it.key());
        } else if (it.value().is_string()) {
            EXPECT_EQ(found->getValue().str(), it.value().get<std::string>()) << where;
        } else {
            EXPECT_EQ(found->getValue().str(), it.value().dump()) << where;
        }
    }
}

inline void expectInstance(const json& expected, const CIMInstance& got, bool checkPath, const std::string& where) {
    // The class name must match in case here, unlike in expectPath.
    EXPECT_EQ(got.getClassName().getString().str(), expected["classname"].get<std::string>()) << where;
    const json& props = expected.contains("properties") ? expected["properties"] : json::object();
    // A wrong count does not stop the comparison, so the loop can still name the property that is
    // missing.
    EXPECT_EQ(got.getPropertyCount(), props.size()) << where;
    for (auto it = props.begin(); it != props.end(); ++it) {
        // pywbem's property dictionary ignores case (the recordings vary it).
        Uint32 i = PEG_NOT_FOUND;
        for (Uint32 k = 0; k < got.getPropertyCount(); ++k)
            if (got.getProperty(k).getName() == CIMName(it.key())) i = k;
        ASSERT_NE(i, PEG_NOT_FOUND) << where << " property " << it.key();
        // A property is recorded either as a CIMProperty with value and type or as the bare value.
        // Only the first form can state a type, and an empty one skips the type check.
        const bool wrapped = isObject(it.value(), "CIMProperty");
        expectValue(wrapped ? it.value()["value"] : it.value(), got.getProperty(i).getValue(), where + "." + it.key());
        std::string type = wrapped ? optString(it.value(), "type") : std::string();
        if (!type.empty()) {
            EXPECT_STREQ(cimTypeToString(got.getProperty(i).getType()), type.c_str()) << where << "." << it.key();
        }
    }
    if (checkPath && expected.contains("path")) expectPath(expected["path"], got.getPath(), false, where + " path");
}

// Picks the comparison by the operation that was decoded. A recording without a result has nothing
// to compare and passes here.
inline void expectResult(const Case& c, const CimXml::Response& rs) {
    const json& pr = c.j["pywbem_response"];
    if (!pr.contains("result")) return;
    const json& result = pr["result"];
    std::string where = c.file + ":" + c.name();
    switch (rs.op) {
    case CimXml::Operation::GetInstance:
        ASSERT_EQ(rs.instances.size(), 1u) << where;
        expectInstance(result, rs.instances[0], false, where);
        break;
    case CimXml::Operation::EnumerateInstances:
        // Instances are paired by position, so the decoder must keep the order of the response.
        ASSERT_EQ(rs.instances.size(), result.size()) << where;
        for (size_t i = 0; i < result.size(); ++i) expectInstance(result[i], rs.instances[static_cast<Uint32>(i)], true, where);
        break;
    case CimXml::Operation::EnumerateInstanceNames:
    case CimXml::Operation::AssociatorNames:
    case CimXml::Operation::ReferenceNames: {
        // Associator and reference names are compared with the recorded host and namespace; names
        // from EnumerateInstanceNames must have no host.
        bool full = rs.op != CimXml::Operation::EnumerateInstanceNames;
        ASSERT_EQ(rs.names.size(), result.size()) << where;
        for (size_t i = 0; i < result.size(); ++i) expectPath(result[i], rs.names[static_cast<Uint32>(i)], full, where);
        break;
    }
    case CimXml::Operation::InvokeMethod: {
        ASSERT_TRUE(rs.hasReturnValue) << where;
        // The recorded result is a pair: the return value first, then the output parameters by
        // name.
        expectValue(result[0], rs.returnValue, where + " return value");
        const json& outs = result[1];
        EXPECT_EQ(rs.outParameters.size(), outs.size()) << where;
        for (auto it = outs.begin(); it != outs.end(); ++it) {
            const CIMParamValue* found = nullptr;
            // Parameter names must match exactly, case included, unlike keys and properties.
            for (const CIMParamValue& p : rs.outParameters)
                if (p.getParameterName().str() == it.key()) found = &p;
            ASSERT_NE(found, nullptr) << where << " out " << it.key();
            expectValue(it.value(), found->getValue(), where + " out " + it.key());
        }
        break;
    }
    case CimXml::Operation::Associators:
    case CimXml::Operation::References:
        ASSERT_EQ(rs.objects.size(), result.size()) << where;
        for (size_t i = 0; i < result.size(); ++i) {
            const CIMObject& o = rs.objects[static_cast<Uint32>(i)];
            expectInstance(result[i], o.instance(), false, where);
            // The path is compared here, not through expectInstance, because that would compare it
            // without host and namespace.
            if (result[i].contains("path") && !result[i]["path"].is_null())
                expectPath(result[i]["path"], o.getPath(), true, where + " path");
        }
        break;
    // Other operations have no comparison, so their results are not checked here.
    default: break;
    }
}

}  // namespace cimtest
