// The lookups of OmCimUtil against smis-sim: the search family, the
// property readers, instance existence and the property update, each read
// back from the provider and its request log.
#include "OmCimUtil.h"
#include "SimProvider.h"

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>

#include <host/HostLog.h>
#include <host/LuUtils.h>
#include <host/OMPlatformInfo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_test {

using namespace Pegasus;

namespace {

// The simulator is started with this user and the client connects with the same one, so both sides
// of the login come from this pair of constants.
const char kUser[] = "lookup-user";
// TearDown searches the captured log for this text, so it has to stay distinctive enough not to
// turn up in a log line by chance.
const char kPassword[] = "Vb4-lookup-Pw";
// Written as a property value in the secrets test and, like the password, searched for in the log
// after every test of the fixture. A lookup that logs the values it reads would be caught by it.
const char kHidden[] = "Hidden-Value-77";

// Two arrays whose ids contain one another, a third one, and a class keyed
// by InstanceID alone (no SystemName key).
const char kFixture[] = R"({
  "namespace": "root/emc",
  "classes": [
    {"name": "CIM_StorageVolume",
     "properties": {"Name": "string", "ElementName": "string", "BlockSize": "uint64"}},
    {"name": "TST_StorageVolume", "superclass": "CIM_StorageVolume",
     "keys": ["SystemName", "DeviceID"],
     "properties": {"SystemName": "string", "DeviceID": "string", "Priority": "uint16",
                    "Level": "uint8", "Enabled": "boolean", "Secret": "string",
                    "AdminPassword": "string"}},
    {"name": "TST_IdVolume", "superclass": "CIM_StorageVolume", "keys": ["InstanceID"],
     "properties": {"InstanceID": "string"}},
    {"name": "TST_Job", "keys": ["InstanceID"],
     "properties": {"InstanceID": "string", "JobState": "uint16"}},
    {"name": "TST_Account", "keys": ["InstanceID"],
     "properties": {"InstanceID": "string", "secret": "string"}}
  ],
  "instances": [
    {"class": "TST_StorageVolume", "id": "v1",
     "properties": {"SystemName": "SYS-000194900123", "DeviceID": "0001A", "Name": "6000AAA111",
                    "ElementName": "Alpha", "BlockSize": 512, "Priority": 1, "Level": 2, "Enabled": true,
                    "Secret": "s0", "AdminPassword": "s2"}},
    {"class": "TST_StorageVolume", "id": "v2",
     "properties": {"SystemName": "SYS-0001949001234", "DeviceID": "0001A", "Name": "6000BBB222",
                    "ElementName": "alpha-two"}},
    {"class": "TST_StorageVolume", "id": "v3",
     "properties": {"SystemName": "SYS-000194900999", "DeviceID": "0002B", "Name": "6000CCC333",
                    "ElementName": "Beta"}},
    {"class": "TST_IdVolume", "id": "v4",
     "properties": {"InstanceID": "SYS-777+DDD4", "Name": "6000DDD444", "ElementName": "Delta"}},
    {"class": "TST_Job", "properties": {"InstanceID": "SYS-000194900123+JOB1", "JobState": 4}},
    {"class": "TST_Job", "properties": {"InstanceID": "SYS-OTHER+JOB2", "JobState": 7}},
    {"class": "TST_Account", "properties": {"InstanceID": "A1", "secret": "s1"}}
  ]
})";

// The tests compare the text of a path, not its parts, so these constants must match toString()
// exactly: DeviceID stands before SystemName although the class declares its keys the other way
// round.
const char kV1[] = "TST_StorageVolume.DeviceID=\"0001A\",SystemName=\"SYS-000194900123\"";
// Shares DeviceID 0001A with the first volume, and its system id is the first one's with a 4
// appended. Only a comparison of the whole system id can tell the two apart; a substring test
// would take this volume for one of the shorter id.
const char kV2[] = "TST_StorageVolume.DeviceID=\"0001A\",SystemName=\"SYS-0001949001234\"";
const char kV3[] = "TST_StorageVolume.DeviceID=\"0002B\",SystemName=\"SYS-000194900999\"";
// Its class also derives from CIM_StorageVolume, so an enumeration of that superclass returns it
// as the fourth volume, while an enumeration of TST_StorageVolume leaves it out.
const char kV4[] = "TST_IdVolume.InstanceID=\"SYS-777+DDD4\"";
// TST_Job declares no Name property, which the existence test uses to reach the case where a UUID
// cannot be verified.
const char kJob1[] = "TST_Job.InstanceID=\"SYS-000194900123+JOB1\"";
const char kJob2[] = "TST_Job.InstanceID=\"SYS-OTHER+JOB2\"";
const char kAccount[] = "TST_Account.InstanceID=\"A1\"";

// The searches that enumerate instances return paths with the namespace set, whereas the key
// search returns them without one. Expectations for the former go through this helper; those for
// the latter use the bare constants.
std::string withNs(const char* path) {
    return std::string("root/emc:") + path;
}

