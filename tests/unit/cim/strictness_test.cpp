// What the codec refuses and what it keeps exactly: characters XML cannot
// carry and text that is not UTF-8 (both directions), the shortest real
// texts, status codes the library does not know, names by the DSP0004 rule,
// and answers with very many keys (in linear time, within the time-out).
#include <cim/Pegasus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace Pegasus;
using CimXml::Operation;

namespace {

// The inner text goes in as it stands, with no escaping and no check that it is well formed, so
// callers must pass finished XML. The fixed head with its versions stays valid, which leaves the
// inner part as the one thing that can make the decoder refuse an answer.
std::string wrapStrictRsp(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>" +
           inner + "</SIMPLERSP></MESSAGE></CIM>";
}

// A GetInstance answer whose one string property holds `text` as written.
std::string answerWithText(const std::string& text) {
    // Nothing is escaped here, so a caller can put raw control bytes, broken UTF-8 or a reference
    // such as "&#x1;" in front of the decoder. Escaping the ampersand would turn that reference
    // into harmless plain text.
    return wrapStrictRsp("<IMETHODRESPONSE NAME=\"GetInstance\"><IRETURNVALUE><INSTANCE CLASSNAME=\"C\">"
                   "<PROPERTY NAME=\"P\" TYPE=\"string\"><VALUE>" +
                   text + "</VALUE></PROPERTY></INSTANCE></IRETURNVALUE></IMETHODRESPONSE>");
}

// Sixteen bytes are enough for any 32-bit value: three for "&#x", at most eight hex digits, the
// semicolon and the final NUL. 0xFFFE gives "&#xFFFE;".
std::string hexRef(unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#x%X;", cp);
    return buf;
}

// Encodes by hand and without checks, so that code points XML forbids can be written too. There is
// no four-byte form, so cp must not exceed 0xFFFF. For example, 0xFFFE takes the last branch and
// gives EF BF BE.
std::string utf8(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The text travels as the value of a string parameter, and all the rest of the request is
// constant, so a refusal must come from the text. The tests call this inside EXPECT_THROW, so a
// throw while the String is built would count as well as one from the encoder.
CimXml::Request methodWithText(const std::string& text) {
    CimXml::Request rq;
    rq.op = Operation::InvokeMethod;
    rq.nameSpace = "root/emc";
    rq.objectName = CIMObjectPath(String(), CIMNamespaceName(), "Symm_ControllerConfigurationService");
    rq.methodName = "AddMembers";
    rq.inParameters.append(CIMParamValue("Text", CIMValue(String(text))));
    return rq;
}

// Gives 30 values: the 31 controls from 0x1 to 0x1F without tab, line feed and carriage return,
// plus the two noncharacters. Zero is left out and tested separately as a reference, and
// surrogates are covered by raw bytes in the UTF-8 test.
std::vector<unsigned> forbiddenCodePoints() {
    std::vector<unsigned> v;
    for (unsigned c = 0x1; c <= 0x1F; ++c)
        if (c != 0x9 && c != 0xA && c != 0xD) v.push_back(c);
    v.push_back(0xFFFE);
    v.push_back(0xFFFF);
    return v;
}

// Each code point is tried as raw bytes, as a hexadecimal reference and as a decimal one: for 1
// these are the byte 01, "&#x1;" and "&#1;". A check of the raw bytes alone would let both
// references through. The encoder is given the raw form only, because a reference in its input is
// just ordinary characters to be escaped.
TEST(CimXmlStrictness, ForbiddenCharactersMakeTheAnswerMalformed) {
    for (unsigned cp : forbiddenCodePoints()) {
        SCOPED_TRACE(cp);
        for (const std::string& written : {utf8(cp), hexRef(cp), "&#" + std::to_string(cp) + ";"}) {
            EXPECT_THROW(CimXml::decodeResponse(answerWithText("a" + written + "z"), Operation::GetInstance, "GetInstance"),
                         CIMXmlParseException);
        }
        // The encoder refuses the same text.
        EXPECT_THROW(CimXml::encodeRequest(methodWithText("a" + utf8(cp) + "z")), Exception);
    }
    // NUL as a reference (it would cut a key short).
    EXPECT_THROW(CimXml::decodeResponse(answerWithText("a&#0;z"), Operation::GetInstance, "GetInstance"),
                 CIMXmlParseException);
}

TEST(CimXmlStrictness, TextThatIsNotUtf8IsRefusedBothWays) {
    // In order: a byte UTF-8 never uses, a lead byte without its continuation, a slash in overlong
    // two-byte and three-byte form, the surrogate U+D800, U+110000 just above the last code point,
    // and a continuation byte with no lead.
    const char* bad[] = {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80z"};
    for (const char* b : bad) {
        SCOPED_TRACE(testing::PrintToString(std::string(b)));
        EXPECT_THROW(CimXml::decodeResponse(answerWithText(b), Operation::GetInstance, "GetInstance"),
                     CIMXmlParseException);
        EXPECT_THROW(CimXml::encodeRequest(methodWithText(b)), Exception);
        // A name must be valid text too.
        EXPECT_FALSE(CIMName::legal(String(std::string("Symm_") + b + "Volume")));
    }
}

// An answer checked piece by piece as it arrives: however the pieces fall,
// the checked part ends where the whole check finds the first fault (or at
// the end), and the decoder given it judges the answer as it would unchecked.
TEST(CimXmlStrictness, TextCheckedInPiecesStopsWhereTheWholeCheckDoes) {
    // The first text has characters of two, three and four bytes, which a piece boundary can
    // split. The others hold a forbidden control, an invalid byte, a four-byte character cut
    // short, a reference to a forbidden character, the three permitted controls, and U+FFFE.
    const std::string texts[] = {
        "K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x98\x80 end", "a\x01z", "a\xffz", "cut \xf0\x9f\x98", "&#x1;", "tab\tlf\ncr\r",
        "\xef\xbf\xbe"};
    for (const std::string& t : texts) {
        const std::string body = answerWithText(t);
        // One call over the complete body gives the position that every run in pieces below has to
        // reach.
        const size_t whole = CimXml::checkedLength(body.data(), body.size(), 0);
        bool refused = false;
        try {
            CimXml::decodeResponse(body, Operation::GetInstance, "GetInstance");
        } catch (const CIMXmlParseException&) {
            refused = true;
        }
        // A UTF-8 character has at most four bytes, so pieces of one, two or three bytes are
        // certain to split a four-byte one somewhere. Larger pieces move the boundaries to other
        // places.
        for (size_t piece = 1; piece <= 5; ++piece) {
            SCOPED_TRACE(testing::PrintToString(t) + " in pieces of " + std::to_string(piece));
            size_t checked = 0;
            // got is the total received so far, not the size of the latest piece. The minimum
            // clamps the last step: a body of 10 bytes in pieces of 4 gives 4, 8 and 10. The loop
            // has no condition of its own and ends at the break, after the full length has been
            // checked.
            for (size_t got = std::min(piece, body.size());; got = std::min(got + piece, body.size())) {
                // The earlier result is passed back in as the starting point, so each call carries
                // on where the last one stopped.
                checked = CimXml::checkedLength(body.data(), got, checked);
                // At most, not equal: the result may lag behind got while the rest of a split
                // character is still to come. It must never run past the bytes received or past
                // the first fault.
                ASSERT_LE(checked, std::min(got, whole));
                if (got == body.size()) break;
            }
            EXPECT_EQ(checked, whole);
            // This overload takes a writable buffer, so each piece size decodes its own copy and
            // body stays intact for the next run.
            std::vector<char> buf(body.begin(), body.end());
            bool refusedChecked = false;
            try {
                CimXml::decodeResponse(buf.data(), buf.size(), Operation::GetInstance, "GetInstance", nullptr, checked);
            } catch (const CIMXmlParseException&) {
                refusedChecked = true;
            }
            // The two verdicts are compared, rather than a throw being expected, because the list
            // mixes texts the decoder takes with texts it refuses.
            EXPECT_EQ(refusedChecked, refused);
        }
    }
}

// An XML reader turns a literal CR or CRLF into a single line feed, and literal tabs and line
// breaks inside an attribute into spaces. Text copied out plainly would therefore come back
// changed, so element content and attributes are both tested.
TEST(CimXmlStrictness, TabLineBreaksAndNonAsciiRoundTrip) {
    const std::string texts[] = {"a\tb", "line\nnext", "cr\rhere", "crlf\r\nboth", "K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x98\x80",
                                 "<&>\"'", " lead and trail "};
    for (const std::string& t : texts) {
        SCOPED_TRACE(testing::PrintToString(t));
        CimXml::Response rs;
        rs.op = Operation::InvokeMethod;
        rs.methodName = "AddMembers";
        rs.hasReturnValue = true;
        rs.returnValue = CIMValue(String(t));
        rs.outParameters.append(CIMParamValue("Out", CIMValue(String(t))));
        CimXml::Response back = CimXml::decodeResponse(CimXml::encodeResponse(rs), Operation::InvokeMethod, "AddMembers");
        EXPECT_EQ(back.returnValue.toString().str(), t);
        ASSERT_EQ(back.outParameters.size(), 1u);
        EXPECT_EQ(back.outParameters[0].getValue().toString().str(), t);
        // Attributes too (an error description).
        rs.isError = true;
        rs.errorDescription = String(t);
        // With isError set, the decoder reports the answer by throwing, and the description must
        // come back as the exact message. Returning normally is the failure.
        try {
            CimXml::decodeResponse(CimXml::encodeResponse(rs), Operation::InvokeMethod, "AddMembers");
            ADD_FAILURE();
        } catch (const CIMException& e) {
            EXPECT_EQ(e.getMessage().str(), t);
        }
    }
}

// The values include the largest finite Real32 and the smallest positive Real32 and Real64, where
// rounding slips show first. The float nearest to -32.1 is about -32.0999985, and printing nine
// digits would show that instead of "-32.1".
TEST(CimXmlStrictness, RealsPrintAsTheShortestTextThatReadsBack) {
    struct R32 {
        Real32 v;
        const char* text;
    } r32[] = {{-32.1f, "-32.1"}, {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"}, {0.1f, "0.1"}, {100.0f, "100"}};
    for (const R32& r : r32) {
        SCOPED_TRACE(r.text);
        CIMValue v(r.v);
        EXPECT_EQ(v.toString().str(), r.text);
        CIMValue back = CIMValue::fromText(CIMTYPE_REAL32, v.toString());
        Real32 x = 0;
        back.get(x);
        // Exact equality is intended: the short text has to pick out the very same float, not a
        // near one.
        EXPECT_EQ(x, r.v);
    }
    struct R64 {
        Real64 v;
        const char* text;
    } r64[] = {{0.1, "0.1"}, {1e308, "1e+308"}, {-2.5, "-2.5"}, {5e-324, "5e-324"}};
    for (const R64& r : r64) {
        SCOPED_TRACE(r.text);
        CIMValue v(r.v);
        EXPECT_EQ(v.toString().str(), r.text);
        Real64 x = 0;
        CIMValue::fromText(CIMTYPE_REAL64, v.toString()).get(x);
        EXPECT_EQ(x, r.v);
    }
    // Through the wire as well.
    CimXml::Response rs;
    rs.op = Operation::InvokeMethod;
    rs.methodName = "M";
    rs.hasReturnValue = true;
    rs.returnValue = CIMValue(Real32(-32.1f));
    std::string body = CimXml::encodeResponse(rs);
    // The angle brackets make sure that -32.1 is the whole element text and not the start of a
    // longer number such as -32.0999985 or -32.10.
    EXPECT_NE(body.find(">-32.1<"), std::string::npos) << body;
    Real32 x = 0;
    CimXml::decodeResponse(body, Operation::InvokeMethod, "M").returnValue.get(x);
    EXPECT_EQ(x, -32.1f);
    // Too large for the type is refused; too small reads as zero.
    CIMValue out;
    // The largest Real32 is about 3.4028235e38 and the largest Real64 about 1.798e308, so both
    // texts lie just outside their type.
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_REAL32, "3.5e38", out));
    EXPECT_FALSE(CIMValue::parseElement(CIMTYPE_REAL64, "1e309", out));
    ASSERT_TRUE(CIMValue::parseElement(CIMTYPE_REAL32, "1e-50", out));
    // x still holds -32.1 from the wire check, so the zero can only come from this call.
    out.get(x);
    EXPECT_EQ(x, 0.0f);
}

TEST(CimXmlStrictness, UnknownStatusCodesKeepTheirNumber) {
    // 4000000000 fits Uint32 but is above 2147483647, so reading the code as a signed 32-bit
    // number would lose it. The ERROR element has no description, so the number in the message has
    // to come from the code itself.
    for (Uint32 code : {34u, 99u, 4000000000u}) {
        SCOPED_TRACE(code);
        std::string body =
            wrapStrictRsp("<IMETHODRESPONSE NAME=\"GetInstance\"><ERROR CODE=\"" + std::to_string(code) + "\"/></IMETHODRESPONSE>");
        try {
            CimXml::decodeResponse(body, Operation::GetInstance, "GetInstance");
            ADD_FAILURE();
        } catch (const CIMException& e) {
            EXPECT_EQ(static_cast<Uint32>(e.getCode()), code);
            EXPECT_NE(e.getMessage().find(String(std::to_string(code))), PEG_NOT_FOUND) << e.getMessage();
        }
    }
    EXPECT_EQ(cimStatusCodeToString(static_cast<CIMStatusCode>(34)).str(), "CIM_ERR_34: Unknown status code");
}

// Digits may follow but not lead, and the empty name is refused. Non-ASCII letters count as legal
// up to U+FFEF, so U+FFF0 is the first code point past the range.
TEST(CimXmlStrictness, NamesFollowTheDsp0004Rule) {
    struct N {
        std::string name;
        bool legal;
    } names[] = {{"Symm_StorageVolume", true}, {"_x1", true}, {"1x", false}, {"a-b", false}, {"", false},
                 {"K\xc3\xb6ln", true}, {"\xc3\xa9t\xc3\xa9", true}, {"x\xef\xbf\xb0", false} /* U+FFF0 */,
                 {"Symm_\xffVolume", false}, {"a b", false}};
    for (const N& n : names) EXPECT_EQ(CIMName::legal(String(n.name)), n.legal) << testing::PrintToString(n.name);
}

// The names K0 to K(n-1) are all different, so the result is a valid answer with one instance
// name. The "@" marks where the keys go, and the template must hold no other. An entry with a
// five-digit index takes 61 characters, so reserving 64 for each avoids regrowth.
std::string manyKeys(size_t n) {
    std::string s = wrapStrictRsp("<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\"><IRETURNVALUE><INSTANCENAME CLASSNAME=\"C\">@"
                            "</INSTANCENAME></IRETURNVALUE></IMETHODRESPONSE>");
    std::string keys;
    keys.reserve(n * 64);
    for (size_t i = 0; i < n; ++i)
        keys += "<KEYBINDING NAME=\"K" + std::to_string(i) + "\"><KEYVALUE>v</KEYVALUE></KEYBINDING>";
    s.replace(s.find('@'), 1, keys);
    return s;
}

TEST(CimXmlStrictness, HundredThousandKeysDecodeQuicklyAndWithinTheTimeOut) {
    std::string body = manyKeys(100000);
    // The clock starts after the body is built, so only decoding is measured.
    auto t0 = std::chrono::steady_clock::now();
    CimXml::Response rs = CimXml::decodeResponse(body, Operation::EnumerateInstanceNames, "EnumerateInstanceNames");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(rs.names.size(), 1u);
    EXPECT_EQ(rs.names[0].getKeyBindings().size(), 100000u);
    // A quadratic check took many seconds here; the bound leaves room for
    // a loaded machine and the sanitizers.
    EXPECT_LT(seconds, 5.0);

    // A repeated key among them is still found.
    std::string dup = body;
    // The search text is exactly 13 characters long. The last key is renamed to k12345, which
    // repeats K12345 only if names are compared without regard to case, so this tests that rule
    // along with the search for duplicates.
    dup.replace(dup.find("NAME=\"K99999\""), 13, "NAME=\"k12345\"");
    EXPECT_THROW(CimXml::decodeResponse(dup, Operation::EnumerateInstanceNames, "EnumerateInstanceNames"),
                 CIMXmlParseException);

    // Decoding stops at the deadline.
    std::vector<char> buf(body.begin(), body.end());
    // The deadline has already passed when decoding starts, so the outcome does not depend on the
    // speed of the machine.
    auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    try {
        CimXml::decodeResponse(buf.data(), buf.size(), Operation::EnumerateInstanceNames, "EnumerateInstanceNames", &past);
        ADD_FAILURE() << "decoded past the deadline";
    } catch (const ConnectionTimeoutException& e) {
        EXPECT_NE(e.getMessage().find("timed out"), PEG_NOT_FOUND);
        EXPECT_EQ(e.getMessage().find("HTTP"), PEG_NOT_FOUND);
    }
}

TEST(CimXmlStrictness, ProviderSideRefusesForbiddenReferencesAndUnknownVersions) {
    // The third argument becomes the text of the key value, despite its name; the class is always
    // C. It is inserted unescaped, so references reach the decoder as references.
    auto request = [](const std::string& cimVersion, const std::string& protocol, const std::string& cls) {
        return "<?xml version=\"1.0\"?><CIM CIMVERSION=\"" + cimVersion + "\" DTDVERSION=\"2.0\"><MESSAGE ID=\"7\" PROTOCOLVERSION=\"" +
               protocol + "\"><SIMPLEREQ><IMETHODCALL NAME=\"GetInstance\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/>"
               "</LOCALNAMESPACEPATH><IPARAMVALUE NAME=\"InstanceName\"><INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"K\">"
               "<KEYVALUE>" + cls + "</KEYVALUE></KEYBINDING></INSTANCENAME></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    };
    // The same request with ordinary values must pass first, which shows that the refusals below
    // come from the one part that was changed.
    EXPECT_NO_THROW(CimXml::decodeRequest(request("2.0", "1.0", "x")));
    EXPECT_THROW(CimXml::decodeRequest(request("2.0", "1.0", "x&#0;y")), CIMXmlParseException);
    EXPECT_THROW(CimXml::decodeRequest(request("2.0", "1.0", "x&#1;y")), CIMXmlParseException);
    struct V {
        const char* cim;
        const char* protocol;
        const char* cimError;
    } versions[] = {{"3.0", "1.0", "unsupported-cim-version"}, {"2.0", "2.0", "unsupported-protocol-version"},
                    {"x", "1.0", "unsupported-cim-version"}};
    // A version that is no number, such as "x", must be reported as an unsupported CIM version and
    // not as a general parse failure. cimError() is compared by its characters, not by pointer.
    for (const V& v : versions) {
        try {
            CimXml::decodeRequest(request(v.cim, v.protocol, "x"));
            ADD_FAILURE() << v.cim << " " << v.protocol;
        } catch (const CimXml::UnsupportedVersionException& e) {
            EXPECT_STREQ(e.cimError(), v.cimError);
        }
    }
}

// DSP0004: a reference used as a key names an instance. A class in its
// place makes an answer malformed and a request invalid, at any depth of
// nesting; an instance (by name, local path or full path) is taken.
TEST(CimXmlStrictness, KeyReferencesNameInstancesNotClasses) {
    const std::string inst = "<INSTANCENAME CLASSNAME=\"Org\"><KEYBINDING NAME=\"Id\"><KEYVALUE>a</KEYVALUE></KEYBINDING></INSTANCENAME>";
    const std::string local = "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/></LOCALNAMESPACEPATH>";
    const std::string full = "<NAMESPACEPATH><HOST>h</HOST>" + local + "</NAMESPACEPATH>";
    const std::string cls = "<CLASSNAME NAME=\"Org\"/>";
    // Makes an instance name whose single key, Owner, is the given reference. The result is itself
    // a valid reference, so calls can be nested to any depth.
    auto keyed = [](const std::string& ref) {
        return "<INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"Owner\"><VALUE.REFERENCE>" + ref +
               "</VALUE.REFERENCE></KEYBINDING></INSTANCENAME>";
    };
    struct Case {
        std::string ref;
        bool taken;
    } cases[] = {
        {cls, false},
        {"<LOCALCLASSPATH>" + local + cls + "</LOCALCLASSPATH>", false},
        {"<CLASSPATH>" + full + cls + "</CLASSPATH>", false},
        {keyed(cls), false},  // a class two levels down
        {inst, true},
        {"<LOCALINSTANCEPATH>" + local + inst + "</LOCALINSTANCEPATH>", true},
        {"<INSTANCEPATH>" + full + inst + "</INSTANCEPATH>", true},
        {keyed(inst), true},
    };
    // The loop wraps each reference in keyed() once more, so a plain class sits one level down and
    // keyed(cls) two. The same wrapped name is used in an answer and in a request, which holds
    // both decoders to one rule.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        std::string answer = wrapStrictRsp("<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\"><IRETURNVALUE>" + keyed(c.ref) +
                                     "</IRETURNVALUE></IMETHODRESPONSE>");
        std::string request =
            "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\">"
            "<SIMPLEREQ><IMETHODCALL NAME=\"GetInstance\">" + local + "<IPARAMVALUE NAME=\"InstanceName\">" + keyed(c.ref) +
            "</IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
        if (c.taken) {
            // Declared outside the macro because the checks after it still need the decoded names.
            CimXml::Response rs;
            ASSERT_NO_THROW(rs = CimXml::decodeResponse(answer, Operation::EnumerateInstanceNames, "EnumerateInstanceNames"));
            ASSERT_EQ(rs.names.size(), 1u);
            EXPECT_EQ(rs.names[0].getKeyBindings()[0].getType(), CIMKeyBinding::REFERENCE);
            EXPECT_NO_THROW(CimXml::decodeRequest(request));
        } else {
            // Caught by hand rather than with EXPECT_THROW, because the message is checked too:
            // another parse fault in the same answer would throw the same type.
            try {
                CimXml::decodeResponse(answer, Operation::EnumerateInstanceNames, "EnumerateInstanceNames");
                ADD_FAILURE() << "a class taken as a key";
            } catch (const CIMXmlParseException& e) {
                EXPECT_NE(e.getMessage().find("names a class"), PEG_NOT_FOUND) << e.getMessage();
            }
            // The provider answers such a request with an error.
            try {
                CimXml::decodeRequest(request);
                ADD_FAILURE() << "a class taken as a key in a request";
            } catch (const CIMException& e) {
                EXPECT_EQ(e.getCode(), CIM_ERR_INVALID_PARAMETER);
                EXPECT_NE(e.getMessage().find("names a class"), PEG_NOT_FOUND) << e.getMessage();
            }
        }
    }
}

// A CIM-XML answer says so in its Content-Type (DSP0200): application/xml
// or text/xml, in any case, with or without parameters; nothing else,
// however much of "xml" it holds.
TEST(CimXmlStrictness, OnlyXmlMediaTypesAreCimXml) {
    // Blanks around the type and before the semicolon are tolerated, but not inside the type, as
    // in "application/ xml". The near misses would get past a search for "xml" or a comparison of
    // the beginning only, and in "text/plain; note=xml" the word is merely a parameter.
    struct Case {
        const char* type;
        bool xml;
    } cases[] = {
        {"application/xml", true},        {"text/xml", true},
        {"TEXT/XML; charset=\"utf-8\"", true}, {" application/xml ;charset=utf-8", true},
        {"", false},                      {"xml", false},
        {"text/html", false},             {"application/xhtml+xml", false},
        {"image/svg+xml", false},         {"text/xml-external-parsed-entity", false},
        {"application/xmlfoo", false},    {"application/ xml", false},
        {"text/plain; note=xml", false},  {"application/json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CimXml::isXmlMediaType(c.type), c.xml) << "[" << c.type << "]";
}

TEST(CimXmlStrictness, ServerTextsInExceptionsAreMaskedAndCut) {
    // The phrase is 410 bytes long and holds a control byte, a terminal escape sequence and a byte
    // that is not UTF-8. The result must lose the control characters, stay within 140 and be valid
    // text, yet still show the status and the readable start.
    CIMClientHTTPErrorException e(500, String("Bad\x01\x1b[31m\xff" + std::string(400, 'x')), "detail\n");
    EXPECT_EQ(e.getReasonPhrase().find('\x01'), PEG_NOT_FOUND);
    EXPECT_EQ(e.getReasonPhrase().find('\x1b'), PEG_NOT_FOUND);
    EXPECT_LE(e.getReasonPhrase().size(), 140u);
    EXPECT_TRUE(CimXml::validText(e.getMessage().str()));
    EXPECT_NE(e.getMessage().find("HTTP Error (500 Bad"), PEG_NOT_FOUND) << e.getMessage();
}

// A valid value is set first, so that the last check can show the refused call left it unchanged.
TEST(CimClientSettings, ZeroTimeOutIsRefused) {
    CIMClient c;
    c.setTimeout(1500);
    EXPECT_THROW(c.setTimeout(0), Exception);
    EXPECT_EQ(c.getTimeout(), 1500u);
}

}  // namespace
