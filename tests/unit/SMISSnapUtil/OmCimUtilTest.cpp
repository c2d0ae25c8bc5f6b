// OmCimUtil without a provider: the failure convention, return-code texts,
// method reflection, the text converters, the value helpers and the readers
// of paths and instances held in memory.
#include "OmCimUtil.h"

#include <host/HostLog.h>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Pegasus;

namespace {

using Strings = std::vector<std::string>;

// Copies a Pegasus array into a std::vector through its iterators, so that a whole result can be
// compared with an expected list by one EXPECT_EQ.
std::vector<unsigned short> toVector(const Array<unsigned short>& a) {
    return std::vector<unsigned short>(a.begin(), a.end());
}

// Turns each element into a std::string in place order. Empty elements are kept, so a converter
// that dropped or added one shows up as a different list.
Strings toStrings(const Array<String>& a) {
    Strings out;
    for (const String& s : a) out.push_back(s.str());
    return out;
}

// Lines of one tag, as "<level>|<text>".
Strings linesOf(const OMSO::LogCapture& cap, const std::string& tag) {
    Strings out;
    // A capture can hold records of several tags. Filtering by tag lets a test count the lines of
    // one method alone, and the level in front makes a wrong level fail the same comparison as a
    // wrong text.
    for (const auto& r : cap.records())
        if (r.tag == tag) out.push_back(std::to_string(r.level) + "|" + r.text);
    return out;
}

// ---------------------------------------------------------------------------
// Failure convention

enum class Throw { Cim, Library, Other };

// Cim and Library both throw Pegasus exceptions, while Other throws a standard one that shares no
// base with them. The three kinds therefore reach different handlers in the code under test.
void throwKind(Throw kind) {
    switch (kind) {
        case Throw::Cim:
            throw CIMException(CIM_ERR_NOT_FOUND, "no such volume");
        case Throw::Library:
            throw MalformedObjectNameException("junk");
        case Throw::Other:
            throw std::runtime_error("boom");
    }
}

// Only the Swallowing form turns a failure into the fallback result, and only for the two Pegasus
// kinds; an exception of another kind leaves every form. Rethrowing and Mixed give the same
// outcome in all rows here.
TEST(OmCimUtilConvention, EachFormTracesThenRethrowsOrSwallowsByKind) {
    struct Case {
        OmCimLookupForm form;
        Throw kind;
        bool rethrown;
        std::string line;  // a part of the one error line
    };
    // The front and the tail of the line are searched for separately, so whatever stands between
    // the two is left open by the test.
    const std::string cim = "SMISSnapUtil/CimUtil: ";
    const std::string cimTail = ": Caught CIMException: CIM_ERR_NOT_FOUND: The requested object could not be found: no such volume";
    const std::string libTail = ": Caught Exception: malformed object name: junk";
    const std::vector<Case> cases = {
        {OmCimLookupForm::Swallowing, Throw::Cim, false, cimTail},
        {OmCimLookupForm::Swallowing, Throw::Library, false, libTail},
        {OmCimLookupForm::Swallowing, Throw::Other, true, "Caught unknown Exception"},
        {OmCimLookupForm::Rethrowing, Throw::Cim, true, cimTail},
        {OmCimLookupForm::Rethrowing, Throw::Library, true, libTail},
        {OmCimLookupForm::Rethrowing, Throw::Other, true, "Caught unknown Exception"},
        {OmCimLookupForm::Mixed, Throw::Cim, true, cimTail},
        {OmCimLookupForm::Mixed, Throw::Library, true, libTail},
        {OmCimLookupForm::Mixed, Throw::Other, true, "Caught unknown Exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " form " + std::to_string(static_cast<int>(c.form)));
        // The capture and the utility are made anew for each case, so the count of one line below
        // can't include a line from an earlier case.
        OMSO::LogCapture cap;
        OmCimUtil util;
        bool rethrown = false;
        std::string result;
        // The three handlers match the three kinds thrown. Any other type would escape the test
        // body and fail it, so the flag also shows that the exception kept its type on the way
        // out.
        try {
            // The body always throws before it can return "found". The fallback "nothing" differs
            // both from that and from the empty string that result starts with, so the check below
            // proves the fallback was really handed back.
            result = util.RunLookup("SMIS::Probe", c.form, std::string("nothing"), [&]() -> std::string {
                throwKind(c.kind);
                return "found";
            });
        } catch (const CIMException& e) {
            rethrown = true;
            EXPECT_EQ(CIM_ERR_NOT_FOUND, e.getCode());  // the same object, not a copy of its base
        } catch (const MalformedObjectNameException&) {
            rethrown = true;
        } catch (const std::runtime_error&) {
            rethrown = true;
        }
        EXPECT_EQ(c.rethrown, rethrown);
        if (!rethrown) {
            EXPECT_EQ("nothing", result);
        }
        const Strings lines = linesOf(cap, "SMIS::Probe");
        // This must be an ASSERT: the checks after it read lines[0], which doesn't exist if
        // nothing was traced.
        ASSERT_EQ(1u, lines.size());
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the line begins with level -1.
        EXPECT_EQ(0u, lines[0].rfind("-1|", 0)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(c.line)) << lines[0];
        if (c.kind != Throw::Other) {
            EXPECT_NE(std::string::npos, lines[0].find(cim)) << lines[0];
        }
    }
}

TEST(OmCimUtilConvention, FinishedBodyGivesItsResultWithoutALine) {
    OMSO::LogCapture cap;
    OmCimUtil util;
    // The body returns 7 while the fallback is 0, so the two can't be mistaken for each other. The
    // result type is int here and std::string in the test above: RunLookup follows the type of its
    // fallback and body.
    EXPECT_EQ(7, util.RunLookup("SMIS::Probe", OmCimLookupForm::Rethrowing, 0, [] { return 7; }));
    EXPECT_TRUE(cap.records().empty());
}

TEST(OmCimUtilConvention, UpdateWordingCarriesNoLabel) {
    OMSO::LogCapture cap;
    OmCimUtil util;
    util.TraceCimException("t", 42, CIMException(CIM_ERR_FAILED, "x"), OmCimCatchWording::Update);
    util.TraceException("t", 43, Exception("y"), OmCimCatchWording::Update);
    // Update wording for an unknown exception takes no number and writes "exception" in lower
    // case, unlike the "Caught unknown Exception" line of the lookup forms. The texts are compared
    // whole, so that difference counts.
    util.TraceUnknownException("t", OmCimCatchWording::Update);
    // The 44 passed here appears nowhere in the expected line. Update prints its number in front,
    // as in "43: Caught Exception: y", whereas MethodWalk leaves it out.
    util.TraceException("t", 44, Exception("z"), OmCimCatchWording::MethodWalk);
    const Strings expected = {"-1|42: Caught CIMException: CIM_ERR_FAILED: A general error occurred that is not covered by a more specific error code: x",
                              "-1|43: Caught Exception: y", "-1|Caught unknown exception", "-1|Caught Exception: z"};
    EXPECT_EQ(expected, linesOf(cap, "t"));
}

TEST(OmCimUtilConvention, LookupLockIsOneRecursiveLockFreeForOthersWhenLeft) {
    OmCriticalSection& lock = OmCimUtil::m_CimUtilLock();
    // Equal addresses from two calls show that the lock is shared by the whole process and not
    // made per call. It is reached without an OmCimUtil object, so separate utilities exclude one
    // another too.
    EXPECT_EQ(&lock, &OmCimUtil::m_CimUtilLock());
    // Starts as true, the opposite of what the first attempt must give, so the check can pass only
    // if the other thread really wrote its answer. The second attempt starts from false for the
    // same reason.
    bool takenByOther = true;
    {
        OmCriticalSectionLock outer(&lock);
        OmCriticalSectionLock inner(&lock);  // the same thread may enter again
        // The attempt needs another thread because this one would simply enter again. It must also
        // be joined while both guards still hold the lock. enter(false) has to return at once: if
        // it waited, join would never return, since this thread can't release the lock until join
        // is done.
        std::thread([&] {
            takenByOther = lock.enter(false);
            if (takenByOther) lock.leave();
        }).join();
    }
    EXPECT_FALSE(takenByOther);
    // Both guards are gone by now. If leaving the inner or the outer one had not been counted, the
    // lock would still be held and this attempt would fail.
    std::thread([&] {
        takenByOther = lock.enter(false);
        if (takenByOther) lock.leave();
    }).join();
    EXPECT_TRUE(takenByOther);
}

// ---------------------------------------------------------------------------
// Return-code texts

TEST(OmCimUtilErrorMessage, WithoutATableEveryCodeIsNotFound) {
    OmCimUtil util;
    EXPECT_EQ(nullptr, util.m_ErrorMsgTable);
    for (Uint32 code : {0u, 1u, 4096u, 0xFFFFFFFFu})
        EXPECT_EQ("Error code not found!", util.GetErrorMessage(code, "default"));
}

TEST(OmCimUtilErrorMessage, TableLookups) {
    // The first row with a code wins, so 4096 gives "Job started". The row with code 0 ends the
    // table: 7 behind it is not found, and neither is 0 itself. The row with -1 answers to
    // 0xFFFFFFFF, the same value seen as unsigned.
    static const ErrorMsg_t table[] = {
        {4096, "Job started"},
        {4096, "second entry of 4096"},
        {5, "*CreateReplica:replica failed,ModifySync;,ReturnToStoragePool=pool busy"},
        {-1, "minus one"},
        {9, "*Tail"},
        {0, "end of table"},
        {7, "after the end"},
    };
    OmCimUtil util;
    // Only a pointer to the table is set, so the table must outlive the utility; being static, it
    // does.
    util.m_ErrorMsgTable = table;
    struct Case {
        Uint32 code;
        std::string method;
        std::string text;
    };
    // A text that starts with '*' is a comma-separated list by method. One character after the
    // method name is skipped, whether ':' or '=', and the rest up to the comma is the text:
    // CreateReplica gives "replica failed". With nothing left, as for "ModifySync;" or "Tail", the
    // fixed method specific text is given, and a method that isn't listed, such as Detach, counts
    // as not found.
    const std::vector<Case> cases = {
        {4096, "default", "Job started"},
        {5, "CreateReplica", "replica failed"},
        {5, "ModifySync", "SMI-S Method specific error code.."},
        {5, "ReturnToStoragePool", "pool busy"},
        {5, "Detach", "Error code not found!"},
        {0xFFFFFFFFu, "default", "minus one"},
        {9, "Tail", "SMI-S Method specific error code.."},
        {7, "default", "Error code not found!"},
        {0, "default", "Error code not found!"},
        {12, "default", "Error code not found!"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, util.GetErrorMessage(c.code, c.method)) << c.code << " " << c.method;
}

// ---------------------------------------------------------------------------
// Text converters

TEST(OmCimUtilConverters, TokenizeKeepsNonEmptyPiecesWhole) {
    // Two pieces of 5000 characters would come back cut if any of the converters worked through a
    // small fixed buffer.
    const std::string big(5000, 'x');
    struct Case {
        std::string text;
        Strings pieces;
    };
    // Empty pieces are dropped, so a text of separators alone gives an empty list, but blanks
    // inside a piece are kept: " a , b " gives " a " and " b ".
    const std::vector<Case> cases = {
        {"", {}},
        {",,,", {}},
        {"alpha", {"alpha"}},
        {",a,,b,", {"a", "b"}},
        {" a , b ", {" a ", " b "}},
        {big + "," + big, {big, big}},
    };
    OmCimUtil util;
    for (const Case& c : cases) {
        // All three splitters must agree on every case. The message shows only the first 20
        // characters because one case is over 10000 long.
        EXPECT_EQ(c.pieces, util.Tokenize(c.text, ',')) << c.text.substr(0, 20);
        EXPECT_EQ(c.pieces, util.StringToVector(c.text, ','));
        EXPECT_EQ(c.pieces, toStrings(util.InputToStringArray(c.text, ',')));
    }
}

TEST(OmCimUtilConverters, InputToIntArrayKeepsTheLowSixteenBitsOfTheClampedNumber) {
    struct Case {
        std::string text;
        std::vector<unsigned short> values;
    };
    // Each number is cut to its low sixteen bits: 70000 - 65536 = 4464, and -1 becomes 65535. A
    // piece without a leading number, like "x1", gives 0 and keeps its place, so positions still
    // match the non-empty pieces. The clamped limits end as 65535 (0x7FFFFFFF) and 0 (0x80000000).
    const std::vector<Case> cases = {
        {"", {}},
        {";;", {}},
        {"-1;70000;x1;12ab", {65535, 4464, 0, 12}},
        {" 42; +7;\t-0", {42, 7, 0}},
        // Past the signed 32-bit range: clamped to 2147483647 / -2147483648 first.
        {"99999999999999999999;-99999999999999999999;2147483648", {65535, 0, 65535}},
        {"65536;65535;-65536", {0, 65535, 0}},
    };
    OmCimUtil util;
    for (const Case& c : cases) EXPECT_EQ(c.values, toVector(util.InputToIntArray(c.text, ';'))) << c.text;
}

TEST(OmCimUtilConverters, LeadingNumberReadsLikeAScanClampedToThirtyTwoBits) {
    struct Case {
        std::string text;
        bool found;
        std::int32_t value;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // isn't a digit. A sign alone is no number. The text of 400 nines overflows any built-in
    // integer type, so the limit has to hold however long the input is.
    const std::vector<Case> cases = {
        {"4096", true, 4096},      {" 12abc", true, 12},         {"abc", false, 0},
        {"", false, 0},            {"-", false, 0},              {"+5", true, 5},
        {"\n\t-17x", true, -17},   {"2147483647", true, INT32_MAX}, {"2147483648", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN}, {"-2147483649", true, INT32_MIN},
        {std::string(400, '9'), true, INT32_MAX},
    };
    for (const Case& c : cases) {
        // The 123 must be overwritten even when no number is found: those cases expect 0, so a
        // caller may use the value without looking at the result.
        std::int32_t v = 123;
        EXPECT_EQ(c.found, OmParseLeadingInt32(c.text, v)) << c.text;
        EXPECT_EQ(c.value, v) << c.text;
    }
}

TEST(OmCimUtilConverters, VectorsAndListsBecomeArraysInOrder) {
    OmCimUtil util;
    // The empty string in the middle must survive. These converters copy element by element and,
    // unlike the splitters, drop nothing.
    std::vector<std::string> v = {"b", "", "a"};
    std::list<std::string> l = {"x", "y"};
    std::vector<std::string> none;
    EXPECT_EQ(v, toStrings(util.StrVectorToStrArray(v)));
    EXPECT_EQ(Strings({"x", "y"}), toStrings(util.StrListToStrArray(l)));
    EXPECT_EQ(0u, util.StrVectorToStrArray(none).size());
}

// ---------------------------------------------------------------------------
// Method reflection

CIMClass replicationService() {
    // The class covers the shapes a walk can meet: a method with plain, reference and array
    // parameters, one with a single array parameter, and one with none.
    CIMClass cls("TST_ReplicationService");
    CIMMethod create("CreateElementReplica", CIMTYPE_UINT32);
    create.addParameter(CIMParameter("ElementName", CIMTYPE_STRING));
    // The class name is the fifth argument, so the array flag and the array size have to be
    // spelled out before it even for a single reference.
    create.addParameter(CIMParameter("SourceElement", CIMTYPE_REFERENCE, false, 0, "CIM_LogicalElement"));
    create.addParameter(CIMParameter("Members", CIMTYPE_REFERENCE, true, 0, "CIM_StorageVolume"));
    create.addParameter(CIMParameter("SyncType", CIMTYPE_UINT16));
    cls.addMethod(create);
    CIMMethod modify("ModifyReplicaSynchronization", CIMTYPE_UINT32);
    modify.addParameter(CIMParameter("Operation", CIMTYPE_UINT16, true));
    cls.addMethod(modify);
    cls.addMethod(CIMMethod("RequestStateChange", CIMTYPE_UINT32));
    return cls;
}

TEST(OmCimUtilMethods, GetMethodsAppendsEverySignatureEachCall) {
    OmCimUtil util;
    CIMClass cls = replicationService();
    std::vector<Method_t> methods;
    util.GetMethods(cls, methods);
    // The second call goes into the same vector on purpose. The three methods are appended again,
    // giving six, so a caller that wants only one class must pass an empty vector.
    util.GetMethods(cls, methods);
    ASSERT_EQ(6u, methods.size());
    const Strings names = {"CreateElementReplica", "ModifyReplicaSynchronization", "RequestStateChange"};
    for (size_t i = 0; i < methods.size(); ++i) EXPECT_EQ(names[i % 3], methods[i].name);

    // Index 3 is the first method of the second pass, which shows that the appended records are as
    // complete as the first ones.
    const Method_t& create = methods[3];
    ASSERT_EQ(4u, create.parameters.size());
    // The reference class is stored with its parentheses, and it is empty for any parameter that
    // isn't a reference.
    const std::vector<std::tuple<std::string, std::string, bool, std::string>> params = {
        {"ElementName", "string", false, ""},
        {"SourceElement", "reference", false, "(CIM_LogicalElement)"},
        {"Members", "reference", true, "(CIM_StorageVolume)"},
        {"SyncType", "uint16", false, ""},
    };
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(std::get<0>(params[i]), create.parameters[i].name);
        EXPECT_EQ(std::get<1>(params[i]), create.parameters[i].type);
        EXPECT_EQ(std::get<2>(params[i]), create.parameters[i].array);
        EXPECT_EQ(std::get<3>(params[i]), create.parameters[i].refClass);
    }
    EXPECT_TRUE(methods[5].parameters.empty());

    EXPECT_EQ("ModifyReplicaSynchronization", util.FindMethodInList("ModifyReplicaSynchronization", methods).name);
    // The search by name is case-sensitive, and a miss gives an empty record rather than an
    // exception, so callers have to test the name. FindParamInMethod below behaves the same way.
    const Method_t none = util.FindMethodInList("modifyreplicasynchronization", methods);
    EXPECT_TRUE(none.name.empty());
    EXPECT_TRUE(none.parameters.empty());

    Method_t copy = util.FindMethodInList("CreateElementReplica", methods);
    EXPECT_EQ("(CIM_StorageVolume)", util.FindParamInMethod("Members", copy).refClass);
    const MethodParam_t noParam = util.FindParamInMethod("members", copy);
    EXPECT_TRUE(noParam.name.empty() && noParam.type.empty() && !noParam.array && noParam.refClass.empty());
}

// A class description whose second method cannot be read.
struct FailingParameter {
    // The name can be read but the type throws, so the failure comes when the walk is already
    // inside a method's parameters.
    Throw kind;
    CIMName getName() const { return CIMName("P"); }
    CIMType getType() const {
        throwKind(kind);
        return CIMTYPE_STRING;
    }
    Boolean isArray() const { return false; }
    CIMName getReferenceClassName() const { return CIMName(); }
};
// Offers just the members the walk calls on a method, which is enough because GetMethodsOf accepts
// any class of this shape, not only a CIMClass.
struct FailingMethod {
    CIMName name;
    Uint32 params;
    Throw kind;
    CIMName getName() const { return name; }
    Uint32 getParameterCount() const { return params; }
    FailingParameter getParameter(Uint32) const { return FailingParameter{kind}; }
};
struct FailingClass {
    Throw kind;
    Uint32 getMethodCount() const { return 3; }
    // Method 0 has no parameters and is read completely; method 1 has one, whose type throws. The
    // count of 3 means that the walk also has a method left to go when it fails.
    FailingMethod getMethod(Uint32 i) const { return FailingMethod{i == 0 ? "First" : "Second", i == 0 ? 0u : 1u, kind}; }
};

TEST(OmCimUtilMethods, FailureMidWalkKeepsEarlierRecords) {
    struct Case {
        Throw kind;
        bool rethrown;
        std::string line;
    };
    const std::vector<Case> cases = {
        {Throw::Cim, true, "Caught CIMException: CIM_ERR_NOT_FOUND"},
        {Throw::Library, true, "-1|Caught Exception: malformed object name: junk"},
        {Throw::Other, true, "-1|Caught unknown Exception"},
    };
    for (const Case& c : cases) {
        OMSO::LogCapture cap;
        OmCimUtil util;
        // The list starts with one record, so the test sees both that a failure doesn't clear what
        // the caller had and that the half-read "Second" isn't added: "Earlier" and "First" make
        // two.
        std::vector<Method_t> methods(1);
        methods[0].name = "Earlier";
        bool rethrown = false;
        try {
            util.GetMethodsOf(FailingClass{c.kind}, methods);
        } catch (...) {
            rethrown = true;
        }
        EXPECT_EQ(c.rethrown, rethrown) << c.line;
        ASSERT_EQ(2u, methods.size());
        EXPECT_EQ("Earlier", methods[0].name);
        EXPECT_EQ("First", methods[1].name);
        const Strings lines = linesOf(cap, "SMIS::GetMethods");
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(c.line)) << lines[0];
    }
}

TEST(OmCimUtilMethods, TargetElementIsTheFirstReferenceOfEitherName) {
    const CIMObjectPath a("root/emc:Symm_StorageVolume.DeviceID=\"0001A\",SystemName=\"S1\"");
    const CIMObjectPath b("root/emc:Symm_StorageVolume.DeviceID=\"0002B\",SystemName=\"S1\"");
    struct Case {
        std::string what;
        Array<CIMParamValue> params;
        std::string expected;
    };
    // Position decides, not which of the two names is used. A parameter counts only if its value
    // is a non-null reference, so a string under TargetElement is passed over and the search goes
    // on to TheElement. With no match the path is empty and prints as "".
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"TargetElement first", {CIMParamValue("Job", CIMValue(b)), CIMParamValue("TargetElement", CIMValue(a)),
                                  CIMParamValue("TheElement", CIMValue(b))},
         a.toString().str()},
        {"TheElement first", {CIMParamValue("TheElement", CIMValue(b)), CIMParamValue("TargetElement", CIMValue(a))},
         b.toString().str()},
        {"string TargetElement ignored",
         {CIMParamValue("TargetElement", CIMValue(a.toString())), CIMParamValue("TheElement", CIMValue(b))},
         b.toString().str()},
        {"name in another case", {CIMParamValue("targetelement", CIMValue(a))}, a.toString().str()},
        {"null reference", {CIMParamValue("TargetElement", CIMValue(CIMTYPE_REFERENCE, false))}, ""},
    };
    OmCimUtil util;
    // Each case is copied, so params is handed over as a non-const array although the list itself
    // is const.
    for (Case c : cases) EXPECT_EQ(c.expected, util.GetTargetElementHandle(c.params).toString().str()) << c.what;
}