// Each test gets its own provider, server and connection, so a property updated in one test is
// back at its fixture value in the next. The helpers look at the outcome from three sides: the
// requests the server logged, the values the provider holds and the lines the code wrote to the
// host log.
class CimUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMPlatformInfo::reset();
        // With virtual sleep a wait is recorded instead of spent, which lets TearDown assert that
        // no test of this fixture made the code wait.
        OMSO::HostSleep::setVirtual(true);
        OMSO::HostSleep::reset();
        provider = std::make_shared<smissim::Provider>();
        // The repository is filled before the server starts, so no request can meet a half-loaded
        // provider.
        smissim::loadFixtureText(*provider, kFixture, "lookups");
        server = smistest::startServer(provider, kUser, kPassword);
        conn.m_Cimom.SetCimom(smistest::cimomOf(*server, "root/emc", kUser, kPassword));
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(0, conn.ConnectCimom());
        // Clearing both logs last removes whatever connecting left in them. The tests rely on this
        // when they expect exact request counts or an empty operation list.
        server->log().clear();
        cap.clear();
    }

    void TearDown() override {
        // The client lets go of the connection while the server is still running; stopping the
        // server first would leave it disconnecting from a peer that is gone.
        conn.DisconnectCimom();
        // The pointer is still null when SetUp stopped before the server was created.
        if (server) server->stop();
        EXPECT_TRUE(OMSO::HostSleep::calls().empty());
        // Only records since the last cap.clear() are still here, so a test that clears the
        // capture between cases has this check applied to its last stretch alone.
        for (const auto& r : cap.records()) {
            EXPECT_EQ(std::string::npos, r.text.find(kPassword)) << r.text;
            EXPECT_EQ(std::string::npos, r.text.find(kHidden)) << r.text;
        }
        OMSO::HostSleep::clearOverride();
        OMPlatformInfo::reset();
    }

    // Operation names in the order the server received them, so a test can check both how many
    // requests a call made and which came first.
    std::vector<std::string> operations() const { return server->log().operations(); }

    // The value of a property as the provider holds it.
    CIMValue stored(const char* path, const char* prop) {
        return provider->withRepository([&](smissim::Repository& r) {
            // The namespace is passed separately, which is why the bare path constants work here
            // without withNs.
            const CIMInstance* inst = r.findInstance("root/emc", CIMObjectPath(path));
            if (inst == nullptr) return CIMValue();
            // CIM names ignore case, so a test may ask for "priority" and get the value stored
            // under "Priority".
            const Uint32 at = inst->findProperty(prop);
            // A missing property and a missing instance both give a null value, which differs from
            // any typed value a test expects.
            return at == PEG_NOT_FOUND ? CIMValue() : inst->getProperty(at).getValue();
        });
    }

    // With the default count one matching request fails and later ones are answered normally, so a
    // test arms the fault again before each call that should fail.
    void failNext(CIMStatusCode code, const char* operation, int count = 1) {
        smistest::failNext(*server, code, operation, count);
    }

    // Matches the whole tag and error level -1 only, and keeps the order of logging. Tests use it
    // where the number of error lines matters, and cap.contains where one matching line is enough.
    std::vector<std::string> errorLines(const std::string& tag) const {
        std::vector<std::string> out;
        for (const auto& r : cap.records())
            if (r.tag == tag && r.level == -1) out.push_back(r.text);
        return out;
    }

    // Declared first and therefore destroyed last: the capture outlives the connection, the server
    // and the provider.
    OMSO::LogCapture cap;
    std::shared_ptr<smissim::Provider> provider;
    std::unique_ptr<smissim::SimServer> server;
    OmCimConnection conn;
    OmCimUtil util;
};

// ---------------------------------------------------------------------------
// The search family

TEST_F(CimUtilTest, ClassFormIgnoresCaseAndSetsTheNamespace) {
    struct Case {
        const char* value;
        std::string expected;
    };
    // The value is compared whole but without regard to case: "ALPHA" finds "Alpha", while "Alph"
    // is just the start of it and finds nothing. An empty value is no wildcard; no volume has an
    // empty ElementName, so the result is an empty path, whose text is "".
    const std::vector<Case> cases = {
        {"ALPHA", withNs(kV1)}, {"beta", withNs(kV3)}, {"Alph", ""}, {"", ""},
    };
    for (const Case& c : cases) {
        server->log().clear();
        String cls("CIM_StorageVolume");
        EXPECT_EQ(c.expected, util.GetObjPathByPropName(conn, cls, "ElementName", c.value).toString().str())
            << c.value;
        // One enumeration, asking for the searched property only.
        const auto entries = server->log().entries();
        // An assertion rather than an expectation, because the next lines index the first entry.
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ("EnumerateInstances", entries[0].operation);
        // Stays false when the request carries no PropertyList at all, so fetching every property
        // fails the test just as naming a wrong one does.
        bool listed = false;
        for (const auto& p : entries[0].params)
            if (p.name == "PropertyList") listed = p.value == "ElementName";
        EXPECT_TRUE(listed);
    }
    // The two fours are unrelated: four cases each log one such line, and each enumeration returns
    // four instances, three of TST_StorageVolume and one of TST_IdVolume.
    EXPECT_EQ(4u, cap.count("Class [CIM_StorageVolume] got 4 instances"));
}

