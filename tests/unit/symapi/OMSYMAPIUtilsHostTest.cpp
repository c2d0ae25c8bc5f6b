// Helpers that reach the host: configuration values, CSV lists through the
// host tokenizer, list logging, device WWNs, files in the host log directory,
// and what they write to the log.
#include "OMSYMAPIUtils.h"

#include "host/HostLog.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace omsymapiutils_host_test {

namespace fs = std::filesystem;

namespace {

// Values set through OMPlatformInfo outlive a single test, so the store is reset on both sides.
// Tests that expect a missing key depend on this.
class HostConfigTest : public ::testing::Test {
protected:
    void SetUp() override { OMPlatformInfo::reset(); }
    void TearDown() override { OMPlatformInfo::reset(); }
};

// ---------------------------------------------------------------------------

using GetRegTest = HostConfigTest;

// The first argument picks the place to look: null reads "~Hostmod", "inst1" reads
// "~Hostmod/inst1". A failed lookup returns false and leaves the caller's number alone, so callers
// can preset a default.
TEST_F(GetRegTest, IntegerValueKeepsThePresetWhenMissing) {
    OMPlatformInfo::setValue("~Hostmod", "nPresent", "7");
    OMPlatformInfo::setValue("~Hostmod/inst1", "nSub", "3");
    OMSO::LogCapture cap;

    int n = -1;
    EXPECT_FALSE(GetRegInt(nullptr, "nMissing", &n));
    EXPECT_EQ(-1, n);
    EXPECT_TRUE(cap.contains("OMSYMAPIUtils::GetRegInt", "Registry key not found [~Hostmod/nMissing]"));

    EXPECT_TRUE(GetRegInt(nullptr, "nPresent", &n));
    EXPECT_EQ(7, n);
    EXPECT_TRUE(cap.contains("Registry key found [~Hostmod/nPresent] = [7]"));

    // Back to -1, so that the 3 below can only come from the sub key and not from an earlier read.
    n = -1;
    EXPECT_TRUE(GetRegInt("inst1", "nSub", &n));
    EXPECT_EQ(3, n);
    // There is no search downwards: nSub exists only under inst1, so asking at the base level
    // misses it.
    EXPECT_FALSE(GetRegInt(nullptr, "nSub", &n));
}

// A key that exists with an empty value counts as found: the call returns true and replaces
// "pool1" with "". Only a missing key keeps the preset.
TEST_F(GetRegTest, TextValueFoundMissingAndEmpty) {
    OMPlatformInfo::setValue("~Hostmod", "sPool", "pool1");
    OMPlatformInfo::setValue("~Hostmod", "sEmpty", "");
    std::string s = "preset";
    EXPECT_FALSE(GetRegStr(nullptr, "sMissing", s));
    EXPECT_EQ("preset", s);
    EXPECT_TRUE(GetRegStr(nullptr, "sPool", s));
    EXPECT_EQ("pool1", s);
    EXPECT_TRUE(GetRegStr(nullptr, "sEmpty", s));
    EXPECT_EQ("", s);
}

TEST_F(GetRegTest, SecretValueIsNeverLogged) {
    OMPlatformInfo::setValue("~Hostmod", "sSMISPassword", "Hunter2-value");
    OMSO::LogCapture cap;
    std::string s;
    EXPECT_TRUE(GetRegStr(nullptr, "sSMISPassword", s));
    EXPECT_EQ("Hunter2-value", s);
    // The lookup is still logged, but the line ends after the key, without the " = [7]" part that
    // an ordinary value such as nPresent gets.
    EXPECT_TRUE(cap.contains("Registry key found [~Hostmod/sSMISPassword]"));
    // Searching for just the start of the value also catches a log line that holds it cut short.
    EXPECT_FALSE(cap.contains("Hunter2")) << cap.dump();
}

// ---------------------------------------------------------------------------

TEST(ParseJSONSecrets, PasswordNeverReachesTheLog) {
    const std::string secret = "S3cr3t-Pw";
    const std::string json = "{\"hostName\":\"esx1\",\"hostUser\":\"root\",\"hostPassword\":\"" + secret +
                             "\",\"other\":\"x\"}";
    OMSO::LogCapture cap;
    std::string v;
    ASSERT_TRUE(parseJSONString(json, "hostPassword", v));
    // The value comes back raw, with its JSON quotes, so a caller that needs the bare password has
    // to strip them.
    EXPECT_EQ("\"" + secret + "\"", v);
    ASSERT_TRUE(parseJSONString(json, "hostName", v));
    EXPECT_EQ("\"esx1\"", v);
    // A harmless value is logged in full. This also proves that the capture sees these lines,
    // which gives the absence check at the end its meaning.
    EXPECT_TRUE(cap.contains("JSON value found [hostName = \"esx1\"]"));
    // a name not found, and malformed texts, name only the name
    EXPECT_FALSE(parseJSONString(json, "missing", v));
    // Here the name is followed by neither ':' nor '}', so parsing fails. The secret is part of
    // the input text, so an error line quoting that text would leak it.
    EXPECT_FALSE(parseJSONString("{\"hostPassword\"" + secret, "hostPassword", v));
    unsigned char buf[64] = {};
    // The overload that fills a byte buffer is held to the same rule. The quoted value takes 11
    // characters plus a terminator, well within the 64 bytes.
    EXPECT_GT(parseJSONString(json, "hostPassword", buf), 0);
    EXPECT_FALSE(cap.contains(secret)) << cap.dump();
}

TEST(ParseJSONSecrets, ValueFoundInsideAPasswordIsNotLogged) {
    // The name search is a plain substring search: "hostUser" is found inside
    // the password, whose tail then comes back as the value.
    const std::string json = "{\"hostName\":\"h\",\"hostPassword\":\"hostUser:TopSecretTail\"}";
    OMSO::LogCapture cap;
    std::string v;
    ASSERT_TRUE(parseJSONString(json, "hostUser", v));
    // The value runs from the ':' after the match up to the '}', which is why the closing quote of
    // the password stays on its end.
    EXPECT_EQ("TopSecretTail\"", v);
    unsigned char buf[64] = {};
    EXPECT_GT(parseJSONString(json, "hostUser", buf), 0);
    // "hostUser" is not a password-like name, so deciding by the requested name alone would let
    // this value into the log.
    EXPECT_FALSE(cap.contains("TopSecret")) << cap.dump();
}

// ---------------------------------------------------------------------------

struct CsvCase {
    const char* text;
    // Expected return value. It is true for an empty text, although nothing is parsed then.
    bool ok;
    std::vector<std::string> items;  // the list afterwards
};

class TokenizeCSV : public ::testing::TestWithParam<CsvCase> {};

TEST_P(TokenizeCSV, SplitsWithQuotesAndEscapes) {
    // The earlier entry tells the outcomes apart: it survives an empty text, is replaced by parsed
    // items, and is gone after a failure.
    std::vector<std::string> list = {"previous"};
    EXPECT_EQ(GetParam().ok, TokenizeCSVString(GetParam().text, &list));
    EXPECT_EQ(GetParam().items, list);
}

// Colons do not split, so a WWN stays whole. A comma inside double quotes or after a backslash
// belongs to the item: a\,b,c gives "a,b" and "c". Items that are empty or blank do not count, so
// " , ," yields nothing and fails.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenizeCSV,
    ::testing::Values(
        // an empty text keeps the list
        CsvCase{"", true, {"previous"}},
        CsvCase{"50:06:04:8a:cc:c8:64:18", true, {"50:06:04:8a:cc:c8:64:18"}},
        CsvCase{"a,b", true, {"a", "b"}},
        CsvCase{"\"MV,one\",MV2", true, {"MV,one", "MV2"}},
        CsvCase{"a\\,b,c", true, {"a,b", "c"}},
        // a text that yields no item fails with the list emptied
        CsvCase{",", false, {}}, CsvCase{" , ,", false, {}}));

