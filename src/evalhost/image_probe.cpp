// The image probes.  Each library is driven over memory and answers by a jump back where it
// would otherwise end the process or print: libjpeg through its error exit, libpng through its
// error function, libtiff through the handlers tiffcodec silences.
#include "evalhost/image_probe.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "jpegcodec/jpeg_messages.h"
#include "tiffcodec/tiff_silence.h"

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSource = "d/blobcomm";

int aspect_of(double y, double x) { return x == 0 ? 10000 : int(y * 10000 / x); }

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

void jpeg_jump_back(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->back, 1); }
void jpeg_no_source_op(j_decompress_ptr) {}
// All the data is in the buffer from the start: asking for more suspends the decoder.
boolean jpeg_no_more(j_decompress_ptr) { return FALSE; }
void jpeg_skip(j_decompress_ptr c, long n) {
    jpeg_source_mgr* s = c->src;
    if (n <= 0)
        return;
    if (size_t(n) > s->bytes_in_buffer) {
        s->next_input_byte += s->bytes_in_buffer;
        s->bytes_in_buffer = 0;
    } else {
        s->next_input_byte += n;
        s->bytes_in_buffer -= size_t(n);
    }
}

int probe_jpeg(const void* data, int64_t size, int* width, int* height, int* aspect) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = JpegCodecStdError(&err.mgr);
    err.mgr.error_exit = jpeg_jump_back;
    jpeg_source_mgr src;
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    src.next_input_byte = static_cast<const JOCTET*>(data);
    src.bytes_in_buffer = size_t(size);
    src.init_source = jpeg_no_source_op;
    src.fill_input_buffer = jpeg_no_more;
    src.skip_input_data = jpeg_skip;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = jpeg_no_source_op;
    cinfo.src = &src;
    int r = jpeg_read_header(&cinfo, FALSE);
    int answer = 0;
    if (r == JPEG_SUSPENDED) {
        answer = -1;
    } else if (r == JPEG_HEADER_TABLES_ONLY) {
        SaveToLogFFrm(0, kSource, __LINE__, "JPEG stream of tables only");
    } else if (r == JPEG_HEADER_OK) {
        if (width)
            *width = int(cinfo.image_width);
        if (height)
            *height = int(cinfo.image_height);
        if (aspect)
            *aspect = aspect_of(cinfo.Y_density, cinfo.X_density);
        answer = 1;
    }
    jpeg_destroy_decompress(&cinfo);
    return answer;
}

// ---- PNG ----

png_voidp png_heap_malloc(png_structp, png_alloc_size_t n) { return Amalloc(n); }
void png_heap_free(png_structp, png_voidp p) { Afree(p); }
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

struct PngHeader {
    bool seen = false;
    png_uint_32 width = 0, height = 0;
    int aspect = 10000;
};

// The header is all the probe wants: stop libpng once it has it.
void png_header_seen(png_structp png, png_infop info) {
    auto* h = static_cast<PngHeader*>(png_get_progressive_ptr(png));
    h->width = png_get_image_width(png, info);
    h->height = png_get_image_height(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit))
        h->aspect = aspect_of(double(y), double(x));
    h->seen = true;
    png_longjmp(png, 2);
}

png_structp make_png(void* user) {
    return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, user, png_quiet_error, png_quiet_warning,
                                    nullptr, png_heap_malloc, png_heap_free);
}