TEST_F(CimUtilTest, SystemFormTestsTheSystemByTheRuleAndTheValueByRule) {
    struct Case {
        std::string system;
        const char* cls;
        const char* prop;
        const char* value;
        bool exact;
        std::string expected;
    };
    // A system matches when the given text is the whole id or the whole part after "SYS-", in any
    // case: "0001949001234" names the second array, but "000194900" names none. With exact false,
    // "lph" lies within both "Alpha" and "alpha-two" and the first in enumeration order wins;
    // "LPH" lies within neither, since containing is case-sensitive.
    const std::vector<Case> cases = {
        // The id of one array is part of the other's: only the equal one's objects match.
        {"SYS-000194900123", "CIM_StorageVolume", "ElementName", "alpha-two", true, ""},
        {"sys-000194900123", "CIM_StorageVolume", "ElementName", "ALPHA", true, withNs(kV1)},
        {"0001949001234", "CIM_StorageVolume", "ElementName", "alpha-two", true, withNs(kV2)},
        // A part of two arrays' names names neither.
        {"000194900", "CIM_StorageVolume", "ElementName", "beta", true, ""},
        {"SYS-0001949001234", "CIM_StorageVolume", "ElementName", "Alpha", true, ""},
        {"SYS-000194900999", "CIM_StorageVolume", "ElementName", "alpha", true, ""},
        {"", "CIM_StorageVolume", "ElementName", "beta", true, withNs(kV3)},
        // No SystemName key: the InstanceID key is tested instead.
        {"SYS-OTHER", "TST_Job", "InstanceID", "sys-other+job2", true, withNs(kJob2)},
        {"SYS-777", "CIM_StorageVolume", "ElementName", "delta", true, withNs(kV4)},
        // Exact match false: equal ignoring case, or containing in the same case.
        {"", "CIM_StorageVolume", "ElementName", "lph", true, ""},
        {"", "CIM_StorageVolume", "ElementName", "lph", false, withNs(kV1)},
        {"", "CIM_StorageVolume", "ElementName", "two", false, withNs(kV2)},
        {"", "CIM_StorageVolume", "ElementName", "LPH", false, ""},
        {"", "CIM_StorageVolume", "ElementName", "BETA", false, withNs(kV3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected,
                  util.GetObjPathByPropName(conn, c.system, c.cls, c.prop, c.value, c.exact).toString().str())
            << c.system << " " << c.value << " " << c.exact;
        // The v2 form takes no exact flag and has to agree with the exact search, so only those
        // cases are repeated through it.
        if (c.exact) {
            EXPECT_EQ(c.expected, util.GetObjPathByPropNamev2(conn, c.system, c.cls, c.prop, c.value).toString().str());
        }
    }
}

// Unlike the single-value searches, the list form compares values in their exact case and returns
// one path for each pair of instance and matching value.
TEST_F(CimUtilTest, ListFormKeepsEnumerationOrderAndRepeats) {
    Array<String> values = {"Beta", "Alpha", "Alpha", "alpha-TWO"};
    // The same values in the other container, so that both overloads are held to one expectation.
    std::vector<std::string> asVector = {"Beta", "Alpha", "Alpha", "alpha-TWO"};
    // The enumeration meets the first volume before the third, so its paths come first although
    // "Beta" leads the list. "Alpha" is listed twice and gives two paths. "alpha-TWO" gives none,
    // because the stored value is "alpha-two".
    const std::vector<std::string> expected = {withNs(kV1), withNs(kV1), withNs(kV3)};
    auto texts = [](const Array<CIMObjectPath>& a) {
        std::vector<std::string> out;
        for (const CIMObjectPath& p : a) out.push_back(p.toString().str());
        return out;
    };
    EXPECT_EQ(expected, texts(util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "ElementName", values, "")));
    EXPECT_EQ(expected,
              texts(util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "ElementName", asVector, "")));
    // The system test by the rule, without the InstanceID fallback.
    Array<String> both = {"alpha-two", "Alpha", "Delta"};
    // "alpha-two" drops out because its array's id is only similar to the one given, and "Delta"
    // because its class has no SystemName key to test.
    EXPECT_EQ(std::vector<std::string>({withNs(kV1)}),
              texts(util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "ElementName", both,
                                                      "SYS-000194900123")));
    // Without a system all three values match, and the result again follows the enumeration rather
    // than the list, which starts with "alpha-two".
    EXPECT_EQ(std::vector<std::string>({withNs(kV1), withNs(kV2), withNs(kV4)}),
              texts(util.GetObjPathListByPropNameList(conn, "CIM_StorageVolume", "ElementName", both, "")));
    // Four calls made four requests, so the cost does not grow with the number of values searched.
    EXPECT_EQ(4u, operations().size());
}

