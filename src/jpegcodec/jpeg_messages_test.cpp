// libjpeg-turbo's own messages, through the error manager of JpegCodecStdError, reach the log
// and nothing reaches standard error.
#include "jpegcodec/jpeg_messages.h"

#include "basekit/diag_log_testing.h"
#include "testing/stderr_capture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small gray JPEG made by libjpeg's compressor.
std::vector<unsigned char> make_jpeg() {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 64;
    c.image_height = 64;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(64);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < 64; ++x)
            row[x] = static_cast<unsigned char>((x * 7 + c.next_scanline * 13) & 0xff);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> v(out, out + size);
    std::free(out);
    return v;
}

struct JumpingError {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

// The error exit of the system's callers: output the message, then return to the caller.
void output_and_jump(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JumpingError*>(cinfo->err)->back, 1);
}

// Decodes `data` with the error manager of JpegCodecStdError; false when the decode failed.
bool decode(const std::vector<unsigned char>& data) {
    jpeg_decompress_struct d{};
    JumpingError err{};
    d.err = JpegCodecStdError(&err.mgr);
    err.mgr.error_exit = output_and_jump;
    jpeg_create_decompress(&d);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<unsigned char> row(d.output_width * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

std::vector<std::string> bodies(const logtest::LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& r : log.records())
        out.push_back(logtest::body(r));
    return out;
}

using JpegMessagesTest = zt::TempDirTest;

TEST_F(JpegMessagesTest, CutFileWarnsOnceIntoTheLog) {
    std::vector<unsigned char> jpeg = make_jpeg();
    ASSERT_GT(jpeg.size(), 200u);
    jpeg.resize(jpeg.size() / 2);
    logtest::LogCapture log(tmp);
    zt::StderrCapture err(tmp);
    EXPECT_TRUE(decode(jpeg)); // a warning: the decode goes on with gray filler
    EXPECT_EQ(err.stop(), "");
    auto got = bodies(log);
    ASSERT_EQ(got.size(), 1u) << log.text();
    EXPECT_EQ(got[0], "jerror (115): Premature end of JPEG file\r\n"); // the log writes CR LF
}

TEST_F(JpegMessagesTest, NoJpegErrorTextReachesTheLog) {
    logtest::LogCapture log(tmp);
    zt::StderrCapture err(tmp);
    EXPECT_FALSE(decode({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}));
    EXPECT_EQ(err.stop(), "");
    auto got = bodies(log);
    ASSERT_EQ(got.size(), 1u) << log.text();
    EXPECT_EQ(got[0], "jerror (115): Not a JPEG file: starts with 0x47 0x49\r\n") << got[0];
}

TEST_F(JpegMessagesTest, OnlyTheOutputRoutineIsReplaced) {
    jpeg_error_mgr std{}, ours{};
    jpeg_std_error(&std);
    EXPECT_EQ(JpegCodecStdError(&ours), &ours);
    EXPECT_EQ(ours.error_exit, std.error_exit);
    EXPECT_EQ(ours.emit_message, std.emit_message);
    EXPECT_EQ(ours.format_message, std.format_message);
    EXPECT_EQ(ours.reset_error_mgr, std.reset_error_mgr);
    EXPECT_NE(ours.output_message, std.output_message);
}

} // namespace
