#include "evalhost/blob_container.h"
#include "evalhost/image_probe.h"

#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

// Images made with the libraries' own writers.

Bytes jpeg_image(int w, int h, int xd, int yd, bool tables_only = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.density_unit = 1;
    c.X_density = UINT16(xd);
    c.Y_density = UINT16(yd);
    if (tables_only) {
        jpeg_write_tables(&c);
    } else {
        jpeg_start_compress(&c, TRUE);
        std::vector<JSAMPLE> row(size_t(w), 128);
        while (c.next_scanline < c.image_height) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
    }
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    std::free(out);
    return b;
}

void png_to_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* b = static_cast<Bytes*>(png_get_io_ptr(png));
    b->insert(b->end(), data, data + n);
}

Bytes make_png(int w, int h, png_uint_32 xppm, png_uint_32 yppm) {
    Bytes b;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &b, png_to_bytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, xppm, yppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(w), 200);
    for (int y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return b;
}

Bytes tiff_image(const std::string& path, int pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    for (int p = 0; p < pages; ++p) {
        uint32_t w = 10 + uint32_t(p), h = 20 + uint32_t(p);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<unsigned char> row(w, 77);
        for (uint32_t y = 0; y < h; ++y)
            TIFFWriteScanline(t, row.data(), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    std::string s = zt::read_whole(path);
    return Bytes(s.begin(), s.end());
}

Bytes bmp_image(int32_t w, int32_t h) {
    Bytes b(54, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 54 + 16);
    put(10, 54);
    put(14, 40); // the info header's size
    put(18, uint32_t(w));
    put(22, uint32_t(h));
    b.resize(54 + 16, 0xaa);
    return b;
}

Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

} // namespace

TEST(ImageProbe, ImagesWholeAndCutShort) {
    zt::TempDir dir;
    Bytes jpeg = jpeg_image(33, 17, 72, 144);
    Bytes png = make_png(40, 30, 1000, 3000);
    Bytes tiff = tiff_image(dir.file("t.tif"), 3);
    Bytes bmp = bmp_image(12, -34);
    Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 'x', 'y', 'z', '\n'};
    struct Case {
        const char* what;
        Bytes data;
        int answer, width, height, pages;
        size_t cut; // a prefix that needs more data
    };
    for (const Case& c : {Case{"JPEG", jpeg, 1, 33, 17, 1, 100}, Case{"PNG", png, 1, 40, 30, 1, 20},
                          Case{"TIFF of three pages", tiff, 2, 10, 20, 3, 100},
                          Case{"BMP with a negative height", bmp, 1, 12, 34, 1, 20},
                          Case{"PDF", pdf, 1, 1, 1, 0, 3}}) {
        SCOPED_TRACE(c.what);
        int w = -5, h = -5, pages = 0;
        EXPECT_EQ(ProbeImage(c.data.data(), int64_t(c.data.size()), &w, &h, &pages), c.answer);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(pages, c.pages);
        Bytes cut = prefix(c.data, c.cut);
        pages = 0;
        EXPECT_EQ(ProbeImage(cut.data(), int64_t(cut.size()), &w, &h, &pages), -1);
    }
    // The members with the pixel aspect.
    int w = 0, h = 0, aspect = 0;
    EXPECT_EQ(ProbeJpeg(jpeg.data(), int64_t(jpeg.size()), &w, &h, &aspect), 1);
    EXPECT_EQ(aspect, 20000);
    EXPECT_EQ(ProbePng(png.data(), int64_t(png.size()), &w, &h, &aspect), 1);
    EXPECT_EQ(aspect, 30000);
    int page = 2;
    EXPECT_EQ(ProbeTiff(tiff.data(), int64_t(tiff.size()), &w, &h, &aspect, &page), 2);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 22);
    EXPECT_EQ(aspect, 30000);
    EXPECT_EQ(page, 3);
    page = 5; // no such page
    EXPECT_EQ(ProbeTiff(tiff.data(), int64_t(tiff.size()), &w, &h, &aspect, &page), -1);
    // A truncated TIFF: the directory is there, the page's data is not.
    Bytes one = tiff_image(dir.file("one.tif"), 1);
    Bytes head_only = prefix(one, 8);
    page = 0;
    EXPECT_EQ(ProbeTiff(head_only.data(), 8, &w, &h, &aspect, &page), -1);
    // A JPEG of tables only, and plain text, are no images.
    Bytes tables = jpeg_image(8, 8, 1, 1, true);
    EXPECT_EQ(ProbeJpeg(tables.data(), int64_t(tables.size()), &w, &h, &aspect), 0);
    const char text[] = "plain text, certainly not an image of any kind";
    EXPECT_EQ(ProbeImage(text, int64_t(sizeof text), &w, &h, &page), 0);
    EXPECT_EQ(ProbeBmp("BMxx", 4, &w, &h), -1);
    EXPECT_EQ(ProbeBmp("XMxxxxxxxxxxxxxxxxxxxxxxxxxx", 28, &w, &h), 0);
}