TEST_F(CimUtilTest, KeySearchByInstanceNames) {
    struct Case {
        const char* cls;
        const char* key;
        std::string value;
        std::string system;
        std::string expected;
    };
    // Key values are compared in their exact case, so "0001a" finds nothing, while key names are
    // not. Device 0001A exists on two arrays: without a system the first is returned, and the
    // longer system id selects the second. An empty value returns the first name before the system
    // is looked at, even when that system belongs to another volume.
    const std::vector<Case> cases = {
        {"TST_StorageVolume", "DeviceID", "", "SYS-000194900999", kV1},  // empty value: the first name at once
        {"TST_StorageVolume", "DeviceID", "0001A", "", kV1},
        {"TST_StorageVolume", "DeviceID", "0001A", "SYS-0001949001234", kV2},
        {"TST_StorageVolume", "DeviceID", "0002B", "SYS-000194900123", ""},
        {"TST_StorageVolume", "DeviceID", "0001a", "", ""},
        {"TST_StorageVolume", "deviceid", "0001A", "", kV1},  // a key name in any case is the key
        {"TST_Job", "InstanceID", "SYS-OTHER+JOB2", "", kJob2},
        {"TST_Job", "InstanceID", "SYS-OTHER+JOB2", "SYS-OTHER", ""},  // no SystemName key to contain it
    };
    for (const Case& c : cases) {
        // The log must hold this call's requests alone, or front() below would return an operation
        // of an earlier case.
        server->log().clear();
        const CIMObjectPath found = util.GetObjPathByProp(conn, c.cls, c.key, c.value, c.system);
        EXPECT_EQ(c.expected, found.toString().str()) << c.key << "=" << c.value << " " << c.system;
        // Instance names come back without a namespace here, in contrast to the property searches.
        // A caller that needs one has to set it.
        EXPECT_TRUE(found.getNameSpace().isNull());
        // A system name that no key holds whole also reads the provider's systems.
        ASSERT_FALSE(operations().empty());
        EXPECT_EQ("EnumerateInstanceNames", operations().front());
        // Reads as at most two requests: the enumeration of names and possibly one more.
        EXPECT_GE(2u, operations().size());
    }
    // An enumeration of the subclass itself counts only its own three volumes.
    EXPECT_TRUE(cap.contains("SMIS::GetObjPathByProp", "Class <TST_StorageVolume> got 3 instance names"));
}

// A missing class or instance is an ordinary answer for the key search: it logs one error line and
// returns an empty path. Any other status is logged and then thrown on to the caller.
TEST_F(CimUtilTest, KeySearchTreatsNotFoundAsNothingAndPassesOtherFailuresOn) {
    // The class is not in the fixture; the injected status alone decides the answer, so the same
    // call can be made to end both ways.
    failNext(CIM_ERR_NOT_FOUND, "EnumerateInstanceNames");
    EXPECT_EQ("", util.GetObjPathByProp(conn, "SE_ConcreteJob", "InstanceID", "J9", "").toString().str());
    EXPECT_EQ(std::vector<std::string>({"SE_ConcreteJob instance for property InstanceID = J9 not found"}),
              errorLines("SMIS::GetObjPathByProp"));

    // Drops the line of the first call, so the count of one below belongs to the second.
    cap.clear();
    failNext(CIM_ERR_FAILED, "EnumerateInstanceNames");
    // Written out instead of using EXPECT_THROW because the status code inside the exception is
    // checked as well. ADD_FAILURE covers the case where nothing is thrown.
    try {
        util.GetObjPathByProp(conn, "SE_ConcreteJob", "InstanceID", "J9", "");
        ADD_FAILURE() << "no exception";
    } catch (const CIMException& e) {
        EXPECT_EQ(CIM_ERR_FAILED, e.getCode());
    }
    const auto lines = errorLines("SMIS::GetObjPathByProp");
    ASSERT_EQ(1u, lines.size());
    // A position of 0 means the line begins with this prefix, not merely that it contains it.
    EXPECT_EQ(0u, lines[0].find("SMISSnapUtil/CimUtil: "));
    EXPECT_NE(std::string::npos, lines[0].find(": Caught CIMException: CIM_ERR_FAILED: "));
    EXPECT_NE(std::string::npos, lines[0].find(": injected"));
}

TEST_F(CimUtilTest, PropertySearchesLogAndRethrow) {
    // An unknown class answers 5; the vector form logs it a second time.
    std::vector<std::string> values = {"x"};
    EXPECT_THROW(util.GetObjPathListByPropNameList(conn, "TST_Nothing", "ElementName", values, ""), CIMException);
    // Both lines stem from the single call above.
    EXPECT_EQ(2u, errorLines("SMIS::GetObjPathListByPropNameList").size());
    String cls("TST_Nothing");
    EXPECT_THROW(util.GetObjPathByPropName(conn, cls, "ElementName", "x"), CIMException);
    EXPECT_THROW(util.GetObjPathByPropNamev2(conn, "", "TST_Nothing", "ElementName", "x"), CIMException);
    // Here the two lines come from two calls, one each: the v2 form logs under the same tag as the
    // class form.
    EXPECT_EQ(2u, errorLines("SMIS::GetObjPathByPropName").size());
    // A property that is no string fails the string read.
    EXPECT_THROW(util.GetObjPathByPropName(conn, "", "TST_Job", "JobState", "4", true), TypeMismatchException);
}

// ---------------------------------------------------------------------------
// Readers

