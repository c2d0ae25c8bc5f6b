// Runs the provider's fuzz entry over the seed corpus in every build: each
// request seed (req_*) reaches an operation and is answered with a CIM
// message; any other file (a saved fuzzer finding) is answered cleanly.
#include <gtest/gtest.h>

#include "../FuzzCorpus.h"
#include "SmisFuzzOne.h"

namespace {

TEST(SmisFuzz, SeedCorpusReachesTheOperations) {
    const auto corpus = fuzz_corpus::read("OM_SMIS_FUZZ_CORPUS");
    ASSERT_FALSE(corpus.empty()) << "seed corpus not found (OM_SMIS_FUZZ_CORPUS)";
    int requests = 0;
    for (const auto& [name, data] : corpus) {
        SCOPED_TRACE(name);
        smissim::CimHttpReply out;
        ASSERT_NO_THROW(out = smis_fuzz::fuzzOne(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        EXPECT_TRUE(out.status == 200 || out.status == 400 || out.status == 501) << out.status;
        if (name.rfind("req_", 0) != 0) continue;
        ++requests;
        EXPECT_TRUE(out.dispatched) << out.cimError;
        EXPECT_EQ(200, out.status);
        EXPECT_EQ(0u, out.body.find("<?xml"));
    }
    EXPECT_GT(requests, 0);
}

// A request that changes the repository does not change what the next one
// sees: the fuzzer's inputs stay independent of each other.
TEST(SmisFuzz, ChangesDoNotOutliveTheirInput) {
    const auto corpus = fuzz_corpus::read("OM_SMIS_FUZZ_CORPUS");
    auto run = [](const std::string& data) {
        return smis_fuzz::fuzzOne(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    };
    for (const auto& [name, data] : corpus) {
        if (name.find("_DeleteInstance") == std::string::npos) continue;
        SCOPED_TRACE(name);
        std::string get = data;
        auto at = get.find("DeleteInstance");
        get.replace(at, 14, "GetInstance");
        ASSERT_EQ(200, run(data).status);
        smissim::CimHttpReply again = run(get);
        EXPECT_EQ(std::string::npos, again.body.find("<ERROR")) << again.body;
        return;
    }
    FAIL() << "no DeleteInstance seed";
}

}  // namespace