TEST(ImageProbe, ThroughTheWriterAndFromAFile) {
    zt::TempDir dir;
    struct Source {
        Bytes data;
        size_t pos = 0;
        static int read(void* c, void* buf, int n) {
            auto* s = static_cast<Source*>(c);
            size_t k = std::min(size_t(n), s->data.size() - s->pos);
            if (k)
                std::memcpy(buf, s->data.data() + s->pos, k);
            s->pos += k;
            return int(k);
        }
    };
    auto sink = [](void*, const void*, int) { return 1; };
    struct Case {
        const char* what;
        Bytes data;
        int width, height, pages;
    };
    for (const Case& c : {Case{"JPEG", jpeg_image(64, 48, 1, 1), 64, 48, 1},
                          Case{"TIFF", tiff_image(dir.file("w.tif"), 3), 10, 20, 3}}) {
        SCOPED_TRACE(c.what);
        Source s{c.data};
        int w = 0, h = 0, pages = 0;
        int r = ContainerWrite(nullptr, Source::read, &s, sink, nullptr, 1, &w, &h, &pages);
        EXPECT_TRUE(r == 0 || r == 1) << r;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(pages, c.pages);
    }
    // The older probe over a stdio file.
    Bytes png = make_png(7, 9, 0, 0);
    std::string path = dir.file("p.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    int w = 0, h = 0;
    EXPECT_EQ(ProbePngFile(f, &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    std::fclose(f);
    f = std::fopen(path.c_str(), "wb");
    std::fwrite(png.data(), 1, 20, f); // the signature and half a header
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(ProbePngFile(f, &w, &h), 2);
    std::fclose(f);
    f = std::fopen(dir.file("t.txt").c_str(), "w+b");
    std::fputs("not a png at all", f);
    std::rewind(f);
    EXPECT_EQ(ProbePngFile(f, &w, &h), 1);
    std::fclose(f);
}

TEST(ImageProbe, MemoryStream) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    MemoryStream ms{bytes, 5, 0};
    unsigned char buf[8];
    EXPECT_EQ(MemoryStreamRead(&ms, buf, 3), 3);
    EXPECT_EQ(MemoryStreamRead(&ms, buf, 8), 2);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(MemoryStreamRead(&ms, buf, 8), 0);
    EXPECT_EQ(MemoryStreamRead(nullptr, buf, 8), -1);
    EXPECT_EQ(MemoryStreamWrite(&ms, buf, 1), -1);
    EXPECT_EQ(MemoryStreamSeek(&ms, uint64_t(-2), 2), 3u);
    EXPECT_EQ(MemoryStreamSeek(&ms, uint64_t(-10), 1), 0u);
    EXPECT_EQ(MemoryStreamSeek(&ms, 99, 0), 5u);
    EXPECT_EQ(MemoryStreamSize(&ms), 5u);
    EXPECT_EQ(MemoryStreamClose(&ms), 1);
    EXPECT_EQ(MemoryStreamClose(nullptr), -1);
    void* base = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(MemoryStreamMap(&ms, &base, &size), 0);
}
