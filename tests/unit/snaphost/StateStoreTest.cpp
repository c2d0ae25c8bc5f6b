#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "StateStore.h"

namespace {

using snaphost::SnapshotState;
using snaphost::StateError;
using snaphost::StateStore;

class StateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "state-test-XXXXXX").string();
        dir = ::mkdtemp(&t[0]) ? t : "";
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

TEST_F(StateStoreTest, SavedSnapshotsComeBackWithTheirMetadata) {
    std::string path = dir + "/s.state";
    {
        StateStore st(path);
        SnapshotState a;
        a.name = "a";
        a.status = 12;
        a.errorCode = 62003;
        a.errorText = "Failed to detect host initiators";
        a.mappedPath = "/dev/sdc";
        a.flags = 1;
        a.metadata = {{0, "000197800123-00A1-00B2"}, {60, std::string("bin\0ary", 7)}};
        st.save({a}, "symm_mapSnaps", 2);
        // A second save replaces the metadata: ids the plug-in cleared are gone.
        a.metadata.erase(60);
        st.save({a}, "symm_mapSnaps", 0);
    }
    StateStore st(path);
    auto a = st.load("a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(12, a->status);
    EXPECT_EQ("Failed to detect host initiators", a->errorText);
    EXPECT_EQ(1u, a->metadata.size());
    EXPECT_FALSE(st.load("b").has_value());
    ASSERT_EQ(2u, st.runs().size());
    EXPECT_EQ(2, st.runs()[0].result);
}

// The SMI-S objects' kept fields: a table of its own, made on first save,
// beside the snapshots of the same file; a save replaces an object's fields.
TEST_F(StateStoreTest, SmisObjectsAreKeptBesideTheSnapshots) {
    std::string path = dir + "/s.state";
    {
        StateStore st(path);
        SnapshotState a;
        a.name = "a";
        a.status = 5;
        st.save({a}, "symm_snapDevices", 0);
        EXPECT_TRUE(st.loadSmisObject("db").empty()) << "no table yet";
        st.saveSmisObjects({{"db", {{"status", "1"}, {"servicePath", "svc"}}}, {"logs", {{"status", "2"}}}},
                           "smis run PrepareSnap", 2);
        st.saveSmisObjects({{"db", {{"status", "5"}, {"targetDev", "T1"}}}}, "smis run SnapCreate", 0);
    }
    StateStore st(path);
    EXPECT_EQ((snaphost::SmisObjectFields{{"status", "5"}, {"targetDev", "T1"}}), st.loadSmisObject("db"));
    EXPECT_EQ((snaphost::SmisObjectFields{{"status", "2"}}), st.loadSmisObject("logs"));
    ASSERT_TRUE(st.load("a").has_value());
    EXPECT_EQ(5, st.load("a")->status);
    ASSERT_EQ(3u, st.runs().size());
    EXPECT_EQ("smis run PrepareSnap", st.runs()[1].entry);
    EXPECT_EQ(2, st.runs()[1].result);

    // A value beyond the bounds (a file changed by hand) is refused on reading.
    st.saveSmisObjects({{"big", {{"targetDevPath", std::string(StateStore::kMaxSmisFieldValue + 1, 'x')}}}}, "x", 0);
    EXPECT_THROW(st.loadSmisObject("big"), StateError);
}

TEST_F(StateStoreTest, ForeignFilesAreClearErrors) {
    std::string junk = dir + "/junk.state";
    std::ofstream(junk) << "this is not a database, but long enough to look at.................................";
    try {
        StateStore st(junk);
        FAIL() << "accepted a text file";
    } catch (const StateError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(junk)) << e.what();
    }

    std::string other = dir + "/v9.state";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(other.c_str(), &db));
    sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        StateStore st(other);
        FAIL() << "accepted schema version 9";
    } catch (const StateError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("schema version 9")) << e.what();
    }
    EXPECT_THROW(StateStore(dir + "/missing-dir/x.state"), StateError);
}

// A run that only asks holds no lock and may end while a writer's call is
// still under way: the outcome it records must leave the writer's mark, or
// an interrupted writer would be shown as ended. The writer's own outcome
// replaces its mark.
TEST_F(StateStoreTest, AnAskingRunNeverClearsARunningWritersMark) {
    const std::string path = dir + "/s.state";
    StateStore writer(path, /*heldByRun=*/true);
    writer.beginRun("smis run SnapCreate");
    {
        StateStore asking(path);
        asking.saveSmisObjects({}, "smis run GetSnapStatus", 0);
        SnapshotState s;
        s.name = "s1";
        asking.save({s}, "show", 0);
    }
    {
        StateStore reader(path);
        const auto mark = reader.underWay();
        ASSERT_TRUE(mark.has_value());
        EXPECT_EQ("smis run SnapCreate", mark->entry);
        EXPECT_EQ(3u, reader.runs().size());
    }
    writer.saveSmisObjects({}, "smis run SnapCreate", 0);
    EXPECT_FALSE(writer.underWay().has_value());
}

}  // namespace