TEST(TokenizeCSVLog, FailureNamesTheText) {
    OMSO::LogCapture cap;
    std::vector<std::string> list;
    EXPECT_FALSE(TokenizeCSVString(",,", &list));
    EXPECT_TRUE(cap.contains("OMSYMAPI::TokenizeCSVString", "Failed to parse CSV string [,,]"));
    EXPECT_TRUE(TokenizeCSVString("a,b", &list));
    // Each item is written with ", " behind it, the last one too, hence the trailing separator
    // before the bracket.
    EXPECT_TRUE(cap.contains("Parsed CSV string [a, b, ]"));
}

TEST(PrintStringListTest, LogsTitleAndItemsAsText) {
    OMSO::HostSnapInfo snap("s1");
    // The title carries printf conversions on purpose. It has to be logged as plain text, since
    // used as a format string "%s" would read an argument that was never passed.
    PrintStringList(&snap, "100% of %s devices", {"a", "b"});
    ASSERT_EQ(1u, snap.logLines().size());
    EXPECT_EQ("100% of %s devices [a, b, ]", snap.logLines()[0].text);
    EXPECT_EQ("OMSYMAPIUtils::PrintStringList", snap.logLines()[0].tag);
    EXPECT_EQ(1, snap.logLines()[0].level);

    PrintStringList(&snap, "none", {});
    // The count is still 1 from the first call: an empty list writes no line, not even its title.
    EXPECT_EQ(1u, snap.logLines().size());
}

