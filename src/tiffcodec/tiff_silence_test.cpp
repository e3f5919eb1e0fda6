// libtiff's messages with libtiffcodec.so loaded: nothing by default, a caller's handlers as
// libtiff specifies.  The files are read through TIFFClientOpen from memory.
#include "tiffcodec/tiff_silence.h"

#include "testing/stderr_capture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Memory {
    std::string bytes;
    toff_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (m->pos >= m->bytes.size())
        return 0;
    tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(m->bytes.size() - m->pos));
    std::memcpy(buf, m->bytes.data() + m->pos, k);
    m->pos += k;
    return k;
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes.size() + off;
    return m->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }

TIFF* open_memory(Memory& m) {
    m.pos = 0;
    return TIFFClientOpen("memory.tif", "r", &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                          nullptr, nullptr);
}

// A little-endian TIFF of one 1x1 gray pixel, with a private tag libtiff does not know.
std::string tiff_with_unknown_tag() {
    std::string b = "II*";
    b += '\0';
    auto u16 = [&](uint32_t v) { b += char(v), b += char(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v), u16(v >> 16); };
    u32(8);
    struct Tag {
        uint16_t id, type;
        uint32_t count, value;
    } tags[] = {
        {256, 3, 1, 1},   // width
        {257, 3, 1, 1},   // length
        {258, 3, 1, 8},   // bits per sample
        {259, 3, 1, 1},   // no compression
        {262, 3, 1, 1},   // black is zero
        {273, 4, 1, 0},   // strip offset, filled below
        {277, 3, 1, 1},   // samples per pixel
        {278, 3, 1, 1},   // rows per strip
        {279, 4, 1, 1},   // strip byte count
        {65000, 3, 1, 7}, // unknown
    };
    u16(sizeof tags / sizeof tags[0]);
    uint32_t data_at = 8 + 2 + 12 * (sizeof tags / sizeof tags[0]) + 4;
    for (const Tag& t : tags) {
        u16(t.id), u16(t.type), u32(t.count);
        u32(t.id == 273 ? data_at : t.value);
    }
    u32(0);
    b += '\x80';
    return b;
}

std::vector<std::string> seen;

void record(const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    seen.push_back(std::string(module ? module : "") + ": " + text);
}
void record_ext(thandle_t, const char* module, const char* fmt, va_list ap) {
    record(module, fmt, ap);
}

class TiffSilenceTest : public zt::TempDirTest {
  protected:
    void SetUp() override { seen.clear(); }
    void TearDown() override {
        TIFFSetWarningHandlerExt(nullptr);
        TIFFSetErrorHandlerExt(nullptr);
        TiffCodecSilence();
    }
};

TEST_F(TiffSilenceTest, NoTiffFailsSilentlyAndReachesACallersHandler) {
    Memory m{"this is no TIFF at all"};
    zt::StderrCapture err(tmp);
    EXPECT_EQ(open_memory(m), nullptr);
    EXPECT_EQ(err.stop(), "");

    TIFFErrorHandler before = TIFFSetErrorHandler(record);
    EXPECT_NE(before, nullptr); // the silent one, set when the library was loaded
    EXPECT_EQ(open_memory(m), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("Not a TIFF"), std::string::npos) << seen[0];
    // Silenced again.
    TiffCodecSilence();
    TiffCodecSilence();
    seen.clear();
    zt::StderrCapture err2(tmp);
    EXPECT_EQ(open_memory(m), nullptr);
    EXPECT_EQ(err2.stop(), "");
    EXPECT_TRUE(seen.empty());
}

TEST_F(TiffSilenceTest, UnknownTagWarnsOnlyThroughACallersHandlers) {
    Memory m{tiff_with_unknown_tag()};
    zt::StderrCapture err(tmp);
    TIFF* t = open_memory(m);
    EXPECT_EQ(err.stop(), "");
    ASSERT_NE(t, nullptr);
    uint32_t width = 0;
    EXPECT_EQ(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width), 1);
    EXPECT_EQ(width, 1u);
    TIFFClose(t);

    TIFFSetWarningHandler(record);
    t = open_memory(m);
    ASSERT_NE(t, nullptr);
    TIFFClose(t);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("65000"), std::string::npos) << seen[0];

    // The extended handler, with the plain one silent again.
    TiffCodecSilence();
    seen.clear();
    TIFFSetWarningHandlerExt(record_ext);
    t = open_memory(m);
    ASSERT_NE(t, nullptr);
    TIFFClose(t);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("65000"), std::string::npos) << seen[0];
}

} // namespace
