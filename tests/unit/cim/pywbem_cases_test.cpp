// The recorded reference cases (every case of every file in the case
// directory): our encoder must write the recorded request and our decoder
// must read the recorded response to the recorded outcome. A case that
// cannot be judged is reported as skipped with its reason, never counted as
// passed.
#include "cimxml_expect.h"
#include "SharedTestData.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace cimtest;

namespace {

TEST(PywbemCases, RequestsMatchAndResponsesDecodeAsRecorded) {
    OM_REQUIRE_SHARED_TEST_DATA(casesDir());
    std::vector<Case> cases = loadCases();
    ASSERT_FALSE(cases.empty()) << "no recorded cases in " << casesDir();
    int checked = 0;
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        std::string where = c.file + ":" + c.name();
        std::string why = unsupportedReason(c);
        if (!why.empty()) {
            skipped.push_back(where + " (" + why + ")");
            continue;
        }
        SCOPED_TRACE(where);
        CimXml::Request rq = requestFromCase(c);
        const json& http = c.j["http_request"];

        // The request body and the CIM headers.
        std::string body = CimXml::encodeRequest(rq);
        EXPECT_EQ(canonText(body), canonText(http["data"].get<std::string>()));
        const json& h = http["headers"];
        EXPECT_EQ(rq.wireMethodName().str(), h["CIMMethod"].get<std::string>());
        EXPECT_EQ(CimXml::percentDecode(CimXml::cimObjectHeader(rq)), h["CIMObject"].get<std::string>());

        // The response.
        const json& resp = c.j["http_response"];
        const json& pr = c.j["pywbem_response"];
        std::string failure = expectedFailure(pr);
        std::string data = resp["data"].get<std::string>();
        if (resp.value("status", 200) != 200) {
            EXPECT_EQ(failure, "http") << "recorded HTTP status " << resp["status"];
            ++checked;
            continue;
        }
        // The client refuses a body that is not declared CIM-XML before
        // decoding it (the client test sends it).
        if (!CimXml::isXmlMediaType(recordedContentType(c))) {
            EXPECT_EQ(failure, "malformed") << "recorded Content-Type " << recordedContentType(c);
            ++checked;
            continue;
        }
        try {
            CimXml::Response rs = CimXml::decodeResponse(data, rq.op, rq.wireMethodName());
            EXPECT_TRUE(failure.empty()) << "decoded although pywbem saw " << pr.dump();
            EXPECT_FALSE(pr.contains("cim_status")) << "decoded although pywbem saw " << pr.dump();
            expectResult(c, rs);
        } catch (const CIMException& e) {
            ASSERT_TRUE(pr.contains("cim_status")) << "unexpected CIM error " << e.getMessage();
            EXPECT_EQ(static_cast<Uint32>(e.getCode()), pr["cim_status"].get<Uint32>());
        } catch (const CIMXmlParseException& e) {
            EXPECT_EQ(failure, "malformed") << "unexpected parse failure " << e.getMessage();
        }
        ++checked;
    }
    std::cout << "reference cases: " << checked << " judged, " << skipped.size() << " skipped\n";
    for (const std::string& s : skipped) std::cout << "  skipped " << s << "\n";
    EXPECT_GT(checked, 0);
}

// Every request the provider side decodes from the recordings turns back
// into the same message.
TEST(PywbemCases, ProviderDecodesRecordedRequestsBackToTheSameMessage) {
    OM_REQUIRE_SHARED_TEST_DATA(casesDir());
    for (const Case& c : loadCases()) {
        if (!unsupportedReason(c).empty()) continue;
        SCOPED_TRACE(c.file + ":" + c.name());
        std::string recorded = c.j["http_request"]["data"].get<std::string>();
        CimXml::Request rq = CimXml::decodeRequest(recorded);
        EXPECT_EQ(canonText(CimXml::encodeRequest(rq)), canonText(recorded));
    }
}

}  // namespace