TEST_F(CimUtilTest, GetCIMPropReadsOneInstancePerCall) {
    // One path is given as text and the other as a parsed object, which exercises both overloads.
    std::string v1 = kV1;
    CIMObjectPath v3(kV3);
    EXPECT_EQ("Alpha", util.GetCIMProp(conn, v1, "ElementName"));
    // A numeric property is returned as its decimal text.
    EXPECT_EQ("512", util.GetCIMProp(conn, v1, "BlockSize"));
    // Property names are case-insensitive: a name in another case is the property.
    EXPECT_EQ("Alpha", util.GetCIMProp(conn, v1, "elementname"));
    // An absent property gives "" without an error line, so from the result alone a caller cannot
    // tell it from an empty value.
    EXPECT_EQ("", util.GetCIMProp(conn, v1, "Caption"));
    EXPECT_EQ("6000CCC333", util.GetCIMProp(conn, v3, "Name"));
    // Five calls, five requests: nothing is kept between them, even for the same instance.
    EXPECT_EQ(5u, operations().size());
    EXPECT_TRUE(errorLines("SMIS::GetCIMProp").empty());

    std::string malformed = "not a path";
    // Parsing fails before anything is sent, so the request count checked below stays at five. The
    // exception is logged and turned into "".
    EXPECT_EQ("", util.GetCIMProp(conn, malformed, "Name"));
    auto lines = errorLines("SMIS::GetCIMProp");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("SMISSnapUtil/CimUtil: "));
    EXPECT_NE(std::string::npos, lines[0].find(": Caught Exception: malformed object name: not a path"));
    EXPECT_EQ(5u, operations().size());

    // A well-formed path to a device that does not exist gets as far as the provider, whose status
    // is logged and likewise turned into "".
    std::string gone = "TST_StorageVolume.DeviceID=\"FFFF\",SystemName=\"SYS-000194900123\"";
    EXPECT_EQ("", util.GetCIMProp(conn, gone, "Name"));
    EXPECT_TRUE(cap.contains("SMIS::GetCIMProp", "Caught CIMException: CIM_ERR_NOT_FOUND"));
}

// The engine's own readers of a property or key by name follow the model's
// rule: the name in any case, "" when absent, the first of two spellings.
TEST(CimUtilNames, ReadersFindANameInAnyCase) {
    OmCimUtil u;
    // Never connected: the instance already holds the property, so the reader that takes a
    // connection must answer without using it.
    OmCimConnection none;
    struct Case {
        const char* what;
        std::vector<const char*> names;
        const char* asked;
        const char* found;  // "" and not found: absent
    };
    // Values are numbered by position, so the result shows which entry was picked. Asking for
    // "deviceid" among {"DeviceID", "deviceid"} returns "v0": the first match that ignores case
    // beats a later one spelled exactly as asked.
    const std::vector<Case> cases = {
        {"exact", {"SystemName", "DeviceID"}, "DeviceID", "v1"},
        {"another case", {"SystemName", "DeviceID"}, "deviceid", "v1"},
        {"held in another case", {"systemname", "DEVICEID"}, "DeviceID", "v1"},
        {"absent", {"SystemName", "DeviceID"}, "Name", ""},
        {"two spellings", {"DeviceID", "deviceid"}, "deviceid", "v0"},
    };
    for (const Case& c : cases) {
        CIMInstance inst("TST_StorageVolume");
        // The same names and values go into the properties and the key bindings, so the readers of
        // paths and of instances can share one expected result.
        Array<CIMKeyBinding> keys;
        for (size_t i = 0; i < c.names.size(); ++i) {
            const std::string v = "v" + std::to_string(i);
            inst.addProperty(CIMProperty(c.names[i], CIMValue(String(v))));
            keys.append(CIMKeyBinding(c.names[i], String(v), CIMKeyBinding::STRING));
        }
        CIMObjectPath path(String(), CIMNamespaceName(), "TST_StorageVolume", keys);
        EXPECT_EQ(c.found, u.GetPropByObjPath(path, c.asked)) << "GetPropByObjPath: " << c.what;
        EXPECT_EQ(c.found, u.GetCIMProp(inst, c.asked)) << "GetCIMProp: " << c.what;
        bool found = false;
        EXPECT_EQ(c.found, u.GetInstanceProp(none, inst, c.asked, found)) << "GetInstanceProp: " << c.what;
        // The found flag must be true exactly when a value was expected, which separates an absent
        // property from an empty one.
        EXPECT_EQ(std::string(c.found).empty(), !found) << "GetInstanceProp: " << c.what;
    }
}

TEST_F(CimUtilTest, GetCIMPropListFillsWhatItFinds) {
    // An empty map is refused with an error line before any request is made.
    std::map<std::string, std::string> none;
    EXPECT_FALSE(util.GetCIMPropList(conn, kV1, none));
    EXPECT_EQ(std::vector<std::string>({"Empty property list passed in. Nothing to process."}),
              errorLines("GetCIMPropList"));
    EXPECT_TRUE(operations().empty());

    // The return value is true only when every requested name was found. A partial result still
    // fills in what it can: Name is replaced, while the unknown entry keeps the text it came with.
    std::map<std::string, std::string> one = {{"Name", ""}, {"Missing", "keep"}};
    EXPECT_FALSE(util.GetCIMPropList(conn, kV1, one));
    EXPECT_EQ("6000AAA111", one["Name"]);
    EXPECT_EQ("keep", one["Missing"]);

    CIMObjectPath v2(kV2);
    std::map<std::string, std::string> both = {{"Name", ""}, {"ElementName", ""}};
    EXPECT_TRUE(util.GetCIMPropList(conn, v2, both));
    EXPECT_EQ("6000BBB222", both["Name"]);
    EXPECT_EQ("alpha-two", both["ElementName"]);
    // Two requests for the two calls so far, though the second asked for two properties: one fetch
    // serves the whole map.
    EXPECT_EQ(2u, operations().size());

    // On failure the map keeps its old contents, so a caller has to look at the return value to
    // know whether they are fresh.
    std::map<std::string, std::string> bad = {{"Name", "old"}};
    EXPECT_FALSE(util.GetCIMPropList(conn, "junk", bad));
    EXPECT_EQ("old", bad["Name"]);
    EXPECT_TRUE(cap.contains("GetCIMPropList", "Caught Exception: malformed"));
}