int probe_png(const void* data, int64_t size, int* width, int* height, int* aspect) {
    if (size < 8)
        return -1;
    if (png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
        return 0;
    PngHeader h;
    png_structp png = make_png(nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        SaveToLogFFrm(0, kSource, __LINE__, "no PNG read structures");
        return 0;
    }
    int answer = -1;
    if (setjmp(png_jmpbuf(png))) {
        answer = h.seen ? 1 : 0;
    } else {
        png_set_progressive_read_fn(png, &h, png_header_seen, nullptr, nullptr);
        png_process_data(png, info, static_cast<png_bytep>(const_cast<void*>(data)), size_t(size));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (answer == 1) {
        if (width)
            *width = int(h.width);
        if (height)
            *height = int(h.height);
        if (aspect)
            *aspect = h.aspect;
    }
    return answer;
}

int probe_png_file(FILE* file, int* width, int* height) {
    unsigned char sig[8];
    if (!file || std::fread(sig, 1, 8, file) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        return 1;
    png_structp png = make_png(nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        return 4;
    }
    int answer = 2;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);
        if (width)
            *width = int(png_get_image_width(png, info));
        if (height)
            *height = int(png_get_image_height(png, info));
        answer = 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return answer;
}

// ---- TIFF ----

tmsize_t tiff_read(thandle_t s, void* b, tmsize_t n) { return MemoryStreamRead(s, b, n); }
tmsize_t tiff_write(thandle_t s, void* b, tmsize_t n) { return MemoryStreamWrite(s, b, n); }
toff_t tiff_seek(thandle_t s, toff_t o, int w) { return MemoryStreamSeek(s, o, w); }
int tiff_close(thandle_t s) { return MemoryStreamClose(s); }
toff_t tiff_size(thandle_t s) { return MemoryStreamSize(s); }
int tiff_map(thandle_t s, void** b, toff_t* n) { return MemoryStreamMap(s, b, n); }
void tiff_unmap(thandle_t s, void* b, toff_t n) { MemoryStreamUnmap(s, b, n); }

int probe_tiff(const void* data, int64_t size, int* width, int* height, int* aspect, int* page) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (size >= 2 && !(std::memcmp(p, "MM", 2) == 0 || std::memcmp(p, "II", 2) == 0 ||
                       std::memcmp(p, "PE", 2) == 0 || std::memcmp(p, "EP", 2) == 0))
        return 0;
    TiffCodecSilence();
    MemoryStream ms{p, uint64_t(size), 0};
    // The decoder sizes its buffers from the header's fields: a forged header must not make it
    // ask for more than a blob can hold.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return -1;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(BLOB_SIZE_BOUND));
    TIFF* t = TIFFClientOpenExt("blob", "r", &ms, tiff_read, tiff_write, tiff_seek, tiff_close,
                                tiff_size, tiff_map, tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!t)
        return -1;
    int answer = 2;
    if (page && !TIFFSetDirectory(t, tdir_t(*page < 0 ? 0 : *page)))
        answer = -1;
    uint32_t w = 0, h = 0;
    float xres = 0, yres = 0;
    if (answer == 2) {
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        bool have_x = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) == 1;
        bool have_y = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) == 1;
        if (width)
            *width = int(w);
        if (height)
            *height = int(h);
        if (aspect)
            *aspect = have_x && have_y ? aspect_of(yres, xres) : 10000;
    }
    if (answer == 2 && page) {
        // The page must read as RGBA; one whose image would pass the bound is not read.
        uint64_t bytes = uint64_t(w) * h * 4;
        auto* raster =
            bytes && bytes <= BLOB_SIZE_BOUND ? static_cast<uint32_t*>(Amalloc(bytes)) : nullptr;
        if (!raster || !TIFFReadRGBAImage(t, w, h, raster, 0))
            answer = -1;
        Afree(raster);
        if (answer == 2)
            *page = int(TIFFNumberOfDirectories(t));
    }
    TIFFClose(t);
    return answer;
}

// ---- BMP ----

int32_t get_i32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

int probe_bmp(const void* data, int64_t size, int* width, int* height) {
    const auto* p = static_cast<const unsigned char*>(data);
    // A buffer that does not start with "BM" is no bitmap, however short.
    if (size >= 2 && std::memcmp(p, "BM", 2) != 0)
        return 0;
    // Width and height lie at 18 and 22: the buffer must hold them, whatever the info header's
    // size says.
    if (size < 26 || int64_t(uint32_t(get_i32(p + 14))) + 14 >= size)
        return -1;
    int32_t w = get_i32(p + 18), h = get_i32(p + 22);
    if (width)
        *width = w;
    if (height)
        *height = h == INT32_MIN ? INT32_MAX : std::abs(h);
    return 1;
}

