// Entries beyond 4 GiB: deflated zeros (about 1000:1, so the archives stay a few MiB) written
// with the zip64 flag, their sizes checked where the format puts them and read back whole by
// Python's zipfile and unzip -t.  Slow: the CTest label "large" marks them.
#include "archkit/archive_tools_testing.h"
#include "archkit/zip_writer.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using archtest::quote;

uint32_t get32(const std::string& b, std::size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint64_t get64(const std::string& b, std::size_t at) {
    return get32(b, at) | static_cast<uint64_t>(get32(b, at + 4)) << 32;
}

class ZipLargeTest : public zt::TempDirTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(ZipLargeTest, ZerosBeyondFourGiB) {
    const uint64_t size = GetParam();
    const bool beyond32 = size >= (uint64_t{1} << 32);
    std::string path = tmp.file("big.zip");
    auto start = std::chrono::steady_clock::now();
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zipOpenNewFileInZip4_64(z, "zeros", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, -1,
                                      0, -15, 8, 0, nullptr, 0, 0, 0x800, 1),
              ZIP_OK);
    std::vector<char> chunk(1 << 20, 0);
    for (uint64_t at = 0; at < size; at += chunk.size())
        ASSERT_EQ(zipWriteInFileInZip(z, chunk.data(), static_cast<uint32_t>(chunk.size())),
                  ZIP_OK);
    uint32_t crc = 0;
    ASSERT_EQ(zipCloseFileInZipRaw2_64(z, nullptr, &crc), ZIP_OK);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    auto written = std::chrono::steady_clock::now();
    std::printf("writing %llu bytes of zeros: %.1f s\n", static_cast<unsigned long long>(size),
                std::chrono::duration<double>(written - start).count());

    std::string b = zt::TempDir::read(path);
    ASSERT_LT(b.size(), size / 500);
    // Local header: 32-bit sizes when they fit, else 0xFFFFFFFF and the sizes in the zip64
    // block that follows the name (id 1, length 16, uncompressed, compressed).
    ASSERT_EQ(get32(b, 0), 0x04034b50u);
    std::size_t block = 30 + 5;
    ASSERT_EQ(get32(b, block) & 0xffff, 1u);
    std::size_t cd = b.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(cd, std::string::npos);
    uint64_t csize = 0;
    if (beyond32) {
        EXPECT_EQ(get32(b, 18), 0xffffffffu);
        EXPECT_EQ(get32(b, 22), 0xffffffffu);
        EXPECT_EQ(get64(b, block + 4), size);
        csize = get64(b, block + 12);
        // The central header takes the zip64 form per value: only the uncompressed size
        // needs it here, the compressed one (a few MiB) stays in its 32-bit field.
        EXPECT_EQ(get32(b, cd + 20), csize);
        EXPECT_EQ(get32(b, cd + 24), 0xffffffffu);
        EXPECT_EQ(get32(b, cd + 4) & 0xffff, 45u);
        std::size_t extra = cd + 46 + 5;
        EXPECT_EQ(get32(b, extra), 1u | 8u << 16); // id 1, one value
        EXPECT_EQ(get64(b, extra + 4), size);
    } else {
        csize = get32(b, 18);
        EXPECT_EQ(get32(b, 22), size);
        EXPECT_EQ(get64(b, block + 4), 0u); // the zip64 block stays unused
        EXPECT_EQ(get32(b, cd + 20), csize);
        EXPECT_EQ(get32(b, cd + 24), size);
    }
    EXPECT_EQ(csize + 30 + 5 + 20, cd);

    auto r = archtest::python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
i = z.infolist()[0]
print(i.file_size, i.CRC, z.testzip())
)",
                              quote(path));
    EXPECT_EQ(r.output, std::to_string(size) + " " + std::to_string(crc) + " None\n");
    ASSERT_TRUE(archtest::have_tool("unzip"));
    auto u = archtest::run("unzip -t " + quote(path));
    EXPECT_EQ(u.status, 0) << u.output;
    std::printf("reading back: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZipLargeTest,
                         ::testing::Values(uint64_t{3} << 30, uint64_t{5} << 30));

} // namespace
