// The batch reading of unique identifiers and the batch-array rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "engine/BatchIdentifiers.h"
#include "host/HostLog.h"
#include "host/SnapInfo.h"

namespace {

// This tag goes into each ReadBatchIdentifiers call below. The tests check the logged text and not
// the tag, so its value does not affect the results.
const char kTag[] = "omso_testDevices_symm";
// Expected for three inputs alike: no metadata 0, an empty one, and a text that cannot be split
// into its parts.
const char kParseText[] = "Failed to parse device identifier to get snap/mirror info";

// The array named in each identifier is compared with sSymmId of the context. Two of the six
// descriptors pass. The other four are marked as failed one by one, and the reading goes on after
// them, as the good last case shows.
TEST(BatchIdentifiersTest, OnlyReadableIdentifiersOfTheBatchArrayTakePart) {
    OMSO::LogCapture log;
    OMSYMAPI api;
    api.m_context.sSymmId = "000197900123";
    struct Case {
        const char* id;  // null: no metadata 0
        bool takesPart;
        int error;
        std::string text;
    } cases[] = {
        {"000197900123-0ABC-1F2E", true, 0, ""},
        {"000197900456-0ABC-1F2F", false, 62005,
         "Snapshot [000197900456-0ABC-1F2F] is on array [000197900456], not on the batch array [000197900123]"},
        {nullptr, false, 62033, kParseText},
        {"", false, 62033, kParseText},
        {"no separators", false, 62033, kParseText},
        {"000197900123-0ABD-1F30", true, 0, ""},
    };
    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> snaps;
    std::vector<OMSO::SnapInfo*> ptrs;
    for (const auto& c : cases) {
        snaps.push_back(std::make_unique<OMSO::HostSnapInfo>());
        if (c.id != nullptr) snaps.back()->setMetadata(0, c.id);
        ptrs.push_back(snaps.back().get());
    }
    // The last argument is the status a refused descriptor receives; it reads back as 6 in the
    // loop below.
    const auto ids =
        ReadBatchIdentifiers(ptrs.data(), static_cast<short>(ptrs.size()), kTag, api, OMSO::SNAP_STATUS_SNAP_FAILED);

    ASSERT_EQ(2u, ids.size());
    EXPECT_EQ(0, ids[0].nIndex);
    EXPECT_EQ("0ABC", ids[0].sSrcDev);
    EXPECT_EQ("1F2E", ids[0].sTgtDev);
    // nIndex is the position in the array passed in, not in the result: cases 1 to 4 drop out, so
    // the second entry still points to descriptor 5.
    EXPECT_EQ(5, ids[1].nIndex);
    EXPECT_EQ("000197900123-0ABD-1F30", ids[1].sText);
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        const auto& c = cases[i];
        // A descriptor that takes part keeps status 0, error 0 and an empty text; reading its
        // identifier must not mark it.
        EXPECT_EQ(c.takesPart ? 0 : 6, snaps[i]->status()) << i;
        EXPECT_EQ(c.error, snaps[i]->errorCode()) << i;
        EXPECT_EQ(c.text, snaps[i]->errorText()) << i;
    }
    // Every line goes through the first descriptor.
    EXPECT_TRUE(snaps[0]->logContains("not on the batch array [000197900123]"));
    EXPECT_TRUE(snaps[0]->logContains("Failed to get Symmetrix information from unique identifier [no separators]"));
}

