// Compares two PNG pictures pixel by pixel, for tests of what is drawn: a pixel differs when one
// of its channels (red, green, blue, alpha) differs by more than the tolerance, and the
// pictures match when they are the same size and at most the given share of pixels differs.
// On a mismatch a difference picture is written beside the actual one ("x.png" gives
// "x.diff.png", removed again by a later match): differing pixels red, the others the reference
// faded, and where the sizes differ the part that only one picture covers red too.
//
//   EXPECT_TRUE(zt::png_matches(actual, reference, 8, 0.002));
//
// Header-only; the test links cairo.
#pragma once

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace zt {

struct PngComparison {
    std::string error; // a picture that could not be read or written; "" when both were read
    int width = 0, height = 0; // the actual picture
    int reference_width = 0, reference_height = 0;
    long long pixels = 0;    // compared: the larger width by the larger height
    long long differing = 0; // beyond the tolerance, or covered by one picture only
    int worst = 0;           // the largest channel difference seen
    std::string diff_path;   // written on a mismatch
    bool matches = false;
};

namespace png_detail {

// ARGB, alpha 255 for a picture without alpha (whose top byte cairo leaves undefined).
inline uint32_t pixel(cairo_surface_t* s, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(s) + std::size_t(y) * cairo_image_surface_get_stride(s);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 ? p : (p | 0xFF000000u);
}

inline int channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

inline bool readable(cairo_surface_t* s) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return false;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
}

inline std::string diff_path_of(const std::string& actual) {
    const std::string suffix = ".png";
    if (actual.size() >= suffix.size() &&
        actual.compare(actual.size() - suffix.size(), suffix.size(), suffix) == 0)
        return actual.substr(0, actual.size() - suffix.size()) + ".diff.png";
    return actual + ".diff.png";
}

} // namespace png_detail

inline PngComparison compare_png(const std::string& actual, const std::string& reference,
                                 int tolerance, double max_share) {
    using namespace png_detail;
    PngComparison r;
    cairo_surface_t* a = cairo_image_surface_create_from_png(actual.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(reference.c_str());
    if (!readable(a) || !readable(b)) {
        r.error = !readable(a) ? "cannot read " + actual : "cannot read " + reference;
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
        return r;
    }
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    r.width = cairo_image_surface_get_width(a);
    r.height = cairo_image_surface_get_height(a);
    r.reference_width = cairo_image_surface_get_width(b);
    r.reference_height = cairo_image_surface_get_height(b);
    const int w = std::max(r.width, r.reference_width), h = std::max(r.height, r.reference_height);
    r.pixels = static_cast<long long>(w) * h;
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* out = cairo_image_surface_get_data(diff);
    const int out_stride = cairo_image_surface_get_stride(diff);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out + std::size_t(y) * out_stride);
        for (int x = 0; x < w; ++x) {
            const bool in_a = x < r.width && y < r.height;
            const bool in_b = x < r.reference_width && y < r.reference_height;
            int d = 255;
            if (in_a && in_b) {
                d = channel_difference(pixel(a, x, y), pixel(b, x, y));
                r.worst = std::max(r.worst, d);
            }
            if (d > tolerance) {
                ++r.differing;
                row[x] = 0xFF0000u;
                continue;
            }
            const uint32_t p = pixel(b, x, y);
            const uint32_t grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            const uint32_t faded = 192 + grey / 4;
            row[x] = (faded << 16) | (faded << 8) | faded;
        }
    }
    cairo_surface_mark_dirty(diff);
    r.matches = r.width == r.reference_width && r.height == r.reference_height &&
                double(r.differing) <= max_share * double(r.pixels);
    if (r.matches) {
        std::remove(diff_path_of(actual).c_str()); // one left by an earlier failure misleads
    } else {
        r.diff_path = diff_path_of(actual);
        if (cairo_surface_write_to_png(diff, r.diff_path.c_str()) != CAIRO_STATUS_SUCCESS)
            r.error = "cannot write " + r.diff_path;
    }
    cairo_surface_destroy(diff);
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return r;
}

// The comparison as a test's assertion, its message giving sizes and counts.
inline ::testing::AssertionResult png_matches(const std::string& actual,
                                              const std::string& reference, int tolerance,
                                              double max_share) {
    const PngComparison r = compare_png(actual, reference, tolerance, max_share);
    std::ostringstream m;
    m << actual << " (" << r.width << "x" << r.height << ") against " << reference << " ("
      << r.reference_width << "x" << r.reference_height << "): " << r.differing << " of "
      << r.pixels << " pixels differ by more than " << tolerance << " (at most "
      << max_share * double(r.pixels) << " allowed), the largest difference " << r.worst;
    if (!r.diff_path.empty())
        m << "; the differences are in " << r.diff_path;
    if (!r.error.empty())
        m << "; " << r.error;
    if (r.matches && r.error.empty())
        return ::testing::AssertionSuccess() << m.str();
    return ::testing::AssertionFailure() << m.str();
}

} // namespace zt