// ---------------------------------------------------------------------------
// Value helpers

TEST(OmCimUtilValues, RetValByType) {
    struct Case {
        std::string what;
        CIMValue value;
        Uint32 expected;
    };
    // 99999 is the answer for a value that can't be used: null, text without a leading number, or
    // a type other than uint32, sint32 and string, even a uint16 of 5. Negative numbers wrap to
    // unsigned, -1 to 4294967295. Long strings are clamped as signed first, so minus twenty digits
    // ends as 2147483648.
    const std::vector<Case> cases = {
        {"uint32", CIMValue(Uint32(4096)), 4096},
        {"uint32 0", CIMValue(Uint32(0)), 0},
        {"string", CIMValue(String("4096")), 4096},
        {"string blank digits letters", CIMValue(String(" 12abc")), 12},
        {"string letters", CIMValue(String("abc")), 99999},
        {"string empty", CIMValue(String("")), 99999},
        {"string -1", CIMValue(String("-1")), 4294967295u},
        {"string twenty digits", CIMValue(String("99999999999999999999")), 2147483647u},
        {"string minus twenty digits", CIMValue(String("-99999999999999999999")), 2147483648u},
        {"sint32 -1", CIMValue(Sint32(-1)), 4294967295u},
        {"boolean", CIMValue(true), 99999},
        {"uint16", CIMValue(Uint16(5)), 99999},
        {"uint64", CIMValue(Uint64(5)), 99999},
        {"null uint32", CIMValue(CIMTYPE_UINT32, false), 99999},
        {"null sint32", CIMValue(CIMTYPE_SINT32, false), 99999},
        {"null string", CIMValue(CIMTYPE_STRING, false), 99999},
    };
    for (const Case& c : cases) {
        OMSO::LogCapture cap;
        OmCimUtil util;
        EXPECT_EQ(c.expected, util.GetRetVal(c.value)) << c.what;
        // The type is traced once for every value, including null ones and those that end in
        // 99999.
        EXPECT_EQ(Strings({"1|RetCimVal type = " + std::string(cimTypeToString(c.value.getType()))}),
                  linesOf(cap, "SMIS::GetRetVal"));
    }
}