int probe_image(const void* data, int64_t size, int* width, int* height, int* pages) {
    int w = 0, h = 0, aspect = 0;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    auto done = [&](int answer, int page_count) {
        if (width)
            *width = w;
        if (height)
            *height = h;
        if (pages && page_count >= 0)
            *pages = page_count;
        return answer;
    };
    if (int a = probe_jpeg(data, size, &w, &h, &aspect); a != 0)
        return done(a, 1);
    if (int a = probe_png(data, size, &w, &h, &aspect); a != 0)
        return done(a, 1);
    if (int a = probe_tiff(data, size, &w, &h, &aspect, pages); a != 0)
        return done(a, -1);
    if (size <= 3)
        return -1;
    if (std::memcmp(data, "%PDF", 4) == 0) {
        w = h = 1;
        return done(1, 0);
    }
    if (int a = probe_bmp(data, size, &w, &h); a != 0)
        return done(a, 1);
    return 0;
}

} // namespace

extern "C" {

int ProbeImage(const void* data, int64_t size, int* width, int* height, int* pages) noexcept {
    if (!data || size < 0)
        return 0;
    return probe_image(data, size, width, height, pages);
}

int ProbeJpeg(const void* data, int64_t size, int* width, int* height, int* aspect) noexcept {
    if (!data || size < 0)
        return 0;
    return probe_jpeg(data, size, width, height, aspect);
}

int ProbePng(const void* data, int64_t size, int* width, int* height, int* aspect) noexcept {
    if (!data || size < 0)
        return 0;
    return probe_png(data, size, width, height, aspect);
}

int ProbeTiff(const void* data, int64_t size, int* width, int* height, int* aspect,
              int* page) noexcept {
    if (!data || size < 0)
        return 0;
    return probe_tiff(data, size, width, height, aspect, page);
}

int ProbeBmp(const void* data, int64_t size, int* width, int* height) noexcept {
    if (!data || size < 0)
        return 0;
    return probe_bmp(data, size, width, height);
}

int ProbePngFile(FILE* file, int* width, int* height) noexcept {
    return probe_png_file(file, width, height);
}

int64_t MemoryStreamRead(void* stream, void* buffer, int64_t count) noexcept {
    auto* s = static_cast<MemoryStream*>(stream);
    if (!s)
        return -1;
    if (count <= 0 || s->position >= s->size)
        return 0;
    uint64_t n = s->size - s->position;
    if (uint64_t(count) < n)
        n = uint64_t(count);
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return int64_t(n);
}

int64_t MemoryStreamWrite(void*, void*, int64_t) noexcept { return -1; }

uint64_t MemoryStreamSeek(void* stream, uint64_t offset, int whence) noexcept {
    auto* s = static_cast<MemoryStream*>(stream);
    if (!s)
        return uint64_t(-1);
    int64_t base = whence == 1 ? int64_t(s->position) : whence == 2 ? int64_t(s->size) : 0;
    int64_t to = whence == 0 ? (offset > s->size ? int64_t(s->size) : int64_t(offset))
                             : base + int64_t(offset);
    if (to < 0)
        to = 0;
    if (uint64_t(to) > s->size)
        to = int64_t(s->size);
    s->position = uint64_t(to);
    return s->position;
}

uint64_t MemoryStreamSize(void* stream) noexcept {
    auto* s = static_cast<MemoryStream*>(stream);
    return s ? s->size : 0;
}

int MemoryStreamClose(void* stream) noexcept { return stream ? 1 : -1; }

int MemoryStreamMap(void*, void**, uint64_t*) noexcept { return 0; }

void MemoryStreamUnmap(void*, void*, uint64_t) noexcept {}

} // extern "C"
