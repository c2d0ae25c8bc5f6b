// Runs the fuzz entry over seeds and a deterministic run of their mutations,
// so that every build exercises the readers with hostile input.
#include <gtest/gtest.h>

#include <random>

#include "../FuzzCorpus.h"
#include "HostFuzzOne.h"

namespace {

// Gives fuzzOne at least one input for each of its four readers. The values are written with the
// same keys and in the same order as readValues reads them.
std::vector<std::string> seeds() {
    OMSO::OMSOFx fx;
    OMSO::OMSOBuffer b;
    bool t = true;
    std::int32_t n = -5;
    std::uint32_t u = 7;
    unsigned long e = 4294967295ul;
    fx.writeBool(&t, "b", b);
    fx.writeInt32(&n, "n", b);
    fx.writeUInt32(&u, "u", b);
    fx.writeUInt64(&e, "e", b);
    fx.writeString("a\nb=c\\", "s", b);
    // The selector byte is built with std::string(1, c), since a literal starting with a NUL would
    // convert to an empty string.
    return {
        std::string(1, '\0') + b.getBufferString(),
        std::string(1, '\1') + "\"a,b\",c\\,d,,\"open",
        std::string(1, '\2') + "powermt check 'force class=symm' \"a b\" c\\ d",
        std::string(1, '\3') +
            R"({"jobId":1,"host":{"devices":["/dev/sda"]},"snapshots":[{"name":"a","metadata":{"0":"x"},"snapConfig":{"K":1}}]})",
        std::string(1, '\3') + R"({"jobId": 1e400})",
    };
}

// The libFuzzer seeds: the first byte picks the reader ('0' values, '1'
// tokenizer, '2' command line, '3' job file), and every reader is seeded.
TEST(HostFuzzTest, SeedCorpusIsRead) {
    const auto corpus = fuzz_corpus::read("OM_HOST_FUZZ_CORPUS");
    ASSERT_FALSE(corpus.empty()) << "seed corpus not found (OM_HOST_FUZZ_CORPUS)";
    bool reader[4] = {};
    for (const auto& [name, data] : corpus) {
        SCOPED_TRACE(name);
        host_fuzz::fuzzOne(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        // Must use the same modulo as fuzzOne. With ASCII digits, '0' is 48 and 48 % 4 is 0, while
        // '3' is 51 and 51 % 4 is 3.
        if (!data.empty()) reader[static_cast<std::uint8_t>(data[0]) % 4] = true;
    }
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(reader[r]) << "no seed for reader " << r;
}

// No reader result is checked; a crash or an exception escaping fuzzOne is what fails the test.
TEST(HostFuzzTest, SeedsAndMutationsNeverCrash) {
    std::mt19937 rng(12345);
    for (const auto& seed : seeds()) {
        host_fuzz::fuzzOne(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        for (int i = 0; i < 2000; ++i) {
            std::string m = seed;
            int edits = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < edits && m.size() > 1; ++k) {
                // Position 0 is left alone, so a mutant stays with its seed's reader. The loop's
                // size check keeps this divisor above zero.
                std::size_t pos = 1 + rng() % (m.size() - 1);
                switch (rng() % 4) {
                    case 0: m[pos] = static_cast<char>(rng()); break;
                    case 1: m.erase(pos, 1 + rng() % 4); break;
                    // The literal holds 12 characters, the last an explicit NUL, so the modulo
                    // must change along with the list.
                    case 2: m.insert(pos, 1, "\\=\n\"',{}[]:\0"[rng() % 12]); break;
                    default: m.insert(pos, m.substr(pos, rng() % 16)); break;
                }
            }
            host_fuzz::fuzzOne(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
        }
    }
    SUCCEED();
}

}  // namespace
