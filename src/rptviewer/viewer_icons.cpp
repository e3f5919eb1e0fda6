// The viewer's icons are drawn once, at start, into static pixel tables: a report page (white,
// framed, a blue title band and grey rows of text) on a transparent ground, the small icon with
// a magnifier over the page's corner.
#include "rptviewer/viewer_icons.h"

#include <cstdint>
#include <mutex>

namespace rptviewer {
namespace {

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kFrame = 0xFF303030;
constexpr uint32_t kPaper = 0xFFFFFFFF;
constexpr uint32_t kBand = 0xFF2050A0;
constexpr uint32_t kRow = 0xFFA0A0A0;
constexpr uint32_t kLens = 0xFF000000;

template <int N> struct Picture {
    uint32_t pixels[N * N];
    void paint(bool magnifier) {
        const int left = N * 3 / 16, right = N - N * 3 / 16 - 1;
        const int top = N / 16, bottom = N - N / 16 - 1;
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                uint32_t c = kClear;
                if (x >= left && x <= right && y >= top && y <= bottom) {
                    const bool edge = x == left || x == right || y == top || y == bottom;
                    const int inner = y - top;
                    if (edge)
                        c = kFrame;
                    else if (inner <= N / 6)
                        c = kBand;
                    else if (inner % (N / 8 > 1 ? N / 8 : 2) == 0 && x > left + 1 && x < right - 1)
                        c = kRow;
                    else
                        c = kPaper;
                }
                if (magnifier) {
                    // A ring round (N*5/8, N*5/8) and its handle to the corner.
                    const int dx = x - N * 5 / 8, dy = y - N * 5 / 8, r = N / 4;
                    const int d2 = dx * dx + dy * dy;
                    if (d2 <= r * r && d2 >= (r - 2) * (r - 2))
                        c = kLens;
                    if (dx > r / 2 && dx == dy)
                        c = kLens;
                }
                pixels[y * N + x] = c;
            }
        }
    }
};

Picture<16> page16;
Picture<32> page32;
Picture<48> page48;
Picture<16> small16;

const ZuiIconImage kLargeImages[] = {
    {16, 16, page16.pixels}, {32, 32, page32.pixels}, {48, 48, page48.pixels}};
const ZuiIconImage kSmallImages[] = {{16, 16, small16.pixels}};
const ZuiIconResource kIcons[] = {
    {kIconLarge, 3, kLargeImages},
    {kIconSmall, 1, kSmallImages},
};

} // namespace

bool register_viewer_icons(HINSTANCE module) {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [module] {
        page16.paint(false);
        page32.paint(false);
        page48.paint(false);
        small16.paint(true);
        registered = zui_register_icons(module, kIcons, 2) != 0;
    });
    return registered;
}

} // namespace rptviewer