TEST(OmCimUtilValues, RetValOfAnArrayIsTheLibrarysTypeFailure) {
    OmCimUtil util;
    // An array of uint32 passes as far as its type goes but can't be read as a single number. The
    // exception reaches the caller and is not turned into 99999.
    EXPECT_THROW(util.GetRetVal(CIMValue(Array<Uint32>{1, 2})), TypeMismatchException);
}

TEST(OmCimUtilValues, NullValuesOfEveryShape) {
    OmCimUtil util;
    // A null value still carries its type and its array flag, so both must be given when it is
    // made; the array form reports a size of 0.
    const CIMValue arr = util.MakeCimNullVal(CIMTYPE_UINT16, true);
    EXPECT_TRUE(arr.isNull());
    EXPECT_TRUE(arr.isArray());
    EXPECT_EQ(CIMTYPE_UINT16, arr.getType());
    EXPECT_EQ(0u, arr.getArraySize());
    const CIMValue ref = util.MakeCimNullVal(CIMTYPE_REFERENCE, false);
    EXPECT_TRUE(ref.isNull());
    EXPECT_FALSE(ref.isArray());
    EXPECT_EQ(CIMTYPE_REFERENCE, ref.getType());
}

TEST(OmCimUtilValues, PrintParamSetOneLinePerParameterAtTheChosenLevel) {
    OmCimUtil util;
    {
        OMSO::LogCapture cap;
        Array<CIMParamValue> none;
        util.PrintParamSet(none, true);
        util.PrintParamSet(none, false);
        EXPECT_TRUE(cap.records().empty());
    }
    Array<CIMParamValue> params = {CIMParamValue("Job", CIMValue(CIMObjectPath("root/emc:SE_ConcreteJob.InstanceID=\"J1\""))),
                                   CIMParamValue("Size", CIMValue(Uint64(1024))),
                                   CIMParamValue("ChapSecret", CIMValue(String("Kq-77-hidden"))),
                                   CIMParamValue("Codes", CIMValue(Array<Uint16>{2, 4}))};
    // The flag changes only the level, -1 for errors and 1 otherwise. The ChapSecret line stops
    // after the type, without " = " and a value, while the other lines keep theirs.
    for (bool error : {true, false}) {
        OMSO::LogCapture cap;
        util.PrintParamSet(params, error);
        const std::string level = error ? "-1|" : "1|";
        const Strings expected = {
            level + "Returned params[0] <Job> <reference> = root/emc:SE_ConcreteJob.InstanceID=\"J1\"",
            level + "Returned params[1] <Size> <uint64> = 1024",
            level + "Returned params[2] <ChapSecret> <string>",
            level + "Returned params[3] <Codes> <uint16> = 2,4",
        };
        EXPECT_EQ(expected, linesOf(cap, "SMIS::PrintParamSet"));
        // Searches everything captured, not just this tag, so the value can't have slipped out
        // through a line logged under another name.
        EXPECT_FALSE(cap.contains("Kq-77-hidden"));
    }
}

