// scripts/readme-blocks.sh against this build: the README blocks that run
// offline in seconds, pasted as written, do what their text says (the
// script checks each: the demo's two parts and a kept work directory run on
// by hand, snaphost's version and help, every "snaphost smis" example on the
// provider the first one starts, which must listen before the next line
// (and whose wait ends, with the provider's words, when its port is taken),
// and the fuzz seeds' regeneration giving the committed corpora), and leave
// nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostProcesses.h"
#include "host/OmProcess.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace readme_blocks_test {

namespace {

TEST(ReadmeBlocks, EachRunsAsWrittenAndDoesWhatItsTextSays) {
    omtest::TempDir tmp{"readme-blocks"};
    // The README's provider picks free ports itself: the test runs beside
    // others as written.
    OmProcess::Options o;
    o.timeoutMs = 300000;
    o.setEnv = {{"OM_BUILD_DIR", DEMO_BUILD_DIR}, {"TMPDIR", tmp.path()}};
    std::string out, err;
    const int rc = OmProcess::run({"bash", README_BLOCKS_SCRIPT}, o, out, err);
    ASSERT_EQ(0, rc) << out << err;
    for (const char* block : {"demo lifecycle", "kept work directory", "demo smis", "snaphost version and help",
                              "snaphost smis first block, port taken", "snaphost smis examples"})
        EXPECT_NE(std::string::npos, out.find(std::string("readme-blocks: ") + block + ": exit 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find(" blocks ran as their READMEs say\n")) << out;
    // Its scratch checkout and every directory the blocks made are gone.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << tmp.path();
}

// A tree built for the demo alone lacks the SMI-S fuzz seeds' generator:
// the script names what is missing and the one target that builds all the
// blocks need, which this build has, before anything runs.
TEST(ReadmeBlocks, ABuildWithoutTheirProgramsNamesTheTargetToBuild) {
    omtest::TempDir tmp{"readme-partial"};
    std::filesystem::create_directories(tmp.path() + "/build/bin");
    for (const char* p : {"snaphost", "smis-sim", "symsim"}) {
        const std::string f = tmp.write(std::string("build/bin/") + p, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(f, std::filesystem::perms::owner_all);
    }
    OmProcess::Options o;
    o.timeoutMs = 60000;
    o.setEnv = {{"OM_BUILD_DIR", tmp.path() + "/build"}, {"TMPDIR", tmp.path()}};
    std::string out, err;
    EXPECT_EQ(2, OmProcess::run({"bash", README_BLOCKS_SCRIPT}, o, out, err));
    EXPECT_EQ("readme-blocks: not found: " + tmp.path() +
                  "/build/bin/smissim_make_corpus; the blocks need the programs of the CMake target readme-programs "
                  "(the demo's and smissim_make_corpus): build them with BUILD_DIR=" + tmp.path() +
                  "/build TARGETS=readme-programs scripts/build.sh\n",
              err);
    EXPECT_EQ("", out);
    const std::string targets = omtest::run("cmake", {"--build", DEMO_BUILD_DIR, "--target", "help"}).out;
    EXPECT_NE(std::string::npos, targets.find("readme-programs")) << targets;
}

}  // namespace

}  // namespace readme_blocks_test
