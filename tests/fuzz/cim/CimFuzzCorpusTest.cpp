// Runs the decoder fuzz entry over the seed corpus in every build. The
// simulated provider's answers (emc_*) must also decode as answers to their
// operation: what our encoder writes, our decoder reads.
#include <gtest/gtest.h>

#include "../FuzzCorpus.h"
#include "cimxml_fuzz_entry.h"

namespace {

TEST(CimXmlFuzzCorpus, SeedsAreDecoded) {
    using namespace Pegasus;
    const auto corpus = fuzz_corpus::read("OM_CIM_FUZZ_CORPUS");
    ASSERT_FALSE(corpus.empty()) << "seed corpus not found (OM_CIM_FUZZ_CORPUS)";
    int answers = 0;
    for (const auto& [name, data] : corpus) {
        SCOPED_TRACE(name);
        cimxmlFuzzOne(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        if (name.rfind("emc_", 0) != 0 || data.empty()) continue;
        ++answers;
        auto op = static_cast<CimXml::Operation>(static_cast<std::uint8_t>(data[0]) % 10);
        ASSERT_NE(CimXml::Operation::InvokeMethod, op);
        EXPECT_NO_THROW(CimXml::decodeResponse(data.substr(1), op, CimXml::operationName(op)));
    }
    EXPECT_GT(answers, 0);
}

}  // namespace