TEST(OmCimUtilValues, SecretNamesIgnoreCase) {
    for (const char* name : {"Secret", "secret", "ChapSECRET", "AdminPassword", "password", "PASSWORDHint"})
        EXPECT_TRUE(OmIsSecretName(name)) << name;
    // The whole word "secret" or "password" must occur somewhere in the name; pieces such as
    // "Pass", "Secre" or "word" are not enough.
    for (const char* name : {"", "ElementName", "Pass", "Secre", "word"}) EXPECT_FALSE(OmIsSecretName(name)) << name;
}

// ---------------------------------------------------------------------------
// Readers of objects held in memory

TEST(OmCimUtilReaders, KeysAndPropertiesAreFoundByNameInAnyCase) {
    OmCimUtil util;
    CIMObjectPath path("//h/root/emc:Symm_StorageVolume.DeviceID=\"0001A\",SystemName=\"SYMMETRIX-+-1\"");
    EXPECT_EQ("0001A", util.GetPropByObjPath(path, "DeviceID"));
    EXPECT_EQ("SYMMETRIX-+-1", util.GetPropByObjPath(path, "SystemName"));
    EXPECT_EQ("0001A", util.GetPropByObjPath(path, "deviceid"));
    // A key that the path doesn't have gives an empty string, not an exception.
    EXPECT_EQ("", util.GetPropByObjPath(path, "Name"));
    EXPECT_EQ("//h/root/emc:Symm_StorageVolume.DeviceID=\"0001A\",SystemName=\"SYMMETRIX-+-1\"",
              util.GetObjectPathString(path));
    EXPECT_EQ("", util.GetObjectPathString(CIMObjectPath()));

    CIMInstance inst("SE_ConcreteJob");
    inst.addProperty(CIMProperty("InstanceID", CIMValue(String("J1"))));
    inst.addProperty(CIMProperty("OperationalStatus", CIMValue(Array<Uint16>{2, 17})));
    inst.addProperty(CIMProperty("PercentComplete", CIMValue(CIMTYPE_UINT16, false)));
    EXPECT_EQ("J1", util.GetCIMProp(inst, "InstanceID"));
    // Array values are joined by commas without blanks, the form that the next cases expect from
    // GetInstanceProp too.
    EXPECT_EQ("2,17", util.GetCIMProp(inst, "OperationalStatus"));
    EXPECT_EQ("J1", util.GetCIMProp(inst, "instanceid"));

    OmCimConnection conn;  // not consulted
    struct Case {
        std::string name;
        bool flagBefore;
        std::string value;
        bool flagAfter;
    };
    // A null property counts as found although its text is empty, so the text alone can't tell the
    // two apart. The "Missing" row shows that a miss doesn't clear a flag that was already true: a
    // flag left over from an earlier call says nothing about this one.
    const std::vector<Case> cases = {
        {"InstanceID", false, "J1", true},
        {"instanceid", false, "J1", true},
        {"Missing", true, "", true},
        {"OperationalStatus", false, "2,17", true},
        {"PercentComplete", false, "", true},
    };
    for (const Case& c : cases) {
        bool found = c.flagBefore;
        EXPECT_EQ(c.value, util.GetInstanceProp(conn, inst, c.name, found)) << c.name;
        EXPECT_EQ(c.flagAfter, found) << c.name;
    }
}

}  // namespace
