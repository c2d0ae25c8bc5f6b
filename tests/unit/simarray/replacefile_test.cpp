#include "simarray/replacefile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace replacefile_test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What lies at a path, whatever it is (a link is not followed).
mode_t typeAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// What may be at the path: only a regular file or nothing is replaced;
// anything else stays as it was, with the reason named. A link someone
// placed at a temporary name a writer might pick is never written through.
// No case leaves a temporary file behind.
TEST(ReplaceFileTest, ReplacesOnlyARegularFileOrNothing) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void(const omtest::TempDir&)> plant;  // what is at "target" (and beside it) before
        const char* refusal;                                // "" when the text must be written
        mode_t typeAfter;                                   // what is at "target" after
    } cases[] = {
        {"nothing", [](const omtest::TempDir&) {}, "", S_IFREG},
        {"a regular file", [](const omtest::TempDir& d) { d.write("target", "old text, longer than the new"); }, "",
         S_IFREG},
        {"a directory", [](const omtest::TempDir& d) { fs::create_directory(d.file("target")); }, "is a directory",
         S_IFDIR},
        {"a FIFO", [](const omtest::TempDir& d) { ASSERT_EQ(0, ::mkfifo(d.file("target").c_str(), 0644)); },
         "is a FIFO", S_IFIFO},
        {"a symbolic link to a file",
         [](const omtest::TempDir& d) {
             d.write("victim", "victim");
             fs::create_symlink(d.file("victim"), d.file("target"));
         },
         "is a symbolic link", S_IFLNK},
        {"links at the temporary names of earlier writers",
         [](const omtest::TempDir& d) {
             d.write("victim", "victim");
             fs::create_symlink(d.file("victim"), d.file("target.tmp"));
             fs::create_symlink(d.file("victim"), d.file("target.tmp." + std::to_string(::getpid())));
         },
         "", S_IFREG},
        // Only root may make a device; it is made in the test's own directory.
        {"a character device",
         [root](const omtest::TempDir& d) {
             if (root) ASSERT_EQ(0, ::mknod(d.file("target").c_str(), S_IFCHR | 0666, makedev(1, 3)));
             else ASSERT_EQ(0, ::mkfifo(d.file("target").c_str(), 0644));
         },
         root ? "is a character device" : "is a FIFO", static_cast<mode_t>(root ? S_IFCHR : S_IFIFO)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        omtest::TempDir dir("om-replace");
        c.plant(dir);
        std::vector<std::string> before = namesIn(dir.path());
        const std::string target = dir.file("target");
        std::string refused;
        try {
            simarray::replaceFileWhole(target, "12345 6789\n");
        } catch (const simarray::ReplaceFileError& e) {
            refused = e.what();
        }
        EXPECT_EQ(c.typeAfter, typeAt(target));
        if (*c.refusal == '\0') {
            EXPECT_EQ("", refused);
            EXPECT_EQ("12345 6789\n", omtest::readFile(target));
            if (std::find(before.begin(), before.end(), "target") == before.end()) before.push_back("target");
            std::sort(before.begin(), before.end());
        } else {
            EXPECT_NE(std::string::npos, refused.find(target + " " + c.refusal)) << refused;
            EXPECT_FALSE(simarray::whyNotReplaceable(target).empty());
        }
        if (fs::exists(dir.file("victim"))) {
            EXPECT_EQ("victim", omtest::readFile(dir.file("victim")));
        }
        EXPECT_EQ(before, namesIn(dir.path())) << "a temporary file was left";
    }
}

// A file that cannot be made says where and why, and leaves nothing.
TEST(ReplaceFileTest, ADirectoryThatCannotTakeTheFileIsNamed) {
    omtest::TempDir dir("om-replace");
    struct Case {
        const char* what;
        std::string path;
        std::string said;
    } cases[] = {
        {"a missing directory", dir.file("nosuchdir/pf"),
         "cannot write " + dir.file("nosuchdir/pf") + ": cannot make a file in " + dir.file("nosuchdir") +
             ": No such file or directory"},
        {"a file as directory", dir.write("plain", "x") + "/pf",
         "cannot look at " + dir.file("plain/pf") + ": Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            simarray::replaceFileWhole(c.path, "1 2\n");
            ADD_FAILURE() << "written";
        } catch (const simarray::ReplaceFileError& e) {
            EXPECT_EQ(0u, std::string(e.what()).find(c.said)) << e.what();
        }
    }
    // A directory the writer may not write in (root may write anywhere).
    if (::geteuid() != 0) {
        fs::create_directory(dir.file("locked"));
        fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(simarray::replaceFileWhole(dir.file("locked/pf"), "1 2\n"), simarray::ReplaceFileError);
        EXPECT_TRUE(fs::is_empty(dir.file("locked")));
        fs::permissions(dir.file("locked"), fs::perms::owner_all);
    }
}

// The temporary files a killed writer may leave, and only they, are known
// by name (with the process that made them).
TEST(ReplaceFileTest, TemporaryNamesAreKnown) {
    struct Case {
        const char* name;
        bool temporary;
        long pid;
    } cases[] = {
        {"host.json.tmp.123.aB3xYz", true, 123}, {"host.json.tmp.123", true, 123},
        {"host.json.tmp.123.aB3", false, 0},     {"host.json.tmp.", false, 0},
        {"host.json.tmp.12a", false, 0},         {"host.json.tmp.0", false, 0},
        {"host.json", false, 0},                 {"host.json.tmp.1234567890", false, 0},
    };
    for (const auto& c : cases) {
        long pid = 0;
        EXPECT_EQ(c.temporary, simarray::isReplaceTemporary(c.name, pid)) << c.name;
        if (c.temporary) {
            EXPECT_EQ(c.pid, pid) << c.name;
        }
    }
}

}  // namespace

}  // namespace replacefile_test