// ---------------------------------------------------------------------------

struct DeviceWWNCase {
    // Held as std::string because the table builds its entries by concatenation; a pointer into
    // such a temporary would dangle.
    std::string wwn;
    bool ok;
    const char* symm;
    const char* dev;
};

class ParseDeviceWWN : public ::testing::TestWithParam<DeviceWWNCase> {};

TEST_P(ParseDeviceWWN, TakesArrayAndDecodesDeviceName) {
    OMSO::HostSnapInfo snap("s1");
    // Both outputs are preset, so a refused WWN must change neither of them, even when its array
    // part was readable.
    std::string symm = "untouched", dev = "untouched";
    EXPECT_EQ(GetParam().ok, parseDeviceWWN(&snap, GetParam().wwn, symm, dev));
    EXPECT_EQ(GetParam().symm, symm);
    EXPECT_EQ(GetParam().dev, dev);
}

// Characters 0 to 21: unused prefix with the array 000190101234 at 8 to 19.
const std::string kPrefix = "6000097000019010123453";

// The prefix has 22 characters and the device name takes 10 more, five hexadecimal pairs. 30 41 42
// 43 31 are the character codes of "0ABC1". The decoded characters need not be hexadecimal digits
// themselves: 6a gives 'j'. With 33 or 31 characters the text is refused, as is a pair like zz or
// 00.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDeviceWWN,
    ::testing::Values(
        DeviceWWNCase{kPrefix + "3041424331", true, "000190101234", "0ABC1"},
        // hexadecimal digits in either case
        DeviceWWNCase{kPrefix + "306162636a", true, "000190101234", "0abcj"},
        DeviceWWNCase{kPrefix + "306162636A", true, "000190101234", "0abcj"},
        // exactly 32 characters
        DeviceWWNCase{kPrefix + "30414243311", false, "untouched", "untouched"},
        DeviceWWNCase{kPrefix + "304142433", false, "untouched", "untouched"},
        DeviceWWNCase{"", false, "untouched", "untouched"},
        // a pair that is not hexadecimal, or not a printable character
        DeviceWWNCase{kPrefix + "3041zz4331", false, "untouched", "untouched"},
        DeviceWWNCase{kPrefix + "3041004331", false, "untouched", "untouched"}));

TEST(ParseDeviceWWNLog, LogsThroughTheDescriptor) {
    OMSO::HostSnapInfo snap("s1");
    std::string symm, dev;
    EXPECT_FALSE(parseDeviceWWN(&snap, kPrefix + "304142433", symm, dev));
    EXPECT_TRUE(snap.logContains("Invalid length of requested Device WWN [" + kPrefix + "304142433]"));
    ASSERT_TRUE(parseDeviceWWN(&snap, kPrefix + "3041424331", symm, dev));
    EXPECT_TRUE(snap.logContains("Parsing Symmetrix Device WWN [" + kPrefix + "3041424331]"));
    EXPECT_TRUE(snap.logContains("Parsed Device WWN to get Array [000190101234] Device [0ABC1]"));
    // The descriptor collects the lines of both calls, so this checks the tag of the refused parse
    // as well as the successful one.
    for (const auto& line : snap.logLines()) EXPECT_EQ("OMSYMAPIUtils::parseDeviceWWN", line.tag);
}

