// Runs the reader's fuzz entry over the seed corpus and over a short,
// deterministic run of mutated seeds, so that every build (gcc included)
// exercises it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CodecFuzzOne.h"
#include "RecordSamples.h"

namespace {

using Input = std::vector<std::uint8_t>;

// Reads each entry whole, selector byte included. The result is empty when the variable is unset
// or does not name a directory.
std::vector<Input> corpus() {
    std::vector<Input> seeds;
    const char* dir = std::getenv("OM_CODEC_CORPUS");
    if (dir != nullptr && std::filesystem::is_directory(dir)) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::ifstream f(e.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    return seeds;
}

// A valid message of every record type, written by the codec itself.
std::vector<Input> validMessages() {
    // The index follows the order of OMSYMAPI_MSG_RECORD_TYPES, the same list fuzzOne counts
    // through, so each message is read back as the type that wrote it. This needs kRecordTypes to
    // cover the whole list: with 25, index 24 stays 24, but 25 would wrap to 0.
    std::vector<Input> out;
    std::uint8_t index = 0;
#define OM_SEED(T)                                                           \
    {                                                                        \
        T rec;                                                               \
        fill(rec, 1);                                                        \
        OMSO::OMSOBuffer name, text;                                         \
        codec_fuzz::codec().serialize(rec, name, text);                      \
        Input in{index};                                                     \
        const std::string s = text.getBufferString();                        \
        in.insert(in.end(), s.begin(), s.end());                             \
        out.push_back(in);                                                   \
        ++index;                                                             \
    }
    OMSYMAPI_MSG_RECORD_TYPES(OM_SEED)
#undef OM_SEED
    return out;
}

// Corpus inputs may be malformed, so their result codes are ignored. A message the codec wrote
// must give 0 on its first read; readTwice drops the code of the second.
TEST(CodecFuzz, SeedCorpusAndValidMessagesAreRead) {
    const auto seeds = corpus();
    // EXPECT rather than ASSERT, so the valid messages are still checked when the corpus is
    // absent.
    EXPECT_FALSE(seeds.empty()) << "seed corpus not found (OM_CODEC_CORPUS)";
    for (const auto& s : seeds) {
        codec_fuzz::fuzzOne(s.data(), s.size());
    }
    for (const auto& m : validMessages()) {
        EXPECT_EQ(codec_fuzz::fuzzOne(m.data(), m.size()), 0) << "type " << int(m[0]);
    }
}

// Works on its own copy, so the caller's pool entry stays unchanged. An input of one byte or less
// comes back as it was.
Input mutate(Input in, std::mt19937& rng) {
    // Draws from 0 to n - 1; n must be at least 1, or the upper bound wraps around.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // The numbers sit at integer limits: the largest unsigned 64-bit value, one past the largest
    // signed 64-bit value, and one past the largest unsigned 32-bit value.
    static const std::vector<std::string> tokens = {
        "18446744073709551615", "9223372036854775808", "4294967296", "-1", "\n", "=", "\\",
        "___ARRAY___=", "<VMAXMsgHdr>\n", "uiMsgVersion=1606231405\n", std::string(1, '\0')};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && in.size() > 1; ++e) {
        const std::size_t pos = 1 + pick(in.size() - 1);
        switch (pick(5)) {
        case 0:  // flip a bit
            in[pos] = static_cast<std::uint8_t>(in[pos] ^ (1u << pick(8)));
            break;
        case 1:  // cut
            // Since pos is at least 1, the selector byte survives the cut.
            in.resize(pos);
            break;
        case 2: {  // insert a token
            const std::string& t = tokens[pick(tokens.size())];
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(pos), t.begin(), t.end());
            break;
        }
        // Removes 1 to 16 bytes, clamped to the end: with size 10 and pos 8, at most 2 go.
        case 3:  // drop a run
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(pos),
                     in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), pos + 1 + pick(16))));
            break;
        default:  // another record type for the same text
            // The one edit that touches byte 0. Any value works, as fuzzOne reduces it: 200 % 25
            // selects type 0.
            in[0] = static_cast<std::uint8_t>(pick(256));
            break;
        }
    }
    return in;
}

// Stops after 3000 runs or 20 seconds, whichever comes first, so a slow build covers fewer mutants
// instead of failing.
TEST(CodecFuzz, BoundedRandomRunOfMutatedMessages) {
    std::vector<Input> pool = validMessages();
    for (auto& s : corpus()) {
        pool.push_back(s);
    }
    std::mt19937 rng(20261214);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 3000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        // Takes the pool in turn, valid messages first: with 40 entries, run 45 mutates entry 5.
        const Input in = mutate(pool[static_cast<std::size_t>(runs) % pool.size()], rng);
        codec_fuzz::fuzzOne(in.data(), in.size());
    }
    EXPECT_GT(runs, 0);
}

}  // namespace
