// The rule that two paths name one host file, over every spelling a path can
// have (the same text, "." and "..", a symbolic link to the file or to a
// folder on its way, a hard link, a relative path), for files that are
// there and files not made yet; and the rule built on it that no file the
// host writes is another file of the command.
#include "TestDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/HostFiles.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace host_files_test {

namespace {

namespace fs = std::filesystem;

// The working directory for a relative path, restored afterwards.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : was_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(was_, ec);
    }

private:
    fs::path was_;
};

TEST(HostFilesTest, TwoPathsAreOneFileByEverySpellingOfIt) {
    TestDir t;
    ASSERT_FALSE(t.path().empty());
    const std::string a = t.write("a.db", "x");
    const std::string b = t.write("b.db", "y");
    fs::create_directory(t.file("sub"));
    fs::create_symlink(a, t.file("link.db"));
    fs::create_directory_symlink(t.path(), t.file("sub/up"));
    fs::create_hard_link(a, t.file("hard.db"));
    // The folder itself by a link: a file not made yet under either.
    fs::create_directory_symlink(t.path(), t.file("alias"));
    const InFolder here(t.path());
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {a, a, true},
        {a, t.path() + "//a.db", true},
        {a, t.path() + "/./a.db", true},
        {a, t.path() + "/sub/../a.db", true},
        {a, t.file("link.db"), true},          // a symbolic link to it
        {a, t.file("sub/up/a.db"), true},      // a link to a folder on its way
        {a, t.file("hard.db"), true},          // a hard link: one inode
        {a, "a.db", true},                     // relative, from the working directory
        {a, "./sub/../a.db", true},
        {a, b, false},
        {a, t.file("A.DB"), false},            // another name on a case-sensitive file system
        {t.file("link.db"), b, false},
        {t.file("hard.db"), b, false},
        // Not made yet: one by the resolved path alone.
        {t.file("new.db"), t.file("new.db"), true},
        {t.file("new.db"), t.path() + "/./sub/../new.db", true},
        {t.file("new.db"), t.file("alias/new.db"), true},
        {t.file("new.db"), "new.db", true},
        {t.file("new.db"), t.file("other.db"), false},
        {t.file("new.db"), a, false},
        // No path names no file.
        {"", "", false},
        {a, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(c.same, OMSO::sameHostFile(c.a, c.b));
        EXPECT_EQ(c.same, OMSO::sameHostFile(c.b, c.a));
    }
}

TEST(HostFilesTest, NoFileTheHostWritesIsAnotherFileOfTheCommand) {
    TestDir t;
    ASSERT_FALSE(t.path().empty());
    const std::string job = t.write("job.json", "{}");
    const std::string config = t.write("host.ini", "");
    fs::create_symlink(job, t.file("job-link"));
    fs::create_hard_link(config, t.file("config-hard"));
    const std::vector<OMSO::HostFileRole> read = {{"job file", job}, {"host configuration", config}};
    struct Case {
        const char* what;
        std::vector<OMSO::HostFileRole> written;
        std::vector<OMSO::HostFileRole> read;
        const char* says;  // "" no clash
    } cases[] = {
        {"each its own",
         {{"host log file", t.file("host.log")}, {"state file", t.file("s.state")},
          {"snapshot catalogue", t.file("c.db")}},
         read, ""},
        {"unnamed files are skipped", {{"host log file", ""}, {"state file", t.file("s.state")}, {"snapshot catalogue", ""}},
         read, ""},
        // Two files read may be one: nothing is written to them.
        {"one file read twice", {{"state file", t.file("s.state")}}, {{"job file", job}, {"host configuration", job}},
         ""},
        {"the state file is the job file by a link", {{"state file", t.file("job-link")}}, read,
         "is the job file"},
        {"the log is the configuration by a hard link", {{"host log file", t.file("config-hard")}}, read,
         "is the host configuration"},
        {"the state file and the catalogue, not made yet",
         {{"state file", t.file("s.state")}, {"snapshot catalogue", t.path() + "/./s.state"}}, read,
         "is the snapshot catalogue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = OMSO::sharedHostFileProblem(c.written, c.read);
        if (*c.says == '\0') {
            EXPECT_EQ("", problem);
        } else {
            EXPECT_NE(std::string::npos, problem.find(c.says)) << problem;
            EXPECT_NE(std::string::npos, problem.find("refused")) << problem;
        }
    }
}

}  // namespace

}  // namespace host_files_test