// ---------------------------------------------------------------------------
// Instance existence

TEST_F(CimUtilTest, InstanceExistence) {
    struct Case {
        std::string what;
        std::string system;
        std::string volume;
        std::string uuid;
        // 1 means the instance is there, 0 that it is gone or was recreated as another one, and -1
        // that no decision was possible or the request was refused. A caller must not read -1 as
        // gone.
        int expected;
        std::string line;  // a line that must be there ("" = none)
    };
    const std::string v1 = kV1;
    // A volume that parses as an object path is fetched directly, and its Name is then compared
    // with the UUID if one was given. Any other text is taken as a UUID and searched for among the
    // volumes' Names; the separate uuid argument then plays no part, as the value "ignored" shows.
    const std::vector<Case> cases = {
        {"empty uuid", "", v1, "", 1, "Instance " + v1 + " found"},
        // The Name the provider wrote for the volume, in another letter
        // case: not the recorded volume, not gone either (undecided).
        {"uuid in other case", "", v1, "6000aaa111", -1, "[6000aaa111] in another letter case"},
        {"uuid mismatch", "", v1, "6000AAA112", 0,
         "Object path [" + v1 + "] exists but its uuid [6000AAA111] did not match the supplied uuid [6000AAA112], it "
         "must be recreated object with the same object path"},
        {"no Name", "", kJob1, "x", -1, std::string("Name property not found for object path [") + kJob1 + "]"},
        {"missing instance", "", "TST_StorageVolume.DeviceID=\"FFFF\",SystemName=\"S\"", "", 0,
         "Caught CIMException: CIM_ERR_NOT_FOUND"},
        // UUID road: the whole Name, ignoring case, among the system's volumes.
        {"uuid road", "SYS-0001949001234", "6000bbb222", "ignored", 1,
         "Supplied source volume is not an object path, assuming UUID(Name)"},
        {"uuid road part of a Name", "SYS-0001949001234", "BBB2", "", 0, " Lun BBB2 not found"},
        {"uuid road other array", "SYS-000194900123", "6000BBB222", "", 0, " Lun 6000BBB222 not found"},
        // A volume of another system: a refusal with words, never "not found".
        {"uuid road system mismatch", "SYS-777", "6000DDD444", "", -1,
         "Source volume's [6000DDD444] system name [] does not match with provided system name [SYS-777 ]"},
        {"uuid road no system", "", "6000CCC333", "", 1, "Instance 6000CCC333 found"},
        // A path naming another system than the job's: there, but not that
        // system's, with or without a UUID to verify.
        {"path of another system", "SYS-000194900123", kV3, "", -1,
         "the volume " + std::string(kV3) + " is on the system SYS-000194900999, not on SYS-000194900123"},
        {"path of another system with its uuid", "SYS-000194900123", kV3, "6000CCC333", -1,
         "is on the system SYS-000194900999, not on SYS-000194900123"},
        {"path of the job's system", "SYS-000194900123", v1, "", 1, "Instance " + v1 + " found"},
    };
    for (const Case& c : cases) {
        cap.clear();
        // Fresh copies for each case, so nothing the call does to its arguments can reach the
        // table.
        std::string system = c.system;
        std::string volume = c.volume;
        EXPECT_EQ(c.expected, util.CheckInstanceExistence(conn, system, volume, c.uuid)) << c.what << "\n" << cap.dump();
        if (!c.line.empty()) {
            EXPECT_TRUE(cap.contains("SMIS::CheckInstanceExistence", c.line)) << c.what << "\n" << cap.dump();
        }
        // With no UUID to verify, the mismatch message must not appear either.
        if (c.what == "empty uuid") {
            EXPECT_FALSE(cap.contains("supplied uuid"));
        }
    }
}

