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

}  // namespace

}  // namespace readme_blocks_test
