// The blob service's own encodings against bytes written out by hand.
#include "testing/simserver/blob_logic.h"

#include <gtest/gtest.h>

namespace {

using namespace simserver;

TEST(SimBlobGolden, RawContainerAndBlobRequest) {
    BlobSpec raw;
    raw.raw = true;
    raw.data = {'h', 'i'};
    EXPECT_EQ(blob_container(raw), (Bytes{'Z', 'C', 'B', 'L', 0, 0, 0, 0, 'h', 'i'}));

    BlobGet g;
    g.key = "k";
    g.file = "f";
    const Bytes m = build_blob_get(g);
    ASSERT_EQ(m.size(), 64u);
    // number 6005, size 64, FLAG_PROC_CALL; 2020-01-01 00:00:00 twice; "k" at 0, "f" at 2.
    const Bytes head = {0x75, 0x17, 64, 0, 0x08, 0, 0, 0, 0xE4, 0x07, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 20), head);
    EXPECT_EQ(Bytes(m.begin() + 56, m.end()), (Bytes{0, 0, 2, 0, 'k', 0, 'f', 0}));
}

} // namespace