TEST_F(CimUtilTest, InstanceExistenceFailuresOfTheFetch) {
    std::string system;
    std::string volume = kV1;

    server->faults().unauthorized(1);  // the connection hands back an empty instance
    // An empty instance raises no exception, so it is reported as not found rather than as
    // undecided.
    EXPECT_EQ(0, util.CheckInstanceExistence(conn, system, volume, ""));
    EXPECT_TRUE(cap.contains(std::string(" Lun ") + kV1 + " not found"));

    // Only this status means the instance is gone. The general failure injected next leaves the
    // question open and gives -1.
    failNext(CIM_ERR_NOT_FOUND, "GetInstance");
    EXPECT_EQ(0, util.CheckInstanceExistence(conn, system, volume, ""));
    failNext(CIM_ERR_FAILED, "GetInstance");
    EXPECT_EQ(-1, util.CheckInstanceExistence(conn, system, volume, ""));
    failNext(CIM_ERR_FAILED, "EnumerateInstances");  // on the UUID road
    // Not an object path, so the call enumerates volumes instead of fetching one, and the fault
    // armed for EnumerateInstances takes effect.
    std::string uuid = "AAA1";
    EXPECT_EQ(-1, util.CheckInstanceExistence(conn, system, uuid, ""));
    // The UUID road's search logs under its own tag before the outer handler.
    EXPECT_EQ(4u, cap.count("Caught CIMException: "));

    OmCimConnection unconnected;
    // The client raises a plain Exception here, not a CIMException, and it too must end in -1
    // instead of escaping.
    EXPECT_EQ(-1, util.CheckInstanceExistence(unconnected, system, volume, ""));
    EXPECT_TRUE(cap.contains("SMIS::CheckInstanceExistence", "Caught Exception: not connected"));
}

// ---------------------------------------------------------------------------
// Property update

TEST_F(CimUtilTest, UpdateConvertsByTheDeclaredType) {
    struct Case {
        const char* prop;
        const char* value;
        CIMValue expected;
        const char* sent = nullptr;  // the name sent back (the provider's spelling), when not prop
    };
    // 65535 and 255 are the largest values of their types and must still be accepted. "00042" is
    // read as decimal, giving 42; read as octal it would give 34. A string is stored as it stands,
    // with its outer blanks.
    const std::vector<Case> cases = {
        {"Priority", "65535", CIMValue(Uint16(65535))},
        // A name in another case is the property; it goes back as the provider spells it.
        {"priority", "7", CIMValue(Uint16(7)), "Priority"},
        {"Priority", "0", CIMValue(Uint16(0))},
        {"Priority", "00042", CIMValue(Uint16(42))},
        {"Level", "255", CIMValue(Uint8(255))},
        {"ElementName", " New name, kept as given ", CIMValue(String(" New name, kept as given "))},
    };
    // The cases run in order against the same instance, each overwriting what the one before left
    // behind.
    for (const Case& c : cases) {
        server->log().clear();
        EXPECT_EQ(1, util.UpdateInstanceProp(conn, kV1, c.prop, c.value)) << c.prop << " " << c.value << cap.dump();
        // Compares type as well as value, so a number written back as a string would fail.
        EXPECT_EQ(c.expected, stored(kV1, c.prop)) << c.prop << " " << c.value;
        EXPECT_TRUE(cap.contains("SMIS::UpdateInstanceProp",
                                 std::string("Updated the Property [") + c.prop + "] to [" + c.value + "]"));
        const auto entries = server->log().entries();
        // An update is a fetch followed by a write, because the declared type is learned from the
        // fetched instance.
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ("GetInstance", entries[0].operation);
        std::map<std::string, std::string> get;
        for (const auto& p : entries[0].params) get[p.name] = p.value;
        // LocalOnly must be false, since ElementName is declared in the superclass and could
        // otherwise be missing from the answer.
        EXPECT_EQ("FALSE", get["LocalOnly"]);
        EXPECT_EQ("TRUE", get["IncludeQualifiers"]);
        EXPECT_EQ("TRUE", get["IncludeClassOrigin"]);
        EXPECT_EQ(0u, get.count("PropertyList"));
        EXPECT_EQ("ModifyInstance", entries[1].operation);
        std::map<std::string, std::string> mod;
        for (const auto& p : entries[1].params) mod[p.name] = p.value;
        // The write names only the changed property, so the provider leaves the others of the
        // fetched instance alone.
        EXPECT_EQ(c.sent ? c.sent : c.prop, mod["PropertyList"]);
        EXPECT_EQ("TRUE", mod["IncludeQualifiers"]);
    }
    // The other properties are as they were.
    EXPECT_EQ(CIMValue(String("6000AAA111")), stored(kV1, "Name"));
    EXPECT_EQ(CIMValue(true), stored(kV1, "Enabled"));
}

TEST_F(CimUtilTest, UpdateRefusesANumberOutsideItsType) {
    struct Case {
        const char* prop;
        const char* value;
    };
    // Only plain digits count as a number: a sign, a blank, trailing text or an empty value is
    // refused. 256 is the first value past uint8, and the twenty nines exceed even 64 bits, so an
    // overflow while parsing must be noticed too.
    const std::vector<Case> cases = {
        {"Priority", "70000"}, {"Priority", "abc"}, {"Priority", "-1"}, {"Priority", "99999999999999999999"},
        {"Priority", ""},      {"Priority", " 5"},  {"Priority", "5x"}, {"Priority", "+5"},
        {"Level", "300"},      {"Level", "256"},
    };
    // Taken before the first attempt, so the comparison at the end covers all the refused values
    // together.
    const CIMValue priority = stored(kV1, "Priority"), level = stored(kV1, "Level");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " [" + c.value + "]");
        cap.clear();
        server->log().clear();
        EXPECT_EQ(0, util.UpdateInstanceProp(conn, kV1, c.prop, c.value));
        const auto lines = errorLines("SMIS::UpdateInstanceProp");
        ASSERT_EQ(1u, lines.size()) << cap.dump();
        EXPECT_NE(std::string::npos,
                  lines[0].find(std::string("The value [") + c.value + "] for the property [" + c.prop +
                                "] is no whole number within "))
            << lines[0];
        // The refusal comes after the fetch that reveals the type and before any ModifyInstance.
        EXPECT_EQ(std::vector<std::string>{"GetInstance"}, operations());
    }
    EXPECT_EQ(priority, stored(kV1, "Priority"));
    EXPECT_EQ(level, stored(kV1, "Level"));
}