// The boundary lies between 1023 and 1024 characters: 1023 come back complete, while 1024 and 5000
// are refused as unparseable instead of being accepted in a cut form.
TEST(BatchIdentifiersTest, IdentifierFillingTheWholeBufferIsRefusedWithoutOverRead) {
    OMSO::LogCapture log;
    OMSYMAPI api;
    api.m_context.sSymmId = "A";
    for (std::size_t length : {1023u, 1024u, 5000u}) {
        OMSO::HostSnapInfo snap;
        // The prefix "A-B-" has four characters, so length 1023 takes 1019 times 'C'. The array
        // part "A" matches the context, which leaves the length as the only reason for a refusal.
        const std::string id = "A-B-" + std::string(length - 4, 'C');
        snap.setMetadata(0, id.c_str());
        OMSO::SnapInfo* ptrs[] = {&snap};
        const auto ids = ReadBatchIdentifiers(ptrs, 1, kTag, api, OMSO::SNAP_STATUS_UNMAP_FAILED);
        if (length == 1023u) {
            ASSERT_EQ(1u, ids.size());
            EXPECT_EQ(id, ids[0].sText);
        } else {
            EXPECT_TRUE(ids.empty()) << length;
            EXPECT_EQ(15, snap.status());
            EXPECT_EQ(62033, snap.errorCode());
        }
    }
}

// The engine-type rule: a descriptor whose own array information names
// another engine type than the engine object's technology is left out; one
// without readable array information of its own is not known to differ.
TEST(BatchIdentifiersTest, AnotherEngineTypeIsLeftOutWithBothTypesNamed) {
    OMSO::LogCapture log;
    OMSYMAPI api;
    api.m_context.sSymmId = "000197900123";
    api.m_context.eSnapshotType = OMSYMAPI_SNAPTYPE_CLONE;
    // Asserted first because the cases and their expected texts are built on 28 as the type of a
    // clone batch.
    ASSERT_EQ(28, BatchEngineTypeOf(api));
    struct Case {
        const char* id;
        const char* info;  // the descriptor's array information for the array; null: none
        bool takesPart;
        std::string text;
    } cases[] = {
        {"000197900123-0ABC-1F2E", "{arrayId:000197900123,engineId:28}", true, ""},
        {"000197900123-0ABD-1F2F", "{arrayId:000197900123,engineId:5}", false,
         "Snapshot [000197900123-0ABD-1F2F] is of engine type [5], not of the batch engine type [28]"},
        {"000197900123-0ABE-1F30", "{arrayId:000197900123,engineId:4,hostPassword:secret}", false,
         "Snapshot [000197900123-0ABE-1F30] is of engine type [4], not of the batch engine type [28]"},
        {"000197900123-0ABF-1F31", "{arrayId:000197900123,engineId:47}", false,
         "Snapshot [000197900123-0ABF-1F31] is of engine type [47], not of the batch engine type [28]"},
        {"000197900123-0AC0-1F32", nullptr, true, ""},
    };
    std::vector<std::unique_ptr<OMSO::HostSnapInfo>> snaps;
    std::vector<OMSO::SnapInfo*> ptrs;
    for (const auto& c : cases) {
        snaps.push_back(std::make_unique<OMSO::HostSnapInfo>());
        snaps.back()->setMetadata(0, c.id);
        // The information is stored under the array id. The last case stores none and must still
        // take part.
        if (c.info != nullptr) snaps.back()->setArrayInfo("000197900123", c.info);
        ptrs.push_back(snaps.back().get());
    }
    const auto ids =
        ReadBatchIdentifiers(ptrs.data(), static_cast<short>(ptrs.size()), kTag, api, OMSO::SNAP_STATUS_REVERT_FAILED);
    ASSERT_EQ(2u, ids.size());
    EXPECT_EQ(0, ids[0].nIndex);
    EXPECT_EQ(4, ids[1].nIndex);
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        const auto& c = cases[i];
        // 23 is the revert status passed in above. The error code 62005 is the same as for a
        // snapshot on another array, so only the text tells the two refusals apart.
        EXPECT_EQ(c.takesPart ? 0 : 23, snaps[i]->status()) << i;
        EXPECT_EQ(c.takesPart ? 0 : 62005, snaps[i]->errorCode()) << i;
        EXPECT_EQ(c.text, snaps[i]->errorText()) << i;
        if (!c.takesPart) {
            EXPECT_TRUE(snaps[0]->logContains(c.text)) << i;
        }
    }
    // The third case carries a password field in its array information. The refusal names the
    // engine type from that information but must not copy the rest into the log.
    EXPECT_FALSE(snaps[0]->logContains("secret"));
}

}  // namespace
