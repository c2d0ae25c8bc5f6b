// Bounded run of the decoder fuzz entry: the recorded responses and requests
// plus a fixed-seed series of mutations of them.
#include "cimxml_fuzz_entry.h"
#include "SharedTestData.h"
#include "cimxml_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace cimtest;

namespace {

// A response's data is taken when it is a string and skipped otherwise, while a request's data is
// converted without a check, so a request without string data would end the test with an
// exception.
std::vector<std::string> seeds() {
    std::vector<std::string> s;
    for (const Case& c : loadCases()) {
        if (c.j.contains("http_response") && c.j["http_response"]["data"].is_string())
            s.push_back(c.j["http_response"]["data"].get<std::string>());
        if (c.j.contains("http_request")) s.push_back(c.j["http_request"]["data"].get<std::string>());
    }
    return s;
}

// The entry takes one flat buffer: the op byte first, then the message. The op byte keeps the
// buffer non-empty even when mutation has emptied the body.
void run(uint8_t op, const std::string& body) {
    std::vector<uint8_t> in;
    in.push_back(op);
    in.insert(in.end(), body.begin(), body.end());
    cimxmlFuzzOne(in.data(), in.size());
}

TEST(CimXmlFuzz, DecodersSurviveMutatedMessages) {
    OM_REQUIRE_SHARED_TEST_DATA(casesDir());
    std::vector<std::string> corpus = seeds();
    ASSERT_FALSE(corpus.empty());
    static const char* tokens[] = {"<VALUE>", "</VALUE>", "<VALUE.REFERENCE>", "<INSTANCENAME CLASSNAME=\"C\">",
                                   "<KEYBINDING NAME=\"K\">", "<VALUE.ARRAY>", "&#0;", "&amp;", "\"", "<",
                                   ">", "<![CDATA[x]]>", "<!DOCTYPE x [<!ENTITY a \"b\">]>", "&a;",
                                   "PARAMTYPE=\"reference\"", "TYPE=\"uint8\"", "18446744073709551616", "-"};
    // With a fixed seed the same build draws the same sequence again, so a failing input comes
    // back on the next run.
    std::mt19937 rng(20240519u);
    // The unchanged seeds go first, each under ops 0 to 9.
    for (const std::string& s : corpus)
        for (uint8_t op = 0; op < 10; ++op) run(op, s);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string s = corpus[rng() % corpus.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        // An edit can empty the string, for example a resize to position 0, and the next rng() %
        // s.size() would then divide by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t pos = rng() % s.size();
            switch (rng() % 5) {
            case 0: s[pos] = static_cast<char>(rng() & 0xFF); break;
            // erase stops at the end of the string, so a count beyond the remaining bytes does no
            // harm.
            case 1: s.erase(pos, 1 + rng() % 16); break;
            case 2: s.insert(pos, tokens[rng() % (sizeof tokens / sizeof tokens[0])]); break;
            // substr returns a copy, so the string can be inserted into itself; up to 63 bytes are
            // repeated.
            case 3: s.insert(pos, s.substr(rng() % s.size(), rng() % 64)); break;
            case 4: s.resize(pos); break;
            }
        }
        run(static_cast<uint8_t>(rng() % 10), s);
    }
    // Decoder results are not compared here: coming back from the runs is what passes.
    SUCCEED();
}

}  // namespace