TEST_F(CimUtilTest, UpdateRefusesWhatItCannotWrite) {
    struct Case {
        std::string what;
        std::string path;
        const char* prop;
        std::string line;
        std::vector<std::string> ops;
    };
    // The number in the datatype message is Pegasus' CIMType value: 0 for boolean, 7 for uint64.
    // The expected operations show how far each case gets: a malformed path sends nothing, and the
    // others stop after the fetch.
    const std::vector<Case> cases = {
        {"boolean", kV1, "Enabled", "UpdateInstanceProp: Unimplemented datatype 0", {"GetInstance"}},
        {"uint64", kV1, "BlockSize", "UpdateInstanceProp: Unimplemented datatype 7", {"GetInstance"}},
        {"absent", kV1, "Nope", "Did not find prop Nope", {"GetInstance"}},
        {"malformed path", "junk", "Priority", "Caught Exception: malformed object name: junk", {}},
        {"missing instance", "TST_StorageVolume.DeviceID=\"FFFF\",SystemName=\"S\"", "Priority",
         "Caught CIMException: CIM_ERR_NOT_FOUND: The requested object could not be found", {"GetInstance"}},
    };
    for (const Case& c : cases) {
        cap.clear();
        server->log().clear();
        // "1" would be a valid number for the numeric properties, so the refusal is due to the
        // property or the path, not to the value.
        EXPECT_EQ(0, util.UpdateInstanceProp(conn, c.path, c.prop, "1")) << c.what;
        const auto lines = errorLines("SMIS::UpdateInstanceProp");
        ASSERT_EQ(1u, lines.size()) << c.what << cap.dump();
        EXPECT_NE(std::string::npos, lines[0].find(c.line)) << lines[0];
        // These lines carry no source prefix, unlike those of GetCIMProp and the key search.
        EXPECT_EQ(std::string::npos, lines[0].find("SMISSnapUtil/CimUtil")) << lines[0];
        EXPECT_EQ(c.ops, operations()) << c.what;
    }
    EXPECT_EQ(CIMValue(true), stored(kV1, "Enabled"));
    EXPECT_EQ(CIMValue(Uint16(1)), stored(kV1, "Priority"));

    // The provider refuses the write.
    cap.clear();
    // Lets the fetch succeed and fails only the write, the one point where an accepted value can
    // still be turned down.
    failNext(CIM_ERR_ACCESS_DENIED, "ModifyInstance");
    EXPECT_EQ(0, util.UpdateInstanceProp(conn, kV1, "Priority", "9"));
    EXPECT_TRUE(cap.contains("SMIS::UpdateInstanceProp", ": Caught CIMException: CIM_ERR_ACCESS_DENIED"));
    EXPECT_EQ(CIMValue(Uint16(1)), stored(kV1, "Priority"));
}

TEST_F(CimUtilTest, UpdateWithoutAClientFailsCleanly) {
    OmCimConnection unconnected;
    // The connection has its settings but ConnectCimom was never called on it, so there is no
    // client behind it.
    unconnected.m_Cimom = conn.m_Cimom;
    EXPECT_EQ(0, util.UpdateInstanceProp(unconnected, kV1, "Priority", "5"));
    const auto lines = errorLines("SMIS::UpdateInstanceProp");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(": Caught Exception: not connected"));
    // The failure happens before a request leaves, so the running server sees nothing.
    EXPECT_TRUE(operations().empty());
}

TEST_F(CimUtilTest, SecretValuesNeverReachTheLog) {
    // CIM names ignore case, so "secret" lives on a class of its own.
    const std::vector<std::pair<const char*, const char*>> secrets = {
        {kV1, "Secret"}, {kAccount, "secret"}, {kV1, "AdminPassword"}};
    for (const auto& [path, prop] : secrets) {
        cap.clear();
        EXPECT_EQ(1, util.UpdateInstanceProp(conn, path, prop, kHidden));
        // Shows that the write took place, since the log line alone no longer says what was
        // written.
        EXPECT_EQ(CIMValue(String(kHidden)), stored(path, prop));
        std::vector<std::string> lines;
        for (const auto& r : cap.records())
            if (r.tag == "SMIS::UpdateInstanceProp") lines.push_back(r.text);
        // The line ends after the property name, without the "to [value]" part other properties
        // get. Comparing the full list also rules out a second line that gives the value away.
        EXPECT_EQ(std::vector<std::string>({std::string("Updated the Property [") + prop + "]"}), lines);
    }
    // Reading it back stays out of the log too (TearDown checks every line).
    std::string v1 = kV1;
    // The reader returns the real value to its caller; only the log is kept free of it.
    EXPECT_EQ(kHidden, util.GetCIMProp(conn, v1, "Secret"));
}

}  // namespace

}  // namespace om_cim_util_test