TEST(ParseDeviceWWNLog, NoDescriptorIsRefusedWithALine) {
    OMSO::LogCapture cap;
    std::string symm = "untouched", dev = "untouched";
    // The WWN itself is valid, so the null descriptor is the only ground for refusal. The message
    // goes to the general log, as there is no descriptor to take it.
    EXPECT_FALSE(parseDeviceWWN(nullptr, kPrefix + "3041424331", symm, dev));
    EXPECT_EQ("untouched", symm);
    EXPECT_EQ("untouched", dev);
    EXPECT_TRUE(cap.contains("OMSYMAPIUtils::parseDeviceWWN",
                             "No snapshot descriptor to parse Device WWN [" + kPrefix + "3041424331]"))
        << cap.dump();
}

// ---------------------------------------------------------------------------

class WriteToFileTest : public HostConfigTest {
protected:
    void SetUp() override {
        // This override hides the base version, so the configuration reset has to be called
        // explicitly.
        HostConfigTest::SetUp();
        std::string tmpl = (fs::temp_directory_path() / "om_symapi_wtf_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer;
        // afterwards tmpl holds the real directory name.
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw on a file system error, so the reset below is
        // still reached.
        fs::remove_all(dir_, ec);
        HostConfigTest::TearDown();
    }
    // A file that cannot be opened reads as "", so comparing with a non-empty text also shows that
    // the file exists.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
};

TEST_F(WriteToFileTest, WritesOwnerOnlyFileIntoTheLogDirectory) {
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", dir_);
    std::string path;
    ASSERT_TRUE(WriteToFile("pairs: 00A1-00B1\n", path));
    EXPECT_EQ(dir_, fs::path(path).parent_path().string());
    EXPECT_EQ(".log", fs::path(path).extension().string());
    EXPECT_EQ("pairs: 00A1-00B1\n", read(path));
    struct stat st {};
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the set-id and sticky bits along with the permissions, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

// File names come from a time with a resolution of one second, so quick calls collide unless
// WriteToFile picks another name.
TEST_F(WriteToFileTest, WritesWithinOneSecondGetTheirOwnFiles) {
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", dir_);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        std::string path;
        ASSERT_TRUE(WriteToFile("text " + std::to_string(i), path));
        paths.push_back(path);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    EXPECT_NE(paths[0], paths[2]);
    // Reading back only after the last write shows that no later call overwrote or extended an
    // earlier file.
    for (int i = 0; i < 3; ++i) EXPECT_EQ("text " + std::to_string(i), read(paths[i]));
}

TEST_F(WriteToFileTest, NeverWritesThroughASymbolicLink) {
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", dir_);
    const std::string victim = dir_ + "/victim.txt";
    { std::ofstream(victim) << "precious"; }
    // Links under the names of this second and the next ones.
    std::string now;
    GetCurrTime(now);
    // Both the plain time name and its first numbered variant lead to the victim, so WriteToFile
    // has to move on to a further name.
    std::vector<std::string> links = {dir_ + "/" + now + ".log", dir_ + "/" + now + "-1.log"};
    for (const auto& l : links) ASSERT_EQ(0, symlink(victim.c_str(), l.c_str()));

    std::string path;
    ASSERT_TRUE(WriteToFile("overwrite?", path));
    EXPECT_EQ("precious", read(victim));
    struct stat st {};
    // lstat looks at the path itself. stat would follow a link and report the regular file behind
    // it, hiding the very case tested here.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("overwrite?", read(path));
}

TEST_F(WriteToFileTest, FailsCleanlyWithoutLogDirectory) {
    OMSO::LogCapture cap;
    std::string path = "untouched";
    // The reset in SetUp leaves dEVLOGDIR unset. The call then fails before any file is made, and
    // the caller's path keeps its text.
    EXPECT_FALSE(WriteToFile("text", path));
    EXPECT_EQ("untouched", path);
    EXPECT_TRUE(cap.contains("WriteToFile", "Failed to get Pelldra Log File Directory Path"));
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WriteToFileTest, ReportsADirectoryThatCannotBeWritten) {
    // The parent directories do not exist and WriteToFile does not create them, so opening the
    // file fails and is logged.
    OMPlatformInfo::setValue("EventManager", "dEVLOGDIR", dir_ + "/does/not/exist");
    OMSO::LogCapture cap;
    std::string path;
    EXPECT_FALSE(WriteToFile("text", path));
    EXPECT_TRUE(cap.contains("WriteToFile", "Failed to open file [")) << cap.dump();
}

}  // namespace

}  // namespace omsymapiutils_host_test
